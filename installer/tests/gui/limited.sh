#!/bin/sh
# limited.sh CASE: the host's RegisteredPlugins key may be read but not
# written, as a user of limited rights meets the local-machine hive; so may
# the local machine's class registry, which such a user cannot write either.
#   hklm   only the local-machine keys are read-only: the current user's entry
#          is written, then regsvr32 cannot register the class, and the error
#          box says that this needs administrator rights; what the run wrote
#          (the file, the current user's entry) is taken back; nothing is
#          listed in Apps and Features
#   both   neither host key can be written: the error box at the registry
#          step, the file written before it taken back, nothing registered
#          or broadcast
. "$(dirname "$0")/cases.sh"
. "$(dirname "$0")/lib.sh"
private_display
case=$1

dir='C:\Host Dir\Plugins'
host_setup HKLM "$dir"
host_setup HKCU 'C:\Elsewhere'
mkdir -p "$(cpath "$dir")"
file=$(cpath "$dir")/glyZarvik.dll

readonly_key() {
    wine "$READONLYKEY_EXE" "$1" "$2" </dev/null || fail "cannot make $1 $2 read-only"
}
# What Windows denies a user without administrator rights.
limited_user() {
    readonly_key HKLM "$plugins"
    for key in '' '\CLSID' '\TypeLib' '\Interface'; do
        readonly_key HKLM "Software\Classes$key"
    done
}
value_in() { reg_value "$1" "$plugins" 'Glyphane By Zarvik'; }

ready="startup-box press Yes window ready"
case $case in
hklm)
    limited_user
    drive $ready "$dir" click Install progress \
        error-box -3 'Registering the plug-in for all users needs administrator rights' \
        press OK failed "$dir" 'Status: Registring the plugin...' fill 3200 broadcasts 0 ||
        fail "the failure differs"
    [ ! -e "$file" ] || fail "expected the file written to be taken back"
    [ -z "$(value_in HKLM)" ] || fail "expected no local-machine entry, saw '$(value_in HKLM)'"
    [ -z "$(value_in HKCU)" ] || fail "expected the current user's entry to be taken back"
    if server=$(driver class glyphane.plug); then
        fail "expected glyphane.plug not to be registered, saw it served by $server"
    fi
    # A failed installation lists nothing in Apps and Features.
    for h in HKLM HKCU; do
        ! driver key $h 'Software\Microsoft\Windows\CurrentVersion\Uninstall\Glyphane by Zarvik' ||
            fail "expected no entry in Apps and Features in $h"
    done
    [ ! -e "$(cpath 'C:\Program Files\Glyphane by Zarvik')" ] || fail "expected no copy of the installer"
    ;;
both)
    limited_user
    readonly_key HKCU "$plugins"
    drive $ready "$dir" click Install error-box 5 '*' press OK \
        failed "$dir" 'Status: Making plugin registry keys...' fill 2100 broadcasts 0 ||
        fail "the failure differs"
    [ ! -e "$file" ] || fail "expected the file written before the registry step to be taken back"
    expect_not_registered
    if server=$(driver class glyphane.plug); then
        fail "expected glyphane.plug not to be registered, saw it served by $server"
    fi
    ;;
*) fail "unknown case $case" ;;
esac
