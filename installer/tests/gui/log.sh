#!/bin/sh
# log.sh CASE: "/log FILE" appends a readable record of the run to FILE.
#   success      a silent installation and then a silent removal into one
#                log (in a folder with a blank in its name): a UTF-8 record
#                of each run with its command line, the installer's and the
#                plug-in's versions, time, steps and exit code, the second
#                after the first; each run names every piece of the
#                installation that it writes or deletes, each key as regedit
#                shows it
#   missing_dir  an installation into a directory that does not exist, silent
#                and then with the window: the record names the directory and
#                the error number, and holds the error box's whole text
#   unwritable   the log's folder does not exist: silent, and with the box
#                that says why, the run ends with 1622 before anything
#                changes, and no window shows
#   no_window    the window cannot be created (no display at all): the
#                silent installation exits 1603 with nothing written, and
#                the record says why
. "$(dirname "$0")/cases.sh"
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8
private_display
case=$1

# "Glyphane Khost" in Cyrillic, as UTF-8: the record must spell it.
dir=$(printf 'C:\\Glyphane \320\245\320\276\321\201\321\202\\Plugins')
[ "$case" != missing_dir ] || dir='C:\No Such Dir\Plugins'
host_setup HKLM "$dir"
[ "$case" = missing_dir ] || mkdir -p "$(cpath "$dir")"
log='C:\Log Dir\run.log'
[ "$case" != unwritable ] || log='C:\No Log Dir\run.log'
mkdir -p "$(cpath 'C:\Log Dir')"
unix_log=$(cpath "$log")
value_of="the value \"Glyphane By Zarvik\" of"
entry='Software\Microsoft\Windows\CurrentVersion\Uninstall\Glyphane by Zarvik'
copy='C:\Program Files\Glyphane by Zarvik\Installer.exe'
# Where a 32-bit program's Program Files folder is on 64-bit Windows.
if [ "${GLYPHANE_WINEARCH:-win32}" = win64 ]; then
    copy='C:\Program Files (x86)\Glyphane by Zarvik\Installer.exe'
fi
text=$WINEPREFIX/log.txt

# The record, with CR LF made LF, for grep.
read_log() { tr -d '\r' <"$unix_log" >"$text"; }
has() {
    grep -qF -- "$1" "$text" || { cat "$text"; fail "expected the log to hold '$1'"; }
}
# A line that matches the regular expression $1, once per run.
count() { grep -c -- "$1" "$text"; }

case $case in
success)
    drive_with "/S /log \"$log\"" exit-unseen 0 broadcasts 1 || fail "the logged installation differs"
    read_log
    [ "$(head -c 3 "$unix_log" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
        fail "expected the log to start with UTF-8's byte-order mark"
    iconv -f UTF-8 -t UTF-8 "$text" >/dev/null || fail "the log is not UTF-8"
    for line in "Glyphane by Zarvik installer 1.0.0.0, command line: " "/S /log \"$log\"" \
        "the plug-in it carries: glyZarvik.dll $(dll_version "$PLUGIN_DLL")" \
        "plug-in directory \"$dir\": done" "writing $dir\\glyZarvik.dll: done" \
        "$value_of $(shown_key "$plugins"): written" "$value_of HKCU\\$plugins: written" \
        'regsvr32 ended with exit code 0' "registered HKLM\\Software\\Classes\\glyphane.plug" \
        "registered $(shown_key "Software\\Classes\\CLSID\\$clsid")" \
        "registered HKLM\\Software\\Classes\\TypeLib\\$libid" \
        "registered $(shown_key "Software\\Classes\\Interface\\$iid")" \
        'broadcasting MessengerPlus_PluginChange: done' "copying the installer to $copy: done" \
        "writing the entry $(shown_key "$entry"): done"; do
        has "$line"
    done
    # Every line carries the date and time, in UTC, and the process.
    stamp='^[0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9]\{3\} UTC \[[0-9]*\] '
    [ "$(count "$stamp")" -eq "$(sed 1d "$text" | grep -vc '^    ')" ] ||
        { cat "$text"; fail "expected every line to start with the time"; }
    [ "$(tail -n 1 "$text" | sed "s/$stamp//")" = 'exit code 0' ] || fail "expected the run to end with its exit code"

    drive_with "/uninstall /S /log \"$log\"" exit-unseen 0 || fail "the logged removal differs"
    read_log
    [ "$(count 'installer 1.0.0.0, command line: ')" -eq 2 ] || fail "expected two runs in the log"
    has 'removing Glyphane by Zarvik: done'
    for line in "deleted $dir\\glyZarvik.dll" "deleted HKLM\\Software\\Classes\\glyphane.plug" \
        "deleted $(shown_key "Software\\Classes\\CLSID\\$clsid")" \
        "deleted HKLM\\Software\\Classes\\TypeLib\\$libid" \
        "deleted $(shown_key "Software\\Classes\\Interface\\$iid")" \
        "deleted $value_of $(shown_key "$plugins")" "deleted $value_of HKCU\\$plugins" \
        "deleted the entry $(shown_key "$entry")" "deleted $copy" \
        "deleted the folder ${copy%\\*}"; do
        has "$line"
    done
    [ "$(count '\] exit code 0$')" -eq 2 ] || fail "expected each run to end with its exit code"
    ;;
missing_dir)
    drive_with "/S /log \"$log\"" exit-unseen 1603 || fail "the silent failure differs"
    read_log
    has "writing $dir\\glyZarvik.dll: failed, error 3: "
    has 'error box (not shown, silent):'
    has '    There was an error while installing Glyphane!'
    has '    The error number is 3 and the error description is '
    has '    Please tell Zarvik about this error.'
    has 'exit code 1603'
    # With the window, the box is shown and the record says so.
    drive_with "/log \"$log\"" startup-box press Yes window ready "$dir" click Install \
        error-box 3 '*' press OK click Cancel cancel-box press Yes exit 1603 ||
        fail "the failure with the window differs"
    read_log
    has 'error box shown:'
    [ "$(count '\] exit code 1603$')" -eq 2 ] || fail "expected each run to end with 1603"
    ;;
unwritable)
    drive_with "/S /log \"$log\"" exit-unseen 1622 broadcasts 0 || fail "the silent run with a log that cannot be kept differs"
    drive_with "/log \"$log\"" log-box "$log" press OK exit-unseen 1622 broadcasts 0 ||
        fail "the run with a log that cannot be kept differs"
    drive_with "/uninstall /log \"$log\"" log-box "$log" press OK exit-unseen 1622 ||
        fail "the removal with a log that cannot be kept differs"
    [ ! -e "$(cpath 'C:\No Log Dir')" ] || fail "expected no log folder"
    expect_not_registered
    [ -z "$(ls -A "$(cpath "$dir")")" ] || fail "expected nothing written to $dir, saw: $(ls -A "$(cpath "$dir")")"
    ;;
no_window)
    # A server of its own without a display: Wine then has no driver for
    # windows, for this run alone.
    wineserver -k
    wineserver -w
    env -u DISPLAY wine "$INSTALLER_EXE" /S /log "$log" </dev/null >/dev/null 2>&1
    code=$?
    wineserver -k
    wineserver -w
    # A Unix shell sees the low byte of 1603.
    [ "$code" -eq 67 ] || fail "expected 1603 (67 to the shell), saw $code"
    read_log
    has "The installer's window could not be created: error "
    has 'exit code 1603'
    [ ! -e "$(cpath "$dir")/glyZarvik.dll" ] || fail "expected nothing installed"
    ;;
*) fail "unknown case $case" ;;
esac
