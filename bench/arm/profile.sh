#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# Where mp3d's ARM instructions go: a static armhf host, one counted run
# with a per-block profile, folded onto the functions, per output sample.
#   bench/arm/profile.sh STREAM [BUILD_DIR]   (default build/armhf)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
W=$root/build/armbench
lib=${2:-$root/build/armhf}
[ -f "$W/insncount.so" ] || { echo "run bench/arm/setup.sh first" >&2; exit 1; }
arm-linux-gnueabihf-g++ -static -O2 -march=armv7-a -mfpu=neon -mfloat-abi=hard -I"$root/include" \
  -x c "$here/hosts/mp3d_host.c" -x none "$lib/libmp3d.a" -o "$W/host_static"
rm -f "$W/prof.txt"
qemu-arm -plugin "$W/insncount.so,profile=$W/prof.txt" "$W/host_static" "$1" "$W/prof.pcm" \
  >/dev/null 2>&1
python3 "$here/profile.py" "$W/host_static" "$W/prof.txt" $(($(stat -c %s "$W/prof.pcm") / 2))
rm -f "$W/prof.pcm"
