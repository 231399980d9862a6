#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# Where mp3d's ARM instructions go: a static host, one counted run with a
# per-block profile, folded onto the functions, per output sample.
#   bench/arm/profile.sh [--aarch64] STREAM [BUILD_DIR]
# (default build/armhf, with --aarch64 build/aarch64)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
W=$root/build/armbench
a64=0
[ "${1:-}" != --aarch64 ] || { a64=1; shift; }
[ -f "$W/insncount.so" ] || { echo "run bench/arm/setup.sh first" >&2; exit 1; }
if [ "$a64" = 1 ]; then
  lib=${2:-$root/build/aarch64} prefix=aarch64-linux-gnu qemu=qemu-aarch64 flags=()
else
  lib=${2:-$root/build/armhf} prefix=arm-linux-gnueabihf qemu=qemu-arm
  flags=(-march=armv7-a -mfpu=neon -mfloat-abi=hard)
fi
host=$W/host_static_$prefix
"$prefix-g++" -static -O2 "${flags[@]}" -I"$root/include" \
  -x c "$here/hosts/mp3d_host.c" -x none "$lib/libmp3d.a" -o "$host"
rm -f "$W/prof.txt"
"$qemu" -plugin "$W/insncount.so,profile=$W/prof.txt" "$host" "$1" "$W/prof.pcm" >/dev/null 2>&1
NM=$prefix-nm python3 "$here/profile.py" "$host" "$W/prof.txt" $(($(stat -c %s "$W/prof.pcm") / 2))
rm -f "$W/prof.pcm"
