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
wineserver -k >/dev/null 2>&1 || true
wineserver -w
test -f "$1/system.reg"
