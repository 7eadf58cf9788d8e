#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGS...]: runs a Windows program under Wine in
# the prefix PREFIX.
#
# Wine's first start builds the prefix, in a few seconds and with chatter on
# standard error. Each start of its server brings up helper processes that
# inherit the standard streams of the program that started them, so a test
# runner would wait for them on its pipes. Both happen here, under a lock
# that the server must not inherit, with the streams on /dev/null, so that no
# test ever sees them; the server then stays up for half a minute after its
# last program, instead of starting anew for every test.
set -e
export WINEPREFIX="$1" WINEDEBUG=-all
shift
mkdir -p "$(dirname "$WINEPREFIX")"
flock --close "$WINEPREFIX.lock" sh -c '
  [ -f "$WINEPREFIX/system.reg" ] || { wineboot --init && wineserver --wait; }
  if wineserver --persistent=30; then wine cmd /c exit; fi
' </dev/null >/dev/null 2>&1
exec wine "$@"
