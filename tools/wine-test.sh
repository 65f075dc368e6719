#!/bin/sh
# wine-test.sh TEMPLATE PREFIX COMMAND [ARG...]
#
# Runs COMMAND with WINEPREFIX set to PREFIX, a fresh copy of the booted
# prefix TEMPLATE, so that every test starts from a clean registry and file
# system. A COMMAND ending in .exe runs under wine; anything else (a shell
# script) runs as it is and calls wine itself. An argument written
# winpath:/unix/path reaches COMMAND as the Windows path Z:\unix\path.
#
# Every test gets an X server of its own, started before the prefix boots, so
# that screen reads, screenshots and keyboard focus see no other test's
# windows and every Wine process of the test (the boot's desktop and
# services too) uses that display: the prefix boots once. The display goes
# after the last Wine process of the test has ended, so that none sees it
# vanish.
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

xvfb_pid=
stop() {
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
}
# Stopped by a signal, the test still ends its Wine processes and its
# display. A SIGKILL leaves the display running, in no other test's way:
# -displayfd takes a free number.
trap 'stop; exit 143' TERM INT HUP
fifo=$prefix.display
rm -f "$fifo"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
n=
read -r n <"$fifo"
rm -f "$fifo"
if [ -z "$n" ]; then
    echo "wine-test.sh: Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$n" GLYPHANE_PRIVATE_DISPLAY=":$n"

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

stop
if [ "$rc" -eq 0 ] && [ -z "${GLYPHANE_KEEP_PREFIX:-}" ]; then
    rm -rf "$prefix"
fi
exit $rc
