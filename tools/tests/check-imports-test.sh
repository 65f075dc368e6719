#!/bin/sh
# check-imports-test.sh EXPORTS FIXTURE: the import check refuses a binary
# with imports Windows XP lacks and a header that asks for Vista, names each
# of them, and only those.
set -u
out=$("$(dirname "$0")/../check-imports.sh" "$1" "$2")
rc=$?
echo "$out"
status=0
fail() {
    echo "FAIL: $*"
    status=1
}
[ $rc -eq 1 ] || fail "exit status $rc, expected 1"
for expected in "imports kernel32.dll!GetTickCount64," "imports advapi32.dll!RegDeleteTreeW," \
    "imports libimports_fixture_dependency.dll, which is not a Windows system DLL" \
    "header asks for Subsystem version 6.0, newer than Windows XP's 5.1"; do
    echo "$out" | grep -qF "$expected" || fail "not named: $expected"
done
named=$(echo "$out" | grep -c ': imports ')
[ "$named" -eq 3 ] || fail "$named imports named, expected 3"
echo "$out" | grep -q 'OSystem version' && fail "the OS version 4.0 is refused"
exit $status
