#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
# Remakes the Layer I test streams listed in tests/data/l1-streams.txt:
# each line's sox command writes the input PCM, the test encoder turns it
# into tests/data/NAME.
#   tests/tools/make-l1-streams.sh [ENCODER]   (default: the release build's)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
enc=${1:-$root/build/release/tests/unit/mp3d_l1enc}
[ -x "$enc" ] || { echo "no encoder at $enc (build the release preset first)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
grep -v '^#' "$root/tests/data/l1-streams.txt" | while IFS='|' read -r name sox_cmd enc_cmd; do
  name=$(echo "$name" | xargs)
  [ -n "$name" ] || continue
  in=$tmp/in.raw
  out=$root/tests/data/$name
  eval "${sox_cmd//IN/$in}"
  enc_cmd=${enc_cmd//IN/$in}
  enc_cmd=${enc_cmd//OUT/$out}
  eval "${enc_cmd/mp3d_l1enc/$enc}"
  echo "$name: $(stat -c %s "$out") bytes"
done
