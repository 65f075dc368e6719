#!/bin/sh
# Fails when a Windows binary imports a DLL that Windows itself does not ship.
set -eu
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
allowed="kernel32.dll user32.dll gdi32.dll advapi32.dll ole32.dll oleaut32.dll \
msvcrt.dll shell32.dll comctl32.dll comdlg32.dll shlwapi.dll version.dll ntdll.dll"
status=0
for f in "$@"; do
    imports=$("$objdump" -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
    for dll in $imports; do
        case " $allowed " in
        *" $dll "*) ;;
        *) echo "$f: imports $dll, which is not a Windows system DLL"; status=1 ;;
        esac
    done
    echo "$(basename "$f"): $(echo $imports)"
done
exit $status
