#!/bin/sh
# check-i686.sh [--image BINARY] FILE...: fails when an object file or static
# library among FILE... holds an instruction that an i686 processor may lack
# (SSE and later: the XMM, YMM and MMX registers, fences, prefetches, POPCNT,
# LZCNT, BMI and the like) outside the conversion's vector kernels, the
# functions whose names end with the name of a vector path (each path in
# chrset/paths.h's all_paths but the plain one), which run only once the
# processor and the system have been asked. With --image, the linked BINARY
# may hold no more of them than those kernels do: none in the runtime's
# start-up code or anything else the linker added. XGETBV is the question
# itself; TZCNT is REP BSF, which older processors run as BSF; neither is
# counted.
set -eu
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
image=
if [ "${1:-}" = --image ]; then
    image=$2
    shift 2
fi

# One line per instruction beyond i686, "<function>:<TAB>instruction", from
# objdump's disassembly (a stripped binary names its section instead).
beyond() {
    # Through a file: a file objdump cannot read must fail the check, not
    # count as holding nothing.
    dump=$(mktemp)
    "$objdump" -d --no-show-raw-insn "$@" >"$dump" || { rm -f "$dump"; exit 2; }
    awk '
        /^[0-9a-f]+ <.*>:$/ { fn = $2; next }
        !/^ *[0-9a-f]+:\t/ { next }
        {
            line = $0
            sub(/^ *[0-9a-f]+:\t/, "", line)
            split(line, word, /[ \t]+/)
            m = word[1]
            if (m ~ /^(rep|repz|repnz|lock|data16|addr16)$/ && word[2] != "")
                m = word[2]
            if (line ~ /%[xyz]mm[0-9]|%mm[0-7]|%k[0-7]/ ||
                m ~ /^([lms]fence|prefetch.*|clflush.*|popcnt|lzcnt|movbe|crc32|movnti|andn|bextr|blsi|blsmsk|blsr|bzhi|pdep|pext|rorx|sarx|shlx|shrx|adcx|adox|rdtscp|emms|femms)$/)
                printf "%s\t%s\n", fn, line
        }' "$dump"
    rm -f "$dump"
}
lines() { printf '%s' "$1" | grep -c . || true; }

# The vector paths' names, "ssse3|avx2", from the one list of paths.
paths_h=$(dirname "$0")/../chrset/paths.h
kernels=$(sed -n 's/^constexpr path all_paths\[\] = {\(.*\)};$/\1/p' "$paths_h" |
    tr -d ' ' | tr ',' '\n' | sed 's/^path:://' | grep -v -x plain | paste -s -d '|' -)
[ -n "$kernels" ] || { echo "FAIL: no vector paths in $paths_h's all_paths"; exit 2; }

status=0
found=$(beyond "$@") || { echo "FAIL: objdump cannot read $*"; exit 1; }
outside=$(printf '%s\n' "$found" | grep -v -E "^<[^>]*_($kernels)E[^>]*>:" | grep . || true)
if [ -n "$outside" ]; then
    echo "FAIL: instructions beyond i686 outside the vector kernels:"
    printf '%s\n' "$outside" | head -8
    status=1
fi
kernel_count=$(lines "$found")
if [ -n "$image" ]; then
    # Only .text is code: the linker may put tables in other sections.
    in_image=$(beyond -j .text "$image") || { echo "FAIL: objdump cannot read $image"; exit 1; }
    count=$(lines "$in_image")
    if [ "$count" -ne "$kernel_count" ]; then
        echo "FAIL: $(basename "$image") holds $count instructions beyond i686, its vector kernels $kernel_count"
        status=1
    fi
fi
[ $status -ne 0 ] || echo "instructions beyond i686: $kernel_count, all in the vector kernels"
exit $status
