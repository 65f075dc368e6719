#!/bin/sh
# check-signed.sh RELEASE BUILD: checks a signed release (the folder with its
# SHA256SUMS) against BUILD, a build tree of the same commit that does not
# sign. Each file in RELEASE, its signature removed, must be byte for byte
# the file BUILD makes. Its installer carries the release's signed DLL, so
# BUILD makes that installer again around RELEASE/glyZarvik.dll (the target
# Installer_release), and that DLL in turn must be BUILD's without its
# signature. BUILD's configuration is as it was afterwards.
#
# A tree that signs cannot check: configure it with -DGLYPHANE_SIGN_KEY= (and
# give it the key again afterwards), or make a second one, e.g.
#   cmake --preset windows -B build/check -DGLYPHANE_SIGN_KEY=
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
    fail "$build signs releases (GLYPHANE_SIGN_KEY), so it cannot check one. Check with a tree
of the same commit that does not sign: this one configured without its key
    cmake -DGLYPHANE_SIGN_KEY= $2 && tools/check-signed.sh $1 $2
(give it the key again afterwards), or a second one beside it:
    cmake --preset windows -B build/check -DGLYPHANE_SIGN_KEY= && cmake --build build/check
    tools/check-signed.sh $1 build/check"
(cd "$release" && sha256sum -c --quiet SHA256SUMS) || fail "$release does not match its SHA256SUMS"

# Their SHA256SUMS names the commit it was built from; this tree's sources
# must be that commit.
identity=$(sed -n 's/^# //p' "$release/SHA256SUMS" | head -n 1)
[ -z "$identity" ] || echo "release: $identity"
theirs=$(printf '%s\n' "$identity" | sed -n 's/.*, commit \([0-9a-f]\{40\}\).*$/\1/p')
src=$(cache CMAKE_HOME_DIRECTORY)
ours=
top=$(git -C "$src" rev-parse --show-toplevel 2>/dev/null) &&
    [ "$(cd "$top" && pwd -P)" = "$(cd "$src" && pwd -P)" ] && ours=$(git -C "$src" rev-parse HEAD)
if [ -n "$theirs" ] && [ -n "$ours" ] && [ "$theirs" != "$ours" ]; then
    fail "$release was built from commit $theirs, and $build from $ours: check it out first
    git -C $src checkout $theirs"
fi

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

# The PE header's time stamp of a file, in seconds.
pe_stamp() {
    at=$(od -An -tu4 -j 60 -N 4 "$1" | tr -d ' ')
    od -An -tu4 -j $((at + 8)) -N 4 "$1" | tr -d ' '
}
utc() { TZ=UTC date -d "@$1" '+%Y-%m-%d %H:%M:%S UTC'; }
# stamps THEIRS OURS: when the time stamps differ, which is the likely cause,
# and how to build with theirs.
stamps() {
    t=$(pe_stamp "$1") o=$(pe_stamp "$2")
    [ -n "$t" ] && [ -n "$o" ] && [ "$t" != "$o" ] || return 0
    from=$(sed -n 2p "$build/time-stamps.txt" 2>/dev/null)
    echo "  its time stamp is $t ($(utc "$t")), this tree's $o ($(utc "$o"), from ${from:-?})."
    case $from in
    "no git history")
        echo "  Likely cause: this tree's sources have no git history and it was configured"
        echo "  without SOURCE_DATE_EPOCH, so its files carry the time 0." ;;
    SOURCE_DATE_EPOCH)
        echo "  Likely cause: this tree was configured with another SOURCE_DATE_EPOCH." ;;
    *)
        echo "  Likely cause: the release was built from another commit, or with SOURCE_DATE_EPOCH=$t." ;;
    esac
    echo "  Configure the tree with their time, build, and check again:"
    echo "    SOURCE_DATE_EPOCH=$t cmake $build && cmake --build $build"
}

status=0
listed=$(sed '/^#/d; s/^[0-9a-f]*  *\**//' "$release/SHA256SUMS" | LC_ALL=C sort)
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
        stamps "$work/$name" "$file"
        status=1
    fi
done <"$counterparts"
exit $status
