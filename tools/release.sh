#!/bin/sh
# release.sh DIR SOURCE VERSION FILE...: DIR holds only FILE... and their
# SHA256SUMS, which anyone who rebuilds the same commit can check with
# `sha256sum -c`. Its first line, a comment that sha256sum passes over, names
# the version and the commit of SOURCE that the files were built from.
set -eu
dir=$1 src=$2 version=$3
shift 3
commit="unknown (sources without their git history)"
top=$(git -C "$src" rev-parse --show-toplevel 2>/dev/null) || top=
if [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$(cd "$src" && pwd -P)" ]; then
    commit=$(git -C "$src" rev-parse HEAD)
    # Changes to files git tracks mean the files are not the commit's.
    [ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ] ||
        commit="$commit with uncommitted changes"
fi
rm -rf "$dir"
mkdir -p "$dir"
cp "$@" "$dir/"
cd "$dir"
names=$(for f in "$@"; do basename "$f"; done | LC_ALL=C sort)
{
    echo "# Glyphane by Zarvik $version, commit $commit"
    sha256sum $names
} >SHA256SUMS
cat SHA256SUMS
