#!/bin/sh
# xvfb.sh start|stop DISPLAY STATEFILE: a virtual X display for Wine's windows.
# start reuses a display that already answers and then leaves it alone on stop.
set -u
cmd=$1 display=$2 state=$3
case $cmd in
start)
    if xdpyinfo -display "$display" >/dev/null 2>&1; then
        rm -f "$state"
        exit 0
    fi
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    echo $! >"$state"
    i=0
    while ! xdpyinfo -display "$display" >/dev/null 2>&1; do
        i=$((i + 1))
        if [ $i -gt 100 ]; then
            echo "xvfb.sh: Xvfb on $display did not come up" >&2
            exit 1
        fi
        sleep 0.1
    done
    ;;
stop)
    if [ -f "$state" ]; then
        kill "$(cat "$state")" 2>/dev/null
        rm -f "$state"
    fi
    ;;
esac
exit 0
