#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# Makes the benchmark streams: about 120 s of synthetic programme (noise
# bursts with sharp attacks, chirps, chords with a hard cut-off, clicks over
# a quiet tone, a noise swell; left and right differ), encoded as
#   a_l3_44k_128_js.mp3    MPEG-1 Layer III 44.1 kHz 128 kbit/s joint stereo (lame)
#   b_l3_44k_320_st.mp3    MPEG-1 Layer III 44.1 kHz 320 kbit/s stereo (lame)
#   c_l3_22k_64_js.mp3     MPEG-2 Layer III 22.05 kHz 64 kbit/s joint stereo (lame)
#   d_l2_48k_192_st.mp2    MPEG-1 Layer II 48 kHz 192 kbit/s stereo (twolame)
#   e_l3_8k_16_mono.mp3    MPEG-2.5 Layer III 8 kHz 16 kbit/s mono (lame)
#   f_l3_44k_128_short.mp3 MPEG-1 Layer III 44.1 kHz 128 kbit/s joint stereo of
#                          dense clicks: mostly short blocks (lame)
#   g_l1_44k_384_st.mp1    MPEG-1 Layer I 44.1 kHz 384 kbit/s stereo (the test
#                          encoder, tests/tools/l1enc.cpp)
# and in DIR/1s/ the first second of each, made the same way, to take the
# start-up cost out. No Xing/Info tag (lame -t): every decoder outputs every
# frame. With SECONDS, the programme is cut to its first SECONDS seconds.
#   bench/arm/streams.sh DIR [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$1
secs=${2:-}
mkdir -p "$dir/1s"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
sr=44100
# one 30 s cycle, made four times with different pitches
for k in 1 2 3 4; do
  f=$((110 * k))
  sox -n -r $sr -c 2 "$t/burst.wav" synth 0.18 pinknoise pinknoise fade q 0.002 0.18 0.12 gain -3
  sox "$t/burst.wav" "$t/b1.wav" pad 0 0.$((2 + k))
  sox "$t/b1.wav" "$t/s1.wav" repeat 11 trim 0 6
  sox -n -r $sr -c 2 "$t/s2.wav" synth 6 sine 60/16000 sine 16000/60 gain -6
  sox -n -r $sr -c 2 "$t/s3a.wav" synth 6 sine $((f * 4)) sine $((f * 5)) tremolo 3 60 gain -9
  sox -n -r $sr -c 2 "$t/s3b.wav" synth 6 square $f square $((f * 3 / 2)) gain -18 lowpass 3000
  sox -m "$t/s3a.wav" "$t/s3b.wav" "$t/s3.wav" fade t 0.01 6 0.005
  sox -n -r $sr -c 2 "$t/click.wav" synth 0.006 whitenoise whitenoise fade q 0.0005 0.006 0.004 gain -1
  sox "$t/click.wav" "$t/c1.wav" pad 0 0.1$k
  sox "$t/c1.wav" "$t/s4a.wav" repeat 60 trim 0 6
  sox -n -r $sr -c 2 "$t/s4b.wav" synth 6 sine $((f * 8)) sine $((f * 9)) gain -30
  sox -m "$t/s4a.wav" "$t/s4b.wav" "$t/s4.wav"
  sox -n -r $sr -c 2 "$t/s5a.wav" synth 5 pinknoise brownnoise fade h 2.5 5 2 gain -12
  sox -n -r $sr -c 2 "$t/s5b.wav" synth 5 sine $((f * 6)) sine $((f * 7)) fade q 0.02 5 1 gain -12
  sox -m "$t/s5a.wav" "$t/s5b.wav" "$t/s5c.wav"
  sox "$t/s5c.wav" "$t/s5.wav" pad 0 1
  sox "$t/s1.wav" "$t/s2.wav" "$t/s3.wav" "$t/s4.wav" "$t/s5.wav" "$t/cycle$k.wav"
done
sox "$t/cycle1.wav" "$t/cycle2.wav" "$t/cycle3.wav" "$t/cycle4.wav" "$t/src44.wav" norm -2
# Short blocks: a click every 20 ms (some granules hold two) over a quiet
# chord, 120 s.
sox -n -r $sr -c 2 "$t/tick.wav" synth 0.004 whitenoise pinknoise fade q 0.0003 0.004 0.003 gain -2
sox "$t/tick.wav" "$t/tick1.wav" pad 0 0.016
sox "$t/tick1.wav" "$t/ticks.wav" repeat 5999
sox -n -r $sr -c 2 "$t/bed.wav" synth 120 sine 330 sine 495 gain -24
sox -m "$t/ticks.wav" "$t/bed.wav" "$t/srcshort.wav" trim 0 120 norm -2
if [ -n "$secs" ]; then
  for n in src44 srcshort; do mv "$t/$n.wav" "$t/${n}_all.wav"; sox "$t/${n}_all.wav" "$t/$n.wav" trim 0 "$secs"; done
fi
sox "$t/src44.wav" -r 48000 "$t/src48.wav"
sox "$t/src44.wav" -r 22050 "$t/src22.wav"
sox "$t/src44.wav" -r 8000 -c 1 "$t/src8m.wav"

enc=$t/l1enc
c++ -O2 -std=c++17 -o "$enc" "$root/tests/tools/l1enc.cpp" -lm
encode_all() {  # OUTDIR SUFFIX: "" for the whole streams, "1s" for their first second
  local o=$1 s=$2
  lame --quiet -t -b 128 --cbr -m j "$t/src44$s.wav" "$o/a_l3_44k_128_js.mp3"
  lame --quiet -t -b 320 --cbr -m s "$t/src44$s.wav" "$o/b_l3_44k_320_st.mp3"
  lame --quiet -t -b 64 --cbr -m j "$t/src22$s.wav" "$o/c_l3_22k_64_js.mp3"
  twolame --quiet -b 192 -m s "$t/src48$s.wav" "$o/d_l2_48k_192_st.mp2"
  lame --quiet -t -b 16 --cbr -m m "$t/src8m$s.wav" "$o/e_l3_8k_16_mono.mp3"
  lame --quiet -t -b 128 --cbr -m j "$t/srcshort$s.wav" "$o/f_l3_44k_128_short.mp3"
  sox "$t/src44$s.wav" -b 16 "$t/l1in.wav"
  "$enc" -b 384 "$t/l1in.wav" "$o/g_l1_44k_384_st.mp1"
}
for n in src44 src48 src22 src8m srcshort; do sox "$t/$n.wav" "$t/${n}_1s.wav" trim 0 1; done
encode_all "$dir" ""
encode_all "$dir/1s" _1s
ls -l "$dir" "$dir/1s"
