#!/bin/sh
# check-i686-test.sh FIXTURE KERNEL_ONLY: the i686 check refuses an object
# whose plain function holds SSE, names that function and not the kernel
# beside it, and takes an object whose kernel alone does.
set -u
check=$(dirname "$0")/../check-i686.sh
status=0
fail() {
    echo "FAIL: $*"
    status=1
}
out=$("$check" "$1")
rc=$?
echo "$out"
[ $rc -eq 1 ] || fail "exit status $rc for SSE outside a kernel, expected 1"
echo "$out" | grep -q '^<__ZN7fixture11widen_plain' || fail "widen_plain not named"
echo "$out" | grep -q 'widen_ssse3' && fail "the kernel widen_ssse3 is named"
out=$("$check" "$2") || fail "a kernel's own SSE is refused: $out"
exit $status
