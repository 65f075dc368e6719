#!/bin/sh
# endings.sh CASE: the ways out of the installer that install nothing, and
# the exit code of each: 1602 for a cancel, 1603 once an installation failed.
#   no            No at the start-up box: the window is never shown
#   cancel_yes    Cancel, then Yes, in the Ready state
#   close         the window's close button: no question asked
#   failed_close  the close button after a failed installation
#   close_busy    the close button pressed while the installation runs: it
#                 ends there, before anything is registered
. "$(dirname "$0")/lib.sh"
private_display

dir='C:\Host Dir\Plugins'
mkdir -p "$(cpath "$dir")"
host_setup HKLM "$dir"

case $1 in
no) drive startup-box press No exit-unseen 1602 ;;
cancel_yes) drive startup-box press Yes window ready "$dir" click Cancel cancel-box press Yes exit 1602 ;;
close) drive startup-box press Yes window ready "$dir" close exit 1602 ;;
failed_close)
    rmdir "$(cpath "$dir")"
    drive startup-box press Yes window ready "$dir" click Install error-box 3 '*' press OK close exit 1603
    rc=$?
    mkdir -p "$(cpath "$dir")"
    [ $rc -eq 0 ]
    ;;
close_busy)
    drive startup-box press Yes window ready "$dir" install-close exit 1602 broadcasts 0 ||
        fail "the driver found a difference"
    # Stopped between two steps: no half-written file and no temporary one.
    for f in "$(cpath "$dir")"/*; do
        [ -e "$f" ] || continue
        [ "$(basename "$f")" = glyZarvik.dll ] || fail "expected no other file in $dir, saw $f"
        cmp -s "$PLUGIN_DLL" "$f" || fail "expected $f to be the whole plug-in"
    done
    expect_not_registered
    expect_no_com_keys
    exit 0
    ;;
*) fail "unknown case $1" ;;
esac || fail "the driver found a difference"

left=$(ls -A "$(cpath "$dir")")
[ -z "$left" ] || fail "expected nothing written to $dir, saw: $left"
expect_not_registered
[ ! -e "$WINEPREFIX/drive_c/glyZarvik.dll" ] || fail "expected no C:\\glyZarvik.dll, saw one"
