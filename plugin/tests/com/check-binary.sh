#!/bin/sh
# check-binary.sh DLL: the file's outside as the MinGW objdump reads it:
# name, exports and ordinals, preferred base, relocations, imports and size.
set -u
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
dll=$1
status=0
fail() {
    echo "FAIL: $*"
    status=1
}
dump=$("$objdump" -p "$dll") || { echo "objdump failed"; exit 1; }

[ "$(basename "$dll")" = glyZarvik.dll ] || fail "file name $(basename "$dll")"
echo "$dump" | grep -q 'file format pei-i386' || fail "not a 32-bit x86 PE file"
echo "$dump" | grep -Eq '^Name[[:space:]]+[0-9a-f]+ glyZarvik\.dll$' || fail "export directory name"
echo "$dump" | grep -Eq '^Ordinal Base[[:space:]]+1$' || fail "ordinal base"
echo "$dump" | grep -Eq '^ImageBase[[:space:]]+11000000$' || fail "preferred base"
echo "$dump" | grep -Eq 'Base Relocation Directory' || fail "no relocation directory"
echo "$dump" | grep -Eq '^Entry 5 [0-9a-f]+ 0*[1-9a-f][0-9a-f]* Base Relocation' ||
    fail "empty relocation directory"
relocs=$(echo "$dump" | grep -c 'HIGHLOW')
[ "$relocs" -gt 0 ] || fail "no base relocations"
characteristics=$(echo "$dump" | sed -n 's/^Characteristics 0x\([0-9a-f]*\)$/\1/p')
[ $((0x$characteristics & 1)) -eq 0 ] || fail "relocations stripped"

exports=$(echo "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1=\2/p' | tr '\n' ' ')
expected="0=DllCanUnloadNow 1=DllGetClassObject 2=DllRegisterServer 3=DllUnregisterServer "
[ "$exports" = "$expected" ] || fail "exports (index from ordinal base 1): $exports"
# The first such line is the count; "Table Addresses" below repeats the name
# with the table's address, which may be all digits too.
count=$(echo "$dump" | sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*0*\([0-9]*\)$/\1/p' | head -n 1)
[ "$count" = 4 ] || fail "export address table holds $count entries"

imports=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
for i in $imports; do
    case $i in
    kernel32.dll | advapi32.dll | ole32.dll | oleaut32.dll | msvcrt.dll) ;;
    *) fail "imports $i" ;;
    esac
done

size=$(wc -c <"$dll")
# The bound catches a runtime library pulled in by accident (tens of KiB),
# with room for the conversion's vector kernels, about 8 KiB of it.
[ "$size" -le 40960 ] || fail "size $size bytes, more than 40960"
echo "glyZarvik.dll: $size bytes, $relocs relocations, imports: $imports"
exit $status
