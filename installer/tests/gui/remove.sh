#!/bin/sh
# remove.sh CASE: Installer.exe /uninstall undoes what an installation wrote,
# and only that, and its exit code says what it left.
#   boxes     the confirmation box (No changes nothing), the success box, and
#             a second removal that finds nothing to remove; the current
#             user's host key, which only the installation made, goes
#   silent    /S both ways: the file, our entries and the COM keys go; the
#             host's key, the directory, other plug-ins' values and a value
#             of our name that lists another ProgID stay; again, nothing
#   hkcu      the host keeps PluginDir in the current user's hive only: the
#             local machine's host key, made by the installation, goes
#   loaded    a running host has the plug-in loaded, or another program holds
#             the file without sharing: error 32, nothing changed, boxed and
#             silent; once they let go, the removal works
#   moved     PluginDir now names another directory holding a copy: both
#             that copy and the file the class is registered for go
#   deleted, deleted_folder, deleted_host
#             the file, its whole folder, or the folder and PluginDir (the
#             messenger uninstalled) were deleted by hand: everything else
#             goes, and no folder is made
#   leftovers what an interrupted installation or removal leaves (a lone type
#             library, interface, class, ProgID or entry; the earlier plug-in
#             file that an installation keeps as glyZarvik.old until it
#             succeeds, beside the new one or alone) is found and goes
#   readonly  the local machine's RegisteredPlugins may not be written: error
#             5 before anything is changed
#   limited   a user without administrator rights, who may write neither the
#             local machine's RegisteredPlugins nor its class registry: error
#             5, which says so, before anything is changed
#   undeletable [may_skip], readonly_file
#             the folder is immutable, so the file stays although Wine's
#             DeleteFileW says it is deleted (error -6), or the file is
#             read-only (error 5): the installation whole, every time; once
#             the file may go, the rerun works
#   foreign   glyphane.plug is served by a file that is no plug-in of ours:
#             the class and that file stay
#   foreign_class  glyphane.plug names another class, served by a file named
#             like ours: neither is touched
#   foreign_file  a glyZarvik.dll that is not the plug-in (with nothing of ours
#             installed, or in place of the installed one, or a link to a
#             file outside the prefix): never deleted
#   damaged   the installed file was overwritten with other bytes: it is no
#             plug-in, so it stays, and the registration and entries go
#   linked_file  the installed file is replaced by a symbolic link to a copy
#             of the plug-in outside the prefix, which Wine shows as no link:
#             error -7 before anything is changed, and the copy stays; once
#             the link is deleted by hand, the rerun removes the rest
#   short_dir PluginDir names the folder by its short (8.3) names, or with a
#             trailing dot or blank, at the installation or only at the
#             removal (the class naming the file by the other name): no
#             link, one file, and everything goes
#   xp_paths  a copy of the installer in which the calls that XP lacks are
#             renamed, so that it finds none of them: it deletes files
#             through NtSetInformationFile and key trees (with keys inside
#             them) by its own walk, and leaves nothing
#   linked_dir  the host's folder is a symbolic link to a folder elsewhere
#             (a folder moved, and a link left): the installation and the
#             removal both end 0, and nothing is left behind the link
#   swapped_dir  while the removal's confirmation box is up, the folder
#             above the host's is replaced by a link to a folder that holds
#             the plug-in: error -7, and that file stays
#   system32 [win64]  PluginDir is C:\Windows\System32, which WoW64
#             redirects for the installer: the installation and the removal
#             both end 0, and nothing is left
. "$(dirname "$0")/cases.sh"
. "$(dirname "$0")/lib.sh"
private_display
case=$1

dir='C:\Host Dir\Plugins'
host_setup HKLM "$dir"
mkdir -p "$(cpath "$dir")"
file=$(cpath "$dir")/glyZarvik.dll
value_in() { reg_value "$1" "$plugins" "$2"; }

expect_installed() {
    [ -f "$file" ] || fail "expected $file to stay"
    expect_registered
    expect_com_keys
}

expect_removed() {
    [ ! -e "$file" ] || fail "expected $file to be removed"
    expect_not_registered
    expect_no_com_keys
    [ -d "$(cpath "$dir")" ] || fail "expected the directory $dir to stay"
    [ "$(reg_value HKLM 'Software\Patchou\MsgPlus2' PluginDir)" = "$dir" ] ||
        fail "expected the host's PluginDir to stay"
    driver key HKLM "$plugins" || fail "expected the host's RegisteredPlugins key to stay"
}

# The hive's host key, which the installation made there, is gone.
expect_no_host_key() {
    ! driver key "$1" 'Software\Patchou' || fail "expected no $1\Software\Patchou, saw it"
}

# reg_del KEY [/v NAME]: a key, or one of its values.
reg_del() { wine reg delete "$@" /f </dev/null >/dev/null 2>&1 || fail "cannot delete $*"; }


case $case in
boxes)
    install_silently
    drive_with /uninstall remove-box press No exit 1602 broadcasts 0 ||
        fail "No at the removal's box differs"
    expect_installed
    drive_with -UNINSTALL remove-box press Yes removed-box press OK exit 0 broadcasts 1 ||
        fail "the removal differs"
    expect_removed
    expect_no_host_key HKCU
    drive_with /uninstall remove-box press Yes nothing-box press OK exit 0 broadcasts 0 ||
        fail "the second removal differs"
    ;;
hkcu)
    reg_del 'HKLM\Software\Patchou'
    host_setup HKCU "$dir"
    install_silently
    drive_with '/uninstall /S' exit-unseen 0 broadcasts 1 || fail "the silent removal differs"
    [ ! -e "$file" ] || fail "expected $file to be removed"
    expect_not_registered
    expect_no_com_keys
    expect_no_host_key HKLM
    [ "$(reg_value HKCU 'Software\Patchou\MsgPlus2' PluginDir)" = "$dir" ] ||
        fail "expected the host's PluginDir to stay"
    driver key HKCU "$plugins" || fail "expected the host's RegisteredPlugins key to stay"
    ;;
silent)
    install_silently
    echo other >"$(cpath "$dir")/other.dll"
    for hive in HKLM HKCU; do
        wine reg add "$hive\\$plugins" /v 'Other Plugin' /d other.plug /f </dev/null >/dev/null 2>&1 ||
            fail "cannot list another plug-in in $hive"
    done
    wine reg add "HKCU\\$plugins" /v 'Glyphane By Zarvik' /d someone.else /f \
        </dev/null >/dev/null 2>&1 || fail "cannot change the current user's entry"
    drive_with '/uninstall /S' exit-unseen 0 broadcasts 1 || fail "the silent removal differs"
    [ ! -e "$file" ] || fail "expected $file to be removed"
    [ -z "$(value_in HKLM 'Glyphane By Zarvik')" ] || fail "expected the local machine's entry gone"
    [ "$(value_in HKCU 'Glyphane By Zarvik')" = someone.else ] ||
        fail "expected the current user's value that lists another ProgID to stay"
    for hive in HKLM HKCU; do
        [ "$(value_in $hive 'Other Plugin')" = other.plug ] ||
            fail "expected the other plug-in's value in $hive to stay"
    done
    [ -f "$(cpath "$dir")/other.dll" ] || fail "expected the other file in $dir to stay"
    expect_no_com_keys
    drive_with '-s -Uninstall' exit-unseen 0 broadcasts 0 || fail "the second silent removal differs"
    [ "$(value_in HKCU 'Glyphane By Zarvik')" = someone.else ] ||
        fail "the second removal changed the current user's value"
    ;;
loaded)
    install_silently
    start_holding_host
    grep -q '^loaded: 1 of 1 plug-ins' "$hostlog" || fail "the host did not load it: $(cat "$hostlog")"
    drive_with /uninstall remove-box press Yes error-box 32 'close the messenger, then run the removal again' \
        press OK exit 1603 broadcasts 0 || fail "the removal of a loaded plug-in differs"
    expect_installed
    cmp "$PLUGIN_DLL" "$file" || fail "the plug-in file was changed"
    drive_with '/uninstall /S' exit-unseen 1603 broadcasts 0 ||
        fail "the silent removal of a loaded plug-in differs"
    expect_installed
    release_host
    # A program that holds the file without any sharing keeps the removal
    # from reading it too: that is no reason to leave it and call it done.
    hold_file "$file"
    drive_with '/uninstall /S' exit-unseen 1603 broadcasts 0 ||
        fail "the silent removal of a file held without sharing differs"
    expect_installed
    release_file
    drive_with '/uninstall /S' exit-unseen 0 || fail "the removal once the host let go failed"
    expect_removed
    ;;
moved)
    install_silently
    other='C:\Other Host\Plugins'
    mkdir -p "$(cpath "$other")"
    cp "$PLUGIN_DLL" "$(cpath "$other")/glyZarvik.dll"
    host_setup HKLM "$other"
    drive_with '/uninstall /S' exit-unseen 0 || fail "the silent removal differs"
    for f in "$file" "$(cpath "$other")/glyZarvik.dll"; do
        [ ! -e "$f" ] || fail "expected $f to be removed"
    done
    expect_not_registered
    expect_no_com_keys
    ;;
deleted | deleted_folder | deleted_host)
    install_silently
    case $case in
    deleted) rm -f "$file" ;;
    deleted_folder) rm -rf "$(cpath "$dir")" ;;
    deleted_host)
        rm -rf "$(cpath "$dir")"
        reg_del 'HKLM\Software\Patchou\MsgPlus2' /v PluginDir
        ;;
    esac
    drive_with /uninstall remove-box press Yes removed-box press OK exit 0 broadcasts 1 ||
        fail "the removal differs"
    expect_not_registered
    expect_no_com_keys
    [ ! -e "$file" ] || fail "expected no plug-in file left at $file"
    [ "$case" = deleted ] || [ ! -e "$(cpath "$dir")" ] || fail "expected no folder $dir made"
    if [ "$case" = deleted_host ]; then
        expect_no_host_key HKLM
        expect_no_host_key HKCU
    fi
    drive_with '/uninstall /S' exit-unseen 0 broadcasts 0 || fail "the second removal differs"
    ;;
leftovers)
    # Each row: what is deleted by hand after an installation, as an
    # interruption would leave it.
    while read -r what cut; do
        install_silently
        for k in $cut; do
            case $k in
            file) rm -f "$file" ;;
            kept) cp "$file" "$(dirname "$file")/glyZarvik.old" ;;
            HKLM | HKCU) reg_del "$k\\$plugins" /v 'Glyphane By Zarvik' ;;
            *) reg_del "HKLM\\Software\\Classes\\$k" ;;
            esac
        done
        drive_with '/uninstall /S' exit-unseen 0 || fail "$what: the removal differs"
        [ ! -e "$file" ] || fail "$what: expected $file to be removed"
        [ ! -e "$(dirname "$file")/glyZarvik.old" ] || fail "$what: expected glyZarvik.old to be removed"
        expect_not_registered
        expect_no_com_keys
        drive_with '/uninstall /S' exit-unseen 0 broadcasts 0 ||
            fail "$what: the second removal found something"
    done <<EOF_CASES
typelib_broken TypeLib\\$libid\\1.0\\0 Interface\\$iid
lone_typelib file HKLM HKCU glyphane.plug CLSID\\$clsid Interface\\$iid
lone_interface file HKLM HKCU glyphane.plug CLSID\\$clsid TypeLib\\$libid
lone_class HKLM HKCU glyphane.plug TypeLib\\$libid Interface\\$iid
lone_progid file HKLM HKCU CLSID\\$clsid TypeLib\\$libid Interface\\$iid
lone_entry file HKLM glyphane.plug CLSID\\$clsid TypeLib\\$libid Interface\\$iid
kept_beside kept
lone_kept kept file HKLM HKCU glyphane.plug CLSID\\$clsid TypeLib\\$libid Interface\\$iid
EOF_CASES
    ;;
readonly)
    install_silently
    wine "$READONLYKEY_EXE" HKLM "$plugins" </dev/null || fail "cannot make HKLM $plugins read-only"
    drive_with /uninstall remove-box press Yes error-box 5 '*' press OK exit 1603 broadcasts 0 ||
        fail "the refused removal differs"
    expect_installed
    ;;
limited)
    install_silently
    for key in "$plugins" 'Software\Classes' 'Software\Classes\CLSID' 'Software\Classes\TypeLib' \
        'Software\Classes\Interface'; do
        wine "$READONLYKEY_EXE" HKLM "$key" </dev/null || fail "cannot make HKLM $key read-only"
    done
    drive_with /uninstall remove-box press Yes error-box 5 'needs administrator rights' press OK \
        exit 1603 broadcasts 0 || fail "the refused removal differs"
    expect_installed
    drive_with '/uninstall /S' exit-unseen 1603 || fail "the refused silent removal differs"
    expect_installed
    ;;
foreign | foreign_class)
    # Another program's class under our ProgID: by its file's name, or by its
    # CLSID with a file named like ours. The removal finds nothing of ours.
    elsewhere='C:\Elsewhere'
    if [ "$case" = foreign ]; then
        class=$clsid server=other.dll
    else
        class='{0F0E0D0C-0B0A-0908-0706-050403020100}' server=glyZarvik.dll
    fi
    mkdir -p "$(cpath "$elsewhere")"
    echo foreign >"$(cpath "$elsewhere")/$server"
    wine reg add 'HKCR\glyphane.plug\CLSID' /ve /d "$class" /f </dev/null >/dev/null 2>&1 &&
        wine reg add "HKCR\\CLSID\\$class\\InprocServer32" /ve /d "$elsewhere\\$server" /f \
            </dev/null >/dev/null 2>&1 || fail "cannot register the foreign class"
    drive_with /uninstall remove-box press Yes nothing-box press OK exit 0 ||
        fail "the removal differs"
    [ "$(cat "$(cpath "$elsewhere")/$server")" = foreign ] ||
        fail "the foreign server file was removed"
    driver key HKCR glyphane.plug || fail "the foreign class was unregistered"
    ;;
undeletable | readonly_file)
    # The file cannot be deleted: the folder is immutable (and Wine's
    # DeleteFileW says the file is deleted all the same), or the file is
    # read-only. The installation stays whole, every time, until it can be.
    install_silently
    if [ "$case" = undeletable ]; then
        chattr +i "$(cpath "$dir")" 2>/dev/null || {
            echo "SKIP: chattr +i is refused here"
            exit 77
        }
        trap 'stop_display; chattr -i "$(cpath "$dir")"' EXIT
        number=-6 words='still there'
    else
        chmod a-w "$file"
        number=5 words='read-only'
    fi
    drive_with /uninstall remove-box press Yes error-box $number "$words" press OK exit 1603 \
        broadcasts 0 || fail "the removal of an undeletable file differs"
    expect_installed
    drive_with '/uninstall /S' exit-unseen 1603 broadcasts 0 ||
        fail "the silent removal of an undeletable file differs"
    expect_installed
    if [ "$case" = undeletable ]; then chattr -i "$(cpath "$dir")"; else chmod u+w "$file"; fi
    drive_with '/uninstall /S' exit-unseen 0 broadcasts 1 || fail "the rerun differs"
    expect_removed
    ;;
foreign_file)
    # Nothing of ours installed; the host's folder holds a file of our name.
    echo foreign >"$file"
    drive_with /uninstall remove-box press Yes nothing-box press OK exit 0 broadcasts 0 ||
        fail "the removal with nothing installed differs"
    [ "$(cat "$file")" = foreign ] || fail "the foreign $file was removed"
    # Installed, then the file replaced by a link to a file outside the prefix.
    install_silently
    outside=$(mktemp)
    trap 'stop_display; rm -f "$outside"' EXIT
    echo foreign >"$outside"
    ln -sf "$outside" "$file"
    drive_with '/uninstall /S' exit-unseen 0 broadcasts 1 || fail "the removal differs"
    [ "$(cat "$outside")" = foreign ] || fail "the link's target outside the prefix was removed"
    [ -L "$file" ] || fail "expected the link $file to stay"
    expect_not_registered
    expect_no_com_keys
    ;;
damaged)
    install_silently
    echo damaged >"$file"
    drive_with /uninstall remove-box press Yes removed-box press OK exit 0 broadcasts 1 ||
        fail "the removal differs"
    [ "$(cat "$file")" = damaged ] || fail "expected the damaged $file to stay"
    expect_not_registered
    expect_no_com_keys
    ;;
linked_dir)
    # The host's folder is a link to a folder outside the prefix.
    outside=$(mktemp -d)
    trap 'stop_display; rm -rf "$outside"' EXIT
    rmdir "$(cpath "$dir")"
    ln -s "$outside" "$(cpath "$dir")"
    install_silently
    cmp "$PLUGIN_DLL" "$outside/glyZarvik.dll" || fail "expected the plug-in behind the link"
    drive_with /uninstall remove-box press Yes removed-box press OK exit 0 broadcasts 1 ||
        fail "the removal through a link differs"
    [ -z "$(ls -A "$outside")" ] || fail "expected nothing left behind the link, saw: $(ls -A "$outside")"
    expect_not_registered
    expect_no_com_keys
    ;;
swapped_dir)
    install_silently
    outside=$(mktemp -d)
    trap 'stop_display; rm -rf "$outside"' EXIT
    mkdir -p "$outside/Plugins"
    cp "$PLUGIN_DLL" "$outside/Plugins/glyZarvik.dll"
    drive_with /uninstall remove-box || fail "the confirmation box differs"
    host=$(dirname "$(cpath "$dir")")
    mv "$host" "$host.old"
    ln -s "$outside" "$host"
    drive_on remove-box press Yes error-box -7 'symbolic link' press OK exit 1603 broadcasts 0 ||
        fail "the removal through a folder swapped at its box differs"
    cmp "$PLUGIN_DLL" "$outside/Plugins/glyZarvik.dll" || fail "the file behind the swapped folder was deleted"
    expect_registered
    expect_com_keys
    rm "$host"
    mv "$host.old" "$host"
    ;;
system32)
    host_setup HKLM 'C:\Windows\System32'
    # What a 32-bit program's System32 is on 64-bit Windows.
    file=$WINEPREFIX/drive_c/windows/syswow64/glyZarvik.dll
    install_silently
    drive_with '/uninstall /S' exit-unseen 0 broadcasts 1 || fail "the removal from System32 differs"
    [ ! -e "$file" ] || fail "expected $file to be removed"
    [ ! -e "$WINEPREFIX/drive_c/windows/system32/glyZarvik.dll" ] || fail "expected nothing in the 64-bit System32"
    expect_not_registered
    expect_no_com_keys
    ;;
short_dir)
    short=$(winepath -s "$dir" </dev/null 2>/dev/null | tr -d '\r')
    case $short in *'~'*) ;; *) fail "no short name for $dir: '$short'" ;; esac
    # Each row: PluginDir at the installation, then at the removal (the
    # class then names the file by the other name: one file, two names).
    # Names that Windows normalises (a trailing dot or blank) are no link
    # either.
    for names in "$short|$short" "$dir|$short" "$dir.|$dir" "$dir|$dir " "$short\\.|$dir"; do
        host_setup HKLM "${names%|*}"
        install_silently
        host_setup HKLM "${names#*|}"
        drive_with '/uninstall /S' exit-unseen 0 broadcasts 1 ||
            fail "$names: the removal through short names differs"
        [ ! -e "$file" ] || fail "$names: expected $file to be removed"
        expect_not_registered
        expect_no_com_keys
    done
    ;;
xp_paths)
    xp=$WINEPREFIX/drive_c/xp/Installer.exe
    mkdir -p "$(dirname "$xp")"
    # The installer's own code only: the plug-in inside stays as it is.
    python3 - "$INSTALLER_EXE" "$PLUGIN_DLL" "$xp" <<'EOF_PATCH' || fail "cannot rename the calls in a copy"
import sys
b = open(sys.argv[1], "rb").read()
dll = open(sys.argv[2], "rb").read()
at = b.index(dll)
head, tail = b[:at], b[at + len(dll):]
for name in (b"SetFileInformationByHandle", b"RegDeleteTreeW", b"GetFinalPathNameByHandleW"):
    assert (head + tail).count(name + b"\0") >= 1, name
    head, tail = (part.replace(name + b"\0", name[:-1] + b"X\0") for part in (head, tail))
open(sys.argv[3], "wb").write(head + dll + tail)
EOF_PATCH
    INSTALLER_EXE=$xp
    install_silently
    for key in "HKLM\\Software\\Classes\\CLSID\\$clsid\\Extra\\Deeper" \
        'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Glyphane by Zarvik\Extra'; do
        wine reg add "$key" /v x /d y /f </dev/null >/dev/null 2>&1 || fail "cannot add $key"
    done
    drive_with '/uninstall /S' exit-unseen 0 broadcasts 1 || fail "the removal without the newer calls differs"
    expect_removed
    ! wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Glyphane by Zarvik' \
        </dev/null >/dev/null 2>&1 || fail "expected the entry to be removed"
    [ -z "$(find "$WINEPREFIX/drive_c" -path '*Glyphane by Zarvik*' 2>/dev/null)" ] ||
        fail "expected no copy left: $(find "$WINEPREFIX/drive_c" -path '*Glyphane by Zarvik*')"
    ;;
linked_file)
    install_silently
    outside=$(mktemp)
    trap 'stop_display; rm -f "$outside"' EXIT
    cp "$PLUGIN_DLL" "$outside"
    ln -sf "$outside" "$file"
    drive_with /uninstall remove-box press Yes error-box -7 'symbolic link' press OK exit 1603 \
        broadcasts 0 || fail "the removal through a link to a file differs"
    cmp "$PLUGIN_DLL" "$outside" || fail "the file behind the link was deleted or changed"
    [ -L "$file" ] || fail "expected the link $file to stay"
    expect_registered
    expect_com_keys
    rm "$file"
    drive_with '/uninstall /S' exit-unseen 0 broadcasts 1 || fail "the rerun differs"
    cmp "$PLUGIN_DLL" "$outside" || fail "the rerun deleted the file behind the old link"
    expect_not_registered
    expect_no_com_keys
    ;;
*) fail "unknown case $case" ;;
esac
