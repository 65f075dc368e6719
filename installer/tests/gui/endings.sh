#!/bin/sh
# endings.sh CASE: the ways out of the installer, and the exit code of each:
# 1602 for a cancel, 1603 once an installation failed, 0 once it succeeded.
#   no            No at the start-up box: the window is never shown
#   cancel_yes    Cancel, then Yes, in the Ready state
#   close         the window's close button: no question asked
#   failed_close  the close button after a failed installation
#   close_busy    the close button pressed while the installation runs: the
#                 installation finishes, and the program ends with 0 and no box
#   close_busy_failed [badpayload]  the same while registration fails: 1603, no box,
#                 and what the run wrote is taken back
#   cancel_busy   Cancel, then Yes, while regsvr32 runs (a stand-in that
#                 takes its time): 1602 at once, but only once the tool ended
#   close_silent  WM_CLOSE to the hidden window of /S while it installs: it
#                 finishes, exit 0
#   reasons       each ending with /log says why in the log: the answer for
#                 1602, the argument for 87, the lock for 1618
. "$(dirname "$0")/cases.sh"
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
close_busy | close_silent)
    # Held until the installation has ended, which it then does in full.
    if [ "$1" = close_busy ]; then
        drive startup-box press Yes window ready "$dir" install-close exit 0 broadcasts 1
    else
        drive_with /S post-close exit-unseen 0 broadcasts 1
    fi || fail "the driver found a difference"
    cmp "$PLUGIN_DLL" "$(cpath "$dir")/glyZarvik.dll" || fail "expected the whole plug-in in $dir"
    left=$(ls -A "$(cpath "$dir")")
    [ "$left" = glyZarvik.dll ] || fail "expected only glyZarvik.dll in $dir, saw: $left"
    expect_registered
    expect_com_keys
    exit 0
    ;;
cancel_busy)
    sys32=$WINEPREFIX/drive_c/windows/system32
    # The 32-bit installer's system32 on 64-bit Windows.
    if [ "$GLYPHANE_WINEARCH" = win64 ]; then sys32=$WINEPREFIX/drive_c/windows/syswow64; fi
    # A hard link to the template's file: replaced in this prefix only.
    rm -f "$sys32/regsvr32.exe"
    cp "$SLOWTOOL_EXE" "$sys32/regsvr32.exe"
    export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};regsvr32.exe=n"
    drive startup-box press Yes window ready "$dir" click Install \
        status 'Status: Registring the plugin...' click Cancel cancel-box press Yes exit 1602 ||
        fail "the driver found a difference"
    [ -e "$sys32/slowtool.done" ] || fail "expected the installer to wait for its regsvr32"
    exit 0
    ;;
reasons)
    log='C:\endings.log'
    # The command-line tail, the driver's steps, and what the log must say.
    # DIR in the steps stands for the plug-in directory, blank and all.
    while IFS='|' read -r tail steps reason; do
        rm -f "$(cpath "$log")"
        set --
        for word in $steps; do
            [ "$word" != DIR ] || word=$dir
            set -- "$@" "$word"
        done
        drive_with "$tail /log $log" "$@" || fail "Installer.exe $tail: the driver found a difference"
        tr -d '\r' <"$(cpath "$log")" | grep -qF -- "$reason" ||
            fail "Installer.exe $tail: expected the log to say '$reason', saw: $(cat "$(cpath "$log")")"
    done <<'CASES'
|startup-box press No exit 1602|answered No to "This will install Glyphane by Zarvik."
|startup-box press Yes window ready DIR click Cancel cancel-box press Yes exit 1602|answered Yes to "This will abort the installation of Glyphane plugin"
|startup-box press Yes window ready DIR close exit 1602|the window was closed
/uninstall|remove-box press No exit 1602|answered No to "This will remove Glyphane by Zarvik."
/uninstall /S /bogus|exit-unseen 87|refused the command line: unknown switch /bogus
/S /log /S|exit-unseen 87|refused the command line: /log is not followed by a file name but by "/S"
/relay "" /S|exit-unseen 87|refused the hand-over: the hand-over "" is not one
/relay 4,8,C:\Installer.exe|exit-unseen 87|refused the hand-over: the hand-over names no pipe
CASES
    # 1618: another installer waits at its start-up box meanwhile.
    drive startup-box || fail "the first installer differs"
    rm -f "$(cpath "$log")"
    drive_with "/uninstall /S /log $log" exit-unseen 1618 || fail "the second installer differs"
    tr -d '\r' <"$(cpath "$log")" |
        grep -qF 'another installer of Glyphane by Zarvik holds the installer lock Global\Glyphane By Zarvik Installer' ||
        fail "expected the log to name the lock, saw: $(cat "$(cpath "$log")")"
    drive_on startup-box press No exit 1602 || fail "the first installer did not end"
    ;;
close_busy_failed)
    # Run with an installer whose payload is no DLL: registration fails, after
    # the repaint point that takes the close in.
    drive startup-box press Yes window ready "$dir" install-close exit 1603 broadcasts 0 ||
        fail "the driver found a difference"
    ! driver key HKCR "CLSID\\$clsid" || fail "expected the class not to be registered"
    ;;
*) fail "unknown case $1" ;;
esac || fail "the driver found a difference"

left=$(ls -A "$(cpath "$dir")")
[ -z "$left" ] || fail "expected nothing written to $dir, saw: $left"
expect_not_registered
[ ! -e "$WINEPREFIX/drive_c/glyZarvik.dll" ] || fail "expected no C:\\glyZarvik.dll, saw one"
