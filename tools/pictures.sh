#!/bin/sh
# pictures.sh [BUILD [OUT]]: the README's pictures of the installer, taken
# from the real Installer.exe under Wine on a private Xvfb display, into OUT
# (docs/ by default) from the Windows build tree BUILD (build/windows).
#
# Without a window manager Wine draws the title bars itself, their buttons in
# the Marlett font, which the prefix gets from Wine's own fonts; the dialog
# font is the bitmap MS Sans Serif, as on Windows (tools/wine-template.sh).
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/windows}" && pwd) || exit 2
out=${2:-$here/docs}
mkdir -p "$out" && out=$(cd "$out" && pwd) || exit 2
. "$build/demo/paths.sh"

fail() {
    echo "pictures: $*" >&2
    exit 1
}
for f in "$installer_exe" "$driver_exe" "$hostsim_exe"; do
    [ -f "$f" ] || fail "$f is missing; build the windows preset first"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/glyphane-pictures.XXXXXX")
state=$work/xvfb.pid
cleanup() {
    WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1
    "$here/tools/xvfb.sh" stop "$DISPLAY" "$state"
    rm -rf "$work"
}
export DISPLAY=":$(($$ % 400 + 100))"
"$here/tools/xvfb.sh" start "$DISPLAY" "$state" || fail "Xvfb did not come up on $DISPLAY"
trap cleanup EXIT
trap 'exit 130' INT TERM

export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$work/prefix
"$here/tools/wine-template.sh" "$WINEPREFIX" win32 || fail "wineboot did not complete"
cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" ||
    fail "no Marlett font in /usr/share/wine/fonts (Debian's fonts-wine)"
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1

installer=$(winepath -w "$installer_exe")
name=$(basename "$installer_exe")
# shot FILE: the installer's windows as they are on the screen now.
shot() {
    sleep 0.5
    rect=$(wine "$driver_exe" run attach "$name" rect </dev/null | tr -d '\r' | sed -n 's/^rect: //p')
    [ -n "$rect" ] || fail "no window of the installer to take for $1"
    import -display "$DISPLAY" -window root -crop "$rect" +repage "$out/$1" ||
        fail "import could not take $1"
    echo "$out/$1 ($rect)"
}
# step STEP...: the driver's steps (see instdriver's usage). Its output goes
# to a file: the installer it starts inherits it, and would hold a pipe open.
step() {
    wine "$driver_exe" run "$@" </dev/null >"$work/driver.log" 2>&1 ||
        { cat "$work/driver.log"; fail "driver: $*"; }
}

dir='C:\Program Files\Glyphane Host\Plugins'
mkdir -p "$WINEPREFIX/drive_c/Program Files/Glyphane Host/Plugins"

# No host yet: the error box.
step start "$installer" startup-box press Yes window click Install error-box -1 '*'
shot installer-no-host.png
step attach "$name" error-box -1 '*' press OK click Cancel cancel-box press Yes exit 1603

wine "$hostsim_exe" setup --hive HKCU --plugin-dir "$dir" </dev/null >/dev/null ||
    fail "hostsim setup failed"
step start "$installer" startup-box
shot installer-start.png
step attach "$name" startup-box press Yes window ready "$dir"
shot installer-ready.png
step attach "$name" click Cancel cancel-box
shot installer-cancel.png
step attach "$name" cancel-box press No ready "$dir" click Install success-box installed "$dir"
shot installer-success.png
step attach "$name" success-box press OK exit 0

step start-with "$installer" /uninstall remove-box
shot installer-remove.png
step attach "$name" remove-box press Yes removed-box
shot installer-removed.png
step attach "$name" removed-box press OK exit 0
step start-with "$installer" /uninstall remove-box press Yes nothing-box
shot installer-nothing.png
step attach "$name" nothing-box press OK exit 0

step start-with "$installer" '/?' usage-box
shot installer-switches.png
step attach "$name" usage-box press OK exit 0
