#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# ARM instructions per output sample (every channel counted), mp3d beside
# its peers, counted under qemu-user with insncount.so: repeatable to the
# instruction and, on the in-order cores of the target, the best proxy for
# cycles that can be had without one. Start-up is taken out with the first
# second of each stream: (I(stream) - I(1 s)) / (samples(stream) - samples(1 s)).
#   bench/arm/run.sh [STREAM_DIR]
# Runs setup.sh (as root) when the peers are missing, makes the streams when
# STREAM_DIR has none, builds the armhf preset (and the aarch64 one when the
# project has it) and prints a markdown table.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
W=$root/build/armbench
streams=${1:-$W/streams}
cd "$root"
[ -x "$W/peer_mpg123neon" ] && [ -f "$W/insncount.so" ] || "$here/setup.sh" "$W" >&2
[ -f "$streams/a_l3_44k_128_js.mp3" ] || "$here/streams.sh" "$streams" >/dev/null

# The library from the preset's settings, in a folder of the benchmark's own
# (the preset's folder keeps its own options, tests and all).
build() {  # PRESET
  cmake --preset "$1" -B "$W/$1" --no-warn-unused-cli -DMP3D_BUILD_TESTS=OFF -DMP3D_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$W/$1" -j "$(nproc 2>/dev/null || echo 2)" --target mp3d >/dev/null
}
build armhf
arm-linux-gnueabihf-gcc -O2 -std=c99 -march=armv7-a -mfpu=neon -mfloat-abi=hard -Iinclude \
  "$here/hosts/mp3d_host.c" -L"$W/armhf" -Wl,-rpath,"$W/armhf" -lmp3d -o "$W/host_mp3d"
a64=0
if grep -q '"name": *"aarch64"' CMakePresets.json; then
  build aarch64
  aarch64-linux-gnu-gcc -O2 -std=c99 -Iinclude "$here/hosts/mp3d_host.c" -L"$W/aarch64" \
    -Wl,-rpath,"$W/aarch64" -lmp3d -o "$W/host_mp3d_a64"
  a64=1
fi

count() {  # NAME STREAM -> "insns samples"
  local n=$1 s=$2 env=() bin qemu=(qemu-arm -L /)
  case $n in
    mp3d) bin=$W/host_mp3d ;;
    mp3d-a64) bin=$W/host_mp3d_a64 qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu) ;;
    mpg123-neon) bin=$W/peer_mpg123neon ;;
    mpg123-debian) bin=$W/peer_mpg123 ;;
    libmad) bin=$W/peer_mad ;;
    lavc-*) bin=$W/peer_lavc env=(PEER_CODEC=${n#lavc-}) ;;
  esac
  local c=$W/cnt.$$ o=$W/out.$$
  rm -f "$c" "$o"
  env "${env[@]}" "${qemu[@]}" -plugin "$W/insncount.so,outfile=$c" "$bin" "$s" "$o" >/dev/null 2>&1 || true
  echo "$(awk '{print $2}' "$c" 2>/dev/null || echo -) $(($(stat -c %s "$o" 2>/dev/null || echo 0) / 2))"
  rm -f "$c" "$o"
}
per_sample() {  # NAME STREAM -> figure or -
  local i1 n1 i0 n0
  read -r i1 n1 <<<"$(count "$1" "$2")"
  read -r i0 n0 <<<"$(count "$1" "$(dirname "$2")/1s/$(basename "$2")")"
  if [ -z "$i1" ] || [ "$i1" = - ] || [ -z "$i0" ] || [ "$i0" = - ] || [ "$n1" -le "$n0" ]; then
    echo -
  else
    awk -v a="$i1" -v b="$i0" -v x="$n1" -v y="$n0" 'BEGIN{printf "%.1f", (a-b)/(x-y)}'
  fi
}

echo "| stream | mp3d | mp3d AArch64 | mpg123 NEON | mp3d / mpg123 NEON | mpg123 (Debian armhf) | libmad | libavcodec |"
echo "|---|---|---|---|---|---|---|---|"
for s in "$streams"/*.mp[123]; do
  case $s in
    *.mp1) lavc=lavc-mp1 ;;
    *.mp2) lavc=lavc-mp2 ;;
    *) lavc=lavc-mp3 ;;
  esac
  m=$(per_sample mp3d "$s")
  a="n/a"
  [ "$a64" = 1 ] && a=$(per_sample mp3d-a64 "$s")
  n=$(per_sample mpg123-neon "$s")
  r=$(awk -v m="$m" -v n="$n" 'BEGIN{ if (m + 0 > 0 && n + 0 > 0) printf "%.2f", m / n; else print "-" }')
  echo "| $(basename "$s") | $m | $a | $n | $r | $(per_sample mpg123-debian "$s") |" \
    "$(per_sample libmad "$s") | $(per_sample "$lavc" "$s") |"
done
