#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# ARM instructions per output sample (every channel counted), mp3d beside
# its peers, counted under qemu-user with insncount.so: repeatable to the
# instruction and, on the in-order cores of the target, the best proxy for
# cycles that can be had without one. Start-up is taken out with the first
# second of each stream: (I(stream) - I(1 s)) / (samples(stream) - samples(1 s)).
#   bench/arm/run.sh [arm|aarch64|both] [STREAM_DIR]
# arm: ARMv7-A with NEON under qemu-arm (mp3d, mpg123 built with its NEON
# decoder, Debian's armhf mpg123, libmad, libavcodec); aarch64: mp3d's
# AArch64 build beside Debian's arm64 libmpg123 (its NEON64 decoder) under
# qemu-aarch64; both (the default): one table with all the columns.
# Runs setup.sh (as root) when the peers are missing, makes the streams when
# STREAM_DIR has none, builds the armhf and aarch64 presets and prints a
# markdown table, with the mean of the ratios last.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
W=$root/build/armbench
arch=both
case ${1:-} in arm | aarch64 | both) arch=$1; shift ;; esac
streams=${1:-$W/streams}
cd "$root"
[ -x "$W/peer_mpg123neon" ] && [ -x "$W/peer_mpg123_a64" ] && [ -f "$W/insncount.so" ] ||
  "$here/setup.sh" "$W" >&2
[ -f "$streams/a_l3_44k_128_js.mp3" ] || "$here/streams.sh" "$streams" >/dev/null

# The library from the preset's settings, in a folder of the benchmark's own
# (the preset's folder keeps its own options, tests and all).
build() {  # PRESET
  cmake --preset "$1" -B "$W/$1" --no-warn-unused-cli -DMP3D_BUILD_TESTS=OFF -DMP3D_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$W/$1" -j "$(nproc 2>/dev/null || echo 2)" --target mp3d >/dev/null
}
v7=0 a64=0
[ "$arch" = aarch64 ] || v7=1
[ "$arch" = arm ] || a64=1
if [ "$v7" = 1 ]; then
  build armhf
  arm-linux-gnueabihf-gcc -O2 -std=c99 -march=armv7-a -mfpu=neon -mfloat-abi=hard -Iinclude \
    "$here/hosts/mp3d_host.c" -L"$W/armhf" -Wl,-rpath,"$W/armhf" -lmp3d -o "$W/host_mp3d"
fi
if [ "$a64" = 1 ]; then
  build aarch64
  aarch64-linux-gnu-gcc -O2 -std=c99 -Iinclude "$here/hosts/mp3d_host.c" -L"$W/aarch64" \
    -Wl,-rpath,"$W/aarch64" -lmp3d -o "$W/host_mp3d_a64"
fi

count() {  # NAME STREAM -> "insns samples"
  local n=$1 s=$2 env=() bin qemu=(qemu-arm -L /)
  case $n in
    mp3d) bin=$W/host_mp3d ;;
    mp3d-a64) bin=$W/host_mp3d_a64 qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu) ;;
    mpg123-neon) bin=$W/peer_mpg123neon ;;
    # Debian's own arm64 libraries (multiarch), so the system's loader
    mpg123-a64) bin=$W/peer_mpg123_a64 qemu=(qemu-aarch64 -L /) ;;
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

ratio() { awk -v m="$1" -v n="$2" 'BEGIN{ if (m + 0 > 0 && n + 0 > 0) printf "%.2f", m / n; else print "-" }'; }
head="| stream" rule="|---"
[ "$v7" = 1 ] && head+=" | mp3d | mpg123 NEON | mp3d / mpg123 NEON | mpg123 (Debian armhf) | libmad | libavcodec" &&
  rule+="|---|---|---|---|---|---"
[ "$a64" = 1 ] && head+=" | mp3d AArch64 | mpg123 NEON64 (Debian arm64) | mp3d / mpg123 AArch64" &&
  rule+="|---|---|---"
echo "$head |"
echo "$rule|"
r7=() r64=()
for s in "$streams"/*.mp[123]; do
  case $s in
    *.mp1) lavc=lavc-mp1 ;;
    *.mp2) lavc=lavc-mp2 ;;
    *) lavc=lavc-mp3 ;;
  esac
  line="| $(basename "$s")"
  if [ "$v7" = 1 ]; then
    m=$(per_sample mp3d "$s")
    n=$(per_sample mpg123-neon "$s")
    r=$(ratio "$m" "$n")
    r7+=("$r")
    line+=" | $m | $n | $r | $(per_sample mpg123-debian "$s") | $(per_sample libmad "$s") | $(per_sample "$lavc" "$s")"
  fi
  if [ "$a64" = 1 ]; then
    m=$(per_sample mp3d-a64 "$s")
    n=$(per_sample mpg123-a64 "$s")
    r=$(ratio "$m" "$n")
    r64+=("$r")
    line+=" | $m | $n | $r"
  fi
  echo "$line |"
done
mean() { printf '%s\n' "$@" | awk '$1 + 0 > 0 {s += $1; n++} END {if (n) printf "%.2f", s / n; else print "-"}'; }
line="| mean of the ratios"
[ "$v7" = 1 ] && line+=" | | | $(mean "${r7[@]}") | | |"
[ "$a64" = 1 ] && line+=" | | | $(mean "${r64[@]}")"
echo "$line |"
