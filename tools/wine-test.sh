#!/bin/sh
# wine-test.sh TEMPLATE PREFIX COMMAND [ARG...]
#
# Runs COMMAND with WINEPREFIX set to PREFIX, a fresh copy of the booted
# prefix TEMPLATE, so that every test starts from a clean registry and file
# system. A COMMAND ending in .exe runs under wine; anything else (a shell
# script) runs as it is and calls wine itself. An argument written
# winpath:/unix/path reaches COMMAND as the Windows path Z:\unix\path.
#
# The server and Wine's services are started with their standard streams
# detached: they outlive the first wine process, and CTest would otherwise
# wait on the pipes they inherit. The copy shares the system folders
# (system32, syswow64 in a 64-bit prefix, and winsxs) with the template
# through hard links (nothing writes there); every other file, the registry hives above
# all, is a real copy, since Wine rewrites those in place. The copy has the
# template's architecture, which its registry records.
set -u
template=$1 prefix=$2
shift 2

arch=$(sed -n 's/^#arch=//p' "$template/system.reg")
export WINEARCH=${arch:-win32} WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$prefix"

if [ -d "$prefix" ]; then
    wineserver -k >/dev/null 2>&1
    rm -rf "$prefix"
fi
mkdir -p "$prefix"

tar -C "$template" --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/syswow64 \
    --exclude=./drive_c/windows/winsxs -cf - . | tar -C "$prefix" -xf -
for d in system32 syswow64 winsxs; do
    if [ -d "$template/drive_c/windows/$d" ]; then
        cp -al "$template/drive_c/windows/$d" "$prefix/drive_c/windows/"
    fi
done

wineserver -p </dev/null >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1

n=$#
while [ "$n" -gt 0 ]; do
    a=$1
    shift
    case $a in
    winpath:*) a="Z:$(printf '%s' "${a#winpath:}" | tr '/' '\\')" ;;
    esac
    set -- "$@" "$a"
    n=$((n - 1))
done

case $1 in
*.exe) wine "$@" </dev/null ;;
*) "$@" </dev/null ;;
esac
rc=$?

wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
if [ "$rc" -eq 0 ] && [ -z "${GLYPHANE_KEEP_PREFIX:-}" ]; then
    rm -rf "$prefix"
fi
exit $rc
