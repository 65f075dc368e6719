#!/bin/sh
# entry.sh CASE: the entry in Apps and Features, and the copy of the
# installer that its commands run. The installer is run from a download
# folder, as users run it.
#   values    the entry's values and their types, read back; the copy; an
#             earlier entry for the current user alone goes; a second
#             installation (an earlier release's entry, its copy gone)
#             updates both and makes no second entry; in a 64-bit prefix,
#             the entry is under Wow6432Node
#   quiet     the entry's quiet command, with the download deleted: nothing
#             is left (entry, copy, its folder, the plug-in's file and keys)
#             but the temporary copy, which goes at the next restart
#   boxes     the entry's command: No keeps everything; Yes removes all
#   download  Installer.exe /uninstall from the download removes the entry
#             and the copy too
#   loaded    a running host holds the plug-in: the entry's quiet command
#             exits 1603 with the reason in the log, and the entry and the
#             copy stay for another try; the entry's command with its boxes
#             shows the error box, and the log says so once, not that it
#             went unshown; once the host lets go, a try succeeds
#   notemp    the temporary folder does not exist: the entry's command says
#             why and exits 1603, and nothing is removed
#   denied    the local machine's Uninstall key may not be written: error 5,
#             which says so, and no entry, copy or folder is left
#   user      the host lists the plug-in for the current user only: the
#             entry is the current user's, its copy in the user's programs
#   readonly  the copy is read-only: the removal, from the download and
#             from the entry, says so and changes nothing; once the
#             attribute is cleared, the entry's command removes everything;
#             the temporary copy of the failed removal is deleted at once
#   swapped   the download's file is swapped for another program while
#             the window waits (a folder that others may write): the copy
#             is the installer that ran
#   foreign_entry  another program's entry under our name (its command, its
#             name or its publisher is not ours), with nothing of ours
#             installed: kept by the removal, and the log says why; the
#             installation stops with -9 before it writes anything, the
#             box and the log name the entry, and the entry is unchanged
#   foreign_copy  another program's installer, with a CUSTOM 101 resource of
#             its own, at the copy's place: kept, with nothing of ours
#             installed and after an installation of ours alike; the
#             installation then stops with -9 before it writes anything,
#             and the other installer and our earlier installation are
#             unchanged
#   held_place  another program holds a file at the copy's place open,
#             over an older plug-in file: the installation stops with
#             error 32 and "close the program that has it open" (no words
#             about administrator rights) before it writes anything; the
#             older plug-in file is as it was, nothing else is written
#   entry_subkey  our entry with a key inside it: removed whole, exit 0
#   held_copy another program holds the copy open, without sharing and with
#             read sharing: 1603 before anything changes, the box and the
#             log name the copy; once it lets go, the rerun leaves nothing
#   swapped_folder  the copy's folder is replaced by a link to a folder
#             elsewhere that holds an installer of ours, while the removal's
#             confirmation box or, from the entry, its success box is up:
#             nothing there is deleted
#   killed    the temporary copy is ended from outside before it says how
#             the removal went: the entry's command exits 1603, whatever
#             the killed copy's own exit code, and deletes it; the removal
#             from the download then finishes
. "$(dirname "$0")/cases.sh"
. "$(dirname "$0")/lib.sh"
private_display
case=$1

entry_fixture
hive=HKLM
if [ "$case" = user ]; then
    hive=HKCU folder="C:\\users\\$(id -un)\\AppData\\Local\\Programs\\Glyphane by Zarvik"
    wine "$READONLYKEY_EXE" HKLM "$plugins" </dev/null || fail "cannot make HKLM $plugins read-only"
fi
copy="$folder\\Installer.exe"
log='C:\entry.log'
# The entry's key as regedit shows it, which the log names.
shown_entry="$hive\\$entry"
if [ "$GLYPHANE_WINEARCH" = win64 ] && [ "$hive" = HKLM ]; then
    shown_entry="HKLM\\Software\\Wow6432Node\\${entry#Software\\}"
fi

# The value's data as reg prints it, and its type.
value() { wine reg query "$1\\$entry" /v "$2" </dev/null 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *\(REG_[A-Z_]*\) *\(.*\)$/\1 \2/p"; }
expect_value() {
    seen=$(value "$hive" "$1")
    [ "$seen" = "$2" ] || fail "expected $hive\\$entry $1 to be '$2', saw '$seen'"
}
# The entries, in both hives, whose name is ours.
entries() {
    for h in HKLM HKCU; do
        wine reg query "$h\\$uninstall" /s </dev/null 2>/dev/null | tr -d '\r' |
            grep -c 'DisplayName *REG_SZ *Glyphane by Zarvik$'
    done | paste -sd+ | bc
}

install_from_download() {
    drive_with "/S /log $log" exit-unseen 0 || fail "the silent installation did not succeed"
    cmp "$PLUGIN_DLL" "$file" || fail "the installed file differs from the DLL"
    expect_com_keys
}

expect_entry() {
    [ "$(entries)" -eq 1 ] || fail "expected one entry, saw $(entries)"
    wine reg query "$hive\\$entry" </dev/null >/dev/null 2>&1 || fail "expected the entry in $hive"
    cmp "$download" "$(cpath "$copy")" 2>/dev/null || [ ! -e "$download" ] ||
        fail "expected the copy $copy to be the installer"
    [ -f "$(cpath "$copy")" ] || fail "expected the copy $copy"
}

# Nothing of ours anywhere: the temporary copy of each removal from the
# entry ($1, one unless given) is at most left, and only until the next
# restart.
expect_nothing_left() {
    runs=${1:-1}
    # The temporary copy deletes the copy once the first process has ended,
    # and then asks for its own deletion at the next restart.
    i=0
    until temporary_copies_done; do
        i=$((i + 1))
        [ $i -le 100 ] || break
        sleep 0.1
    done
    [ ! -e "$(cpath "$folder")" ] ||
        fail "expected the folder $folder to be gone, saw: $(ls -A "$(cpath "$folder")")"
    [ "$(entries)" -eq 0 ] || fail "expected no entry, saw $(entries)"
    [ ! -e "$file" ] || fail "expected $file to be removed"
    expect_not_registered
    expect_no_com_keys
    left=$(find "$WINEPREFIX/drive_c/users" -name 'gly*' 2>/dev/null)
    [ "$(printf '%s' "$left" | grep -c .)" -le "$runs" ] ||
        fail "expected $runs temporary copies at most, saw: $left"
    temporary_copies_done || fail "expected each temporary copy to be deleted at the next restart"
}

# The copy's folder is gone, and every temporary copy is to be deleted at
# the next restart.
temporary_copies_done() {
    [ ! -e "$(cpath "$folder")" ] || return 1
    pending=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' \
        /v PendingFileRenameOperations </dev/null 2>/dev/null)
    for f in $(find "$WINEPREFIX/drive_c/users" -name 'gly*' 2>/dev/null); do
        printf '%s' "$pending" | grep -qiF "$(basename "$f")" || return 1
    done
}

# Runs a command as the entry holds it: the quoted program, then the rest.
run_entry_command() {
    name=$1
    shift
    command=$(value "$hive" "$name" | sed 's/^REG_SZ //')
    exe=${command#\"}
    exe=${exe%%\"*}
    tail=${command#\"*\" }
    driver run start-with "$exe" "$tail /log $log" "$@"
}

case $case in
values)
    # What an earlier installation for the current user alone left.
    user_folder="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Programs/Glyphane by Zarvik"
    mkdir -p "$user_folder"
    cp "$INSTALLER_EXE" "$user_folder/Installer.exe"
    user_copy="C:\\users\\$(id -un)\\AppData\\Local\\Programs\\Glyphane by Zarvik\\Installer.exe"
    for v in "DisplayName|Glyphane by Zarvik" "Publisher|Zarvik" \
        "UninstallString|\"$user_copy\" /uninstall"; do
        wine reg add "HKCU\\$entry" /v "${v%%|*}" /d "${v#*|}" /f </dev/null >/dev/null 2>&1 ||
            fail "cannot write the current user's entry"
    done
    install_from_download
    [ ! -e "$user_folder" ] || fail "expected the current user's copy to go with its entry"
    expect_entry
    expect_value DisplayName 'REG_SZ Glyphane by Zarvik'
    expect_value DisplayVersion "REG_SZ $(dll_version "$PLUGIN_DLL")"
    expect_value Publisher 'REG_SZ Zarvik'
    expect_value DisplayIcon "REG_SZ $copy,0"
    expect_value UninstallString "REG_SZ \"$copy\" /uninstall"
    expect_value QuietUninstallString "REG_SZ \"$copy\" /uninstall /S"
    expect_value InstallLocation "REG_SZ $dir"
    kib=$(( ($(stat -c %s "$PLUGIN_DLL") + $(stat -c %s "$download") + 1023) / 1024 ))
    expect_value EstimatedSize "REG_DWORD 0x$(printf '%x' $kib)"
    expect_value NoModify 'REG_DWORD 0x1'
    expect_value NoRepair 'REG_DWORD 0x1'
    [ -z "$(value "$hive" URLInfoAbout)" ] || fail "expected no URLInfoAbout"
    if [ "$GLYPHANE_WINEARCH" = win64 ]; then
        # Where 64-bit Windows keeps a 32-bit program's entry, and lists it.
        wine reg query "HKLM\\Software\\Wow6432Node\\${entry#Software\\}" /reg:64 </dev/null \
            >/dev/null 2>&1 || fail "expected the entry under Wow6432Node in the 64-bit view"
        ! wine reg query "HKLM\\$entry" /reg:64 </dev/null >/dev/null 2>&1 ||
            fail "expected no entry among the 64-bit programs"
    fi
    # An earlier release's entry: another version and icon, its copy gone.
    rm "$(cpath "$copy")"
    wine reg add "HKLM\\$entry" /v DisplayVersion /d '0.9' /f </dev/null >/dev/null 2>&1
    wine reg add "HKLM\\$entry" /v DisplayIcon /d 'C:\old.ico,0' /f </dev/null >/dev/null 2>&1
    install_from_download
    expect_value DisplayVersion "REG_SZ $(dll_version "$PLUGIN_DLL")"
    expect_value DisplayIcon "REG_SZ $copy,0"
    expect_entry
    ;;
quiet | boxes | loaded)
    install_from_download
    rm -f "$download"
    if [ "$case" = boxes ]; then
        run_entry_command UninstallString remove-box press No exit 1602 || fail "No differs"
        expect_entry
        expect_com_keys
        run_entry_command UninstallString remove-box press Yes removed-box press OK exit 0 \
            broadcasts 1 || fail "the removal from the entry differs"
    elif [ "$case" = loaded ]; then
        start_holding_host
        run_entry_command QuietUninstallString exit-unseen 1603 ||
            fail "the removal of a loaded plug-in from the entry differs"
        sleep 1
        expect_entry
        expect_com_keys
        tr -d '\r' <"$(cpath "$log")" | grep -q 'close the messenger, then run the removal again' ||
            fail "expected the log to give the reason"
        run_entry_command UninstallString remove-box press Yes \
            error-box 32 'close the messenger' press OK exit 1603 ||
            fail "the removal of a loaded plug-in from the entry, with its boxes, differs"
        # One failure quiet, one with the box: each logged once, as it was.
        shown=$(tr -d '\r' <"$(cpath "$log")" | grep -c 'error box shown:')
        unshown=$(tr -d '\r' <"$(cpath "$log")" | grep -c 'error box (not shown, silent):')
        [ "$shown" -eq 1 ] && [ "$unshown" -eq 1 ] ||
            fail "expected one error box logged as shown and one as not, saw $shown and $unshown"
        expect_entry
        release_host
        run_entry_command QuietUninstallString exit-unseen 0 || fail "the second removal differs"
        expect_nothing_left
    else
        run_entry_command QuietUninstallString exit-unseen 0 broadcasts 1 ||
            fail "the quiet removal from the entry differs"
        # The first process's record, then the temporary copy's within it.
        tr -d '\r' <"$(cpath "$log")" >"$WINEPREFIX/log.txt"
        for line in '/uninstall /S /log' 'the removal runs in C:\users\' " /relay " \
            "deleted the entry $shown_entry" 'the removal ended with exit code 0'; do
            grep -qF -- "$line" "$WINEPREFIX/log.txt" || fail "expected the log to hold '$line'"
        done
    fi
    [ "$case" = loaded ] || expect_nothing_left
    ;;
notemp)
    install_from_download
    for v in TEMP TMP; do
        wine reg add 'HKCU\Environment' /v $v /d 'C:\No Temp' /f </dev/null >/dev/null 2>&1 ||
            fail "cannot set $v"
    done
    run_entry_command UninstallString remove-box press Yes error-box 3 '*' press OK exit 1603 \
        broadcasts 0 || fail "the removal without a temporary folder differs"
    expect_entry
    expect_com_keys
    expect_registered
    ;;
download)
    install_from_download
    drive_with '/uninstall /S' exit-unseen 0 || fail "the removal from the download differs"
    expect_nothing_left
    ;;
denied)
    # Wine lets anyone create a subkey of a key that refuses it, so the
    # entry's own key is made read-only: empty, it counts as no entry.
    wine "$READONLYKEY_EXE" HKLM "$entry" </dev/null || fail "cannot make HKLM $entry read-only"
    drive_with '' startup-box press Yes window ready "$dir" click Install progress \
        error-box 5 'Apps and Features for all users needs administrator rights' press OK \
        click Cancel cancel-box press Yes exit 1603 || fail "the refused entry differs"
    [ "$(entries)" -eq 0 ] || fail "expected no entry, saw $(entries)"
    [ ! -e "$(cpath "$folder")" ] || fail "expected no folder $folder, saw: $(ls -A "$(cpath "$folder")")"
    ;;
user)
    install_from_download
    expect_entry
    expect_value UninstallString "REG_SZ \"$copy\" /uninstall"
    rm -f "$download"
    run_entry_command QuietUninstallString exit-unseen 0 || fail "the quiet removal differs"
    expect_nothing_left
    ;;
readonly)
    install_from_download
    wine attrib +r "$copy" </dev/null || fail "cannot make the copy read-only"
    drive_with "/uninstall /S /log $log" exit-unseen 1603 || fail "the removal from the download differs"
    run_entry_command QuietUninstallString exit-unseen 1603 || fail "the removal from the entry differs"
    [ "$(tr -d '\r' <"$(cpath "$log")" | grep -F 'removing Glyphane by Zarvik: failed, error 5' |
        grep -cF "copy $copy, which the entry in Apps and Features runs, is read-only")" -eq 2 ] ||
        fail "expected both removals to say that the copy is read-only"
    expect_entry
    expect_com_keys
    # In a subshell: its loop takes the name hive.
    (expect_registered) || exit 1
    [ -f "$file" ] || fail "expected $file to stay"
    wine attrib -r "$copy" </dev/null || fail "cannot clear the copy's read-only attribute"
    run_entry_command QuietUninstallString exit-unseen 0 || fail "the removal once the copy may go differs"
    expect_nothing_left
    ;;
swapped)
    drive_with '' startup-box press Yes window ready "$dir" || fail "the window differs"
    mv "$download" "$download.old"
    cp "$HOSTSIM_EXE" "$download"
    drive_on click Install success-box press OK exit 0 || fail "the installation differs"
    cmp "$download.old" "$(cpath "$copy")" ||
        fail "expected the copy to be the installer that ran, not the file put in its place"
    ;;
killed)
    install_from_download
    run_entry_command QuietUninstallString exit-unseen 1603 >"$WINEPREFIX/first.out" 2>&1 &
    first=$!
    # The temporary copy (this prefix's: other tests run beside this one)
    # is held the moment it runs, let go in slices until
    # the first process has started it (Wine's CreateProcess waits for the
    # new process to start), and then ended as Task Manager ends a process,
    # with exit code 1, before it can have done the removal.
    held=$(python3 -c 'import os,signal,sys,time
end=time.time()+60
prefix=("WINEPREFIX="+os.environ["WINEPREFIX"]).encode()
def relay():
    for p in os.listdir("/proc"):
        try:
            if (p.isdigit() and int(p) != os.getpid() and
                b".exe /relay " in open("/proc/"+p+"/cmdline","rb").read().replace(b"\0",b" ") and
                prefix in open("/proc/"+p+"/environ","rb").read().split(b"\0")):
                return int(p)
        except OSError: pass
def started():
    try: return b"the removal runs in" in open(sys.argv[1],"rb").read()
    except OSError: return False
pid=None
while pid is None:
    if time.time()>end: sys.exit(1)
    pid=relay()
os.kill(pid,signal.SIGSTOP)
while not started():
    if time.time()>end: sys.exit(1)
    os.kill(pid,signal.SIGCONT); time.sleep(0.002); os.kill(pid,signal.SIGSTOP); time.sleep(0.02)
print(pid)' "$(cpath "$log")") || fail "the temporary copy never ran"
    driver terminate gly 1 || fail "cannot end the temporary copy"
    kill -CONT "$held" 2>/dev/null
    wait $first || fail "the interrupted removal from the entry differs: $(cat "$WINEPREFIX/first.out")"
    tr -d '\r' <"$(cpath "$log")" | grep -qF 'ended with exit code 1 and did not say' ||
        fail "expected the log to say that the temporary copy ended without a word"
    drive_with '/uninstall /S' exit-unseen 0 || fail "the removal after the interrupted one differs"
    expect_nothing_left 0
    ;;
foreign_entry)
    # Each row: the entry's command, name and publisher.
    while IFS='|' read -r what command name publisher; do
        for v in "UninstallString|$command" "DisplayName|$name" "Publisher|$publisher"; do
            wine reg add "HKLM\\$entry" /v "${v%%|*}" /d "${v#*|}" /f </dev/null >/dev/null 2>&1 ||
                fail "$what: cannot write the other program's entry"
        done
        drive_with "/uninstall /S /log $log" exit-unseen 0 broadcasts 0 ||
            fail "$what: the removal differs"
        [ "$(value HKLM UninstallString)" = "REG_SZ $command" ] ||
            fail "$what: expected the other program's entry to stay"
        tr -d '\r' <"$(cpath "$log")" | grep -qF "left the entry $shown_entry: it is another program's" ||
            fail "$what: expected the log to say why the entry stays"
        # The installation, with its box for the first row, silent after.
        if [ "$what" = command ]; then
            drive_with "/log $log" startup-box press Yes window ready "$dir" click Install \
                error-box -9 "The entry $shown_entry in Apps and Features is another program's" \
                press OK click Cancel cancel-box press Yes exit 1603 broadcasts 0 ||
                fail "$what: the installation differs"
        else
            drive_with "/S /log $log" exit-unseen 1603 broadcasts 0 ||
                fail "$what: the silent installation differs"
        fi
        for v in "UninstallString|$command" "DisplayName|$name" "Publisher|$publisher"; do
            [ "$(value HKLM "${v%%|*}")" = "REG_SZ ${v#*|}" ] ||
                fail "$what: expected the other program's ${v%%|*} to stay '${v#*|}', saw '$(value HKLM "${v%%|*}")'"
        done
        [ -z "$(value HKLM InstallLocation)" ] || fail "$what: expected nothing written into the entry"
        [ ! -e "$file" ] || fail "$what: expected no plug-in file"
        [ ! -e "$(cpath "$copy")" ] || fail "$what: expected no copy"
        expect_not_registered
        expect_no_com_keys
        tr -d '\r' <"$(cpath "$log")" | grep -F 'checking where the installation goes: failed, error -9' |
            grep -qF "then run the installer again" ||
            fail "$what: expected the log to name the entry and what to do"
        wine reg delete "HKLM\\$entry" /f </dev/null >/dev/null 2>&1
    done <<EOF_CASES
command|"C:\\Other\\uninstall.exe" /remove|Glyphane by Zarvik|Zarvik
name|"$copy" /uninstall|Glyphane|Zarvik
publisher|"$copy" /uninstall|Glyphane by Zarvik|Someone Else
EOF_CASES
    ;;
foreign_copy)
    # The other installer, at our place, with nothing of ours installed.
    mkdir -p "$(cpath "$folder")"
    cp "$FOREIGN_INSTALLER_EXE" "$(cpath "$copy")"
    drive_with /uninstall remove-box press Yes nothing-box press OK exit 0 broadcasts 0 ||
        fail "the removal with nothing of ours installed differs"
    cmp "$FOREIGN_INSTALLER_EXE" "$(cpath "$copy")" || fail "the other installer was deleted"
    # Put in place of our copy after an installation of ours.
    rm "$(cpath "$copy")"
    install_from_download
    cp "$FOREIGN_INSTALLER_EXE" "$(cpath "$copy")"
    drive_with "/uninstall /S /log $log" exit-unseen 0 || fail "the removal differs"
    cmp "$FOREIGN_INSTALLER_EXE" "$(cpath "$copy")" || fail "the other installer was deleted"
    [ "$(entries)" -eq 0 ] || fail "expected our entry to go, saw $(entries)"
    [ ! -e "$file" ] || fail "expected $file to be removed"
    expect_no_com_keys
    tr -d '\r' <"$(cpath "$log")" | grep -qF "left $copy: it is another program's" ||
        fail "expected the log to say why the other installer stays"
    # An installation with the other installer at our place: with nothing of
    # ours there, and over an earlier installation of ours.
    for before in nothing ours; do
        if [ $before = ours ]; then
            rm "$(cpath "$copy")"
            install_from_download
            cp "$FOREIGN_INSTALLER_EXE" "$(cpath "$copy")"
        fi
        drive_with "/S /log $log" exit-unseen 1603 broadcasts 0 ||
            fail "$before: the installation over the other installer differs"
        cmp "$FOREIGN_INSTALLER_EXE" "$(cpath "$copy")" || fail "$before: the other installer was overwritten"
        tr -d '\r' <"$(cpath "$log")" | grep -F 'checking where the installation goes: failed, error -9' |
            grep -qF "The file $copy, where the installer keeps its copy for Apps and Features, is another program's" ||
            fail "$before: expected the log to name the other installer"
        if [ $before = nothing ]; then
            [ ! -e "$file" ] || fail "$before: expected no plug-in file"
            expect_not_registered
            expect_no_com_keys
            [ "$(entries)" -eq 0 ] || fail "$before: expected no entry, saw $(entries)"
        else
            cmp "$PLUGIN_DLL" "$file" || fail "$before: expected the earlier plug-in file unchanged"
            expect_com_keys
            [ "$(entries)" -eq 1 ] || fail "$before: expected the earlier entry, saw $(entries)"
        fi
    done
    ;;
held_place)
    # An older plug-in file of ours, as an earlier release left it.
    cp "$PLUGIN_DLL" "$file"
    mkdir -p "$(cpath "$folder")"
    echo 'another program' >"$(cpath "$copy")"
    hold_file "$(cpath "$copy")"
    drive_with "/log $log" startup-box press Yes window ready "$dir" click Install \
        error-box 32 'close the program that has it open' press OK click Cancel cancel-box \
        press Yes exit 1603 broadcasts 0 || fail "the installation over a held file differs"
    release_file
    tr -d '\r' <"$(cpath "$log")" >"$WINEPREFIX/log.txt"
    grep -F 'checking where the installation goes: failed, error 32' "$WINEPREFIX/log.txt" |
        grep -qF "$copy open: close the program that has it open, then run the installer again" ||
        fail "expected the log to name the held file"
    ! grep -qi 'administrator' "$WINEPREFIX/log.txt" || fail "expected no words about administrator rights"
    [ "$(cat "$(cpath "$copy")")" = 'another program' ] || fail "expected the held file unchanged"
    cmp "$PLUGIN_DLL" "$file" || fail "expected the older plug-in file as it was"
    [ "$(ls -A "$(cpath "$dir")")" = glyZarvik.dll ] || fail "expected nothing else in $dir"
    expect_not_registered
    expect_no_com_keys
    [ "$(entries)" -eq 0 ] || fail "expected no entry, saw $(entries)"
    ;;
entry_subkey)
    install_from_download
    wine reg add "$hive\\$entry\\Extra\\Deeper" /v x /d y /f </dev/null >/dev/null 2>&1 ||
        fail "cannot add a key inside the entry"
    drive_with '/uninstall /S' exit-unseen 0 || fail "the removal of an entry with a key inside differs"
    expect_nothing_left 0
    ;;
held_copy)
    # Each row: how the other program shares the copy, and whether boxes show.
    for share in none read; do
        install_from_download
        hold_file "$(cpath "$copy")" "$([ $share = read ] && echo read)"
        if [ $share = none ]; then
            drive_with "/uninstall /log $log" remove-box press Yes \
                error-box 32 'close the program that has it open' press OK exit 1603 broadcasts 0 ||
                fail "$share: the removal of a held copy differs"
        else
            drive_with "/uninstall /S /log $log" exit-unseen 1603 broadcasts 0 ||
                fail "$share: the silent removal of a held copy differs"
        fi
        expect_entry
        expect_com_keys
        (expect_registered) || exit 1
        [ -f "$file" ] || fail "$share: expected $file to stay"
        tr -d '\r' <"$(cpath "$log")" | grep -F 'removing Glyphane by Zarvik: failed, error 32' |
            grep -qF "$copy open: close the program that has it open" ||
            fail "$share: expected the log to name the held copy"
        release_file
        drive_with '/uninstall /S' exit-unseen 0 || fail "$share: the rerun differs"
        # In a subshell: its loops take the name hive.
        (expect_nothing_left 0) || exit 1
    done
    ;;
swapped_folder)
    # Each row: where the removal runs from, and the box at which the
    # folder is swapped.
    for from in download entry; do
        install_from_download
        outside=$(mktemp -d)
        cp "$download" "$outside/Installer.exe"
        if [ $from = download ]; then
            drive_with /uninstall remove-box || fail "$from: the confirmation box differs"
        else
            run_entry_command UninstallString remove-box press Yes removed-box ||
                fail "$from: the removal from the entry differs"
        fi
        rm -rf "$(cpath "$folder").old"
        mv "$(cpath "$folder")" "$(cpath "$folder").old"
        ln -s "$outside" "$(cpath "$folder")"
        if [ $from = download ]; then
            drive_on remove-box press Yes removed-box press OK exit 0 ||
                fail "$from: the removal differs"
        else
            drive_on removed-box press OK exit 0 || fail "$from: the end of the removal differs"
            # The temporary copy goes on, to the first process's copy.
            wait_for_line "$(cpath "$log")" 'this temporary copy goes at the next restart' \
                "$from: the temporary copy never ended"
        fi
        cmp "$download" "$outside/Installer.exe" ||
            { rm -rf "$outside"; fail "$from: the installer behind the link was deleted"; }
        [ "$(entries)" -eq 0 ] || fail "$from: expected no entry, saw $(entries)"
        rm -f "$(cpath "$folder")"
        rm -rf "$outside" "$(cpath "$folder").old"
    done
    ;;
*) fail "unknown case $case" ;;
esac
