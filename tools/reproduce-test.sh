#!/bin/sh
# reproduce-test.sh SOURCE BINARY WORK EPOCH TARGET...: copies the sources to
# another folder, builds TARGET... there in a tree of its own with the same
# time stamp, and compares each file with the one in BINARY, byte for byte.
set -eu
src=$1 bin=$2 work=$3 epoch=$4
shift 4
cache() { sed -n "s/^$1:[A-Z]*=//p" "$bin/CMakeCache.txt"; }

rm -rf "$work"
mkdir -p "$work/src"
# What git would commit, or without git everything but the build folders.
if [ "$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)" = "$src" ]; then
    (cd "$src" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' copy |
        tar --null -T - -cf -) | tar -C "$work/src" -xf -
else
    tar -C "$src" --exclude=./build -cf - . | tar -C "$work/src" -xf -
fi

toolchain=$(cache CMAKE_TOOLCHAIN_FILE)
case $toolchain in
"$src"/*) toolchain=$work/src/${toolchain#"$src"/} ;;
esac
if ! SOURCE_DATE_EPOCH=$epoch cmake -S "$work/src" -B "$work/build" -G "$(cache CMAKE_GENERATOR)" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE="$(cache CMAKE_BUILD_TYPE)" \
    >"$work/configure.log" 2>&1; then
    cat "$work/configure.log"
    exit 1
fi
if ! cmake --build "$work/build" --target "$@" >"$work/build.log" 2>&1; then
    cat "$work/build.log"
    exit 1
fi

status=0
for target in "$@"; do
    first=$(sed -n "s/^$target=//p" "$bin/shipped-files.txt")
    second=$work/build/${first#"$bin"/}
    if cmp -s "$first" "$second"; then
        echo "same: $(basename "$first") ($(wc -c <"$first") bytes)"
    else
        echo "FAIL: $(basename "$first") differs from $second; first differing bytes (offset, octal):"
        cmp -l "$first" "$second" | head -8
        status=1
    fi
    "$(dirname "$0")/check-stamps.sh" "$first" "$epoch" || status=1
done
exit $status
