#!/bin/sh
# check-signed.sh RELEASE BUILD: checks a signed release (the folder with its
# SHA256SUMS) against BUILD, a build tree of the same commit that does not
# sign. Each file in RELEASE, its signature removed, must be byte for byte
# the file BUILD makes. Its installer carries the release's signed DLL, so
# BUILD makes that installer again around RELEASE/glyZarvik.dll (the target
# Installer_release), and that DLL in turn must be BUILD's without its
# signature. BUILD's configuration is as it was afterwards.
set -u
[ $# -eq 2 ] || { echo "usage: check-signed.sh RELEASE BUILD" >&2; exit 2; }
release=$(cd "$1" && pwd) || exit 2
build=$(cd "$2" && pwd) || exit 2

fail() {
    echo "check-signed: $*" >&2
    exit 1
}
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

[ -f "$build/CMakeCache.txt" ] || fail "$build is not a configured build tree"
[ -z "$(cache GLYPHANE_SIGN_KEY)" ] ||
    fail "$build signs releases (GLYPHANE_SIGN_KEY); check with a tree that does not"
(cd "$release" && sha256sum -c --quiet SHA256SUMS) || fail "$release does not match its SHA256SUMS"

work=$(mktemp -d "${TMPDIR:-/tmp}/check-signed.XXXXXX")
restore() {
    cmake -U GLYPHANE_RELEASE_PAYLOAD "$build" >/dev/null 2>&1
    rm -rf "$work"
}
trap restore EXIT
trap 'exit 130' INT TERM
# A copy, so that the check does not depend on RELEASE staying where it is.
cp "$release/glyZarvik.dll" "$work/payload.dll" || fail "$release has no glyZarvik.dll"
cmake -D GLYPHANE_RELEASE_PAYLOAD="$work/payload.dll" "$build" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "cannot configure $build"; }
# Lines NAME=TARGET=FILE: the release's file NAME must be FILE, which TARGET
# builds, once its signature is removed.
counterparts=$build/signed/counterparts.txt
set -- $(sed -n 's/^[^=]*=\([^=]*\)=.*/\1/p' "$counterparts")
[ $# -gt 0 ] || fail "$counterparts names no files"
cmake --build "$build" --target "$@" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "cannot build $*"; }

status=0
listed=$(sed 's/^[0-9a-f]*  *\**//' "$release/SHA256SUMS" | LC_ALL=C sort)
expected=$(sed 's/=.*//' "$counterparts" | LC_ALL=C sort)
[ "$listed" = "$expected" ] ||
    { echo "FAIL: SHA256SUMS lists: $(echo $listed); a release holds: $(echo $expected)"; status=1; }
while IFS='=' read -r name target file; do
    if ! osslsigncode remove-signature -in "$release/$name" -out "$work/$name" \
        >"$work/remove.log" 2>&1; then
        echo "FAIL: $name: cannot remove its signature:"
        sed 's/^/    /' "$work/remove.log"
        status=1
    elif cmp -s "$work/$name" "$file"; then
        echo "same: $name without its signature ($(wc -c <"$file") bytes)"
    else
        echo "FAIL: $name without its signature differs from $file; first differing bytes (offset, octal):"
        cmp -l "$work/$name" "$file" | head -8
        status=1
    fi
done <"$counterparts"
exit $status
