#!/bin/sh
# sign-test.sh SOURCE BINARY TREE WORK EPOCH: signs a release in TREE, a build tree
# of this commit that release.reproducible left (so that only the installer
# that carries the signed DLL is compiled here), with a key made for the test
# in WORK. The signed files name the test's publisher; without their
# signatures they are BINARY's unsigned files, the installer as check-signed.sh
# rebuilds it; a wrong or missing key or password, or a time-stamp server that
# refuses or never answers, fails with a message that says so and leaves no
# release; and once the key is gone, the release is BINARY's again. The signed
# release is left in WORK/release for the installation under Wine.
set -u
src=$1 bin=$2 tree=$3 work=$4
# TREE's sources have no git history: every configure needs the time again.
export SOURCE_DATE_EPOCH=$5
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ -f "$tree/CMakeCache.txt" ] || fail "$tree is not a build tree; release.reproducible makes it"

rm -rf "$work"
mkdir -p "$work"
subject='/CN=Glyphane Test Publisher'
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "$subject" \
    -keyout "$work/key.pem" -out "$work/cert.pem" >"$work/openssl.log" 2>&1 &&
    printf 'correct horse battery\n' >"$work/password" &&
    openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/key.p12" \
        -passout "file:$work/password" >>"$work/openssl.log" 2>&1 ||
    { cat "$work/openssl.log"; fail "cannot make the test's key"; }
cp "$work/password" "$work/password.right"

configure() {
    cmake "$@" "$tree" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "cmake $*"; }
}
release() { cmake --build "$tree" --target release >"$work/build.log" 2>&1; }
# The files a release of this commit holds, and the unsigned bytes of each.
shipped() { sed 's/^[^=]*=//' "$bin/shipped-files.txt"; }

configure -D GLYPHANE_SIGN_KEY="$work/key.p12" -D GLYPHANE_SIGN_PASSWORD_FILE="$work/password" \
    -D GLYPHANE_SIGN_NAME='Glyphane test' -D GLYPHANE_SIGN_URL=https://glyphane.example/ \
    -D GLYPHANE_SIGN_TIMESTAMP= -D GLYPHANE_SIGN_TIMEOUT=3 -D GLYPHANE_RELEASE_PAYLOAD=
release || { cat "$work/build.log"; fail "the signed release failed"; }
(cd "$tree/release" && sha256sum -c --quiet SHA256SUMS) || fail "the signed release fails its SHA256SUMS"
# TREE's sources are a copy without git history.
grep -qx "# Glyphane by Zarvik [0-9.]*, commit unknown (sources without their git history)" \
    "$tree/release/SHA256SUMS" || fail "SHA256SUMS does not name the version: $(head -n 1 "$tree/release/SHA256SUMS")"
# A tree that signs cannot check, and says how to get one that can.
out=$("$src/tools/check-signed.sh" "$tree/release" "$tree" 2>&1) &&
    fail "check-signed.sh accepts a tree that signs"
printf '%s\n' "$out" | grep -qF -- "-DGLYPHANE_SIGN_KEY=" ||
    fail "check-signed.sh does not say how to get a tree that does not sign: $out"
for f in $(shipped); do
    name=$(basename "$f")
    signed=$tree/release/$name
    [ -f "$signed" ] || fail "the signed release has no $name"
    ! cmp -s "$f" "$signed" || fail "$name in the signed release is the unsigned file"
    out=$(osslsigncode verify -CAfile "$work/cert.pem" -in "$signed" 2>&1) ||
        fail "osslsigncode verify $name:
$out"
    for line in "Subject: $subject" 'Message digest algorithm  : SHA256' \
        'Text description: Glyphane test' 'URL description: https://glyphane.example/' \
        'Signature verification: ok'; do
        printf '%s\n' "$out" | grep -qF "$line" || fail "$name: verify does not say '$line':
$out"
    done
    # Nothing but the signature is added: the rest is the unsigned build.
    case $name in
    Installer.exe) ;;
    *) osslsigncode remove-signature -in "$signed" -out "$work/$name.unsigned" >/dev/null 2>&1 &&
        cmp "$f" "$work/$name.unsigned" || fail "$name without its signature is not the unsigned build" ;;
    esac
done
"$src/tools/check-imports.sh" "$src/tools/winapi/nt51-exports.txt" "$tree"/release/*.exe \
    "$tree"/release/*.dll || fail "the signed files fail the import check"
rm -rf "$work/release"
cp -r "$tree/release" "$work/release"
echo "signed and verified: $(ls "$work/release" | tr '\n' ' ')"

# Each way to fail: the file it breaks, the message, and no release left.
silent_server() {
    perl -MIO::Socket::INET -e '
        my $s = IO::Socket::INET->new(Listen => 5, LocalAddr => "127.0.0.1", LocalPort => 0)
            or die "listen: $!";
        print $s->sockport, "\n";
        close STDOUT;
        sleep 60;' >"$work/port" &
    server=$!
    i=0
    while [ ! -s "$work/port" ]; do
        i=$((i + 1)); [ $i -gt 50 ] && fail "the silent server did not start"
        sleep 0.1
    done
}
free_port() { perl -MIO::Socket::INET -e 'print IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1", LocalPort => 0)->sockport'; }
server=
trap '[ -z "$server" ] || kill $server 2>/dev/null' EXIT

for case in missing_key missing_password wrong_password refused_timestamp silent_timestamp; do
    cp "$work/password.right" "$work/password"
    case $case in
    missing_key)
        mv "$work/key.p12" "$work/key.away"
        expected="the key file $work/key.p12 (GLYPHANE_SIGN_KEY) does not exist" ;;
    missing_password)
        rm "$work/password"
        expected="the password file $work/password (GLYPHANE_SIGN_PASSWORD_FILE) does not exist" ;;
    wrong_password)
        printf 'wrong horse\n' >"$work/password"
        expected="the password in $work/password does not open $work/key.p12 (wrong password" ;;
    refused_timestamp)
        url=http://127.0.0.1:$(free_port)/
        configure -D GLYPHANE_SIGN_TIMESTAMP=$url
        expected="the time-stamp server $url (GLYPHANE_SIGN_TIMESTAMP) gave no time stamp" ;;
    silent_timestamp)
        silent_server
        url=http://127.0.0.1:$(cat "$work/port")/
        configure -D GLYPHANE_SIGN_TIMESTAMP=$url
        expected="no answer from the time-stamp server $url (GLYPHANE_SIGN_TIMESTAMP) within 3 s" ;;
    esac
    start=$(date +%s)
    if release; then
        fail "$case: the release succeeded"
    fi
    took=$(( $(date +%s) - start ))
    grep -qF "sign: glyZarvik.dll not signed: $expected" "$work/build.log" ||
        fail "$case: the build does not say '$expected':
$(cat "$work/build.log")"
    [ ! -e "$tree/release" ] || fail "$case: a release is left: $(ls "$tree/release")"
    left=$(ls "$tree/signed" | grep -v -e '^unsigned$' -e '^counterparts.txt$' -e '\.exe$')
    [ -z "$left" ] || fail "$case: signing left $left"
    [ $took -lt 30 ] || fail "$case: failing took $took s"
    echo "$case: fails in $took s: $expected"
    [ ! -e "$work/key.away" ] || mv "$work/key.away" "$work/key.p12"
    [ -z "$server" ] || { kill $server; server=; }
done

# A key file that is not there fails at configure time, and says which.
if cmake -D GLYPHANE_SIGN_KEY="$work/no-such.p12" "$tree" >"$work/configure.log" 2>&1; then
    fail "configured with a key file that does not exist"
fi
# CMake wraps the message's lines.
tr '\n' ' ' <"$work/configure.log" | tr -s ' ' |
    grep -qF "GLYPHANE_SIGN_KEY: the file $work/no-such.p12 does not exist" ||
    fail "configure does not name the missing key file: $(cat "$work/configure.log")"
echo "missing key file: a configure error"

# Anyone without the key checks the signed release against his own rebuild.
configure -D GLYPHANE_SIGN_KEY= -D GLYPHANE_SIGN_TIMESTAMP=
out=$("$src/tools/check-signed.sh" "$work/release" "$tree" 2>&1) ||
    fail "check-signed.sh does not accept the signed release:
$out"
echo "$out"
[ "$(printf '%s\n' "$out" | grep -c '^same: ')" -eq "$(shipped | wc -l)" ] ||
    fail "check-signed.sh did not compare every file"
# and notices a release that is not what this commit builds.
rm -rf "$work/other"
cp -r "$work/release" "$work/other"
printf 'X' | dd of="$work/other/glyconv.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
(cd "$work/other" && sha256sum $(ls | grep -v SHA256SUMS) >SHA256SUMS)
out=$("$src/tools/check-signed.sh" "$work/other" "$tree" 2>&1) &&
    fail "check-signed.sh accepts a changed glyconv.exe:
$out"
printf '%s\n' "$out" | grep -q '^FAIL: glyconv.exe without its signature differs' ||
    fail "check-signed.sh does not name the changed file:
$out"
# A file stamped with another time: the message names the time as the cause.
rm -rf "$work/other"
cp -r "$work/release" "$work/other"
pe=$(od -An -tu4 -j 60 -N 4 "$work/other/glyconv.exe" | tr -d ' ')
printf '\001\002\003\004' | dd of="$work/other/glyconv.exe" bs=1 seek=$((pe + 8)) conv=notrunc 2>/dev/null
(cd "$work/other" && sha256sum $(ls | grep -v SHA256SUMS) >SHA256SUMS)
out=$("$src/tools/check-signed.sh" "$work/other" "$tree" 2>&1) &&
    fail "check-signed.sh accepts a glyconv.exe with another time stamp"
for line in "its time stamp is 67305985" "Likely cause: this tree was configured with another SOURCE_DATE_EPOCH" \
    "SOURCE_DATE_EPOCH=67305985 cmake $tree"; do
    printf '%s\n' "$out" | grep -qF "$line" || fail "check-signed.sh does not say '$line':
$out"
done
grep -q '^GLYPHANE_RELEASE_PAYLOAD:FILEPATH=$' "$tree/CMakeCache.txt" ||
    fail "check-signed.sh left GLYPHANE_RELEASE_PAYLOAD set"

# Without the key the release is the unsigned one, byte for byte.
release || { cat "$work/build.log"; fail "the unsigned release failed"; }
for f in $(shipped); do
    cmp "$f" "$tree/release/$(basename "$f")" || fail "the unsigned release's $(basename "$f") differs"
done
echo "unsigned again: the release is the unsigned build"
