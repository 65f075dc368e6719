#!/bin/sh
# test-demo.sh BUILD_DIR: runs the demo headless and checks that the host saw
# the nickname change into look-alikes and back.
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
    'release files:'; do
    grep -qF "$line" "$log" || { echo "test-demo: missing from the output: $line"; exit 1; }
done
