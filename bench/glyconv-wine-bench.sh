#!/bin/sh
# glyconv-wine-bench.sh GLYCONV_EXE GLYCONV [ROUNDS]: the 32-bit glyconv.exe
# under Wine against the native glyconv, each a whole process, file in and
# /dev/null out, on 256 MiB of English-like text forwards and on what
# forwards made of it backwards. The two take turns, ROUNDS rounds (9 by
# default), every other round the other first, so that a machine that
# speeds up or slows down meanwhile moves both alike. A figure is the median
# of its rounds, a ratio the median of the ratios taken round by round, with
# the fastest and the slowest round's in brackets. Wine runs in a throwaway
# prefix whose server is up before the first round: its start-up is in
# every figure, as it is in every run a user makes.
set -eu
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
native=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
rounds=${3:-9}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/glyconv-wine-bench.XXXXXX")
cleanup() {
    WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$work/prefix
"$here/tools/wine-template.sh" "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 || true
wine wineboot </dev/null >/dev/null 2>&1

"$here/bench/english-text.sh" $((256 * 1024 * 1024)) >"$work/english"
"$native" forwards <"$work/english" >"$work/english.forwards"

# took COMMAND...: its wall time in nanoseconds.
took() {
    start=$(date +%s%N)
    "$@"
    echo $(($(date +%s%N) - start))
}
on_wine() { wine "$exe" "$1" <"$2" >/dev/null; }
on_linux() { "$native" "$1" <"$2" >/dev/null; }

# Both must write the same bytes before their times mean anything.
for mode in forwards backwards; do
    input=$work/english
    [ $mode = backwards ] && input=$work/english.forwards
    on_wine $mode "$input"
    wine "$exe" $mode <"$input" >"$work/out.exe"
    "$native" $mode <"$input" | cmp -s - "$work/out.exe" ||
        { echo "glyconv-wine-bench: glyconv.exe and glyconv differ on $mode" >&2; exit 1; }
    rm -f "$work/out.exe"
    round=0
    while [ $round -lt "$rounds" ]; do
        if [ $((round % 2)) -eq 0 ]; then
            w=$(took on_wine $mode "$input")
            n=$(took on_linux $mode "$input")
        else
            n=$(took on_linux $mode "$input")
            w=$(took on_wine $mode "$input")
        fi
        echo "$w $n" >>"$work/$mode.times"
        round=$((round + 1))
    done
    bytes=$(wc -c <"$input")
    sort -n -k1 "$work/$mode.times" | awk '{ print $1 }' >"$work/w"
    sort -n -k2 "$work/$mode.times" | awk '{ print $2 }' >"$work/n"
    awk '{ print $1 / $2 }' "$work/$mode.times" | sort -g >"$work/r"
    paste "$work/w" "$work/n" "$work/r" | awk -v mode=$mode -v mib="$bytes" '
        { w[NR] = $1; n[NR] = $2; r[NR] = $3 }
        END {
            mib /= 1048576; m = int((NR + 1) / 2)
            printf "== glyconv.exe under Wine, %s, %.0f MiB: %.2fx native glyconv [%.2f-%.2f], %.0f MiB/s against %.0f MiB/s (%.0f against %.0f ms), %d rounds\n",
                mode, mib, r[m], r[1], r[NR], mib / w[m] * 1e9, mib / n[m] * 1e9, w[m] / 1e6, n[m] / 1e6, NR
        }'
done
# What Wine costs every run before any of glyconv runs: a program that does
# nothing, against the same work the native way.
printf 'int main(void) { return 0; }\n' >"$work/nothing.c"
if i686-w64-mingw32-gcc -Os -s -o "$work/nothing.exe" "$work/nothing.c" 2>/dev/null; then
    round=0
    while [ $round -lt "$rounds" ]; do
        took wine "$work/nothing.exe" >>"$work/start.times"
        round=$((round + 1))
    done
    sort -n "$work/start.times" | awk '{ t[NR] = $1 } END {
        printf "== Wine start-up and exit, a program that does nothing: %.0f ms [%.0f-%.0f], %d runs\n",
            t[int((NR + 1) / 2)] / 1e6, t[1] / 1e6, t[NR] / 1e6, NR }'
fi
