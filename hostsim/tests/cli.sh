#!/bin/sh
# cli.sh HOSTSIM_EXE: the command line, setup's effect on the registry and a
# host with no key at all. Needs no plug-in.
set -u
. "$(dirname "$0")/lib.sh"

hostsim --help
expect_rc "--help" 0
for usage in "hostsim setup --hive HKLM|HKCU --plugin-dir DIR" "hostsim list" \
    "hostsim run [--nick NAME] [--] [LINE...]" \
    "hostsim listen --seconds N [--count K] [--again M] [--nick NAME]" "[--then LINE...]" \
    "--hive HKLM|HKCU" "--plugin-dir DIR" "--nick NAME" "--seconds N" "--count K" "--again M" \
    "--then LINE..."; do
    grep -qF -- "$usage" "$work/out" || fail "--help does not show '$usage'"
done
# The installer waits for regsvr32 before it broadcasts.
tr -d '\r' <"$work/out" | tr '\n' ' ' | tr -s ' ' >"$work/help"
grep -qF 'The Glyphane installer broadcasts only after regsvr32 has registered the plug-in' \
    "$work/help" || fail "--help does not say that the installer broadcasts after registering"
! grep -qF 'without waiting' "$work/help" || fail "--help still says the installer does not wait"

# Output that cannot be written is a failure, said on standard error.
for args in "--help" "list"; do
    # shellcheck disable=SC2086
    wine "$hostsim_exe" $args </dev/null >/dev/full 2>"$work/err"
    rc=$?
    expect_rc "'$args' to a full device" 1
    grep -qx 'hostsim: cannot write standard output' "$work/err" ||
        fail "'$args' to a full device: stderr: $(cat "$work/err")"
done

# A bad command line says why on standard error, prints nothing else and
# exits 2; the parser's own cases are covered natively.
for args in "" "frobnicate" "setup --hive HKCR --plugin-dir x" "listen --count 1"; do
    # shellcheck disable=SC2086
    hostsim $args
    expect_rc "'$args'" 2
    expect_stderr "'$args'"
    [ -s "$work/out" ] && fail "'$args': printed on standard output"
done

hostsim list
expect_rc "list without a host" 0
expect_out "list without a host" <<'OUT'
hive HKLM: no host key
hive HKCU: no host key
loaded: 0 of 0 plug-ins
OUT

hostsim setup --hive HKLM --plugin-dir 'C:\Program Files\Host\Plugins'
expect_rc "setup HKLM" 0
wine reg add 'HKLM\Software\Patchou\MsgPlus2\RegisteredPlugins' /v Kept /d kept.plug /f \
    >/dev/null 2>&1
hostsim setup --hive hkcu --plugin-dir ''
expect_rc "setup HKCU" 0
# A second setup changes PluginDir and leaves the plug-in list alone.
hostsim setup --hive HKLM --plugin-dir 'D:\Plugins'
expect_rc "setup HKLM again" 0
expect_out "setup HKLM again" <<'OUT'
setup: HKLM\Software\Patchou\MsgPlus2: PluginDir = D:\Plugins
OUT

wine reg query 'HKLM\Software\Patchou\MsgPlus2' /v PluginDir 2>/dev/null | tr -d '\r' \
    >"$work/reg"
grep -q 'PluginDir[[:space:]]*REG_SZ[[:space:]]*D:\\Plugins$' "$work/reg" ||
    fail "HKLM PluginDir: $(cat "$work/reg")"
wine reg query 'HKLM\Software\Patchou\MsgPlus2\RegisteredPlugins' /v Kept >/dev/null 2>&1 ||
    fail "setup dropped a listed plug-in"
wine reg query 'HKCU\Software\Patchou\MsgPlus2\RegisteredPlugins' >/dev/null 2>&1 ||
    fail "HKCU RegisteredPlugins was not created"

hostsim list
expect_rc "list with an unregistered ProgID" 1
expect_stderr "list with an unregistered ProgID"
expect_out "list with an unregistered ProgID" <<'OUT'
hive HKLM: PluginDir = D:\Plugins
hive HKCU: PluginDir = 
error: kept.plug: 0x800401F3 Invalid class string (the ProgID is not registered)
loaded: 0 of 1 plug-ins
OUT

finish
