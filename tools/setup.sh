#!/bin/sh
# Installs every Debian package that building, testing and the demo need,
# on a minimal Debian 12 too (tools/fresh-debian.sh shows that it does): the
# programs the tests call beyond the build tools (clang-format, bc, python3,
# git) are here as well.
# Idempotent: when everything is present it only checks and returns.
set -eu

packages="cmake ninja-build g++ libgtest-dev libbenchmark-dev clang libclang-rt-14-dev \
  g++-mingw-w64-i686-win32 g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686 \
  wine wine32:i386 wine64 libwine-dev \
  fonts-wine fonts-liberation xvfb xauth xdotool x11-utils imagemagick icoutils \
  osslsigncode openssl \
  clang-format bc python3 git"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "setup: installing:$missing"
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
echo "setup: done"
