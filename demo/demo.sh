#!/bin/sh
# demo.sh BUILD_DIR [--keep] [--headless] [--arch win32|win64]
#
# The whole road, in a throwaway Wine prefix: a sandbox host is set up and
# listens, the real Installer.exe installs the plug-in into it, and the host
# then loads the plug-in and runs its commands. Then the host lets the plug-in
# go, the command of the plug-in's entry in Apps and Features removes it, and
# the host, still listening, reloads and shows it gone. With a display the
# installer's window and boxes are yours to answer; without one (or with
# --headless) it runs on a private Xvfb display and the driver answers Yes,
# Install and OK, then Yes and OK. --arch win64 runs it all in a 64-bit
# prefix, under WoW64 as on 64-bit Windows; the default is a 32-bit one.
set -u
build=$(cd "$1" && pwd)
shift
keep= headless= arch=win32
while [ $# -gt 0 ]; do
    case $1 in
    --keep) keep=1 ;;
    --headless) headless=1 ;;
    --arch)
        case ${2:-} in
        win32 | win64) arch=$2; shift ;;
        *) echo "demo: --arch takes win32 or win64" >&2; exit 2 ;;
        esac
        ;;
    *) echo "demo: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
here=$(cd "$(dirname "$0")/.." && pwd)

stage() { echo "== $*"; }
fail() {
    echo "demo: FAILED at '$current': $*" >&2
    exit 1
}

current=build
paths=$build/demo/paths.sh
[ -f "$paths" ] || fail "$paths is missing; build the windows preset first"
. "$paths"
for f in "$installer_exe" "$plugin_dll" "$glyconv_exe" "$hostsim_exe" "$driver_exe"; do
    [ -f "$f" ] || fail "$f is missing; build the windows preset first"
done

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/glyphane-demo.XXXXXX")
xvfb_state=
cleanup() {
    WINEPREFIX=$sandbox/prefix wineserver -k >/dev/null 2>&1
    if [ -n "$xvfb_state" ]; then "$here/tools/xvfb.sh" stop "$DISPLAY" "$xvfb_state"; fi
    if [ -z "$keep" ]; then rm -rf "$sandbox"; else echo "sandbox kept: $sandbox"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$sandbox/prefix

# The display comes first: Wine's desktop process starts with the prefix
# and keeps the display it found then.
if [ -n "$headless" ] || [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    headless=1
    current="display"
    n=$(( $$ % 400 + 500 ))
    stage "$current: no display of yours in use; starting Xvfb on :$n"
    export DISPLAY=":$n"
    xvfb_state=$sandbox/xvfb.pid
    "$here/tools/xvfb.sh" start "$DISPLAY" "$xvfb_state" || fail "Xvfb did not come up"
fi

current="wine prefix"
if [ "$arch" = win64 ]; then bits=64; else bits=32; fi
stage "$current: booting a throwaway $bits-bit prefix in $sandbox"
"$here/tools/wine-template.sh" "$WINEPREFIX" "$arch" || fail "wineboot did not complete"
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1

hostsim() { wine "$hostsim_exe" "$@"; }
plugin_dir='C:\Program Files\Glyphane Host\Plugins'

current="sandbox host"
stage "$current: PluginDir = $plugin_dir (current user)"
mkdir -p "$WINEPREFIX/drive_c/Program Files/Glyphane Host/Plugins"
hostsim setup --hive HKCU --plugin-dir "$plugin_dir" </dev/null || fail "hostsim setup failed"

current="host listening"
stage "$current: the host waits for the plug-in-change message"
hostlog=$sandbox/host.log
hostsim listen --seconds 120 --count 1 --again 1 --nick Matthew \
    --then "/xgly The quick brown fox" "/xglyreplacenick" "/xglyresetnick" "/xglynick Hello" \
    </dev/null >"$hostlog" 2>&1 &
host_pid=$!
i=0
while ! grep -q '^listening' "$hostlog" 2>/dev/null; do
    i=$((i + 1)); [ $i -gt 300 ] && { cat "$hostlog"; fail "the host never started listening"; }
    kill -0 $host_pid 2>/dev/null || { cat "$hostlog"; fail "the host exited early"; }
    sleep 0.1
done

current="installer"
if [ -n "$headless" ]; then
    stage "$current: Installer.exe, answered by the driver"
    wine "$driver_exe" road "$(winepath -w "$installer_exe")" \
        </dev/null || fail "the installation did not succeed"
else
    stage "$current: Installer.exe is on your display; answer it (Yes, Install, OK)"
    wine "$installer_exe" </dev/null || fail "the installer exited with an error"
fi

current="host"
stage "$current: the host reloads, loads the plug-in, runs its commands and lets it go"
i=0
while [ "$(grep -c '^listening' "$hostlog")" -lt 2 ]; do
    i=$((i + 1)); [ $i -gt 1200 ] && { cat "$hostlog"; fail "the host never listened again"; }
    kill -0 $host_pid 2>/dev/null || { cat "$hostlog"; fail "the host exited early"; }
    sleep 0.1
done
shown=$(wc -l <"$hostlog")
cat "$hostlog"

current="entry"
entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Glyphane by Zarvik'
stage "$current: Apps and Features lists the plug-in"
wine reg query "$entry" </dev/null 2>/dev/null | tr -d '\r' | grep REG_ ||
    fail "the installation wrote no entry"
# The entry's command: the installer's own copy, quoted, and /uninstall.
command=$(wine reg query "$entry" /v UninstallString </dev/null 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *UninstallString *REG_SZ *//p')
copy=${command#\"}
copy=${copy%%\"*}
[ "$command" = "\"$copy\" /uninstall" ] || fail "unexpected UninstallString: $command"

current="removal"
if [ -n "$headless" ]; then
    stage "$current: the entry's command, $command, answered by the driver"
    wine "$driver_exe" road-remove "$copy" </dev/null || fail "the removal did not succeed"
else
    stage "$current: the entry's command, $command, is on your display; answer it (Yes, OK)"
    wine "$copy" /uninstall </dev/null || fail "the removal exited with an error"
fi

current="host after the removal"
stage "$current: the host, still listening, reloads and finds the plug-in gone"
wait $host_pid
host_rc=$?
tail -n +$((shown + 1)) "$hostlog"
[ $host_rc -eq 0 ] || fail "the host reported a failure (exit $host_rc)"

current="release"
release=$build/release
if [ -n "$(sed -n 's/^GLYPHANE_SIGN_KEY:[A-Z]*=//p' "$build/CMakeCache.txt")" ]; then
    # The tree has a key: the release target signs, and lists the signed files.
    stage "$current: signing the release files"
    cmake --build "$build" --target release || fail "the signed release was not made"
else
    stage "$current: collecting the release files"
    "$here/tools/release.sh" "$release" "$here" "$version" "$installer_exe" "$plugin_dll" \
        "$glyconv_exe" || fail "the release files were not collected"
fi
echo "release files: $release"
