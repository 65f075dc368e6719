#!/bin/sh
# wine-template.sh DIR: boots a new 32-bit Wine prefix in DIR, then stops its
# server so that tests can copy it while nothing writes to it.
set -eu
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$1"
if [ -d "$1" ]; then
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$1"
fi
mkdir -p "$1"
wineserver -p </dev/null >/dev/null 2>&1 || true
wine wineboot -i </dev/null >/dev/null 2>&1
# Windows draws "MS Sans Serif" with its bitmap font (sserife.fon at 96 DPI,
# sseriff.fon from 120), and the prefix already lists it under that name; the
# files, from Wine's own fonts, must be in the prefix's Fonts folder, or the
# name falls to a TrueType look-alike with other metrics.
for f in sserife.fon sseriff.fon; do
    cp /usr/share/wine/fonts/$f "$1/drive_c/windows/Fonts/"
done
wineserver -k >/dev/null 2>&1 || true
wineserver -w
test -f "$1/system.reg"
