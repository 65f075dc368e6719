#!/bin/sh
# road.sh: the driver's road, as the demo and the benchmark use it: its lines
# and its exit status, on success and on an error box.
. "$(dirname "$0")/lib.sh"
private_display

dir='C:\Host Dir\Plugins'
mkdir -p "$(cpath "$dir")"
host_setup HKCU "$dir"

road() {
    driver road "$(winp "$INSTALLER_EXE")" >"$WINEPREFIX/road.out"
    rc=$?
    out=$(tr -d '\r' <"$WINEPREFIX/road.out")
}

road
[ $rc -eq 0 ] || fail "expected road to exit 0 after the success box, saw $rc"
expected='box: Glyphane installer: This will install Glyphane by Zarvik. / Do you want to continue?
press: Yes
press: Install
box: Success!: Installed successfully! / Please close all the conversation windows and reopen them to have your plugin list updated...
press: OK'
[ "$out" = "$expected" ] || fail "road printed:
$out
expected:
$expected"
cmp "$PLUGIN_DLL" "$(cpath "$dir")/glyZarvik.dll" || fail "road did not install the DLL"

# The same road into a directory that is gone: the error box, and exit 1.
rm -rf "$(cpath "$dir")"
road
[ $rc -eq 1 ] || fail "expected road to exit 1 on an error box, saw $rc"
printf '%s\n' "$out" | grep -q '^box: Error!: There was an error while installing Glyphane! / The error number is ' ||
    fail "expected road to print the error box, saw: $out"
last=$(printf '%s\n' "$out" | tail -n 1)
[ "$last" = 'press: OK' ] || fail "expected road to end with 'press: OK', saw '$last'"
