#!/bin/sh
# views.sh CASE: a removal leaves the registry as it was before the
# installation, in both of its views on 64-bit Windows: the 32-bit one
# (Wow6432Node), where a 32-bit installer, regsvr32 and host read and write,
# and the 64-bit one, where they must leave no trace. The registry files hold
# both; they are compared under Software, in both hives, after the server has
# written them out.
#   machine   the host's key is the local machine's alone, as its own
#             installer leaves it: the current user's keys that the
#             installation adds go with the removal
#   listed    the host lists another plug-in in both hives; its directory is
#             the local machine's
. "$(dirname "$0")/cases.sh"
. "$(dirname "$0")/lib.sh"
case=$1

dir='C:\Host Dir\Plugins'

# The prefix's server ends, writing out the registry, and starts again.
flush() {
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot </dev/null >/dev/null 2>&1
}

# Every key under Software with its values, without the times Wine keeps.
software() {
    sed -e 's/^\(\[.*\]\) [0-9]*$/\1/' -e '/^#time=/d' "$WINEPREFIX/$1" |
        awk '/^\[/ { keep = index($0, "[Software\\\\") == 1 } keep'
}

snapshot() {
    flush
    software system.reg >"$1.machine"
    software user.reg >"$1.user"
}


case $case in
machine) host_setup HKLM "$dir" ;;
listed)
    host_setup HKLM "$dir"
    for hive in HKLM HKCU; do
        wine reg add "$hive\\$plugins" /v 'Other Plugin' /d other.plug /f </dev/null >/dev/null 2>&1 ||
            fail "cannot list another plug-in in $hive"
    done
    ;;
*) fail "unknown case $case" ;;
esac
mkdir -p "$(cpath "$dir")"

work=$(mktemp -d)
cd "$work" || fail "no work folder"
snapshot before

drive_with /S exit-unseen 0 || fail "the silent installation did not succeed"
expect_registered
expect_com_keys
snapshot installed

# Where WoW64 puts what a 32-bit program writes, seen from the 64-bit side.
# The file lists a key by itself only when it holds values.
class="Classes\\CLSID\\$clsid\\InprocServer32"
host=${plugins#*\\}
key_in() { grep -qixF "[Software\\\\$(printf '%s' "$1" | sed 's/\\/\\\\/g')]" installed.machine; }
if [ "$GLYPHANE_WINEARCH" = win64 ]; then
    key_in "Classes\\Wow6432Node\\CLSID\\$clsid\\InprocServer32" || fail "the class is not in the 32-bit view"
    ! key_in "$class" || fail "the class is in the 64-bit view"
    key_in "Wow6432Node\\$host" || fail "the host's list is not in the 32-bit view"
    ! key_in "$host" || fail "the host's list is in the 64-bit view"
else
    key_in "$class" || fail "the class is not under Software\\Classes\\CLSID"
fi

drive_with '/uninstall /S' exit-unseen 0 || fail "the silent removal did not succeed"
snapshot removed

for hive in machine user; do
    diff -u "before.$hive" "removed.$hive" >&2 ||
        fail "the removal left the $hive's registry unlike before the installation"
done
rm -rf "$work"
