#!/bin/sh
# limited.sh CASE: the host's RegisteredPlugins key may be read but not
# written, as a user of limited rights meets the local-machine hive.
#   hklm   only the local-machine key is read-only: the installation still
#          succeeds, with the current user's entry alone
#   both   neither key can be written: the error box at the registry step,
#          the file already in place, nothing registered or broadcast
. "$(dirname "$0")/lib.sh"
private_display
case=$1

dir='C:\Host Dir\Plugins'
plugins='SOFTWARE\Patchou\MsgPlus2\RegisteredPlugins'
host_setup HKLM "$dir"
host_setup HKCU 'C:\Elsewhere'
mkdir -p "$(cpath "$dir")"
file=$(cpath "$dir")/glyZarvik.dll

readonly_key() {
    wine "$READONLYKEY_EXE" "$1" "$plugins" </dev/null || fail "cannot make $1 $plugins read-only"
}
value_in() { reg_value "$1" "$plugins" 'Glyphane By Zarvik'; }

ready="startup-box press Yes window ready"
case $case in
hklm)
    readonly_key HKLM
    drive $ready "$dir" click Install success-box press OK exit 0 ||
        fail "a read-only local-machine key must not stop the installation"
    cmp "$PLUGIN_DLL" "$file" || fail "the installed file differs from the DLL"
    [ -z "$(value_in HKLM)" ] || fail "expected no local-machine entry, saw '$(value_in HKLM)'"
    [ "$(value_in HKCU)" = glyphane.plug ] || fail "expected the current user's entry"
    driver class glyphane.plug >/dev/null || fail "expected glyphane.plug to be registered"
    ;;
both)
    readonly_key HKLM
    readonly_key HKCU
    drive $ready "$dir" click Install error-box 5 '*' press OK \
        failed "$dir" 'Status: Making plugin registry keys...' fill 2100 broadcasts 0 ||
        fail "the failure differs"
    cmp "$PLUGIN_DLL" "$file" || fail "the file is written before the registry step"
    expect_not_registered
    if server=$(driver class glyphane.plug); then
        fail "expected glyphane.plug not to be registered, saw it served by $server"
    fi
    ;;
*) fail "unknown case $case" ;;
esac
