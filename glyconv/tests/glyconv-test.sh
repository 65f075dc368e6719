#!/bin/sh
# glyconv-test.sh GLYCONV VERSION: runs the real tool on a table of cases and
# checks its output bytes, its standard error and its exit status. A GLYCONV
# ending in .exe runs under wine (with WINEPREFIX set up by the caller).
set -u
tool=$1 version=$2
run() {
    case $tool in
    *.exe) LC_ALL=C.UTF-8 wine "$tool" "$@" ;;
    *) "$tool" "$@" ;;
    esac
}

failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

hex() { od -An -tx1 -v | tr -s ' \n' ' ' | sed 's/^ //;s/ $//'; }

# check NAME EXPECTED-STATUS EXPECTED-STDOUT-HEX STDERR-PATTERN -- ARGS...
# Standard input comes from $work/in.
check() {
    name=$1 want_status=$2 want_out=$3 want_err=$4
    shift 5
    run "$@" <"$work/in" >"$work/out" 2>"$work/err"
    status=$?
    got_out=$(hex <"$work/out")
    ok=1
    [ "$status" -eq "$want_status" ] || ok=0
    [ "$got_out" = "$want_out" ] || ok=0
    if [ -n "$want_err" ]; then
        grep -q -- "$want_err" "$work/err" || ok=0
    else
        [ -s "$work/err" ] && ok=0
    fi
    if [ $ok -eq 0 ]; then
        failures=$((failures + 1))
        echo "FAIL: $name"
        echo "  status $status (want $want_status)"
        echo "  stdout '$got_out'"
        echo "  want   '$want_out'"
        echo "  stderr: $(cat "$work/err")"
    else
        echo "ok: $name"
    fi
}

input() { printf "$1" >"$work/in"; }

input ''
# H e l l o -> EN WITH DESCENDER, ZE, BYELORUSSIAN-UKRAINIAN I (twice), O
check "forwards Hello" 0 "d2 a2 d0 b7 d0 86 d0 86 d0 be 0a" "" -- forwards Hello
check "backwards of it" 0 "48 65 6c 6c 6f 0a" "" -- backwards "$(printf '\322\242\320\267\320\206\320\206\320\276')"
# Arguments are joined by single blanks; blanks inside one are kept.
check "arguments joined" 0 "d0 8b d0 b7 20 5a d0 be d0 be 20 20 d1 82 0a" "" -- forwards the Zoo " t"
check "empty argument" 0 "0a" "" -- backwards ""
check "backwards tshe and pi" 0 "74 68 74 74 0a" "" -- backwards "$(printf '\320\213\317\200')"

input 'Matthew\n'
check "stdin, nothing added" 0 "d0 9c d0 b0 d1 82 d0 8b d0 b7 cf 89 0a" "" -- forwards
input ''
check "empty stdin" 0 "" "" -- forwards
input 'a\000t\360\237\230\200h'
check "NUL and a character outside the BMP pass" 0 "d0 b0 00 d1 82 f0 9f 98 80 d2 a3" "" -- forwards
input '\320\213\317\200 \303\251'
check "stdin backwards" 0 "74 68 74 74 20 c3 a9" "" -- backwards

# Not UTF-8: the offset of the first bad sequence, no output, status 1.
input 'ab\377cd'
check "stray byte" 1 "" "byte offset 2 of standard input" -- forwards
input 'tt\342\202'
check "truncated sequence" 1 "" "byte offset 2 of standard input" -- forwards
input 'x\300\257'
check "overlong form" 1 "" "byte offset 1 of standard input" -- backwards
input '\355\240\200'
check "encoded surrogate" 1 "" "byte offset 0 of standard input" -- forwards
input 'abc\364\220\200\200'
check "above U+10FFFF" 1 "" "byte offset 3 of standard input" -- forwards
input '\303\251\200'
check "lone continuation byte" 1 "" "byte offset 2 of standard input" -- backwards

# Longer than many chunks and without a line break: the same bytes as the
# sed scripts of the same substitutions. A few t, h and T between runs of
# look-alikes, so that pairs and sequences meet every chunk boundary.
bench=$(cd "$(dirname "$0")/../../bench" && pwd)
dense() {
    awk -v n="$1" 'BEGIN {
        split("t t h T x \321\202 \322\243 \320\242 \320\213 \317\200 \360\237\230\200", p, " ")
        srand(12); for (i = 0; i < n; i++) printf "%s", p[int(rand() * 11) + 1]
    }'
}
dense 400000 >"$work/dense"
for mode in forwards backwards; do
    LC_ALL=C sed -f "$bench/glyconv-$mode.sed" "$work/dense" >"$work/want"
    run $mode <"$work/dense" >"$work/out" 2>"$work/err"
    status=$?
    if [ $status -ne 0 ] || [ -s "$work/err" ] || ! cmp -s "$work/out" "$work/want"; then
        echo "FAIL: $mode, long text without a break: status $status, $(cat "$work/err")"
        failures=$((failures + 1))
    else
        echo "ok: $mode, long text without a break, as sed gives it"
    fi
done

# A bad byte far into the input: its offset in the whole input, status 1,
# and what was written before it is the start of the valid part's result.
dense 300000 >"$work/valid"
offset=$(wc -c <"$work/valid")
{ cat "$work/valid"; printf 'tt\377th'; } >"$work/in"
for mode in forwards backwards; do
    run $mode <"$work/valid" >"$work/want" 2>/dev/null
    run $mode <"$work/in" >"$work/out" 2>"$work/err"
    status=$?
    got=$(wc -c <"$work/out")
    if [ $status -ne 1 ] || ! grep -q "byte offset $((offset + 2)) of standard input" "$work/err" ||
        [ "$got" -eq 0 ] || ! cmp -s -n "$got" "$work/out" "$work/want"; then
        echo "FAIL: $mode, bad byte in a late chunk: status $status, $got bytes out, $(cat "$work/err")"
        failures=$((failures + 1))
    else
        echo "ok: $mode, bad byte in a late chunk ($got bytes written before it)"
    fi
done

input ''
run --help </dev/null >"$work/help" 2>"$work/err"
status=$?
if [ $status -ne 0 ] || [ -s "$work/err" ]; then
    echo "FAIL: --help: status $status, $(cat "$work/err")"
    failures=$((failures + 1))
fi
for word in forwards backwards "standard input" UTF-8 "byte offset" "already written" \
    "--file FILE" "--output FILE" "--version" "comes back as \"the\""; do
    grep -q -- "$word" "$work/help" || { echo "FAIL: help does not mention $word"; failures=$((failures + 1)); }
done

# The options. A usage error is one line that names what was wrong and
# points to --help, with status 2 and nothing on standard output.
hello="d2 a2 d0 b7 d0 86 d0 86 d0 be"
printf 'The\n' >"$work/one"
printf 'Matthew' >"$work/two"
printf 'old\n' >"$work/kept"
printf 'ab\377cd' >"$work/bad"
mkdir -p "$work/dir"
usage_error() {
    name=$1 what=$2
    shift 2
    check "$name" 2 "" "^glyconv: $what; try 'glyconv --help'\$" -- "$@"
    [ "$(wc -l <"$work/err")" -eq 1 ] ||
        { echo "FAIL: $name: not one line: $(cat "$work/err")"; failures=$((failures + 1)); }
}
input 'Hi\n'
check "--version" 0 "$(printf 'glyconv %s\n' "$version" | hex)" "" -- --version
check "--version after a mode" 0 "$(printf 'glyconv %s\n' "$version" | hex)" "" -- forwards --version
usage_error "unknown option" "unknown option '--bogus'" --bogus
usage_error "unknown option after the mode" "unknown option '-x'" forwards -x
usage_error "no mode" "no mode given (forwards or backwards)"
usage_error "help as a mode" "unknown mode 'help' (forwards or backwards)" help
usage_error "unknown mode" "unknown mode 'sideways' (forwards or backwards)" sideways Hello
usage_error "--file without FILE" "option '--file' needs a FILE" forwards --file
usage_error "--file= without FILE" "option '--file=' needs a FILE" forwards --file=
usage_error "--output twice" "--output given more than once" forwards -o "$work/o1" -o "$work/o2"
usage_error "TEXT and --file" "TEXT and --file together: give one or the other" \
    forwards -f "$work/one" Hello
check "-- ends the options" 0 "$hello 0a" "" -- forwards -- Hello
check "-- before a TEXT that starts with -" 0 "2d d0 b0 0a" "" -- forwards -- -a
check "-- before the mode" 0 "2d 2d 0a" "" -- -- backwards --
check "a lone - is TEXT" 0 "2d 0a" "" -- forwards -
check "--file" 0 "d0 8b d0 b7 0a" "" -- forwards --file "$work/one"
check "--file=FILE, -f FILE, -fFILE in order" 0 \
    "d0 8b d0 b7 0a d0 9c d0 b0 d1 82 d0 8b d0 b7 cf 89 d0 8b d0 b7 0a" "" \
    -- forwards --file="$work/one" -f "$work/two" "-f$work/one"
check "--file - is standard input" 0 "d0 8b d0 b7 0a d2 a2 69 0a" "" -- -f "$work/one" forwards -f -
check "options before the mode, -o - is standard output" 0 "54 68 65 0a" "" \
    -- -f "$work/one" -o - backwards
check "a missing FILE, nothing written" 1 "" "cannot open '$work/none'" \
    -- forwards -f "$work/one" -f "$work/none"
check "a folder as FILE" 1 "" "cannot open '$work/dir'" -- forwards -f "$work/dir"
check "invalid UTF-8 in a FILE" 1 "" "byte offset 2 of '$work/bad'" -- forwards -f "$work/bad"

# --output: the whole result or the file as it was, and nothing beside it.
check "--output" 0 "" "" -- forwards -f "$work/one" -f "$work/two" --output "$work/kept"
[ "$(hex <"$work/kept")" = "d0 8b d0 b7 0a d0 9c d0 b0 d1 82 d0 8b d0 b7 cf 89" ] ||
    { echo "FAIL: --output wrote $(hex <"$work/kept")"; failures=$((failures + 1)); }
printf 'old\n' >"$work/kept"
check "--output of TEXT" 0 "" "" -- backwards -o "$work/new" "$(printf '\320\213')"
[ "$(hex <"$work/new")" = "74 68 0a" ] ||
    { echo "FAIL: --output of TEXT wrote $(hex <"$work/new")"; failures=$((failures + 1)); }
check "--output, invalid UTF-8" 1 "" "byte offset 2 of '$work/bad'" \
    -- forwards -f "$work/one" -f "$work/bad" -o "$work/kept"
input '\377'
check "--output, invalid UTF-8 on standard input" 1 "" "byte offset 0 of standard input" \
    -- forwards -o "$work/kept"
check "--output, a missing FILE" 1 "" "cannot open '$work/none'" \
    -- forwards -f "$work/none" -o "$work/kept"
check "--output into a missing folder" 1 "" "cannot create a file beside '$work/none/out'" \
    -- forwards -o "$work/none/out" Hello
check "--output to a folder" 1 "" "cannot write '$work/dir'" -- forwards -o "$work/dir" Hello
[ "$(cat "$work/kept")" = old ] ||
    { echo "FAIL: a failed --output changed the file: $(cat "$work/kept")"; failures=$((failures + 1)); }
left=$(ls "$work" | grep glyconv-)
[ -z "$left" ] || { echo "FAIL: --output left $left"; failures=$((failures + 1)); }

case $tool in
*.exe) ;;
*)
    # Native arguments are bytes; Windows hands them over as UTF-16.
    check "argument not UTF-8" 1 "" "byte offset 1 of argument 2" -- forwards ok "a$(printf '\377')"
    run forwards Hello >/dev/full 2>"$work/err"
    status=$?
    if [ $status -ne 1 ] || ! grep -q "cannot write" "$work/err"; then
        echo "FAIL: write to a full device: status $status, $(cat "$work/err")"
        failures=$((failures + 1))
    else
        echo "ok: write to a full device"
    fi
    ;;
esac

[ $failures -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
