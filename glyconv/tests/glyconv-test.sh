#!/bin/sh
# glyconv-test.sh GLYCONV VERSION [NO-TMPFILE-LIBRARY]: runs the real tool on
# a table of cases and checks its output bytes, its standard error and its
# exit status. A GLYCONV ending in .exe runs under wine (with WINEPREFIX set
# up by the caller). With the library, which makes open() refuse O_TMPFILE
# as some file systems do, the --output cases run once more through it.
set -u
tool=$1 version=$2 no_tmpfile=${3:-}
preload=
run() {
    case $tool in
    *.exe) LC_ALL=C.UTF-8 wine "$tool" "$@" ;;
    *) LD_PRELOAD=$preload "$tool" "$@" ;;
    esac
}
# The same in the background, with the signals that a non-interactive shell
# would have it ignore handled by default, as from a terminal; $! is then
# the tool's process.
run_in_background() {
    case $tool in
    *.exe) LC_ALL=C.UTF-8 env --default-signal=INT,TERM,HUP wine "$tool" "$@" & ;;
    *) LD_PRELOAD=$preload env --default-signal=INT,TERM,HUP "$tool" "$@" & ;;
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
for word in forwards backwards "standard input" UTF-8 UTF-16 "FF FE" "order mark" \
    "owner and permissions" "a device, a FIFO" "byte offset" "already written" \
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

# UTF-16 with its byte order mark, as Notepad and PowerShell write it: read
# as such, written to standard output as UTF-8, and written back by --output
# as it came, mark and byte order included.
le() { printf "\377\376$(printf "$1" | sed 's/./&\\000/g')"; }
be() { printf "\376\377$(printf "$1" | sed 's/./\\000&/g')"; }
hello_le="ff fe a2 04 37 04 06 04 06 04 3e 04"
hello_be="fe ff 04 a2 04 37 04 06 04 06 04 3e"
file_is() {
    name=$1 file=$2 want=$3
    got=$(hex <"$file")
    [ "$got" = "$want" ] || { echo "FAIL: $name: the file holds '$got', want '$want'"; failures=$((failures + 1)); }
}
le Hello >"$work/le"
be Hello >"$work/be"
check "UTF-16LE to standard output" 0 "$hello" "" -- forwards -f "$work/le"
check "UTF-16BE to standard output" 0 "$hello" "" -- forwards -f "$work/be"
le Hello >"$work/in"
check "UTF-16LE on standard input" 0 "$hello" "" -- forwards
check "UTF-16LE onto itself" 0 "" "" -- forwards -f "$work/le" -o "$work/le"
file_is "UTF-16LE onto itself" "$work/le" "$hello_le"
check "UTF-16BE onto itself" 0 "" "" -- forwards -f "$work/be" -o "$work/be"
file_is "UTF-16BE onto itself" "$work/be" "$hello_be"
check "and back" 0 "" "" -- backwards -f "$work/be" -o "$work/be"
file_is "and back" "$work/be" "$(be Hello | hex)"
# A pair outside the BMP passes; the first input gives the file its encoding.
printf '\377\376\075\330\000\336' >"$work/pair"
check "a pair in UTF-16, then UTF-8, into one file" 0 "" "" \
    -- forwards -f "$work/pair" -f "$work/one" -o "$work/mixed"
file_is "a pair in UTF-16, then UTF-8" "$work/mixed" "ff fe 3d d8 00 de 0b 04 37 04 0a 00"
printf '\377\376' >"$work/mark"
check "only a mark, onto itself" 0 "" "" -- forwards -f "$work/mark" -o "$work/mark"
file_is "only a mark, onto itself" "$work/mark" "ff fe"
input '\377\376'
check "only a mark on standard input" 0 "" "" -- forwards
# The faults, at their byte offsets, the mark counted.
printf '\377\376h\000\000\330i\000' >"$work/lone"
check "UTF-16LE, a lone high surrogate" 1 "" "unpaired surrogate at byte offset 4 of '$work/lone'" \
    -- forwards -f "$work/lone"
printf '\376\377\000h\000i\334\000' >"$work/lone"
check "UTF-16BE, a lone low surrogate" 1 "" "unpaired surrogate at byte offset 6 of '$work/lone'" \
    -- forwards -f "$work/lone"
printf '\377\376h\000i' >"$work/lone"
check "UTF-16, half a unit at the end" 1 "" "cut short (half a character) at byte offset 4 of '$work/lone'" \
    -- forwards -f "$work/lone"
printf '\377\376h\000\000\330' >"$work/in"
check "UTF-16 on standard input, a surrogate at the end" 1 "" \
    "unpaired surrogate at byte offset 4 of standard input" -- backwards -o "$work/kept"
[ "$(cat "$work/kept")" = old ] ||
    { echo "FAIL: bad UTF-16 changed the file: $(cat "$work/kept")"; failures=$((failures + 1)); }
input ''

# Full devices: the reason in the system's words.
case $tool in
*.exe) full="Disk full" ;;
*) full="No space left on device" ;;
esac
run forwards Hello >/dev/full 2>"$work/err"
status=$?
if [ $status -ne 1 ] || ! grep -q "^glyconv: cannot write standard output: $full" "$work/err"; then
    echo "FAIL: write to a full device: status $status, $(cat "$work/err")"
    failures=$((failures + 1))
else
    echo "ok: write to a full device"
fi

# --output onto what is no regular file: written into, and still what it
# was, with nothing beside it. The devices are made here (as root), never
# the machine's own.
nothing_beside() {
    name=$1 dir=$2 want=$3
    left=$(ls "$dir" | tr '\n' ' ')
    [ "$left" = "$want" ] || { echo "FAIL: $name: left '$left' in the folder"; failures=$((failures + 1)); }
}
mkdir "$work/dev"
if [ "$(id -u)" -eq 0 ] && mknod "$work/dev/null" c 1 3 && mknod "$work/dev/full" c 1 7; then
    check "--output onto a character device" 0 "" "" -- forwards -o "$work/dev/null" Hello
    [ -c "$work/dev/null" ] || { echo "FAIL: the device is a device no longer"; failures=$((failures + 1)); }
    check "--output onto a full device" 1 "" "^glyconv: cannot write '$work/dev/full': $full" \
        -- forwards -o "$work/dev/full" Hello
    [ -c "$work/dev/full" ] || { echo "FAIL: the full device is a device no longer"; failures=$((failures + 1)); }
    nothing_beside "--output onto devices" "$work/dev" "full null "
else
    echo "skipped: --output onto a character device (needs root)"
fi
mkfifo "$work/dev/fifo"
timeout 30 cat "$work/dev/fifo" >"$work/from-fifo" &
reader=$!
check "--output onto a FIFO" 0 "" "" -- forwards -o "$work/dev/fifo" Hello
# A tool that put a file in the FIFO's place never wrote to the reader.
[ -p "$work/dev/fifo" ] || kill $reader
wait $reader
[ -p "$work/dev/fifo" ] || { echo "FAIL: the FIFO is a FIFO no longer"; failures=$((failures + 1)); }
file_is "--output onto a FIFO" "$work/from-fifo" "$hello 0a"
case $tool in
*.exe)
    # The Windows names of devices, in any case, wherever one stands.
    mkdir "$work/at"
    for device in NUL nul; do
        (cd "$work/at" && run forwards -o $device Hello >"$work/out" 2>"$work/err")
        status=$?
        if [ $status -ne 0 ] || [ -s "$work/out" ] || [ -s "$work/err" ]; then
            echo "FAIL: --output onto $device: status $status, $(cat "$work/err")"
            failures=$((failures + 1))
        fi
        nothing_beside "--output onto $device" "$work/at" ""
    done
    ;;
esac

# --output stopped mid-stream: FILE as it was and nothing beside it. The
# input is a FIFO that the tool has read most of when the signal comes.
awk 'BEGIN { for (i = 0; i < 300000; i++) printf "tTh\321\202x" }' >"$work/big"
stopped() {
    signal=$1
    rm -rf "$work/stop"
    mkdir "$work/stop"
    printf 'old\n' >"$work/stop/file"
    rm -f "$work/pipe"
    mkfifo "$work/pipe"
    run_in_background forwards -f "$work/pipe" -o "$work/stop/file" 2>"$work/err"
    pid=$!
    exec 3<>"$work/pipe"
    # More than a pipe holds: done once the tool has read all but that.
    timeout 30 cat "$work/big" >&3
    kill -s "$signal" $pid
    wait $pid
    exec 3>&-
    if [ "$(cat "$work/stop/file")" != old ]; then
        echo "FAIL: --output stopped by SIG$signal changed the file"
        failures=$((failures + 1))
    else
        echo "ok: --output stopped by SIG$signal"
    fi
    nothing_beside "--output stopped by SIG$signal" "$work/stop" "file "
}
# output_cases SIGNALS...: the stopped runs and the replaced file's owner.
output_cases() {
    for signal in "$@"; do
        stopped $signal
    done
    case $tool in
    *.exe) ;;
    *)
        # The file replaced keeps its owner, group and permissions.
        printf 'old\n' >"$work/owned"
        chmod 640 "$work/owned"
        if [ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$work/owned" 2>/dev/null; then
            want="nobody:nogroup 640"
        else
            want="$(id -un):$(id -gn) 640"
        fi
        check "--output onto a file of its own owner" 0 "" "" -- forwards -o "$work/owned" Hello
        got=$(stat -c '%U:%G %a' "$work/owned")
        [ "$got" = "$want" ] || { echo "FAIL: --output left the file as $got, want $want"; failures=$((failures + 1)); }
        file_is "--output onto a file of its own owner" "$work/owned" "$hello 0a"
        # A file new to the folder, with nothing beside it.
        rm -rf "$work/fresh"
        mkdir "$work/fresh"
        check "--output onto a new name" 0 "" "" -- backwards -o "$work/fresh/file" -f "$work/one"
        nothing_beside "--output onto a new name" "$work/fresh" "file "
        ;;
    esac
}
output_cases INT TERM HUP KILL
if [ -n "$no_tmpfile" ]; then
    # Where the file system refuses unnamed files: a named one, removed by
    # the signals a handler can catch (SIGKILL cannot be).
    preload=$no_tmpfile
    echo "with O_TMPFILE refused:"
    output_cases INT TERM HUP
    check "--output, O_TMPFILE refused" 0 "" "" -- backwards -f "$work/le" -o "$work/le"
    file_is "--output, O_TMPFILE refused" "$work/le" "$(le Hello | hex)"
    preload=
fi

case $tool in
*.exe) ;;
*)
    # Native arguments are bytes; Windows hands them over as UTF-16.
    check "argument not UTF-8" 1 "" "byte offset 1 of argument 2" -- forwards ok "a$(printf '\377')"
    ;;
esac

[ $failures -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
