#!/usr/bin/env bash
# pe_hardening_test.sh OBJDUMP EXECUTABLE static|dynamic
# Checks how a Windows executable was linked: marked for high-entropy ASLR
# and NX, and for a static link no DLL of the toolchain (libstdc++, libgcc,
# winpthread) to ship beside it; only the system's own.
set -u
objdump=$1 exe=$2 linkage=$3
headers=$("$objdump" -p "$exe") || exit 1
status=0
fail() { echo "FAIL: $*"; status=1; }

for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
  grep -qw "$flag" <<<"$headers" || fail "not marked $flag"
done
if [ "$linkage" = static ]; then
  toolchain=$(grep -ioE 'DLL Name: lib[^ ]*\.dll' <<<"$headers") &&
    fail "needs the toolchain's DLLs: ${toolchain//$'\n'/, }"
fi
exit $status
