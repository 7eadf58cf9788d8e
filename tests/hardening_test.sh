#!/usr/bin/env bash
# hardening_test.sh READELF EXECUTABLE static|dynamic
# Checks how the executable was linked: position independent, relocations
# read-only after start-up, no lazy binding, no executable stack; and that
# it was linked as the build records: static, with no program interpreter and
# no shared library, or dynamic, started by the program interpreter.
set -u
readelf=$1 exe=$2 linkage=$3
headers=$("$readelf" -hlW "$exe") && dynamic=$("$readelf" -dW "$exe") || exit 1
status=0
fail() { echo "FAIL: $*"; status=1; }

grep -q 'Type:[[:space:]]*DYN' <<<"$headers" || fail "not position independent"
grep -q 'GNU_RELRO' <<<"$headers" || fail "no RELRO segment"
grep -qE 'FLAGS.*\bNOW\b|BIND_NOW' <<<"$dynamic" || fail "binds lazily"
stack=$(grep 'GNU_STACK' <<<"$headers") || fail "no GNU_STACK: the stack may be executable"
grep -q 'RWE' <<<"$stack" && fail "executable stack"
if [ "$linkage" = static ]; then
  grep -q 'INTERP' <<<"$headers" && fail "has a program interpreter: linked dynamically"
  grep -q '(NEEDED)' <<<"$dynamic" && fail "needs shared libraries"
  grep -qE 'FLAGS_1.*\bPIE\b' <<<"$dynamic" || fail "not marked PIE"
else
  grep -q 'INTERP' <<<"$headers" || fail "no program interpreter: not a dynamic executable"
fi
exit $status
