# Shared by the simulator's Wine tests: run in a fresh prefix by
# tools/wine-test.sh, which exports WINEPREFIX and friends.
hostsim_exe=$1
. "$GLYPHANE_SOURCE_DIR/tests/support/catalogue.sh"
work=$WINEPREFIX/test-work
mkdir -p "$work"
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# hostsim ARGS...: runs the simulator, standard output to $work/out, standard
# error to $work/err, exit status in $rc.
hostsim() {
    wine "$hostsim_exe" "$@" </dev/null >"$work/out" 2>"$work/err"
    rc=$?
}

# expect_rc CASE N: the last run exited with N.
expect_rc() {
    [ "$rc" -eq "$2" ] || fail "$1: exit status $rc, expected $2 (stderr: $(cat "$work/err"))"
}

# expect_out CASE: standard output equals the text on standard input.
expect_out() {
    cat >"$work/expected"
    if ! diff -u "$work/expected" "$work/out" >"$work/diff"; then
        fail "$1: output differs"
        cat "$work/diff" >&2
    fi
}

# expect_stderr CASE: the last run said something on standard error.
expect_stderr() {
    [ -s "$work/err" ] || fail "$1: nothing on standard error"
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}
