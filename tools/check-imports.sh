#!/bin/sh
# check-imports.sh EXPORTS binary...: fails when a Windows binary imports a
# DLL that Windows itself does not ship, or a function that EXPORTS (lines of
# dll!Name) does not list, and names each one; or when its header asks for a
# newer Windows than XP (NT 5.1), which XP's loader refuses to start.
set -eu
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
exports=$1
shift
allowed="kernel32.dll user32.dll gdi32.dll advapi32.dll ole32.dll oleaut32.dll \
msvcrt.dll shell32.dll comctl32.dll comdlg32.dll shlwapi.dll version.dll ntdll.dll"
status=0
for f in "$@"; do
    # objdump -p: in the import tables, each DLL, then one line per function,
    # "<tab>vma<tab> hint  Name", or "<tab>vma<tab> ordinal  <none>" by ordinal.
    dump=$("$objdump" -p "$f")
    for field in OSystem Subsystem; do
        major=$(echo "$dump" | sed -n "s/^Major${field}Version[[:space:]]*//p")
        minor=$(echo "$dump" | sed -n "s/^Minor${field}Version[[:space:]]*//p")
        if [ $((major * 100 + minor)) -gt 501 ]; then
            echo "$f: header asks for $field version $major.$minor, newer than Windows XP's 5.1"
            status=1
        fi
    done
    imports=$(echo "$dump" | awk '
        /^The Import Tables/ { inside = 1; next }
        /^(The |PE File)/ { inside = 0; dll = "" }
        !inside { next }
        /^[[:space:]]*DLL Name: / { dll = tolower($3); print dll; next }
        /^[[:space:]]*$/ || /^ [0-9a-f]/ { dll = "" }
        dll != "" && /^\t[0-9a-f]+\t/ {
            if ($NF == "<none>") print dll "!#" $(NF - 1); else print dll "!" $NF
        }')
    dlls=$(echo "$imports" | grep -v '!' || true)
    for dll in $dlls; do
        case " $allowed " in
        *" $dll "*) ;;
        *) echo "$f: imports $dll, which is not a Windows system DLL"; status=1 ;;
        esac
    done
    missing=$(echo "$imports" | grep '!' | LC_ALL=C sort -u | LC_ALL=C comm -23 - "$exports")
    for name in $missing; do
        case " $allowed " in
        *" ${name%%!*} "*)
            echo "$f: imports $name, which is not among Windows XP's exports"
            status=1
            ;;
        esac
    done
    echo "$(basename "$f"): $(echo $dlls), $(echo "$imports" | grep -c '!') functions"
done
exit $status
