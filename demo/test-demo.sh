#!/bin/sh
# test-demo.sh BUILD_DIR: runs the demo headless and checks that the host saw
# the nickname change into look-alikes and back, and the plug-in gone after
# its removal.
set -u
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$(dirname "$0")/demo.sh" "$1" --headless >"$log" 2>&1
rc=$?
cat "$log"
[ $rc -eq 0 ] || { echo "test-demo: the demo exited with $rc"; exit 1; }
for line in \
    'nick: Matthew -> МатЋзω' \
    'nick: МатЋзω -> Matthew' \
    'send: Ћз qμiсқ ъяоωи ғоҳ' \
    'box: Success!: Removed successfully! / Please close all the conversation windows and reopen them to have your plugin list updated...' \
    'gone: Glyphane By Zarvik (glyphane.plug): no longer registered' \
    'release files:'; do
    grep -qF "$line" "$log" || { echo "test-demo: missing from the output: $line"; exit 1; }
done
# After the removal's broadcast the host loads nothing.
sed -n '/^message 2:/,$p' "$log" | grep -qx 'loaded: 0 of 0 plug-ins' ||
    { echo "test-demo: the host still loaded a plug-in after the removal"; exit 1; }
