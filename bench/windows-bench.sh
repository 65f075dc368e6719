#!/bin/sh
# windows-bench.sh BUILD_DIR: the Windows-side figures, in a throwaway prefix.
# Automation costs of the plug-in, a long soak of it, then the installer's
# whole sequence from the Install press to the success box, as the driver
# sees it.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
. "$build/demo/paths.sh"
sandbox=$(mktemp -d "${TMPDIR:-/tmp}/glyphane-bench.XXXXXX")
cleanup() {
    WINEPREFIX=$sandbox/prefix wineserver -k >/dev/null 2>&1
    "$here/tools/xvfb.sh" stop "${DISPLAY:-}" "$sandbox/xvfb.pid"
    rm -rf "$sandbox"
}
trap cleanup EXIT
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$sandbox/prefix
# The display first: Wine's desktop process keeps the one it starts with.
n=$(( $$ % 400 + 500 ))
export DISPLAY=":$n"
"$here/tools/xvfb.sh" start "$DISPLAY" "$sandbox/xvfb.pid"
"$here/tools/wine-template.sh" "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 || true
wine wineboot </dev/null >/dev/null 2>&1

echo "== automation (glyZarvik.dll through IDispatch)"
wine regsvr32 /s "$(winepath -w "$plugin_dll")"
wine "$build/bench/automation_bench.exe" </dev/null

echo "== a long text (the 32-bit conversion alone, and ParseCommand through IDispatch)"
wine "$build/bench/long_text_bench.exe" </dev/null

echo "== soak (1 M ParseCommand calls, 10,000 objects, two apartments, unloads)"
wine "$build/bench/soak_bench.exe" </dev/null

echo "== installer sequence (Install pressed to success box)"
mkdir -p "$WINEPREFIX/drive_c/Host/Plugins"
wine "$hostsim_exe" setup --hive HKCU --plugin-dir 'C:\Host\Plugins' </dev/null >/dev/null
for i in 1 2 3 4 5; do
    wine "$driver_exe" road "$(winepath -w "$installer_exe")" </dev/null | while IFS= read -r line; do
        printf '%s %s\n' "$(date +%s.%N)" "$line"
    done >"$sandbox/road.log"
    awk '/press: Install/ { t0 = $1 } /box: Success!/ { printf "run %d: %.0f ms\n", '"$i"', ($1 - t0) * 1000 }' \
        "$sandbox/road.log"
done
