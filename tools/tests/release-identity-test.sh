#!/bin/sh
# release-identity-test.sh WORK: the first line of a release's SHA256SUMS
# names the version and the commit, or says that the commit is unknown or has
# changes on top, and sha256sum -c --strict still passes over it.
set -u
work=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
command -v git >/dev/null || { echo "no git here"; exit 77; }
rm -rf "$work"
mkdir -p "$work/plain" "$work/repo/inner"
git -C "$work/repo" init -q
echo x >"$work/repo/file"
git -C "$work/repo" add file
git -C "$work/repo" -c user.name=t -c user.email=t@t commit -q -m one
head=$(git -C "$work/repo" rev-parse HEAD)
echo shipped >"$work/a.dll"

status=0
# folder | change to a tracked file first (yes/no) | expected first line
while read -r dir change expected; do
    [ "$change" = no ] || echo y >>"$work/repo/file"
    "$here/tools/release.sh" "$work/release" "$work/$dir" 9.8.7.6 "$work/a.dll" >/dev/null ||
        { echo "FAIL: $dir: release.sh failed"; status=1; continue; }
    [ "$change" = no ] || git -C "$work/repo" checkout -q file
    want=$(printf '%s' "$expected" | sed "s/HEAD/$head/")
    got=$(head -n 1 "$work/release/SHA256SUMS")
    if [ "$got" != "$want" ]; then
        echo "FAIL: $dir: expected '$want', got '$got'"
        status=1
    elif ! (cd "$work/release" && sha256sum --strict -c --quiet SHA256SUMS); then
        echo "FAIL: $dir: sha256sum -c refuses the SHA256SUMS"
        status=1
    else
        echo "ok: $dir, change $change: $got"
    fi
done <<'CASES'
repo no # Glyphane by Zarvik 9.8.7.6, commit HEAD
repo yes # Glyphane by Zarvik 9.8.7.6, commit HEAD with uncommitted changes
repo/inner no # Glyphane by Zarvik 9.8.7.6, commit unknown (sources without their git history)
plain no # Glyphane by Zarvik 9.8.7.6, commit unknown (sources without their git history)
CASES
exit $status
