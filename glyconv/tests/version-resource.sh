#!/bin/sh
# version-resource.sh GLYCONV.EXE VERSION: glyconv.exe names itself and its
# version in its version resource, as Explorer's Details show them, in the
# strings and in the fixed part (FILEVERSION) alike.
set -u
exe=$1 version=$2
# wrestool's own status: a filter after it would always succeed.
raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
wrestool -x --raw -t 16 "$exe" >"$raw" && [ -s "$raw" ] || { echo "FAIL: no version resource"; exit 1; }
strings=$(tr -d '\000' <"$raw")
status=0
for pair in "OriginalFilename glyconv.exe" "InternalName glyconv" "FileVersion $version" \
    "ProductVersion $version" "FileDescription Glyphane text converter" "CompanyName Zarvik"; do
    name=${pair%% *} value=${pair#* }
    if printf '%s' "$strings" | grep -aq "$name$value"; then
        echo "ok: $name $value"
    else
        echo "FAIL: the version resource has no $name $value"
        status=1
    fi
done
# VS_FIXEDFILEINFO: the signature, then the version as two DWORDs, high
# word first (1.0.0.9: 0x00010000 0x00090000), little-endian.
fixed=$(od -An -tx1 -v "$raw" | tr -d ' \n')
IFS=. read -r a b c d <<EOT
$version
EOT
le16() { printf '%02x%02x' $(($1 & 255)) $(($1 >> 8)); }
want="bd04effe00000100$(le16 "$b")$(le16 "$a")$(le16 "$d")$(le16 "$c")"
case $fixed in
*"$want"*) echo "ok: FILEVERSION $version" ;;
*) echo "FAIL: FILEVERSION is not $version"; status=1 ;;
esac
exit $status
