#!/usr/bin/env bash
# wasi_run_test.sh CASE COMMAND...: runs COMMAND (the module under its host)
# with standard output set up as CASE says, and checks the bytes, standard
# error and exit status.
#   pipe, file  the exact transcript, nothing on standard error, status 0
#   full        /dev/full: a write error line with the reason, status 1
#   widowed     a pipe whose reader has gone: node ignores SIGPIPE, so the
#               module sees EPIPE and reports it, status 1
# A closed standard output is no case here: node reopens it on /dev/null.
set -u -o pipefail
case=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

transcript=$'\nKonstruktor Osoba()\nKonstruktor Student()\nKonstruktor Absolwent()'
transcript+=$'\nDestruktor ~Absolwent()\nDestruktor ~Student()\nDestruktor ~Osoba()'
printf '%s' "$transcript" >"$work/expected"

case $case in
pipe) "$@" 2>"$work/err" | cat >"$work/out" ;;
file) "$@" >"$work/out" 2>"$work/err" ;;
full) "$@" >/dev/full 2>"$work/err" ;;
widowed)
  # A writer on a fifo whose only reader has closed it, so no write can race
  # a reader that has not gone yet.
  mkfifo "$work/fifo"
  exec 3<>"$work/fifo" 4>"$work/fifo" 3<&-
  "$@" >&4 2>"$work/err"
  ;;
*) echo "unknown case $case" && exit 2 ;;
esac
status=$?

fail() { echo "FAIL ($case): $*"; exit 1; }
case $case in
pipe | file)
  [ $status = 0 ] || fail "exit status $status"
  cmp "$work/expected" "$work/out" || fail "wrong bytes: $(od -c "$work/out")"
  [ ! -s "$work/err" ] || fail "standard error: $(cat "$work/err")"
  ;;
full | widowed)
  reason=$([ "$case" = full ] && echo "No space left on device" || echo "Broken pipe")
  [ $status = 1 ] || fail "exit status $status"
  [ "$(cat "$work/err")" = "osoba: write error: $reason" ] || fail "standard error: $(cat "$work/err")"
  ;;
esac
echo "ok ($case)"
