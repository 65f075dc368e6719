#!/bin/sh
# check-stamps.sh FILE EPOCH: FILE carries the time EPOCH wherever a build
# stamps one: the PE header and the export directory (as objdump shows
# them) and the text a type library carries. Prints a FAIL line for each
# that does not, and exits 1 then.
set -eu
file=$1 epoch=$2
when=$(TZ=UTC date -d "@$epoch" '+%a %b %e %H:%M:%S %Y')
# objdump prints the export directory's stamp in hex without leading zeros:
# 0 for a tree without its git history.
stamp=$(printf '%x' "$epoch")
name=$(basename "$file")
status=0
dump=$(TZ=UTC ${OBJDUMP:-i686-w64-mingw32-objdump} -p "$file")
echo "$dump" | grep -qx "Time/Date[[:space:]]*$when" ||
    { echo "FAIL: $name: PE header not stamped $when"; status=1; }
if echo "$dump" | grep -q '^The Export Tables'; then
    echo "$dump" | grep -qx "Time/Date stamp[[:space:]]*$stamp" ||
        { echo "FAIL: $name: export directory not stamped $stamp"; status=1; }
fi
if grep -qa 'Created by WIDL' "$file" && ! grep -qaF "at $when" "$file"; then
    echo "FAIL: $name: type library not stamped $when"
    status=1
fi
exit $status
