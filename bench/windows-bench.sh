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

echo "== automation: a host's calls into glyZarvik.dll (32-bit) through IDispatch"
wine regsvr32 /s "$(winepath -w "$plugin_dll")"
wine "$build/bench/automation_bench.exe" </dev/null

echo "== the 32-bit conversion on each path, and ParseCommand of 1 M characters through IDispatch"
wine "$build/bench/long_text_bench.exe" </dev/null

echo "== soak: 1 M ParseCommand calls, 10,000 objects, two apartments, unloads; committed memory"
wine "$build/bench/soak_bench.exe" </dev/null

echo "== installer: Install pressed to the success box, as the test driver sees it (5 runs)"
mkdir -p "$WINEPREFIX/drive_c/Host/Plugins"
wine "$hostsim_exe" setup --hive HKCU --plugin-dir 'C:\Host\Plugins' </dev/null >/dev/null
for i in 1 2 3 4 5; do
    wine "$driver_exe" road "$(winepath -w "$installer_exe")" </dev/null | while IFS= read -r line; do
        printf '%s %s\n' "$(date +%s.%N)" "$line"
    done >"$sandbox/road.log"
    awk '/press: Install/ { t0 = $1 } /box: Success!/ { printf "%.0f\n", ($1 - t0) * 1000 }' \
        "$sandbox/road.log" >>"$sandbox/times"
done
sort -n "$sandbox/times" | awk '{ t[NR] = $1 } END {
    if (NR == 0) { print "installer: no run reached the success box"; exit 1 }
    printf "  runs, fastest first: "
    for (i = 1; i <= NR; i++) printf "%d ms%s", t[i], i < NR ? ", " : "\n"
    printf "== installer: median %d ms from Install to the success box (range %d-%d ms, %d runs)\n",
        t[int((NR + 1) / 2)], t[1], t[NR], NR
}'
