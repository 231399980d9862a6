#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# x86-64 CPU time of mp3d against mpg123, madplay (libmad) and ffmpeg
# (libavcodec: its fixed-point decoders, and its default floating-point
# ones, mp3float and the like), on the benchmark streams of
# bench/arm/streams.sh (made when STREAM_DIR has none).
#   bench/x86/run.sh [STREAM_DIR] [RUNS]
# Each peer is run in pairs with mp3d (mp3d, peer, mp3d, peer ...; one
# warm-up pair), so a drift of the machine's speed hits both sides of a
# pair alike, on the stream and on its first second (STREAM_DIR/1s): the
# second's time is the start-up, taken out of each side. The table gives
# the median CPU seconds (user + system) of each side without start-up and
# the median of the per-pair ratios mp3d / peer of those (below 1: mp3d
# takes less). The default build of the tool is timed (or the one
# MP3D_TOOL names); it picks its vector twins from the processor at init.
# Installs the peers with apt-get when run as root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
W=$root/build/x86bench
streams=${1:-$W/streams}
runs=${2:-11}
cd "$root"

need=()
command -v mpg123 >/dev/null || need+=(mpg123)
command -v madplay >/dev/null || need+=(madplay)
command -v ffmpeg >/dev/null || need+=(ffmpeg)
for tool in sox lame twolame; do command -v $tool >/dev/null || need+=($tool); done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "missing packages (run as root to install): ${need[*]}" >&2
    exit 1
  fi
fi
[ -f "$streams/a_l3_44k_128_js.mp3" ] || "$here/../arm/streams.sh" "$streams" >/dev/null

if [ -n "${MP3D_TOOL:-}" ]; then
  mp3d=$MP3D_TOOL  # another build of the tool, e.g. an older one to compare with
else
  cmake -S . -B "$W/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMP3D_BUILD_TESTS=OFF >/dev/null
  cmake --build "$W/build" -j "$(nproc 2>/dev/null || echo 2)" --target mp3d_cli >/dev/null
  mp3d=$W/build/tools/mp3d
fi

echo "CPU seconds (user + system) without start-up (the first second's run taken out), median of"
echo "$runs paired runs; ratio: median of mp3d / peer per pair."
echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
echo
python3 - "$mp3d" "$runs" "$streams"/*.mp[123] <<'PYEOF'
import os, resource, statistics, subprocess, sys

mp3d, runs, streams = sys.argv[1], int(sys.argv[2]), sys.argv[3:]

def cpu(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

def peers(s):
    codec = {'.mp3': 'mp3', '.mp2': 'mp2', '.mp1': 'mp1'}[os.path.splitext(s)[1]]
    ffmpeg = lambda c: ['ffmpeg', '-v', 'error', '-threads', '1', '-c:a', c, '-i', s,
                        '-f', 's16le', '-y', '/dev/null']
    return [
        ('mpg123', ['mpg123', '-q', '-O', '/dev/null', s]),
        ('madplay', ['madplay', '-q', '-o', 'raw:/dev/null', s]),
        ('ffmpeg', ffmpeg(codec)),
        ('ffmpeg float', ffmpeg(codec + 'float')),
    ]

def mine(s):
    return [mp3d, 'decode', '-q', '--no-gapless', '--raw', s, '-o', '/dev/null']

names = [n for n, _ in peers(streams[0])]
head = '| stream | mp3d s |' + ''.join(' %s s | mp3d / %s |' % (n, n) for n in names)
print(head)
print('|---' * (2 + 2 * len(names)) + '|')
for s in streams:
    first = os.path.join(os.path.dirname(s), '1s', os.path.basename(s))
    mine_all, row = [], []
    for (name, cmd), (_, cmd1) in zip(peers(s), peers(first)):
        me, me1 = mine(s), mine(first)
        cpu(me), cpu(cmd)  # warm-up pair
        a, b = [], []
        for _ in range(runs):
            x = cpu(me)
            y = cpu(cmd)
            x1 = cpu(me1)
            y1 = cpu(cmd1)
            a.append(x - x1)
            b.append(y - y1)
        mine_all += a
        ratios = [x / y for x, y in zip(a, b) if y > 0]
        row.append('%.3f | %.2f' % (statistics.median(b), statistics.median(ratios)))
    print('| %s | %.3f | %s |' % (os.path.basename(s), statistics.median(mine_all), ' | '.join(row)))
PYEOF
