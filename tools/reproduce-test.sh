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

# The stamps are the given time: the PE header and the export directory (as
# objdump shows them) and the text a type library carries.
when=$(TZ=UTC date -d "@$epoch" '+%a %b %e %H:%M:%S %Y')
stamp=$(printf '%08x' "$epoch")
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
    dump=$(TZ=UTC ${OBJDUMP:-i686-w64-mingw32-objdump} -p "$first")
    echo "$dump" | grep -qx "Time/Date[[:space:]]*$when" ||
        { echo "FAIL: $(basename "$first"): PE header not stamped $when"; status=1; }
    if echo "$dump" | grep -q '^The Export Tables'; then
        echo "$dump" | grep -qx "Time/Date stamp[[:space:]]*$stamp" ||
            { echo "FAIL: $(basename "$first"): export directory not stamped $stamp"; status=1; }
    fi
    if grep -qa 'Created by WIDL' "$first" && ! grep -qaF "at $when" "$first"; then
        echo "FAIL: $(basename "$first"): type library not stamped $when"
        status=1
    fi
done
exit $status
