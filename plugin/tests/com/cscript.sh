#!/bin/sh
# cscript.sh DLL SCRIPT: an independent automation client. Registers the DLL
# with regsvr32, then runs SCRIPT with Wine's cscript. cscript exits 0 on an
# uncaught script error, so the script checks Err itself and reports through
# its exit code.
set -u
dll=$1 script=$2
wine regsvr32 /s "$(winepath -w "$dll")" </dev/null || { echo "regsvr32 failed"; exit 1; }
wine cscript //nologo "$(winepath -w "$script")" </dev/null
rc=$?
echo "cscript exit code $rc"
exit $rc
