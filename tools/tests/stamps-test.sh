#!/bin/sh
# stamps-test.sh DLL WORK: the stamp check on copies of DLL (which has an
# export directory and a type library) with each stamp set to a time of the
# table's, among them 0, the time of a tree without its git history, and a
# time whose hex form is shorter than eight digits.
set -u
dll=$1 work=$2
here=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$work"
mkdir -p "$work"

# stamp FILE HEADER EXPORTS TYPELIB: each of the three set to that time.
stamp() {
    python3 - "$@" <<'PY'
import struct, sys, time
path, header, exports, typelib = sys.argv[1], *map(int, sys.argv[2:])
b = bytearray(open(path, "rb").read())
pe = struct.unpack_from("<I", b, 0x3C)[0]
struct.pack_into("<I", b, pe + 8, header)
sections, optional_size = struct.unpack_from("<H", b, pe + 6)[0], struct.unpack_from("<H", b, pe + 20)[0]
optional = pe + 24
rva = struct.unpack_from("<I", b, optional + 96)[0]
for i in range(sections):
    s = optional + optional_size + 40 * i
    size, va, _, raw = struct.unpack_from("<IIII", b, s + 8)
    if va <= rva < va + size:
        struct.pack_into("<I", b, rva - va + raw + 4, exports)
marker = b"Created by WIDL version "
at = b.find(marker)
at = b.find(b" at ", at) + 4
b[at:at + 24] = time.strftime("%a %b %e %H:%M:%S %Y", time.gmtime(typelib)).encode()
open(path, "wb").write(b)
PY
}

status=0
# header exports typelib | checked against | the FAIL lines expected
while read -r header exports typelib checked expected; do
    name="$header/$exports/$typelib against $checked"
    cp "$dll" "$work/x.dll"
    stamp "$work/x.dll" "$header" "$exports" "$typelib" || { echo "FAIL: $name: could not stamp"; status=1; continue; }
    got=$("$here/check-stamps.sh" "$work/x.dll" "$checked" | sed -n 's/^FAIL: x.dll: \([a-zA-Z]*\).*/\1/p' | paste -sd, -)
    [ -n "$got" ] || got=none
    if [ "$got" = "$expected" ]; then
        echo "ok: $name: $expected"
    else
        echo "FAIL: $name: expected $expected, got $got"
        status=1
    fi
done <<'CASES'
0 0 0 0 none
1767225600 1767225600 1767225600 1767225600 none
19088743 19088743 19088743 19088743 none
0 0 0 1767225600 PE,export,type
1767225600 0 1767225600 1767225600 export
1767225600 1767225600 1767225601 1767225600 type
1767225599 1767225600 1767225600 1767225600 PE
CASES
exit $status
