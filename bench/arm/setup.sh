#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# Once per machine, as root: the instruction counter and the peers for the
# ARM table, into WORK (default build/armbench of the checkout). Debian's
# armhf libmpg123 (its generic decoder), libmad and libavcodec with a small
# host for each, and libmpg123 built from Debian's source package with its
# NEON decoder, the fastest peer on the target; for the AArch64 column
# Debian's arm64 libmpg123 (multiarch), which runs its NEON64 decoder.
#   bench/arm/setup.sh [WORK]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
W=${1:-$root/build/armbench}
mkdir -p "$W/inc"
W=$(cd "$W" && pwd)
export DEBIAN_FRONTEND=noninteractive
apt_get() { apt-get -o DPkg::Lock::Timeout=600 "$@"; }
for a in armhf arm64; do
  dpkg --print-foreign-architectures | grep -qx $a || dpkg --add-architecture $a
done
apt_get update -qq
apt_get install -y -qq g++-arm-linux-gnueabihf g++-aarch64-linux-gnu qemu-user \
  libmpg123-dev libmad0-dev libavcodec-dev libmpg123-0:armhf libmad0:armhf libavcodec59:armhf libmpg123-0:arm64 \
  autoconf automake libtool sox lame twolame cmake ninja-build >/dev/null
cc -O2 -shared -fPIC -o "$W/insncount.so" "$here/insncount.c"
cp /usr/include/x86_64-linux-gnu/{mpg123.h,fmt123.h} "$W/inc/"
cp -r /usr/include/x86_64-linux-gnu/{libavcodec,libavutil} "$W/inc/"
CC="arm-linux-gnueabihf-gcc -O3 -march=armv7-a -mfpu=neon -mfloat-abi=hard -I$W/inc -I$here/hosts"
L=/usr/lib/arm-linux-gnueabihf
RL="-Wl,-rpath-link=$L:/lib/arm-linux-gnueabihf"
$CC "$here/hosts/peer_mpg123.c" $L/libmpg123.so.0 $RL -o "$W/peer_mpg123"
$CC "$here/hosts/peer_mad.c" $L/libmad.so.0 $RL -o "$W/peer_mad"
$CC "$here/hosts/peer_lavc.c" $L/libavcodec.so.59 $L/libavutil.so.57 $RL -lm -o "$W/peer_lavc"
L64=/usr/lib/aarch64-linux-gnu
aarch64-linux-gnu-gcc -O3 -I"$W/inc" -I"$here/hosts" "$here/hosts/peer_mpg123.c" $L64/libmpg123.so.0 \
  -Wl,-rpath-link=$L64:/lib/aarch64-linux-gnu -o "$W/peer_mpg123_a64"
if [ ! -f "$W/mpg123src/src/libmpg123/.libs/libmpg123.a" ]; then
  # Debian's source package; the deb-src lines are there for this one download.
  src=/etc/apt/sources.list.d/debian.sources
  cp "$src" "$W/sources.bak"
  sed -i 's/^Types: deb$/Types: deb deb-src/' "$src"
  apt_get update -qq
  rm -rf "$W/srcpkg"
  mkdir -p "$W/srcpkg"
  (cd "$W/srcpkg" && apt_get source --download-only mpg123 >/dev/null 2>&1 || true)
  cp "$W/sources.bak" "$src"
  apt_get update -qq
  tarball=$(ls "$W"/srcpkg/mpg123_*.orig.tar.* | head -n1)
  rm -rf "$W/mpg123src"
  mkdir -p "$W/mpg123src"
  tar xf "$tarball" -C "$W/mpg123src" --strip-components=1
  (cd "$W/mpg123src" && ./configure --host=arm-linux-gnueabihf --with-cpu=neon --disable-shared \
     --enable-static CFLAGS="-O3 -march=armv7-a -mfpu=neon -mfloat-abi=hard" >/dev/null &&
     make -j"$(nproc)" >/dev/null)
fi
$CC -I"$W/mpg123src/src/include" "$here/hosts/peer_mpg123.c" \
  "$W/mpg123src/src/libmpg123/.libs/libmpg123.a" -lm -o "$W/peer_mpg123neon"
echo "ready: $W"
