#!/bin/sh
# regsvr32.sh DLL TESTS: the real registration tool on the DLL, twice, then
# the registry as the tests read it; then `regsvr32 /u` and the registry
# again. Runs inside wine-test.sh's fresh prefix.
set -u
dll=$1 tests=$2
export GLYZARVIK_DLL="$dll"
win_dll=$(winepath -w "$dll")

step() {
    printf "== %s\n" "$*"
    "$@" </dev/null
    rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "failed with $rc: $*"
        exit 1
    fi
}

step wine regsvr32 /s "$win_dll"
step wine regsvr32 /s "$win_dll"
step wine "$tests" --gtest_filter='Registered.*'
step wine regsvr32 /u /s "$win_dll"
step wine "$tests" --gtest_filter='Unregistered.*'
# Removing again finds nothing to remove, and that is no failure.
step wine regsvr32 /u /s "$win_dll"
