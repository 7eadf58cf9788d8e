#!/usr/bin/env bash
# Regenerates startup-symbols.txt: the functions that one run of osoba executes
# (its own, the C++ runtime's and the C library's start-up and exit). The
# static release build asks lld to put them side by side, so a run faults in a
# few pages of code instead of one page here and there across the whole
# runtime. Regenerate after a compiler or C library upgrade; a stale list only
# costs speed. Needs valgrind.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The set of functions run does not depend on their order, so any list will do
# for the build that is measured.
touch "$here/startup-symbols.txt"
cmake -S "$here/.." -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/build" >/dev/null
valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/profile" \
  "$work/build/osoba" >/dev/null 2>&1
# Callgrind names each function once, on the first fn= or cfn= line for it,
# and marks a recursive call's level with a suffix 'N.
sed -nE "s/^c?fn=\([0-9]+\) //; T; s/'[0-9]+\$//; p" "$work/profile" |
  grep -vE '^(0x[0-9a-f]+|\(below main\))$' |
  LC_ALL=C sort -u >"$here/startup-symbols.txt"
wc -l "$here/startup-symbols.txt"
