#!/bin/sh
# remove.sh CASE: Installer.exe /uninstall undoes what an installation wrote,
# and only that.
#   boxes     the confirmation box (No changes nothing), the success box, and
#             a second removal that finds nothing to remove
#   silent    /S both ways: the file, our entries and the COM keys go; the
#             host's key, the directory, other plug-ins' values and a value
#             of our name that lists another ProgID stay; again, nothing
#   loaded    a running host has the plug-in loaded: error 32, nothing
#             changed, boxed and silent; once it lets go, the removal works
#   moved     PluginDir now names another directory holding a copy: both
#             that copy and the file the class is registered for go
#   deleted   the file was deleted by hand, as the error box suggests: the
#             class (whose unregistration needs the file) and entries still go
#   readonly  the local machine's RegisteredPlugins may not be written: error
#             5 before anything is changed
#   limited   a user without administrator rights, who may write neither the
#             local machine's RegisteredPlugins nor its class registry: error
#             5, which says so, before anything is changed
#   foreign   glyphane.plug is served by a file that is no plug-in of ours:
#             the class and that file stay
#   foreign_class  glyphane.plug names another class, served by a file named
#             like ours: neither is touched
#   stuck     regsvr32 cannot unregister the class (its file is damaged):
#             error -6, boxed and silent, and nothing is changed
. "$(dirname "$0")/lib.sh"
private_display
case=$1

dir='C:\Host Dir\Plugins'
plugins='SOFTWARE\Patchou\MsgPlus2\RegisteredPlugins'
host_setup HKLM "$dir"
mkdir -p "$(cpath "$dir")"
file=$(cpath "$dir")/glyZarvik.dll
value_in() { reg_value "$1" "$plugins" "$2"; }

install_silently() {
    drive_with /S exit-unseen 0 || fail "the silent installation did not succeed"
    cmp "$PLUGIN_DLL" "$file" || fail "the installed file differs from the DLL"
    expect_registered
    expect_com_keys
}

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
}


case $case in
boxes)
    install_silently
    drive_with /uninstall remove-box press No exit 1602 broadcasts 0 ||
        fail "No at the removal's box differs"
    expect_installed
    drive_with -UNINSTALL remove-box press Yes removed-box press OK exit 0 broadcasts 1 ||
        fail "the removal differs"
    expect_removed
    drive_with /uninstall remove-box press Yes nothing-box press OK exit 0 broadcasts 0 ||
        fail "the second removal differs"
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
    # The host loads the plug-in and keeps it until its standard input ends.
    fifo=$WINEPREFIX/host.in
    mkfifo "$fifo"
    hostlog=$WINEPREFIX/host.log
    wine "$HOSTSIM_EXE" run <"$fifo" >"$hostlog" 2>&1 &
    host_pid=$!
    exec 7>"$fifo"
    i=0
    until grep -q '^nickname:' "$hostlog" 2>/dev/null; do
        i=$((i + 1))
        [ $i -le 300 ] || fail "the host never loaded the plug-in: $(cat "$hostlog")"
        sleep 0.05
    done
    grep -q '^loaded: 1 of 1 plug-ins' "$hostlog" || fail "the host did not load it: $(cat "$hostlog")"
    drive_with /uninstall remove-box press Yes error-box 32 'close the messenger, then run the removal again' \
        press OK exit 1603 broadcasts 0 || fail "the removal of a loaded plug-in differs"
    expect_installed
    cmp "$PLUGIN_DLL" "$file" || fail "the plug-in file was changed"
    drive_with '/uninstall /S' exit-unseen 1603 broadcasts 0 ||
        fail "the silent removal of a loaded plug-in differs"
    expect_installed
    exec 7>&-
    wait $host_pid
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
deleted)
    install_silently
    rm -f "$file"
    drive_with /uninstall remove-box press Yes removed-box press OK exit 0 ||
        fail "the removal differs"
    expect_not_registered
    expect_no_com_keys
    # Put back for its own unregistration, and gone again.
    [ ! -e "$file" ] || fail "expected no plug-in file left at $file"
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
stuck)
    install_silently
    echo damaged >"$file"
    drive_with /uninstall remove-box press Yes error-box -6 'regsvr32' press OK exit 1603 \
        broadcasts 0 || fail "the removal that cannot unregister differs"
    drive_with '/uninstall /S' exit-unseen 1603 broadcasts 0 ||
        fail "the silent removal that cannot unregister differs"
    [ "$(cat "$file")" = damaged ] || fail "expected the damaged $file to stay"
    expect_registered
    expect_com_keys
    ;;
*) fail "unknown case $case" ;;
esac
