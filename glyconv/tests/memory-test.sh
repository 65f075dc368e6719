#!/bin/sh
# memory-test.sh GLYCONV: converts 256 MiB of text without a line break in
# each direction and checks glyconv's peak resident memory, read from
# /proc while it waits for the last bytes, against 16 MiB.
set -eu
tool=$1
limit_kib=16384
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# 1 MiB of t, h, T and look-alikes, sent 256 times.
awk 'BEGIN {
    split("t t h T x \321\202 \322\243 \320\242 \320\213 \317\200", p, " ")
    srand(5); for (n = 0; n < 1048576; n += length(p[k])) { k = int(rand() * 10) + 1; printf "%s", p[k] }
}' >"$work/piece"
mkfifo "$work/in"
failures=0
for mode in forwards backwards; do
    "$tool" $mode <"$work/in" >/dev/null &
    pid=$!
    exec 3>"$work/in"
    i=0
    while [ $i -lt 256 ]; do
        cat "$work/piece" >&3
        i=$((i + 1))
    done
    # All but what the pipe still holds has been read and converted.
    peak=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB$/\1/p' "/proc/$pid/status")
    exec 3>&-
    status=0
    wait "$pid" || status=$?
    pid=
    if [ "$status" -ne 0 ] || [ -z "$peak" ] || [ "$peak" -gt $limit_kib ]; then
        echo "FAIL: $mode: status $status, peak ${peak:-unknown} KiB (limit $limit_kib)"
        failures=$((failures + 1))
    else
        echo "ok: $mode, 256 MiB in a peak of $peak KiB"
    fi
done
[ $failures -eq 0 ]
