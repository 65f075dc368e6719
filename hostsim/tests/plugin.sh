#!/bin/sh
# plugin.sh HOSTSIM_EXE PLUGIN_DLL: the real plug-in registered in a fresh
# prefix and listed with the host, beside listings that lead nowhere.
set -u
. "$(dirname "$0")/lib.sh"
plugin_dll=$2
registered='Software\Patchou\MsgPlus2\RegisteredPlugins'

wine regsvr32 /s "$(winepath -w "$plugin_dll")" </dev/null >/dev/null 2>&1 ||
    { echo "regsvr32 failed" >&2; exit 1; }
hostsim setup --hive HKLM --plugin-dir 'C:\Host\Plugins'
expect_rc "setup HKLM" 0
hostsim setup --hive HKCU --plugin-dir 'C:\Users\Host\Plugins'
expect_rc "setup HKCU" 0

reg_add() { wine reg add "$@" /f </dev/null >/dev/null 2>&1 || fail "reg add $*"; }
reg_add "HKLM\\$registered" /v 'Glyphane By Zarvik' /d glyphane.plug
# The same display name in the other hive, in other capitals: loaded once.
reg_add "HKCU\\$registered" /v 'GLYPHANE BY ZARVIK' /d glyphane.plug
reg_add "HKCU\\$registered" /v Nowhere /d nowhere.plug
reg_add "HKCU\\$registered" /v Broken /t REG_DWORD /d 1
reg_add "HKCU\\$registered" /v Empty /d ''
# A ProgID whose class names a DLL that is not there.
ghost='{6f1c2b7e-0d4a-4e55-9a3b-2c8d1e7f6a90}'
reg_add 'HKCR\ghost.plug\CLSID' /ve /d "$ghost"
reg_add "HKCR\\CLSID\\$ghost\\InprocServer32" /ve /d 'C:\nowhere\ghost.dll'
reg_add "HKCU\\$registered" /v Ghost /d ghost.plug
# A real automation object that is no plug-in: it has no Initialize.
reg_add "HKCU\\$registered" /v Dict /d Scripting.Dictionary

catalogue=$plugin_catalogue

hostsim list
expect_rc "list with broken listings" 1
expect_stderr "list with broken listings"
# What a missing DLL gives is the system's own (Wine says access denied
# where Windows says module not found); any failure will do.
sed -i 's/^error: ghost\.plug: 0x8[0-9A-F]\{7\} .*/error: ghost.plug: (failed)/' "$work/out"
expect_out "list with broken listings" <<OUT
hive HKLM: PluginDir = C:\\Host\\Plugins
hive HKCU: PluginDir = C:\\Users\\Host\\Plugins
$catalogue
error: HKCU\\RegisteredPlugins\\Broken: not a string value
error: Scripting.Dictionary: 0x80020006 Initialize: Unknown name
error: HKCU\\RegisteredPlugins\\Empty: empty ProgID
error: ghost.plug: (failed)
error: nowhere.plug: 0x800401F3 Invalid class string (the ProgID is not registered)
loaded: 1 of 6 plug-ins
OUT

for v in Nowhere Broken Empty Ghost Dict; do
    wine reg delete "HKCU\\$registered" /v $v /f </dev/null >/dev/null 2>&1
done

hostsim list
expect_rc "list" 0

hostsim run --nick Matthew /xglyreplacenick /xglyresetnick '/xglynick Hello' \
    '/xgly The quick brown fox' '/XGLY' '/xglyreplacenick ignored' '/nosuch words' \
    'plain words'
expect_rc "run" 0
expect_out "run" <<OUT
hive HKLM: PluginDir = C:\\Host\\Plugins
hive HKCU: PluginDir = C:\\Users\\Host\\Plugins
$catalogue
loaded: 1 of 1 plug-ins
nickname: Matthew
> /xglyreplacenick
result: Glyphane By Zarvik: /xglyforwards (!NP)
> /xglyforwards Matthew
result: Glyphane By Zarvik: /nick МатЋзω
> /nick МатЋзω
nick: Matthew -> МатЋзω
> /xglyresetnick
result: Glyphane By Zarvik: /xglybackwards (!NP)
> /xglybackwards МатЋзω
result: Glyphane By Zarvik: /nick Matthew
> /nick Matthew
nick: МатЋзω -> Matthew
> /xglynick Hello
result: Glyphane By Zarvik: /nick ҢзІІо
> /nick ҢзІІо
nick: Matthew -> ҢзІІо
> /xgly The quick brown fox
result: Glyphane By Zarvik: Ћз qμiсқ ъяоωи ғоҳ
send: Ћз qμiсқ ъяоωи ғоҳ
> /XGLY
result: Glyphane By Zarvik: 
send:
> /xglyreplacenick ignored
result: Glyphane By Zarvik: /xglyforwards (!NP)
> /xglyforwards ҢзІІо
result: Glyphane By Zarvik: /nick ҢзІІо
> /nick ҢзІІо
nick: ҢзІІо -> ҢзІІо
> /nosuch words
unhandled: /nosuch
> plain words
send: plain words
OUT

# A second plug-in, listed in HKCU: the command goes to the plug-ins in load
# order, HKLM's first, and only the first that takes it answers.
clsid=$(wine reg query 'HKCR\glyphane.plug\CLSID' /ve </dev/null 2>/dev/null | tr -d '\r' |
    sed -n 's/.*REG_SZ[[:space:]]*//p')
reg_add 'HKCR\another.plug\CLSID' /ve /d "$clsid"
reg_add "HKCU\\$registered" /v Another /d another.plug
hostsim run '/xgly abc'
expect_rc "run with two plug-ins" 0
grep -c '^plugin: ' "$work/out" | grep -qx 2 || fail "two plug-ins: $(cat "$work/out")"
sed -i '1,/^loaded: /d' "$work/out"
expect_out "run with two plug-ins" <<'OUT'
nickname: Hostsim User
> /xgly abc
result: Glyphane By Zarvik: аъс
send: аъс
OUT
wine reg delete "HKCU\\$registered" /v Another /f </dev/null >/dev/null 2>&1

# Standard input: a byte-order mark, CR LF line ends, a blank line and a
# last line without its line end.
printf '\357\273\277/xglyreplacenick\r\n\r\n/xglyresetnick' |
    wine "$hostsim_exe" run --nick Matthew >"$work/out" 2>"$work/err"
rc=$?
expect_rc "run from standard input" 0
sed -i '1,/^loaded:/d' "$work/out"
expect_out "run from standard input" <<'OUT'
nickname: Matthew
> /xglyreplacenick
result: Glyphane By Zarvik: /xglyforwards (!NP)
> /xglyforwards Matthew
result: Glyphane By Zarvik: /nick МатЋзω
> /nick МатЋзω
nick: Matthew -> МатЋзω
> /xglyresetnick
result: Glyphane By Zarvik: /xglybackwards (!NP)
> /xglybackwards МатЋзω
result: Glyphane By Zarvik: /nick Matthew
> /nick Matthew
nick: МатЋзω -> Matthew
OUT

finish
