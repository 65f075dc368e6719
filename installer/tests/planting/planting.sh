#!/bin/sh
# planting.sh: on a Windows without SetDefaultDllDirectories (XP, Vista, and 7
# without its update), DLLs planted in the folder the installer was
# downloaded to, under the names of the system DLLs that it and the system
# code it calls load after start-up, are not loaded. Such a system is a copy
# of the installer in which the function's name is changed, so that looking
# it up fails. WINEDLLOVERRIDES=name=n,b makes Wine look for each name as
# Windows looks for a DLL that is not a KnownDLL, the program's folder first;
# the unprotected program shows that the planted copies do load so. Needs
# PLANTED_DLL and UNPROTECTED_EXE besides gui/lib.sh's.
. "$(dirname "$0")/../gui/lib.sh"

# What WINEDEBUG=+loaddll shows the installer loading once its own code runs.
# Wine's DLLs import version and imm32, so those come in at start-up here,
# before any code of the program can run.
names="uxtheme ole32 rpcrt4 combase"

dir='C:\Host Dir\Plugins'
host_setup HKLM "$dir"
mkdir -p "$(cpath "$dir")"

downloads=$(cpath 'C:\Downloads')
mkdir -p "$downloads"
perl -pe 's/SetDefaultDllDirectories/SetDefaultDllDirectorieZ/g' "$INSTALLER_EXE" \
    >"$downloads/Installer.exe"
[ "$(grep -c SetDefaultDllDirectorieZ "$downloads/Installer.exe")" = 1 ] ||
    fail "the installer's copy does not have the one changed name"
cp "$UNPROTECTED_EXE" "$downloads/unprotected.exe"
for n in $names; do
    cp "$PLANTED_DLL" "$downloads/$n.dll"
done
planted_here="$WINEDLLOVERRIDES;$(echo $names | tr ' ' ',')=n,b"

loaded_marks() { (cd "$downloads" && ls -- *.loaded 2>/dev/null); }

# The control: with nothing to stop it, each planted copy loads.
for n in $names; do
    from=$(WINEDLLOVERRIDES=$planted_here wine 'C:\Downloads\unprotected.exe' "$n.dll" </dev/null |
        tr -d '\r')
    [ "$from" = "$n.dll: C:\\Downloads\\$n.dll" ] ||
        fail "unprotected, the planted $n.dll did not load: '$from'"
    [ -f "$downloads/$n.dll.loaded" ] || fail "the planted $n.dll left no mark"
done
rm -f "$downloads"/*.loaded

trace=$(mktemp)
WINEDLLOVERRIDES=$planted_here WINEDEBUG=+pid,+loaddll wine 'C:\Downloads\Installer.exe' /S \
    </dev/null >/dev/null 2>"$trace"
rc=$?
marks=$(loaded_marks)
[ -z "$marks" ] || fail "the installer loaded planted DLLs: $(echo $marks)"
[ "$rc" -eq 0 ] || fail "the installation ended with $rc"
expect_registered

# Each name was loaded all the same, from the system folder, or the run
# proves nothing.
pid=$(sed -n 's/^\([0-9a-f]*\):.*Loaded L"C:\\\\Downloads\\\\Installer.exe".*/\1/p' "$trace")
[ -n "$pid" ] || fail "no trace of the installer's loads"
for n in $names; do
    grep -i "^$pid:.*Loaded L\"C:\\\\\\\\windows\\\\\\\\sys\(tem32\|wow64\)\\\\\\\\$n.dll\"" \
        "$trace" >/dev/null || fail "the installer did not load $n.dll from the system folder"
done
rm -f "$trace"
