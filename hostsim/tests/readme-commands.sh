#!/bin/sh
# readme-commands.sh HOSTSIM_EXE PLUGIN_DLL README: the README's table of
# commands lists exactly the commands that the real plug-in publishes to the
# host, each by its word and by the name the host's list shows, so that the
# two cannot drift apart.
set -u
. "$(dirname "$0")/lib.sh"
plugin_dll=$2 readme=$3

wine regsvr32 /s "$(winepath -w "$plugin_dll")" </dev/null >/dev/null 2>&1 ||
    { echo "regsvr32 failed" >&2; exit 1; }
hostsim setup --hive HKCU --plugin-dir 'C:\Plugins'
expect_rc "setup" 0
wine reg add 'HKCU\Software\Patchou\MsgPlus2\RegisteredPlugins' /v 'Glyphane By Zarvik' \
    /d glyphane.plug /f </dev/null >/dev/null 2>&1 || fail "reg add"
hostsim list
expect_rc "list" 0

# "command 1: NAME | /WORD | HELP" for each published command; the rest are
# "(none)".
tr -d '\r' <"$work/out" | sed -n 's/^command [0-9]*: \(.*\) | \(\/[a-z]*\) |.*$/\2|\1/p' |
    LC_ALL=C sort >"$work/published"
[ -s "$work/published" ] || fail "the plug-in published no commands: $(cat "$work/out")"
# Rows of the table under "## The commands": | `/WORD ARGS` | NAME | ...
sed -n '/^## The commands$/,/^## /p' "$readme" |
    sed -n 's/^| `\(\/[a-z]*\)[^`]*` | \([^|]*[^ |]\) |.*$/\1|\2/p' | LC_ALL=C sort >"$work/listed"
if ! diff "$work/published" "$work/listed" >"$work/diff"; then
    fail "the README's table of commands differs from what the plug-in publishes (< published, > README):
$(cat "$work/diff")"
fi
echo "the README lists: $(cut -d'|' -f1 "$work/listed" | tr '\n' ' ')"
finish
