#!/bin/sh
# signed-install.sh: the signed release's installer, under Wine: it installs
# the signed DLL byte for byte, which registers and which the host loads and
# runs, and its removal takes everything away again. INSTALLER_EXE and
# PLUGIN_DLL are the release's; the driver and the host simulator the tree's.
. "$GLYPHANE_SOURCE_DIR/installer/tests/gui/lib.sh"
private_display

dir='C:\Host Dir\Plugins'
host_setup HKLM "$dir"
mkdir -p "$(cpath "$dir")"
file=$(cpath "$dir")/glyZarvik.dll

drive_with /S exit-unseen 0 || fail "the signed installer did not install"
cmp "$PLUGIN_DLL" "$file" || fail "the installed file is not the release's signed DLL"
expect_registered
expect_com_keys
# The host's own exit status, not that of a filter after it.
wine "$HOSTSIM_EXE" run --nick Matthew "/xglyforwards Matthew" </dev/null >"$WINEPREFIX/host.out"
rc=$?
out=$(tr -d '\r' <"$WINEPREFIX/host.out")
[ $rc -eq 0 ] || fail "the host could not run the signed plug-in (exit $rc):
$out"
printf '%s\n' "$out" | grep -q '^plugin: Glyphane By Zarvik (glyphane.plug): ' ||
    fail "the host did not load the signed plug-in:
$out"
printf '%s\n' "$out" | grep -qx 'result: Glyphane By Zarvik: /nick МатЋзω' ||
    fail "the signed plug-in did not convert:
$out"

drive_with '/uninstall /S' exit-unseen 0 || fail "the signed installer did not remove the plug-in"
[ ! -e "$file" ] || fail "expected $file to be removed"
expect_not_registered
expect_no_com_keys
echo "installed, loaded and removed: the signed release"
