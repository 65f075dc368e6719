#!/bin/sh
# sign.sh [--name TEXT] [--url URL] [--timestamp URL] [--timeout SECONDS]
#         KEY PASSWORD_FILE IN OUT
#
# OUT is IN with an Authenticode signature (SHA-256) made with the PKCS#12
# file KEY, whose password is the content of PASSWORD_FILE (a trailing
# newline is not part of it). The password reaches osslsigncode as that file's
# name only, so that no process list shows it. --name and --url are the
# publisher's description and address that Windows shows beside the
# signature; --timestamp adds an RFC 3161 time stamp from that server, which
# keeps the signature valid after the certificate expires.
#
# OUT appears only once it is whole: a failure leaves no file at all, and
# says what to fix. No step waits longer than --timeout (60 s unless told).
set -u
name= url= timestamp= limit=60
while [ $# -gt 4 ]; do
    case $1 in
    --name) name=$2 ;;
    --url) url=$2 ;;
    --timestamp) timestamp=$2 ;;
    --timeout) limit=$2 ;;
    *) echo "sign: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
[ $# -eq 4 ] || { echo "usage: sign.sh [options] KEY PASSWORD_FILE IN OUT" >&2; exit 2; }
key=$1 password=$2 in=$3 out=$4
what=$(basename "$in")

fail() {
    echo "sign: $what not signed: $*" >&2
    exit 1
}

part=$out.part
log=$out.log
# What an earlier signing left goes first, whatever happens next.
rm -f "$out" "$part" "$log"
[ -f "$key" ] && [ -r "$key" ] || fail "the key file $key (GLYPHANE_SIGN_KEY) does not exist or cannot be read"
[ -f "$password" ] && [ -r "$password" ] ||
    fail "the password file $password (GLYPHANE_SIGN_PASSWORD_FILE) does not exist or cannot be read"

mkdir -p "$(dirname "$out")" || fail "cannot create the folder of $out"
set -- -pkcs12 "$key" -readpass "$password" -h sha256
[ -z "$name" ] || set -- "$@" -n "$name"
[ -z "$url" ] || set -- "$@" -i "$url"
[ -z "$timestamp" ] || set -- "$@" -ts "$timestamp"
timeout -k 5 "$limit" osslsigncode sign "$@" -in "$in" -out "$part" </dev/null >"$log" 2>&1
rc=$?
if [ $rc -eq 0 ]; then
    rm -f "$log"
    mv "$part" "$out" || fail "cannot write $out"
    echo "signed: $what"
    exit 0
fi

# osslsigncode may leave a file behind that has no signature, or half of one.
rm -f "$part"
detail=$(sed 's/^/    /' "$log")
rm -f "$log"
if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
    if [ -n "$timestamp" ]; then
        fail "no answer from the time-stamp server $timestamp (GLYPHANE_SIGN_TIMESTAMP) within $limit s"
    fi
    fail "osslsigncode did not finish within $limit s"
fi
case $detail in
*"Failed to parse PKCS#12"*)
    fail "the password in $password does not open $key (wrong password, or not a PKCS#12 file)
$detail" ;;
*"Failed to read PKCS#12"*)
    fail "cannot read the key file $key
$detail" ;;
*"timestamping failed"* | *"HTTP failure"*)
    fail "the time-stamp server $timestamp (GLYPHANE_SIGN_TIMESTAMP) gave no time stamp: unreachable, or not an RFC 3161 server
$detail" ;;
esac
fail "osslsigncode failed (exit $rc):
$detail"
