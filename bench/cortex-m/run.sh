#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# Cortex-M instructions per output sample (every channel counted), mp3d
# beside libmad (and after it each image's flash: code, constants and
# initialised data, the decoder with the small host and start-up), on bare-metal images (arm-none-eabi-gcc, sections per
# function and data item, --gc-sections) that qemu-system-arm runs on its
# MPS2 boards, counted with the qemu plugin bench/arm/insncount.c (it counts
# in system mode too). Start-up is taken out with the first second of each
# stream: (I(20 s) - I(1 s)) / (samples(20 s) - samples(1 s)).
#   bench/cortex-m/run.sh                 the table
#   bench/cortex-m/run.sh profile TARGET STREAM   where mp3d's instructions go
#                                         (TARGET as in the table: m4f-O2 ...)
# Cores: Cortex-M4F (AN386) and M7 (AN500), hard float, libmad with FPM_ARM;
# Cortex-M0+ (ARMv6-M code on the AN385's M3), soft float, libmad with
# FPM_DEFAULT. libmad comes from Debian's source package (setup.sh, as root
# the first time). Work folder: build/cmbench.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
W=$root/build/cmbench
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8
cd "$root"
[ -f "$W/libmad/layer3.c" ] || "$here/setup.sh" "$W" >&2
S=$W/streams
[ -f "$S/1s/d_l2_48k_192_st.mp2" ] || "$root/bench/arm/streams.sh" "$S" 20 >/dev/null
[ -f "$W/insncount.so" ] || cc -O2 -shared -fPIC -o "$W/insncount.so" "$root/bench/arm/insncount.c"
streams=(a_l3_44k_128_js.mp3 d_l2_48k_192_st.mp2 c_l3_22k_64_js.mp3)
names=("MPEG-1 L3 44.1 kHz 128k joint" "MPEG-1 L2 48 kHz 192k stereo" "MPEG-2 L3 22.05 kHz 64k joint")

# TARGET -> "cpu|flags|board|fpm|name"
target() {
  case ${1%-*} in
    m4f) echo "cortex-m4|-mfloat-abi=hard -mfpu=fpv4-sp-d16|mps2-an386|FPM_ARM|Cortex-M4F" ;;
    m7) echo "cortex-m7|-mfloat-abi=hard -mfpu=fpv5-d16|mps2-an500|FPM_ARM|Cortex-M7" ;;
    m0plus) echo "cortex-m0plus|-mfloat-abi=soft|mps2-an385|FPM_DEFAULT|Cortex-M0+" ;;
    *) echo "unknown target $1" >&2; exit 2 ;;
  esac
}

# Builds TARGET's two images into $W/TARGET: mp3d.elf and mad.elf.
images() {  # TARGET
  local t=$1 cpu flags board fpm level d
  IFS='|' read -r cpu flags board fpm _ <<<"$(target "$t")"
  level=${t##*-}
  d=$W/$t
  local cflags="-mcpu=$cpu -mthumb $flags -ffunction-sections -fdata-sections"
  local opt="-$level -DNDEBUG"
  # The toolchain file's own settings, which must agree with the flags.
  local abi=${flags#*-mfloat-abi=} fpu=auto
  abi=${abi%% *}
  [[ $flags != *-mfpu=* ]] || { fpu=${flags#*-mfpu=}; fpu=${fpu%% *}; }
  cmake -S "$root" -B "$d/mp3d" -G Ninja --no-warn-unused-cli \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/cortex-m-toolchain.cmake" -DMP3D_CORTEX_M_CPU="$cpu" \
    -DMP3D_CORTEX_M_FLOAT_ABI="$abi" -DMP3D_CORTEX_M_FPU="$fpu" \
    -DMP3D_SIMD=OFF -DMP3D_BUILD_TESTS=OFF -DMP3D_BUILD_TOOLS=OFF -DCMAKE_BUILD_TYPE=Bench \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags" -DCMAKE_C_FLAGS_BENCH="$opt" \
    -DCMAKE_CXX_FLAGS_BENCH="$opt" >/dev/null
  cmake --build "$d/mp3d" -j "$jobs" --target mp3d_static >/dev/null
  local cc=(arm-none-eabi-gcc $cflags $opt -std=gnu99 -I"$here" -I"$root/tests/firmware")
  local start=$root/tests/firmware/startup.c
  local link=(-nostartfiles -T"$here/bench.ld" -Wl,--gc-sections)
  "${cc[@]}" -Iinclude "$start" "$here/host_mp3d.c" \
    "$d/mp3d/libmp3d.a" "${link[@]}" -o "$d/mp3d.elf"
  mkdir -p "$d/mad"
  cat > "$d/mad/config.h" <<CONFIG
#define HAVE_ASSERT_H 1
#define HAVE_LIMITS_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define STDC_HEADERS 1
#define NDEBUG 1
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8
CONFIG
  local m=$W/libmad
  "${cc[@]}" -w -DHAVE_CONFIG_H -D"$fpm" -I"$d/mad" -I"$m" "$start" "$here/host_mad.c" \
    "$m"/{bit,fixed,frame,huffman,layer12,layer3,stream,synth,timer,version}.c \
    "${link[@]}" -o "$d/mad.elf"
}

# One run: "instructions samples".
count() {  # TARGET IMAGE STREAM [PROFILE]
  local board c=$W/cnt.$$ blob=$W/blob.$$ extra=
  IFS='|' read -r _ _ board _ _ <<<"$(target "$1")"
  python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); sys.stdout.buffer.write(struct.pack("<I",len(d))+d)' \
    "$3" > "$blob"
  [ -z "${4:-}" ] || extra=",profile=$4"
  rm -f "$c"
  local out
  out=$(qemu-system-arm -M "$board" -nographic -monitor none -serial none \
    -semihosting-config enable=on,target=native -plugin "$W/insncount.so,outfile=$c$extra" \
    -device loader,file="$blob",addr=0x20100000,force-raw=on -kernel "$W/$1/$2" 2>&1 || true)
  echo "$(awk '{print $2}' "$c" 2>/dev/null || echo -) $(echo "$out" | awk '/^samples/ {print $2}')"
  rm -f "$c" "$blob"
}

per_sample() {  # TARGET IMAGE STREAM
  local i1 n1 i0 n0
  read -r i1 n1 <<<"$(count "$1" "$2" "$S/$3")"
  read -r i0 n0 <<<"$(count "$1" "$2" "$S/1s/$3")"
  if [ -z "$n1" ] || [ -z "$n0" ] || [ "$n1" -le "$n0" ]; then
    echo -
  else
    awk -v a="$i1" -v b="$i0" -v x="$n1" -v y="$n0" 'BEGIN{printf "%.0f", (a-b)/(x-y)}'
  fi
}

if [ "${1:-}" = profile ]; then
  t=$2 s=$3
  images "$t"
  read -r _ n <<<"$(count "$t" mp3d.elf "$s" "$W/prof.txt")"
  python3 "$root/bench/arm/profile.py" "$W/$t/mp3d.elf" "$W/prof.txt" "$n"
  exit 0
fi

flash() {  # IMAGE -> bytes of .text, .rodata, .ARM.exidx and .data
  arm-none-eabi-size -A "$1" | awk '$1 ~ /^\.(text|rodata|ARM\.exidx|data)$/ {n += $2} END {print n}'
}
sizes=()
echo "| target, build | stream | mp3d | libmad (FPM_ARM; M0+: FPM_DEFAULT) | mp3d / libmad |"
echo "|---|---|---:|---:|---:|"
for t in m4f-O2 m7-O2 m4f-Os m0plus-Os; do
  images "$t"
  sizes+=("| $t | $(flash "$W/$t/mp3d.elf") | $(flash "$W/$t/mad.elf") |")
  IFS='|' read -r _ _ _ _ label <<<"$(target "$t")"
  label="$label -${t##*-}"
  for i in 0 1 2; do
    m=$(per_sample "$t" mp3d.elf "${streams[$i]}")
    l=$(per_sample "$t" mad.elf "${streams[$i]}")
    r=$(awk -v m="$m" -v l="$l" 'BEGIN{ if (m + 0 > 0 && l + 0 > 0) printf "%.2f", m / l; else print "-" }')
    echo "| $label | ${names[$i]} | $m | $l | $r |"
    label=
  done
done
echo
echo "| image flash (bytes) | mp3d | libmad |"
echo "|---|---:|---:|"
printf '%s\n' "${sizes[@]}"
