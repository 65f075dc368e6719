#!/bin/sh
# glyconv-bench.sh GLYCONV: glyconv end to end, file in and /dev/null out,
# beside cat of the same file (the copy floor) and sed running the same
# substitutions (bench/glyconv-*.sed), in one run. Inputs: 32 MiB of
# English-like text and 32 MiB dense in t, h and T; backwards runs on what
# forwards made of them. Throughput is of the input; each figure is the best
# of five runs, sed's of two, as it is so much slower. The last line sums
# the four up. sed writes to a file,
# whose bytes are then checked against glyconv's.
set -eu
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/glyconv-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
size=$((32 * 1024 * 1024))

"$here/english-text.sh" $size >"$work/english"
# Mostly t, h and T, with a few blanks and other letters, no line break.
awk -v size=$size 'BEGIN {
    split("t t h h T t h T e", u, " ")
    srand(2)
    for (i = 0; i < size / 4096; i++) {
        line = ""
        for (k = 0; k < 4096; k++) { r = int(rand() * 10); line = line (r == 9 ? " " : u[r + 1]) }
        printf "%s", line
    }
}' >"$work/dense"
"$tool" forwards <"$work/english" >"$work/english.forwards"
"$tool" forwards <"$work/dense" >"$work/dense.forwards"

# best N COMMAND...: the shortest of N runs, in nanoseconds.
best() {
    runs=$1
    shift
    least=
    while [ "$runs" -gt 0 ]; do
        start=$(date +%s%N)
        "$@"
        took=$(($(date +%s%N) - start))
        if [ -z "$least" ] || [ $took -lt "$least" ]; then least=$took; fi
        runs=$((runs - 1))
    done
    echo "$least"
}
glyconv_run() { "$tool" "$1" <"$2" >/dev/null; }
cat_run() { cat "$1" >/dev/null; }
sed_run() { LC_ALL=C sed -f "$here/glyconv-$1.sed" "$2" >"$work/sed.out"; }

printf '%-28s %12s %12s %12s %8s\n' "input" "glyconv" "cat" "sed" "vs sed"
for f in english dense; do
    for mode in forwards backwards; do
        input=$work/$f
        [ $mode = backwards ] && input=$work/$f.forwards
        bytes=$(wc -c <"$input")
        g=$(best 5 glyconv_run $mode "$input")
        c=$(best 5 cat_run "$input")
        s=$(best 2 sed_run $mode "$input")
        "$tool" $mode <"$input" >"$work/out"
        if ! cmp -s "$work/out" "$work/sed.out"; then
            echo "glyconv-bench: sed and glyconv differ on $mode $f" >&2
            exit 1
        fi
        awk -v name="$mode $f" -v mib="$bytes" -v g=$g -v c=$c -v s=$s 'BEGIN {
            mib /= 1048576
            printf "%-28s %6.0f MiB/s %6.0f MiB/s %6.1f MiB/s %7.0fx\n",
                name " (" int(mib + 0.5) " MiB)", mib / g * 1e9, mib / c * 1e9, mib / s * 1e9, s / g
            printf "%f %f %f\n", mib / g * 1e9, s / g, c / g >>"/dev/stderr"
        }' 2>>"$work/summary"
    done
done
awk 'NR == 1 || $1 < low { low = $1 } NR == 1 || $1 > high { high = $1 }
     NR == 1 || $2 < fewest { fewest = $2 } NR == 1 || $3 > most { most = $3 }
     END { printf "== glyconv: %.0f to %.0f MiB/s (file in, /dev/null out), at least %.0fx as fast as sed; cat of the same file takes at most %.2fx its time\n", low, high, fewest, most }' "$work/summary"
