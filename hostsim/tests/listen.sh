#!/bin/sh
# listen.sh HOSTSIM_EXE PLUGIN_DLL POST_CHANGE_EXE: the plug-in-change
# broadcast, posted from another process, reaches the listening host, which
# then loads a plug-in listed after it started.
set -u
. "$(dirname "$0")/lib.sh"
plugin_dll=$2 post_change=$3
registered='HKCU\Software\Patchou\MsgPlus2\RegisteredPlugins'

hostsim setup --hive HKCU --plugin-dir 'C:\Host\Plugins'
expect_rc "setup" 0

catalogue="hive HKLM: no host key
hive HKCU: PluginDir = C:\\Host\\Plugins
$plugin_catalogue
loaded: 1 of 1 plug-ins"

# listen_in_background LOG ARGS...: starts the host and waits until it says
# it is listening.
listen_in_background() {
    log=$1
    shift
    # The background host empties the log only once it has been forked: an
    # earlier run's "listening" must not be there to be seen before that.
    rm -f "$log" "$log.err"
    wine "$hostsim_exe" listen "$@" </dev/null >"$log" 2>"$log.err" &
    host_pid=$!
    i=0
    until grep -q '^listening$' "$log" 2>/dev/null; do
        i=$((i + 1))
        if [ $i -gt 300 ] || ! kill -0 $host_pid 2>/dev/null; then
            fail "the host never started listening: $(cat "$log" "$log.err")"
            return 1
        fi
        sleep 0.1
    done
}

# The installer lists the plug-in, starts its COM registration without
# waiting and broadcasts at once: the reload on the message gives the
# registration a moment instead of reporting the ProgID as unknown.
if listen_in_background "$work/out" --seconds 60 --count 1 --nick Matthew --then /xglynick; then
    wine reg add "$registered" /v 'Glyphane By Zarvik' /d glyphane.plug /f \
        </dev/null >/dev/null 2>&1 || fail "reg add"
    wine "$post_change" </dev/null || fail "post_change failed"
    wine regsvr32 /s "$(winepath -w "$plugin_dll")" </dev/null >/dev/null 2>&1 ||
        fail "regsvr32 failed"
    wait $host_pid
    rc=$?
    expect_rc "listen while the plug-in registers" 0
    expect_out "listen while the plug-in registers" <<OUT
hive HKLM: no host key
hive HKCU: PluginDir = C:\\Host\\Plugins
loaded: 0 of 0 plug-ins
listening
message 1: wParam=0 lParam=0
$catalogue
received: 1
reload
$catalogue
nickname: Matthew
> /xglynick
result: Glyphane By Zarvik: /nick 
> /nick 
nick: Matthew (unchanged: empty nickname)
OUT
fi
wine reg delete "$registered" /v 'Glyphane By Zarvik' /f </dev/null >/dev/null 2>&1

# One broadcast, with the whole wait run out so that a second delivery would
# show; the plug-in is listed only after the host has started.
if listen_in_background "$work/out" --seconds 6 --nick Matthew --then /xglyreplacenick; then
    wine reg add "$registered" /v 'Glyphane By Zarvik' /d glyphane.plug /f \
        </dev/null >/dev/null 2>&1 || fail "reg add"
    wine "$post_change" </dev/null || fail "post_change failed"
    wait $host_pid
    rc=$?
    expect_rc "listen" 0
    expect_out "listen" <<OUT
hive HKLM: no host key
hive HKCU: PluginDir = C:\\Host\\Plugins
loaded: 0 of 0 plug-ins
listening
message 1: wParam=0 lParam=0
$catalogue
received: 1
reload
$catalogue
nickname: Matthew
> /xglyreplacenick
result: Glyphane By Zarvik: /xglyforwards (!NP)
> /xglyforwards Matthew
result: Glyphane By Zarvik: /nick МатЋзω
> /nick МатЋзω
nick: Matthew -> МатЋзω
OUT
fi

# --again: after its lines the host lets the plug-in go and listens on; the
# plug-in's removal then reloads to nothing and names what is gone.
wine reg delete "$registered" /v 'Glyphane By Zarvik' /f </dev/null >/dev/null 2>&1
if listen_in_background "$work/out" --seconds 60 --count 1 --again 1 --nick Matthew \
    --then /xglynick; then
    wine reg add "$registered" /v 'Glyphane By Zarvik' /d glyphane.plug /f \
        </dev/null >/dev/null 2>&1 || fail "reg add"
    wine regsvr32 /s "$(winepath -w "$plugin_dll")" </dev/null >/dev/null 2>&1 ||
        fail "regsvr32 failed"
    wine "$post_change" </dev/null || fail "post_change failed"
    i=0
    until [ "$(grep -c '^listening$' "$work/out")" -eq 2 ]; do
        i=$((i + 1))
        [ $i -le 300 ] || { fail "the host never listened again: $(cat "$work/out")"; break; }
        sleep 0.1
    done
    wine regsvr32 /u /s "$(winepath -w "$plugin_dll")" </dev/null >/dev/null 2>&1 ||
        fail "regsvr32 /u failed"
    wine reg delete "$registered" /v 'Glyphane By Zarvik' /f </dev/null >/dev/null 2>&1
    wine "$post_change" </dev/null || fail "post_change failed"
    wait $host_pid
    rc=$?
    expect_rc "listen --again" 0
    expect_out "listen --again" <<OUT
hive HKLM: no host key
hive HKCU: PluginDir = C:\\Host\\Plugins
loaded: 0 of 0 plug-ins
listening
message 1: wParam=0 lParam=0
$catalogue
received: 1
reload
$catalogue
nickname: Matthew
> /xglynick
result: Glyphane By Zarvik: /nick 
> /nick 
nick: Matthew (unchanged: empty nickname)
released
listening
message 2: wParam=0 lParam=0
hive HKLM: no host key
hive HKCU: PluginDir = C:\\Host\\Plugins
gone: Glyphane By Zarvik (glyphane.plug): no longer registered
loaded: 0 of 0 plug-ins
received: 1
OUT
fi

# --count ends the wait as soon as that many have come.
start=$(date +%s)
if listen_in_background "$work/out" --seconds 60 --count 2; then
    wine "$post_change" 2 </dev/null || fail "post_change failed"
    wait $host_pid
    rc=$?
    expect_rc "listen --count 2" 0
    [ $(($(date +%s) - start)) -lt 30 ] || fail "listen --count 2 waited for its time to run out"
    [ "$(grep -c '^message ' "$work/out")" -eq 2 ] || fail "listen --count 2: $(cat "$work/out")"
    grep -q '^received: 2$' "$work/out" || fail "listen --count 2: $(cat "$work/out")"
fi

# Fewer messages than asked for is a failure.
hostsim listen --seconds 1 --count 1
expect_rc "listen --count 1 with no broadcast" 1
expect_stderr "listen --count 1 with no broadcast"
grep -q '^received: 0$' "$work/out" || fail "no broadcast: $(cat "$work/out")"

finish
