#!/bin/sh
# install.sh CASE: a whole installation into a sandbox host whose PluginDir
# (with blanks in it) is in one hive only, with the host simulator listening.
#   hklm     PluginDir is the local machine's; the Installed state is kept as
#            the screenshot installed.png
#   hkcu     PluginDir is the current user's
#   unicode  the local machine's PluginDir has a name that the prefix's ANSI
#            code page (1252) cannot spell
#   longest  the plug-in's path in the local machine's PluginDir is 259
#            characters, the most that a host can load it from
#   kept     an earlier plug-in file that an installation which did not end
#            kept (glyZarvik.old, alone in PluginDir) is gone once this one
#            has succeeded
. "$(dirname "$0")/cases.sh"
. "$(dirname "$0")/lib.sh"
# Arguments and file names that are not ASCII reach Wine as UTF-8.
export LC_ALL=C.UTF-8
private_display
case=$1 hive=HKLM shot=-
case $case in
hklm) shot=installed.png ;;
hkcu) hive=HKCU ;;
unicode | longest | kept) ;;
*) fail "unknown case $case" ;;
esac
dir='C:\Program Files\Glyphane Host\Plugins'
# "Glyphane Khost" in Cyrillic, as UTF-8.
[ "$case" != unicode ] || dir=$(printf 'C:\\Glyphane \320\245\320\276\321\201\321\202\\Plugins')
if [ "$case" = longest ]; then
    # Eight more names, the last padded so that "\glyZarvik.dll" brings the
    # path to 259 characters.
    for i in 0 1 2 3 4 5 6 7; do dir="$dir\\$i-abcdefghijklmnopqrstu"; done
    while [ ${#dir} -lt 245 ]; do dir="${dir}x"; done
    [ $((${#dir} + 14)) -eq 259 ] || fail "the longest directory is ${#dir} characters"
fi

mkdir -p "$(cpath "$dir")"
host_setup "$hive" "$dir"
[ "$case" != kept ] || cp "$PLUGIN_DLL" "$(cpath "$dir")/glyZarvik.old"

hostlog=$WINEPREFIX/host.log
wine "$HOSTSIM_EXE" listen --seconds 60 --count 1 --then "/xglynick Hello" </dev/null \
    >"$hostlog" 2>&1 &
host_pid=$!
wait_for_line "$hostlog" '^listening' "the host simulator never listened"

# The driver listens for the broadcast too; the Installed state is checked
# while the success box is up.
drive startup-box press Yes window ready "$dir" click Install progress success-box installed "$dir" \
    broadcasts 1 || fail "the installation differs"
[ "$shot" = - ] || screenshot "$shot"
drive_on success-box press OK exit 0 || fail "the installer did not end after the success box"

installed=$(cpath "$dir")/glyZarvik.dll
cmp "$PLUGIN_DLL" "$installed" || fail "the installed file differs from the DLL"
left=$(ls -A "$(cpath "$dir")")
[ "$left" = glyZarvik.dll ] || fail "expected only glyZarvik.dll in $dir, saw: $left"
expect_registered
server=$(driver class glyphane.plug | tr -d '\r')
[ "$server" = "$dir\\glyZarvik.dll" ] ||
    fail "expected glyphane.plug served by $dir\\glyZarvik.dll, saw '$server'"

wait $host_pid
host_rc=$?
tr -d '\r' <"$hostlog" >"$hostlog.txt"
cat "$hostlog.txt"
[ $host_rc -eq 0 ] || fail "the host simulator failed (exit $host_rc)"
for line in 'message 1: wParam=0 lParam=0' 'received: 1' '> /xglynick Hello'; do
    grep -qxF "$line" "$hostlog.txt" || fail "expected the host to print '$line'"
done
grep -q '^nick: .* -> ' "$hostlog.txt" || fail "expected the host's nickname to change"
! grep -q '^unhandled:\|^error:' "$hostlog.txt" || fail "the host could not use the plug-in"
