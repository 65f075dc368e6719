#!/bin/sh
# wine-template.sh [--unmanaged] DIR [ARCH [VERSION]]: boots a new Wine
# prefix in DIR, then stops its server so that tests can copy it while
# nothing writes to it.
#
# --unmanaged: Wine draws the windows' frames and captions itself, as with
# no window manager, so that the tests' screenshots show the title bar (the
# tests' displays have none). The demo, which may run on the user's display,
# leaves its window manager in charge.
# ARCH is win32 (the default) or win64, where 32-bit programs run under
# WoW64 as on 64-bit Windows. VERSION, when given (winxp, win7, win10, ...),
# is the Windows version the prefix reports; otherwise Wine's default.
set -eu
unmanaged=
if [ "${1:-}" = --unmanaged ]; then
    unmanaged=1
    shift
fi
arch=${2:-win32} version=${3:-}
case $arch in
win32 | win64) ;;
*) echo "wine-template.sh: unknown architecture '$arch' (win32 or win64)" >&2; exit 2 ;;
esac
export WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$1"
if [ -d "$1" ]; then
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$1"
fi
mkdir -p "$1"
wineserver -p </dev/null >/dev/null 2>&1 || true
wine wineboot -i </dev/null >/dev/null 2>&1
if [ -n "$version" ]; then
    wine winecfg -v "$version" </dev/null >/dev/null 2>&1
fi
# Windows draws "MS Sans Serif" with its bitmap font (sserife.fon at 96 DPI,
# sseriff.fon from 120), and the prefix already lists it under that name; the
# files, from Wine's own fonts, must be in the prefix's Fonts folder, or the
# name falls to a TrueType look-alike with other metrics. The folder is one
# for 32-bit and 64-bit programs alike.
for f in sserife.fon sseriff.fon; do
    cp /usr/share/wine/fonts/$f "$1/drive_c/windows/Fonts/"
done
if [ -n "$unmanaged" ]; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
fi
wineserver -k >/dev/null 2>&1 || true
wineserver -w
grep -qx "#arch=$arch" "$1/system.reg"
