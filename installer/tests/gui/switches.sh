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
/log|needs-file-box /log press OK exit 87
-LOG|needs-file-box -LOG press OK exit 87
/relay 4,8,C:\Installer.exe|exit-unseen 87
/relay "" /S|exit-unseen 87
/relay ""|exit-unseen 87
/log /S|exit-unseen 87
/uninstall /log /S|exit-unseen 87
/uninstall /log -S|exit-unseen 87
/log /bogus|needs-file-box /log press OK exit 87
/bogus /log|unknown-box /bogus press OK exit 87
/? -x|unknown-box -x press OK exit 87
uninstall|unknown-box uninstall press OK exit 87
CASES

# A silent installation into a directory that does not exist fails without
# a window or a box.
drive_with /S exit-unseen 1603 broadcasts 0 || fail "the silent installation into a missing directory differs"
expect_nothing_installed "Installer.exe /S into a missing directory"

# A log that names a file of the installation, however spelt, is refused
# before anything changes: it would change that file, and hold it. Before
# the installation too, when the plug-in file is not there yet: its folder
# by its short name, or a link to it.
mkdir -p "$(cpath "$dir")"
short=$(winepath -s "$dir" </dev/null 2>/dev/null | tr -d '\r')
case $short in *'~'*) ;; *) fail "no short name for $dir: '$short'" ;; esac
ln -s "$(cpath "$dir")" "$WINEPREFIX/drive_c/Linked Plugins"
for tail in "/S /log \"$short\\glyZarvik.dll\"" "/S /log \"$short\\..\\PLUGINS\\glyzarvik.dll\"" \
    '/S /log "C:\Linked Plugins\glyZarvik.dll"'; do
    drive_with "$tail" exit-unseen 87 || fail "Installer.exe $tail differs"
    expect_nothing_installed "Installer.exe $tail"
done
drive_with /S exit-unseen 0 || fail "the silent installation differs"
folder='C:\Program Files\Glyphane by Zarvik'
if [ "$GLYPHANE_WINEARCH" = win64 ]; then folder='C:\Program Files (x86)\Glyphane by Zarvik'; fi
# Another name of the same file: a hard link.
ln "$(cpath "$dir")/glyZarvik.dll" "$WINEPREFIX/drive_c/linked.log"
short_file=$(winepath -s "$dir\\glyZarvik.dll" </dev/null 2>/dev/null | tr -d '\r')
for tail in "/uninstall /S /log \"$short_file\"" "/uninstall /S /log \"$dir\\glyZarvik.dll\"" "/S /log \"C:\\HOST DIR\\plugins\\GLYZARVIK.DLL\"" \
    '/uninstall /S /log C:\linked.log' \
    "/uninstall /S /log \"$folder\\Installer.exe\"" "/log \"$folder\\..\\Glyphane by Zarvik\\installer.exe\" /uninstall /S"; do
    drive_with "$tail" exit-unseen 87 || fail "Installer.exe $tail differs"
    cmp "$PLUGIN_DLL" "$(cpath "$dir")/glyZarvik.dll" || fail "Installer.exe $tail: the plug-in file changed"
    cmp "$INSTALLER_EXE" "$(cpath "$folder")/Installer.exe" || fail "Installer.exe $tail: the copy changed"
    expect_registered
done
