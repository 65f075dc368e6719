#!/bin/sh
# keys.sh: real keys. Esc does nothing; Tab goes round the text box and the
# two buttons; Enter on Cancel asks to cancel; what is typed into the text box is
# shown but not used; Enter in the text box presses Install, which installs
# into the directory read from the registry. PluginDir is the current user's
# only: the local machine's value is empty, so the current user's is read.
. "$(dirname "$0")/lib.sh"
private_display

dir='C:\Host Dir\Plugins'
mkdir -p "$(cpath "$dir")"
host_setup HKLM ''
host_setup HKCU "$dir"

drive startup-box press Yes window ready "$dir" focus txtDir || fail "not Ready"
wid=$(xdotool search --name '^Glyphane by Zarvik Installer$' | head -n 1)
[ -n "$wid" ] || fail "xdotool found no X window for the installer"
xdotool windowfocus --sync "$wid" || fail "xdotool could not focus the window"
xdotool key Escape
drive_on no-box 700 ready "$dir" || fail "Esc changed something"
# Tab skips the labels and the disabled frame; Enter on Cancel is Cancel's.
xdotool key Tab
drive_on focus cmdInstall || fail "Tab from the text box"
xdotool key Tab
drive_on focus cmdCancel || fail "Tab from Install"
xdotool key Return
drive_on cancel-box press No ready "$dir" focus cmdCancel ||
    fail "Enter on Cancel, then No: the window must be as it was, the focus on Cancel"
xdotool key Return
drive_on cancel-box press No ready "$dir" focus cmdCancel || fail "Enter on Cancel again"
xdotool key Tab
drive_on focus txtDir || fail "Tab from Cancel"
xdotool key End
xdotool type --delay 30 Typed
drive_on txtdir "${dir}Typed" focus txtDir || fail "typing did not reach the text box"
xdotool key Return
drive_on success-box press OK exit 0 || fail "Enter did not install"

cmp "$PLUGIN_DLL" "$(cpath "$dir")/glyZarvik.dll" || fail "the installed file differs from the DLL"
[ ! -e "$(cpath "$dir")Typed" ] || fail "something went to the typed directory"
expect_registered
