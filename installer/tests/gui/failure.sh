#!/bin/sh
# failure.sh CASE: an installation that fails shows the error box, leaves the
# window in the Failed state with the status of the failing step, and lets
# Install run the whole sequence again; leaving after a failure exits 1603.
#   missing_dir  PluginDir names no directory; Install is pressed twice at
#                once (one sequence only), then again once the directory exists
#   locked       the old plug-in file is held open without sharing; its bytes
#                survive, then Install succeeds once it is let go, and the
#                old file that it kept until then is gone
#   disk_full [may_skip]  the disk fills up while the new file is written:
#                the old file survives and no partial file is left (needs
#                root for a small tmpfs; skipped with 77 where mount is
#                refused)
#   empty        PluginDir is empty: refused before anything is written
#   quote        PluginDir holds a quotation mark: refused likewise
#   relative     PluginDir is a relative path: refused likewise
#   long         PluginDir is a real directory of more than 300 characters,
#                in which the plug-in's path would be too long: refused
#                likewise, without a crash
#   readonly [may_skip]  PluginDir cannot be written to (an immutable
#                directory: as root, permissions stop nothing): the file
#                system's own "access denied", nothing left behind (skipped
#                with 77 where chattr is refused)
#   badpayload [badpayload]  the payload is no DLL: registration fails,
#                nothing is broadcast, and what the run wrote is taken back:
#                with nothing there before, nothing is left; over an older
#                plug-in file, that file is back; beside an earlier file that
#                an installation which did not end kept (glyZarvik.old), that
#                file stays for the removal to find; the log says so
#   only64 [win64]  64-bit Windows: PluginDir, naming a real directory, is in
#                the 64-bit registry alone, where a 32-bit host does not look:
#                refused as not found, saying where it is; nothing written
. "$(dirname "$0")/cases.sh"
. "$(dirname "$0")/lib.sh"
private_display
case=$1

dir='C:\Host Dir\Plugins'
extracting='Status: Extracting the plugin...'
case $case in
missing_dir) dir='C:\No Such Dir\Plugins' ;;
empty) dir= ;;
quote) dir='C:\Host"Dir' ;;
relative) dir='Plugins' ;;
long)
    # No name of a Unix directory may pass 255 bytes: ten of 30 characters.
    dir='C:\Host Dir'
    for i in 0 1 2 3 4 5 6 7 8 9; do dir="$dir\$i-abcdefghijklmnopqrstuvwxyzABC"; done
    ;;
esac
if [ "$case" = only64 ]; then
    wine reg add 'HKLM\Software\Patchou\MsgPlus2' /v PluginDir /d "$dir" /f /reg:64 \
        </dev/null >/dev/null 2>&1 || fail "setup: cannot write the 64-bit registry"
    seen=$(reg_value HKLM 'Software\Patchou\MsgPlus2' PluginDir)
    [ -z "$seen" ] || fail "setup: the 32-bit registry shows PluginDir '$seen'"
else
    host_setup HKLM "$dir"
    seen=$(reg_value HKLM 'Software\Patchou\MsgPlus2' PluginDir)
    [ "$seen" = "$dir" ] || fail "setup: expected PluginDir '$dir', saw '$seen'"
fi
case $case in
missing_dir | quote | relative | empty) ;;
*) mkdir -p "$(cpath "$dir")" ;;
esac
file=$(cpath "$dir")/glyZarvik.dll

expect_nothing_written() {
    expect_not_registered
    for f in "$WINEPREFIX/drive_c/glyZarvik.dll" /glyZarvik.dll "$(cpath 'C:\Host')"* \
        "$(dirname "$INSTALLER_EXE")/Plugins"; do
        [ ! -e "$f" ] || fail "expected nothing written, saw $f"
    done
}

# Nothing in the plug-in directory, which exists.
expect_dir_empty() {
    left=$(ls -A "$(cpath "$dir")")
    [ -z "$left" ] || fail "expected nothing written in $dir, saw: $left"
    expect_not_registered
}

ready="startup-box press Yes window ready"
case $case in
missing_dir)
    drive $ready "$dir" click Install click Install error-box 3 '*' press OK no-box 700 \
        failed "$dir" "$extracting" fill 1100 || fail "the failure differs"
    expect_nothing_written
    mkdir -p "$(cpath "$dir")"
    drive_on click Install success-box press OK exit 0 || fail "Install again did not succeed"
    cmp "$PLUGIN_DLL" "$file" || fail "the installed file differs from the DLL"
    expect_registered
    ;;
locked)
    head -c 5000 /dev/urandom >"$file"
    cp "$file" "$WINEPREFIX/old.dll"
    hold_file "$file"
    drive $ready "$dir" click Install error-box 32 '*' press OK \
        failed "$dir" "$extracting" fill 1100 || fail "the failure differs"
    cmp "$WINEPREFIX/old.dll" "$file" || fail "the old plug-in file was damaged"
    left=$(ls -A "$(cpath "$dir")")
    [ "$left" = glyZarvik.dll ] || fail "expected only the old glyZarvik.dll in $dir, saw: $left"
    expect_not_registered
    release_file
    drive_on click Install success-box press OK exit 0 || fail "Install again did not succeed"
    cmp "$PLUGIN_DLL" "$file" || fail "the installed file differs from the DLL"
    left=$(ls -A "$(cpath "$dir")")
    [ "$left" = glyZarvik.dll ] || fail "expected only glyZarvik.dll in $dir after Install, saw: $left"
    expect_registered
    ;;
empty | quote)
    if [ "$case" = empty ]; then number=-1 want='not found'; else number=-2 want='quotation mark'; fi
    drive $ready "$dir" click Install error-box "$number" "$want" press OK \
        failed "$dir" "$extracting" fill 1100 broadcasts 0 click Cancel cancel-box press Yes \
        exit 1603 || fail "the failure differs"
    expect_nothing_written
    ;;
only64)
    drive $ready '' click Install error-box -1 "in the 64-bit registry of the local machine ($dir)" \
        press OK failed '' "$extracting" fill 1100 broadcasts 0 || fail "the failure differs"
    expect_dir_empty
    ;;
relative)
    drive $ready "$dir" click Install error-box -4 'not a full path' press OK \
        failed "$dir" "$extracting" fill 1100 broadcasts 0 || fail "the failure differs"
    expect_nothing_written
    ;;
long)
    [ ${#dir} -gt 300 ] || fail "the long directory has only ${#dir} characters"
    drive $ready "$dir" click Install error-box -5 'too long for a host to load a plug-in from' \
        press OK failed "$dir" "$extracting" fill 1100 broadcasts 0 || fail "the failure differs"
    expect_dir_empty
    ;;
readonly)
    chattr +i "$(cpath "$dir")" 2>/dev/null || {
        echo "SKIP: chattr +i is refused here"
        exit 77
    }
    trap 'stop_display; chattr -i "$(cpath "$dir")"' EXIT
    drive $ready "$dir" click Install error-box 5 'denied' press OK \
        failed "$dir" "$extracting" fill 1100 broadcasts 0 || fail "the failure differs"
    expect_dir_empty
    ;;
disk_full)
    mnt=$(cpath "$dir")
    mount -t tmpfs -o size=64k tmpfs "$mnt" 2>/dev/null || {
        echo "SKIP: no tmpfs can be mounted here"
        exit 77
    }
    trap 'stop_display; umount "$mnt" 2>/dev/null || umount -l "$mnt"' EXIT
    head -c 40000 /dev/urandom >"$file"
    cp "$file" "$WINEPREFIX/old.dll"
    drive $ready "$dir" click Install error-box 112 '*' press OK \
        failed "$dir" "$extracting" fill 1100 click Cancel cancel-box press Yes exit 1603 ||
        fail "the failure differs"
    cmp "$WINEPREFIX/old.dll" "$file" || fail "the old plug-in file was damaged"
    left=$(ls -A "$mnt")
    [ "$left" = glyZarvik.dll ] || fail "expected only the old glyZarvik.dll in $dir, saw: $left"
    expect_not_registered
    ;;
badpayload)
    log='C:\failure.log'
    # Each row: what the plug-in directory holds before the installation.
    for before in nothing older kept; do
        rm -f "$(cpath "$dir")"/* "$(cpath "$log")"
        [ $before != older ] || cp "$PLUGIN_DLL" "$file"
        [ $before != kept ] || cp "$PLUGIN_DLL" "$(cpath "$dir")/glyZarvik.old"
        drive_with "/log $log" $ready "$dir" click Install progress error-box -3 regsvr32 \
            press OK failed "$dir" 'Status: Registring the plugin...' fill 3200 broadcasts 0 \
            click Cancel cancel-box press Yes exit 1603 || fail "$before: the failure differs"
        expect_not_registered
        if server=$(driver class glyphane.plug); then
            fail "$before: expected glyphane.plug not to be registered, saw it served by $server"
        fi
        tr -d '\r' <"$(cpath "$log")" >"$WINEPREFIX/log.txt"
        grep -qF 'taking back what this installation wrote' "$WINEPREFIX/log.txt" ||
            fail "$before: expected the log to say that the run was taken back"
        grep -qF "took back the value \"Glyphane By Zarvik\" of" "$WINEPREFIX/log.txt" ||
            fail "$before: expected the log to name the host's value taken back"
        if [ $before = kept ]; then
            left=$(ls -A "$(cpath "$dir")")
            [ "$left" = glyZarvik.old ] || fail "$before: expected only glyZarvik.old in $dir, saw: $left"
            cmp "$PLUGIN_DLL" "$(cpath "$dir")/glyZarvik.old" || fail "$before: glyZarvik.old was changed"
            grep -qF "took back $dir\\glyZarvik.dll" "$WINEPREFIX/log.txt" ||
                fail "$before: expected the log to name the file taken back"
        elif [ $before = nothing ]; then
            expect_dir_empty
            grep -qF "took back $dir\\glyZarvik.dll" "$WINEPREFIX/log.txt" ||
                fail "$before: expected the log to name the file taken back"
        else
            cmp "$PLUGIN_DLL" "$file" || fail "$before: expected the older plug-in file back"
            left=$(ls -A "$(cpath "$dir")")
            [ "$left" = glyZarvik.dll ] || fail "$before: expected only glyZarvik.dll in $dir, saw: $left"
            grep -qF "took back $dir\\glyZarvik.dll: the earlier file is back" "$WINEPREFIX/log.txt" ||
                fail "$before: expected the log to say that the earlier file is back"
        fi
    done
    ;;
*) fail "unknown case $case" ;;
esac
