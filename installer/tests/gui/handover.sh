#!/bin/sh
# handover.sh CASE: the removal from the entry hands its work to a temporary
# copy of the installer; whatever is ended when, and whoever calls, that copy
# never outlives its job and the hand-over is only ours. After each case a
# removal from the download ends 0 with nothing of ours left, the temporary
# copies included.
#   killed_handover [serial]  the first process is ended as soon as the temporary
#                    copy exists, and once it runs: every copy left is
#                    scheduled for deletion, and refuses a first process
#                    that has gone
#   killed_reported [serial]  the temporary copy is ended once it has reported
#                    success, before it could delete the entry's copy
#   killed_middle [serial]    the first process is ended while the temporary copy
#                    removes: the copy finishes the removal
#   unscheduled      scheduling a deletion is refused, as it is for a
#                    standard user: the log says so, and the next run of the
#                    installer deletes the temporary copy
#   killed_writing [serial]  the installation is ended while it writes the
#                    plug-in file and while it writes the entry's copy (each
#                    once its gly*.tmp holds bytes), as soon as the earlier
#                    plug-in file it replaces is kept aside (glyZarvik.old),
#                    and right after the plug-in
#                    file is in place (the host's lists refusing the value,
#                    so that nothing names the file): no gly*.tmp is left,
#                    and the removal and then a reinstallation and its
#                    removal leave nothing
#   restart_fallback [serial]  the entry's copy cannot be deleted after the
#                    removal (its image still mapped): it is renamed and that
#                    name is scheduled; then a reinstallation, then Wine's
#                    restart, with one Wine process kept running across the
#                    steps: the new copy is there and the entry's command runs
#   stale_kept       an empty and a two-byte gly????.exe in the temporary
#                    folder are no copy of ours and stay through an
#                    installation and a removal; a whole one goes
#   crafted          while our copy holds the lock at its confirmation box,
#                    another program passes /relay its own pipe and its own
#                    or that copy's process: 87, nothing changed or scheduled
. "$(dirname "$0")/cases.sh"
. "$(dirname "$0")/lib.sh"
private_display
case=$1

entry_fixture
session='System\CurrentControlSet\Control\Session Manager'
copy="$folder\\Installer.exe"
log='C:\handover.log'
unix_log=$(cpath "$log")

temps() { find "$WINEPREFIX/drive_c/users" -name 'gly*.exe' 2>/dev/null; }
pending() { wine reg query "HKLM\\$session" /v PendingFileRenameOperations </dev/null 2>/dev/null; }
has_log() { tr -d '\r' <"$unix_log" | grep -qF -- "$1" || fail "expected the log to hold '$1': $(cat "$unix_log")"; }

install_from_download() {
    drive_with "/S /log $log" exit-unseen 0 || fail "the silent installation did not succeed"
    cmp "$download" "$(cpath "$copy")" || fail "expected the copy $copy"
}

# The processes of this prefix whose command line holds $1; python prints
# their ids.
processes_with() {
    python3 -c 'import os,sys
prefix=("WINEPREFIX="+os.environ["WINEPREFIX"]).encode()
for p in os.listdir("/proc"):
    try:
        if (p.isdigit() and int(p) != os.getpid() and
            sys.argv[1].encode() in open("/proc/"+p+"/cmdline","rb").read().replace(b"\0",b" ") and
            prefix in open("/proc/"+p+"/environ","rb").read().split(b"\0")):
            print(p)
    except OSError: pass' "$1"
}

# Under Wine, a process whose parent is ended inside CreateProcess can be
# left unborn: one Unix thread reading the pipe of its start-up, none of its
# code run. Windows has no such state; such a process is ended here.
wait_relays_gone() {
    i=0
    while [ -n "$(processes_with '.exe /relay ')" ]; do
        i=$((i + 1))
        if [ $i -eq 60 ]; then
            for p in $(processes_with '.exe /relay '); do
                [ "$(ls /proc/$p/task 2>/dev/null | wc -l)" -ne 1 ] || kill -9 "$p" 2>/dev/null
            done
        fi
        [ $i -le 300 ] || fail "the temporary copy never ended"
        sleep 0.05
    done
}

# The silent installation that the driver started, once it has ended.
wait_installer_gone() {
    i=0
    while [ -n "$(processes_with 'Installer.exe /S')" ]; do
        i=$((i + 1))
        [ $i -le 300 ] || fail "the installation never ended"
        sleep 0.05
    done
}

# freeze WHO UNTIL: stops the process whose command line holds WHO as soon as
# it runs, then lets it run in slices until the log holds UNTIL (or, for
# "temporary copy", until one exists; for "file:GLOB", until a file that is
# not empty matches GLOB; for "exists:GLOB", until any file matches GLOB),
# and prints its id, stopped. It is
# started, in the background, before the process it waits for: a loaded
# machine may otherwise start the watcher only after that process has gone
# past the moment it is to be stopped at.
freeze() {
    python3 -c 'import glob,os,signal,sys,time
end=time.time()+180
prefix=("WINEPREFIX="+os.environ["WINEPREFIX"]).encode()
def find():
    for p in os.listdir("/proc"):
        try:
            command=open("/proc/"+p+"/cmdline","rb").read().replace(b"\0",b" ")
            # Not the driver: its command line names the installer too.
            if (p.isdigit() and int(p) != os.getpid() and b"instdriver" not in command and
                sys.argv[1].encode() in command and
                prefix in open("/proc/"+p+"/environ","rb").read().split(b"\0")):
                return int(p)
        except OSError: pass
def logged():
    if sys.argv[3] == "temporary copy":
        return any(f.startswith("gly") and f.endswith(".exe")
                   for _, _, files in os.walk(os.environ["WINEPREFIX"]+"/drive_c/users") for f in files)
    if sys.argv[3].startswith("file:"):
        return any(os.path.getsize(f) > 0 for f in glob.glob(sys.argv[3][5:]))
    if sys.argv[3].startswith("exists:"):
        return bool(glob.glob(sys.argv[3][7:]))
    try: return sys.argv[3].encode() in open(sys.argv[2],"rb").read()
    except OSError: return False
pid=None
while pid is None:
    if time.time()>end: sys.exit(1)
    pid=find()
    if pid is None: time.sleep(0.001)
os.kill(pid,signal.SIGSTOP)
step=0.001 if sys.argv[3].startswith(("file:", "exists:")) else 0.005
while sys.argv[3] and not logged():
    if time.time()>end: sys.exit(1)
    os.kill(pid,signal.SIGCONT); time.sleep(step); os.kill(pid,signal.SIGSTOP); time.sleep(0.01)
print(pid)' "$1" "$unix_log" "$2" >"$WINEPREFIX/held.pid" &
    freezer=$!
}
# Sets held to the stopped process's id, once freeze has stopped it for good.
frozen() { wait $freezer && held=$(cat "$WINEPREFIX/held.pid"); }

# The entry's quiet command, in the background; its driver expects CODE.
start_entry_removal() {
    driver run start-with "$copy" \
        "/uninstall /S /log $log" exit-unseen "$1" >"$WINEPREFIX/first.out" 2>&1 &
    first=$!
}
first_ended() { wait $first || fail "the first process differs: $(cat "$WINEPREFIX/first.out")"; }

# stop_at WHO UNTIL CODE WHAT: the entry's removal, whose driver expects CODE,
# with the process WHO stopped as freeze says; held is its id. WHAT names the
# moment that never came.
stop_at() {
    freeze "$1" "$2"
    start_entry_removal "$3"
    frozen || fail "$4"
}

# Each copy is scheduled as soon as it has its name, whole; one whose first
# process was ended between the two is left to the next run, which the
# removal after each case is.
expect_temps_scheduled() {
    p=$(pending)
    for f in $(temps); do
        tr -d '\r' <"$unix_log" | grep -qiF "$(basename "$f") is deleted at the next restart" || continue
        printf '%s' "$p" | grep -qiF "$(basename "$f")" ||
            fail "expected the temporary copy $f to be scheduled for deletion: $p"
    done
}

# The removal from the download: 0, and nothing of ours anywhere.
expect_clean_removal() {
    drive_with "/uninstall /S /log $log" exit-unseen 0 || fail "the removal from the download differs"
    [ ! -e "$(cpath "$folder")" ] || fail "expected no folder $folder, saw: $(ls -A "$(cpath "$folder")")"
    for h in HKLM HKCU; do
        ! wine reg query "$h\\$entry" </dev/null >/dev/null 2>&1 || fail "expected no entry in $h"
    done
    [ ! -e "$file" ] || fail "expected $file to be removed"
    expect_not_registered
    expect_no_com_keys
    [ -z "$(temps)" ] || fail "expected no temporary copy, saw: $(temps)"
}

case $case in
killed_handover)
    # As the copy's file appears, however far it got in writing it; and once
    # the temporary copy runs, before it has looked at the hand-over.
    #
    # Between the first process's return from CreateProcess, which waits for
    # the copy's start-up, and its log line saying so, the copy runs on in
    # its slice; on a loaded machine it may look at the hand-over within it
    # and take it while the first process still lives. Such a round is a
    # hand-over that went ahead, whose checks hold all the same; the moment
    # is then tried again, a few times at most.
    refused() { tr -d '\r' <"$unix_log" | grep -qF 'refused the hand-over: process '; }
    for moment in written started; do
        tries=0
        while :; do
            # Each round waits for lines of its own: a line of the round before
            # would let the temporary copy be frozen before it has even started.
            : >"$unix_log"
            install_from_download
            if [ $moment = written ]; then
                stop_at 'Installer.exe /uninstall /S' 'temporary copy' 1 \
                    "the first process never made the temporary copy"
            else
                stop_at '.exe /relay ' 'the removal runs in' 1 \
                    "the first process never started the temporary copy"
            fi
            driver terminate Installer 1 || fail "$moment: cannot end the first process"
            kill -CONT "$held" 2>/dev/null
            first_ended
            wait_relays_gone
            expect_temps_scheduled
            expect_clean_removal
            tries=$((tries + 1))
            [ $moment = started ] && ! refused && [ $tries -lt 5 ] || break
            echo "started: the temporary copy took the hand-over first; again"
        done
    done
    refused || fail "expected the temporary copy to refuse a first process that has gone"
    ;;
killed_reported)
    install_from_download
    stop_at '.exe /relay ' 'the removal ended with exit code 0' 0 \
        "the temporary copy never reported"
    first_ended
    driver terminate gly 1 || fail "cannot end the temporary copy"
    kill -CONT "$held" 2>/dev/null
    wait_relays_gone
    expect_temps_scheduled
    expect_clean_removal
    ;;
killed_middle)
    install_from_download
    stop_at '.exe /relay ' 'removing Glyphane by Zarvik...' 1 \
        "the temporary copy never started the removal"
    driver terminate Installer 1 || fail "cannot end the first process"
    kill -CONT "$held" 2>/dev/null
    first_ended
    wait_relays_gone
    expect_temps_scheduled
    [ ! -e "$(cpath "$folder")" ] || fail "expected the temporary copy to finish the removal"
    expect_clean_removal
    ;;
unscheduled)
    install_from_download
    wine "$READONLYKEY_EXE" HKLM "$session" </dev/null || fail "cannot make the session manager's key read-only"
    start_entry_removal 0
    first_ended
    wait_relays_gone
    has_log 'cannot be scheduled for deletion at the next restart, error '
    [ "$(temps | grep -c .)" -eq 1 ] || fail "expected the temporary copy to be left, saw: $(temps)"
    ! pending | grep -qiF "$(basename "$(temps)")" || fail "expected the temporary copy not to be scheduled"
    left=$(temps)
    expect_clean_removal
    has_log "deleted $(winp "$left" | sed 's|^Z:.*\\drive_c\\|C:\\|')"
    has_log 'a temporary copy that an earlier removal left'
    ;;
killed_writing)
    for moment in plugin copy kept placed; do
        case $moment in
        plugin) until="file:$(cpath "$dir")/gly*.tmp" ;;
        kept)
            # Over an earlier release's file (put there for each round),
            # which the installation keeps aside until it has succeeded.
            until="exists:$(cpath "$dir")/glyZarvik.old"
            ;;
        copy) until="file:$(cpath "$folder")/gly*.tmp" ;;
        placed)
            # The host's lists refuse the value, so that the file stays
            # named nowhere however far the ended installation got.
            until="file:$file"
            for h in HKLM HKCU; do
                wine "$READONLYKEY_EXE" $h "$plugins" </dev/null || fail "cannot make $h $plugins read-only"
            done
            ;;
        esac
        # A write can fall between two slices: then the round is run again.
        tries=0
        while :; do
            : >"$unix_log"
            [ $moment != kept ] || cp "$PLUGIN_DLL" "$file"
            freeze 'Installer.exe /S' "$until"
            drive_with "/S /log $log" || fail "$moment: the installation did not start"
            frozen && break
            wait_installer_gone
            tries=$((tries + 1))
            [ $tries -lt 8 ] || fail "$moment: the installation was never caught at that moment"
            expect_clean_removal
        done
        # Ended as Task Manager ends a process; one that refused the value
        # may have ended by itself.
        driver terminate Installer 1 || [ $moment = placed ] || fail "$moment: cannot end the installation"
        kill -CONT "$held" 2>/dev/null
        wait_installer_gone
        expect_clean_removal
        left=$(find "$WINEPREFIX/drive_c" -name 'gly*.tmp' -o -name 'glyZarvik.old')
        [ -z "$left" ] || fail "$moment: expected no temporary or kept file after the removal, saw: $left"
        # The refusing lists go with the host's keys, which are made again.
        for h in HKLM HKCU; do
            wine reg delete "$h\\Software\\Patchou" /f </dev/null >/dev/null 2>&1
        done
        host_setup HKLM "$dir"
        install_from_download
        expect_clean_removal
    done
    ;;
restart_fallback)
    install_from_download
    # A Wine process across the steps, so that no new wineserver restarts
    # the machine before the step that does.
    : >"$WINEPREFIX/keeper"
    rm -f "$WINEPREFIX/keeper.release"
    wine "$HOLDOPEN_EXE" "$(winp "$WINEPREFIX/keeper")" "$(winp "$WINEPREFIX/keeper.release")" read \
        </dev/null >"$WINEPREFIX/keeper.log" 2>&1 &
    keeper=$!
    wait_for_line "$WINEPREFIX/keeper.log" held "the keeper never started"
    # The copy's image stays mapped, as a process's does a moment after it
    # has ended: its file can be renamed, not deleted.
    # By the name that the entry runs it by: Wine names a process after the
    # first mapping of its image.
    rm -f "$WINEPREFIX/release"
    wine "$HOLDOPEN_EXE" "$copy" "$(winp "$WINEPREFIX/release")" image </dev/null \
        >"$WINEPREFIX/hold.log" 2>&1 &
    hold_pid=$!
    wait_for_line "$WINEPREFIX/hold.log" held "holdopen never mapped the copy"
    start_entry_removal 0
    first_ended
    # The temporary copy goes on after the first process has ended: it tries
    # the copy for a few seconds before it renames and schedules it.
    wait_for_line "$unix_log" 'which goes at the next restart' "the temporary copy never scheduled the copy"
    wait_relays_gone
    has_log 'cannot be deleted now, error '
    has_log 'which goes at the next restart'
    aside=$(find "$(cpath "$folder")" -name 'gly*.tmp')
    [ -n "$aside" ] && [ ! -e "$(cpath "$copy")" ] ||
        fail "expected the copy renamed beside itself, saw: $(ls -A "$(cpath "$folder")")"
    pending | grep -qiF "$(basename "$aside")" || fail "expected $(basename "$aside") scheduled: $(pending)"
    release_file
    install_from_download
    wine wineboot -r </dev/null >/dev/null 2>&1
    touch "$WINEPREFIX/keeper.release"
    wait $keeper
    [ ! -e "$aside" ] || fail "expected the restart to delete $aside"
    cmp "$download" "$(cpath "$copy")" || fail "expected the reinstallation's copy after the restart"
    driver run start-with "$copy" "/uninstall /S /log $log" exit-unseen 0 ||
        fail "the entry's command after the restart differs"
    wait_relays_gone
    expect_clean_removal
    ;;
stale_kept)
    temp_dir=$(cpath "$(wine cmd /c 'echo %TEMP%' </dev/null 2>/dev/null | tr -d '\r')")
    : >"$temp_dir/glyAAAA.exe"
    printf MZ >"$temp_dir/glyBBBB.exe"
    cp "$download" "$temp_dir/glyCCCC.exe"
    install_from_download
    [ ! -e "$temp_dir/glyCCCC.exe" ] || fail "expected the whole copy to be deleted"
    cp "$download" "$temp_dir/glyCCCC.exe"
    drive_with "/uninstall /S /log $log" exit-unseen 0 || fail "the removal from the download differs"
    [ ! -e "$temp_dir/glyCCCC.exe" ] || fail "expected the whole copy to be deleted by the removal"
    [ -f "$temp_dir/glyAAAA.exe" ] && [ ! -s "$temp_dir/glyAAAA.exe" ] ||
        fail "expected the empty glyAAAA.exe to stay"
    [ "$(cat "$temp_dir/glyBBBB.exe")" = MZ ] || fail "expected the two-byte glyBBBB.exe to stay"
    rm -f "$temp_dir/glyAAAA.exe" "$temp_dir/glyBBBB.exe"
    expect_clean_removal
    ;;
crafted)
    install_from_download
    # Our copy, at its confirmation box, holds the installer lock.
    driver run start-with "$copy" \
        "/uninstall /log $log" remove-box || fail "the copy's confirmation box differs"
    temp_dir=$(wine cmd /c 'echo %TEMP%' </dev/null 2>/dev/null | tr -d '\r')
    tempcopy="$temp_dir\\glyC0DE.exe"
    cp "$download" "$(cpath "$tempcopy")" || fail "cannot copy the installer to $tempcopy"
    win_download=$(printf '%s' "$download" | sed 's|^.*/drive_c/|C:/|' | tr '/' '\\')
    # The program, the first process to name, and the hand-over.
    while IFS='|' read -r program first tail; do
        out=$(wine "$CRAFTRELAY_EXE" "$program" "$first" "$tail /log $log" </dev/null 2>&1)
        [ "$(printf '%s' "$out" | tr -d '\r' | sed -n 's/^exit: //p')" = 87 ] ||
            fail "$program $first $tail: expected 87, saw: $out"
        cmp "$download" "$(cpath "$copy")" || fail "$tail: expected the copy to stay"
        wine reg query "HKLM\\$entry" </dev/null >/dev/null 2>&1 || fail "$tail: expected the entry to stay"
        cmp "$PLUGIN_DLL" "$file" || fail "$tail: expected the plug-in file to stay"
        expect_com_keys
        expect_registered
        [ -e "$(cpath "$tempcopy")" ] || fail "$tail: expected $tempcopy to stay"
        p=$(pending)
        for name in Installer.exe glyC0DE.exe; do
            ! printf '%s' "$p" | grep -qiF "$name" || fail "$tail: expected nothing scheduled, saw: $p"
        done
    done <<CASES
$win_download|self|/relay "{pipe},{pid},$win_download"
$win_download|Installer.exe|/relay "{pipe},{pid},$win_download"
$tempcopy|self|/relay "{pipe},{pid},$tempcopy"
$tempcopy|Installer.exe|/relay "{pipe},{pid},$tempcopy"
$win_download|Installer.exe|/relay "{pipe},{process},$copy"
$tempcopy|Installer.exe|/relay "{pipe},{process},$copy"
CASES
    [ "$(tr -d '\r' <"$unix_log" | grep -c 'refused the hand-over: ')" -eq 6 ] ||
        fail "expected each hand-over to be refused with its reason: $(cat "$unix_log")"
    drive_on remove-box press No exit 1602 || fail "the copy at its box differs"
    expect_clean_removal
    ;;
*) fail "unknown case $case" ;;
esac
