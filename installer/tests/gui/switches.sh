#!/bin/sh
# switches.sh: what the command line asks for, and that none of it but a
# silent installation installs anything; and that "/log" refuses a file of
# the installation before anything changes.
. "$(dirname "$0")/lib.sh"
private_display

dir='C:\Host Dir\Plugins'
host_setup HKLM "$dir"

expect_nothing_installed() {
    left=$(ls -A "$(cpath "$dir")" 2>/dev/null)
    [ -z "$left" ] || fail "$1: expected nothing written to $dir, saw: $left"
    expect_not_registered
    ! driver key HKCR glyphane.plug || fail "$1: expected glyphane.plug not to be registered"
}

# The command-line tail, then the driver's steps.
while IFS='|' read -r tail steps; do
    # shellcheck disable=SC2086 # the steps are words
    drive_with "$tail" $steps || fail "Installer.exe $tail: the driver found a difference"
    expect_nothing_installed "Installer.exe $tail"
done <<'CASES'
/?|usage-box press OK exit 0
-?|usage-box press OK exit 0
/uninstall /?|usage-box press OK exit 0
/? /S|exit-unseen 0
/bogus|unknown-box /bogus press OK exit 87
/S -Silent|exit-unseen 87
/S /log|exit-unseen 87
/log|unknown-box /log press OK exit 87
/relay 4,8,C:\Installer.exe|exit-unseen 87
/relay "" /S|exit-unseen 87
/relay ""|exit-unseen 87
/log /S|exit-unseen 87
/uninstall /log /S|exit-unseen 87
/uninstall /log -S|exit-unseen 87
/log /bogus|unknown-box /log press OK exit 87
/? -x|unknown-box -x press OK exit 87
uninstall|unknown-box uninstall press OK exit 87
CASES

# A silent installation into a directory that does not exist fails without
# a window or a box.
drive_with /S exit-unseen 1603 broadcasts 0 || fail "the silent installation into a missing directory differs"
expect_nothing_installed "Installer.exe /S into a missing directory"

# A log that names a file of the installation, however spelt, is refused
# before anything changes: it would change that file, and hold it.
mkdir -p "$(cpath "$dir")"
drive_with /S exit-unseen 0 || fail "the silent installation differs"
folder='C:\Program Files\Glyphane by Zarvik'
if [ "$GLYPHANE_WINEARCH" = win64 ]; then folder='C:\Program Files (x86)\Glyphane by Zarvik'; fi
# Another name of the same file: a hard link.
ln "$(cpath "$dir")/glyZarvik.dll" "$WINEPREFIX/drive_c/linked.log"
for tail in "/uninstall /S /log \"$dir\\glyZarvik.dll\"" "/S /log \"C:\\HOST DIR\\plugins\\GLYZARVIK.DLL\"" \
    '/uninstall /S /log C:\linked.log' \
    "/uninstall /S /log \"$folder\\Installer.exe\"" "/log \"$folder\\..\\Glyphane by Zarvik\\installer.exe\" /uninstall /S"; do
    drive_with "$tail" exit-unseen 87 || fail "Installer.exe $tail differs"
    cmp "$PLUGIN_DLL" "$(cpath "$dir")/glyZarvik.dll" || fail "Installer.exe $tail: the plug-in file changed"
    cmp "$INSTALLER_EXE" "$(cpath "$folder")/Installer.exe" || fail "Installer.exe $tail: the copy changed"
    expect_registered
done
