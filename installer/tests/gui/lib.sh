# Sourced by the installer's GUI tests, which run under tools/wine-test.sh in a
# fresh prefix. The environment names the binaries: INSTALLER_EXE,
# DRIVER_EXE, PLUGIN_DLL, HOLDOPEN_EXE, HOSTSIM_EXE, SHOTS_DIR, and
# GLYPHANE_IDS_SH the plug-in's GUIDs.
set -u

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Z:\unix\path, the way a Wine process sees a Unix path.
winp() { printf 'Z:%s' "$1" | tr '/' '\\'; }

# The Unix path of a path on the prefix's drive C:.
cpath() { printf '%s/drive_c/%s' "$WINEPREFIX" "$(printf '%s' "${1#C:\\}" | tr '\\' '/')"; }

driver() { wine "$DRIVER_EXE" "$@" </dev/null; }
# The driver's run, starting the installer.
drive() { driver run start "$(winp "$INSTALLER_EXE")" "$@"; }
# The driver's run, starting the installer with the command-line tail $1.
drive_with() {
    tail=$1
    shift
    driver run start-with "$(winp "$INSTALLER_EXE")" "$tail" "$@"
}
# The driver's run against the installer that an earlier run left running.
drive_on() { driver run attach "$(basename "$INSTALLER_EXE")" "$@"; }

# Every test runs on an X server of its own, so that screen reads,
# screenshots and keyboard focus see no other test's windows: wine-test.sh
# starts it before the prefix boots, so that every Wine process of the test
# uses it. A script run any other way would share a display.
private_display() {
    [ -n "${GLYPHANE_PRIVATE_DISPLAY:-}" ] && [ "${DISPLAY:-}" = "$GLYPHANE_PRIVATE_DISPLAY" ] ||
        fail "expected a display of the test's own from tools/wine-test.sh, saw DISPLAY='${DISPLAY:-}'"
}

# Ends the prefix's Wine processes before a script's own clean-up (an
# immutable folder made mutable again, a mount undone), so that no Wine
# process sees it.
stop_display() {
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
}

# hostsim setup: the host's key with PluginDir in one hive.
host_setup() { wine "$HOSTSIM_EXE" setup --hive "$1" --plugin-dir "$2" </dev/null >/dev/null ||
    fail "hostsim setup --hive $1 --plugin-dir $2 failed"; }

reg_value() { driver reg "$@" | tr -d '\r'; }

# The host's list of plug-ins, in either hive.
plugins='SOFTWARE\Patchou\MsgPlus2\RegisteredPlugins'

expect_not_registered() {
    for hive in HKLM HKCU; do
        v=$(reg_value "$hive" "$plugins" 'Glyphane By Zarvik')
        [ -z "$v" ] || fail "expected no RegisteredPlugins value in $hive, saw '$v'"
    done
}

expect_registered() {
    for hive in HKLM HKCU; do
        v=$(reg_value "$hive" "$plugins" 'Glyphane By Zarvik')
        [ "$v" = glyphane.plug ] ||
            fail "expected $hive RegisteredPlugins 'Glyphane By Zarvik' = glyphane.plug, saw '$v'"
    done
}

# The COM keys that registering the plug-in writes; the build gives the
# GUIDs, $clsid, $libid and $iid, from the IDL.
. "$GLYPHANE_IDS_SH"
com_keys="glyphane.plug CLSID\\$clsid TypeLib\\$libid Interface\\$iid"

expect_com_keys() {
    for k in $com_keys; do
        driver key HKCR "$k" || fail "expected the COM key HKCR\\$k"
    done
}

expect_no_com_keys() {
    for k in $com_keys; do
        ! driver key HKCR "$k" || fail "expected no COM key HKCR\\$k, saw one"
    done
}

# The file version in the DLL's version resource, read from its bytes.
dll_version() {
    python3 -c 'import struct,sys
b=open(sys.argv[1],"rb").read(); i=b.find(struct.pack("<I",0xFEEF04BD))
ms,ls=struct.unpack_from("<II",b,i+8); print(f"{ms>>16}.{ms&0xFFFF}.{ls>>16}.{ls&0xFFFF}")' "$1"
}

# A key of the local machine's 32-bit registry as regedit shows it: under
# Wow6432Node in a 64-bit prefix (the classes' CLSID and Interface keys
# below Software\Classes, everything else below Software).
shown_key() {
    if [ "${GLYPHANE_WINEARCH:-win32}" != win64 ]; then
        printf 'HKLM\\%s' "$1"
        return
    fi
    case $1 in
    Software\\Classes\\CLSID\\* | Software\\Classes\\Interface\\*)
        printf 'HKLM\\Software\\Classes\\Wow6432Node\\%s' "${1#Software\\Classes\\}" ;;
    Software\\Classes\\*) printf 'HKLM\\%s' "$1" ;;
    *) printf 'HKLM\\%s\\Wow6432Node\\%s' "${1%%\\*}" "${1#*\\}" ;;
    esac
}

# A silent installation that succeeds, leaving the plug-in at $file, listed
# for the host and registered.
install_silently() {
    drive_with '/S' exit-unseen 0 || fail "the silent installation did not succeed"
    cmp "$PLUGIN_DLL" "$file" || fail "the installed file differs from the DLL"
    expect_registered
    expect_com_keys
}

# wait_for_line FILE PATTERN WHAT: waits, 15 s at most, for a line of FILE
# that matches PATTERN; else fails with WHAT and the file.
wait_for_line() {
    i=0
    until grep -q "$2" "$1" 2>/dev/null; do
        i=$((i + 1))
        [ $i -le 300 ] || fail "$3: $(cat "$1")"
        sleep 0.05
    done
}

# A running host that has loaded the plug-in and keeps it until
# release_host ends its standard input. Its output is in $hostlog.
start_holding_host() {
    fifo=$WINEPREFIX/host.in
    mkfifo "$fifo"
    hostlog=$WINEPREFIX/host.log
    wine "$HOSTSIM_EXE" run <"$fifo" >"$hostlog" 2>&1 &
    host_pid=$!
    exec 7>"$fifo"
    wait_for_line "$hostlog" '^nickname:' "the host never loaded the plug-in"
}
release_host() {
    exec 7>&-
    wait $host_pid
}

# hold_file PATH [read]: another program holds PATH open with no sharing at
# all (or sharing reading alone) until release_file.
hold_file() {
    rm -f "$WINEPREFIX/release"
    wine "$HOLDOPEN_EXE" "$(winp "$1")" "$(winp "$WINEPREFIX/release")" ${2:+"$2"} </dev/null \
        >"$WINEPREFIX/hold.log" 2>&1 &
    hold_pid=$!
    wait_for_line "$WINEPREFIX/hold.log" held "holdopen never held the file"
}
release_file() {
    touch "$WINEPREFIX/release"
    wait $hold_pid
}

# A screenshot of the installer's window (and any box of it) from the screen.
screenshot() {
    rect=$(driver run attach "$(basename "$INSTALLER_EXE")" rect | tr -d '\r' | sed -n 's/^rect: //p')
    [ -n "$rect" ] || fail "no window rectangle for the screenshot $1"
    mkdir -p "$SHOTS_DIR"
    import -display "$DISPLAY" -window root -crop "$rect" +repage "$SHOTS_DIR/$1" ||
        fail "import could not take $1"
    echo "screenshot: $SHOTS_DIR/$1 ($rect)"
}

# The entry's tests: a host that lists plug-ins for all users with its
# folder made, the installer run from a download folder (which its copies
# come from), and the copy's folder of an installation for all users.
entry_fixture() {
    dir='C:\Host Dir\Plugins'
    uninstall='Software\Microsoft\Windows\CurrentVersion\Uninstall'
    entry="$uninstall\\Glyphane by Zarvik"
    host_setup HKLM "$dir"
    mkdir -p "$(cpath "$dir")"
    file=$(cpath "$dir")/glyZarvik.dll
    download=$WINEPREFIX/drive_c/Downloads/Installer.exe
    mkdir -p "$(dirname "$download")"
    cp "$INSTALLER_EXE" "$download"
    INSTALLER_EXE=$download
    folder='C:\Program Files\Glyphane by Zarvik'
    # Where a 32-bit program's Program Files folder is on 64-bit Windows.
    if [ "$GLYPHANE_WINEARCH" = win64 ]; then folder='C:\Program Files (x86)\Glyphane by Zarvik'; fi
}
