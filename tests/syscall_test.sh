#!/usr/bin/env bash
# syscall_test.sh STRACE EXECUTABLE static|dynamic
# Traces runs with standard output on a file and on a pipe: the whole text
# leaves in exactly one write(2) of 132 bytes, and a static executable opens
# no file at all.
set -u -o pipefail
strace=$1 exe=$2 linkage=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL ($1): $2"; sed 's/^/  /' "$work/trace"; status=1; }

check() {
  local how=$1
  local writes
  writes=$(grep -E '^[0-9]+ +write\(1, ' "$work/trace")
  [ "$(grep -c . <<<"$writes")" = 1 ] || fail "$how" "expected exactly one write to standard output"
  grep -qE ', 132\) += 132$' <<<"$writes" ||
    fail "$how" "expected write(1, ..., 132) = 132"
  if [ "$linkage" = static ] && grep -qE '^[0-9]+ +(open|openat|creat)\(' "$work/trace"; then
    fail "$how" "opened a file"
  fi
}

trace=(-f -qq -e trace=write,open,openat,creat -o "$work/trace")
"$strace" "${trace[@]}" "$exe" >"$work/out" || fail file "exit status $?"
check file
"$strace" "${trace[@]}" "$exe" | cat >/dev/null || fail pipe "exit status $?"
check pipe
exit $status
