#!/bin/sh
# window.sh: the window in the Ready state, as shown and as laid out, then
# Cancel and No (nothing changes) and Cancel and Yes (the program ends).
# The current user's PluginDir differs: with one in the local machine's
# hive, the current user's is never shown.
. "$(dirname "$0")/lib.sh"
private_display

dir='C:\Host Dir\Plugins\'
mkdir -p "$(cpath "$dir")"
host_setup HKLM "$dir"
host_setup HKCU 'C:\Elsewhere'

drive startup-box press Yes window frame layout tabs focus txtDir ready "$dir" lines label-lines ||
    fail "the Ready state differs"
screenshot ready.png
# The window's icon reaches the X server only through Wine, as _NET_WM_ICON.
wid=$(xdotool search --name '^Glyphane by Zarvik Installer$' | head -n 1)
xprop -id "$wid" _NET_WM_ICON | grep -q 'Icon (' || fail "expected the window to show an icon, saw none"
drive_on remember click Cancel cancel-box press No unchanged ready "$dir" lines fill 10 \
    click Cancel cancel-box press Yes exit 1602 || fail "Cancel did not behave"
