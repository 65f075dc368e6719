#!/bin/sh
# source-date-epoch-test.sh WORK: the time that a build stamps, for trees with
# and without their own git history, and with SOURCE_DATE_EPOCH set.
set -u
work=$1
here=$(cd "$(dirname "$0")" && pwd)
command -v git >/dev/null || { echo "no git here"; exit 77; }
rm -rf "$work"
mkdir -p "$work/plain" "$work/repo/inner" "$work/empty"
git -C "$work/empty" init -q
git -C "$work/repo" init -q
echo x >"$work/repo/file"
git -C "$work/repo" add file
GIT_COMMITTER_DATE="@1600000000 +0200" GIT_AUTHOR_DATE="@1500000000 +0000" \
    git -C "$work/repo" -c user.name=t -c user.email=t@t commit -q -m one

status=0
# env (- for unset) | folder | expected output
while read -r env dir expected; do
    [ "$env" = "''" ] && env=
    if [ "$env" = - ]; then
        got=$(env -u SOURCE_DATE_EPOCH cmake -DDIR="$work/$dir" -P "$here/print-epoch.cmake" 2>&1)
    else
        got=$(env SOURCE_DATE_EPOCH="$env" cmake -DDIR="$work/$dir" -P "$here/print-epoch.cmake" 2>&1)
    fi
    case $got in
    *"$expected"*) echo "ok: SOURCE_DATE_EPOCH=$env $dir: $expected" ;;
    *) echo "FAIL: SOURCE_DATE_EPOCH=$env $dir: expected '$expected', got: $got"; status=1 ;;
    esac
done <<'CASES'
- repo 1600000000 (the last commit)
- plain 0 (no git history)
- repo/inner 0 (no git history)
- empty 0 (no git history)
1700000000 repo 1700000000 (SOURCE_DATE_EPOCH)
1700000000 plain 1700000000 (SOURCE_DATE_EPOCH)
0 repo 0 (SOURCE_DATE_EPOCH)
yesterday repo SOURCE_DATE_EPOCH is not a number of seconds: 'yesterday'
-5 repo SOURCE_DATE_EPOCH is not a number of seconds: '-5'
'' repo SOURCE_DATE_EPOCH is not a number of seconds: ''
CASES
exit $status
