#!/bin/sh
# release.sh DIR FILE...: DIR holds only FILE... and their SHA256SUMS, which
# anyone who rebuilds the same commit can check with `sha256sum -c`.
set -eu
dir=$1
shift
rm -rf "$dir"
mkdir -p "$dir"
cp "$@" "$dir/"
cd "$dir"
names=$(for f in "$@"; do basename "$f"; done | LC_ALL=C sort)
sha256sum $names >SHA256SUMS
cat SHA256SUMS
