#!/usr/bin/env bash
# Speed of mp3d against the decoders people use today (mpg123, ffmpeg,
# madplay), whole process, on longer streams made from the test signals.
# Needs hyperfine (Debian package) for the comparison; prints mp3d's own
# in-process figures with bench_decode as well.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMP3D_BUILD_BENCH=ON \
  -DMP3D_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

# Test signals: music-like tones with transients, stereo, 44.1 kHz.
sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth "$seconds" pluck C3 pluck E4 \
  tremolo 3 40 vol 0.6 2>/dev/null
lame --silent --resample 44.1 -b 128 "$work/in.wav" "$work/l3-128.mp3"
lame --silent --resample 44.1 -V 2 "$work/in.wav" "$work/l3-v2.mp3"
twolame --quiet -b 192 "$work/in.wav" "$work/l2-192.mp2"

echo "== in-process (best of 5)"
build/bench/bench/bench_decode "$work"/l3-128.mp3 "$work"/l3-v2.mp3 "$work"/l2-192.mp2

if command -v hyperfine >/dev/null; then
  for f in l3-128.mp3 l3-v2.mp3 l2-192.mp2; do
    echo "== whole process: $f"
    hyperfine -N -w 2 -r 10 --export-markdown "$work/$f.md" \
      "build/bench/tools/mp3d decode -q --no-gapless --raw $work/$f -o /dev/null" \
      "mpg123 -q -s $work/$f -w /dev/null" \
      "ffmpeg -v quiet -i $work/$f -f s16le -y /dev/null" \
      "madplay -q -o raw:/dev/null $work/$f" >/dev/null
    cat "$work/$f.md"
  done
fi
