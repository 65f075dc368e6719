#!/bin/sh
# window.sh [DPI]: the window in the Ready state, as shown and as laid out
# (at DPI dots per inch, 96 unless given), then Cancel and No (nothing
# changes) and Cancel and Yes (the program ends).
# The current user's PluginDir differs: with one in the local machine's
# hive, the current user's is never shown.
. "$(dirname "$0")/lib.sh"
dpi=${1:-96}
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    </dev/null >/dev/null 2>&1 || fail "cannot set $dpi DPI"
private_display

dir='C:\Host Dir\Plugins\'
mkdir -p "$(cpath "$dir")"
host_setup HKLM "$dir"
host_setup HKCU 'C:\Elsewhere'

drive startup-box press Yes window frame layout tabs focus txtDir ready "$dir" lines label-lines \
    label-fit || fail "the Ready state differs"
if [ "$dpi" = 96 ]; then screenshot ready.png; else screenshot "ready-$dpi.png"; fi
# The window's icon reaches the X server only through Wine, as _NET_WM_ICON.
wid=$(xdotool search --name '^Glyphane by Zarvik Installer$' | head -n 1)
xprop -id "$wid" _NET_WM_ICON | grep -q 'Icon (' || fail "expected the window to show an icon, saw none"
drive_on remember click Cancel cancel-box press No unchanged ready "$dir" lines fill 10 \
    click Cancel cancel-box press Yes exit 1602 || fail "Cancel did not behave"
