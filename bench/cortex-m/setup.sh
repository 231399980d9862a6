#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# Once per machine, as root: libmad's sources from Debian's source package
# (with Debian's patches applied), unpacked into WORK/libmad, for the
# Cortex-M table to build the library for each core.
#   bench/cortex-m/setup.sh WORK
set -euo pipefail
W=$1
mkdir -p "$W"
W=$(cd "$W" && pwd)
[ -f "$W/libmad/layer3.c" ] && exit 0
export DEBIAN_FRONTEND=noninteractive
apt_get() { apt-get -o DPkg::Lock::Timeout=600 "$@"; }
apt_get install -y -qq dpkg-dev gcc-arm-none-eabi libnewlib-arm-none-eabi qemu-system-arm \
  sox lame twolame >/dev/null
# The deb-src lines are there for this one download only.
src=/etc/apt/sources.list.d/debian.sources
cp "$src" "$W/sources.bak"
restore() { cp "$W/sources.bak" "$src"; apt_get update -qq || true; }
trap restore EXIT
sed -i 's/^Types: deb$/Types: deb deb-src/' "$src"
apt_get update -qq
rm -rf "$W/srcpkg" "$W/libmad"
mkdir -p "$W/srcpkg"
(cd "$W/srcpkg" && apt_get source --download-only libmad >/dev/null)
restore
trap - EXIT
(cd "$W/srcpkg" && dpkg-source --no-check -x libmad_*.dsc "$W/libmad" >/dev/null)
# A format 1.0 package: Debian's build applies its patches (the Thumb-2 code
# of the multiply-accumulate among them); so do we.
(cd "$W/libmad" && for p in $(grep -v '^#' debian/patches/series); do
   [ -f debian/patches/$p ] && patch -p1 -N -s < debian/patches/$p; done)
[ -f "$W/libmad/layer3.c" ]
echo "libmad sources: $W/libmad"
