// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Frame bit reader: bits straight out of the host's window, refilled two
// bytes at a time; past the end of the window it delivers zeros.
#include "bitstream/bitstream.h"

uint32_t getbits1(int32_t n, Mp3dState *s) {
    LocalBitReader r(s);
    const uint32_t v = r.get(n);
    r.store(s);
    return v;
}

int32_t sstell1(Mp3dState *s) {
    return s->bs.bit_position;
}

int32_t end_bs1(Mp3dState *s) {
    return s->bs.end_of_input;
}

void bs_load_window(Mp3dState *s, const uint8_t *input, int32_t input_length) {
    s->bs.cache_bits = 0;
    s->bs.window = input;
    s->bs.cursor = input;
    s->bs.bytes_available = input_length;
}

void bs_follow_window(Mp3dState *s, const uint8_t *input, int32_t input_length) {
    FrameBitReader &b = s->bs;
    // The bytes fetched so far: the reader goes on at the same offset from
    // `input`, and never past the window it is given now, wherever the
    // first window went.
    const int32_t fetched = int32_t(b.cursor - b.window);
    const int32_t length = input_length > 0 ? input_length : 0;
    const int32_t at = fetched < length ? fetched : length;
    b.window = input;
    b.cursor = input + at;
    if (length - fetched < b.bytes_available) b.bytes_available = length - at;
}

void bs_reset(Mp3dState *s) {
    s->bs.bit_position = 0;
    s->bs.end_of_input = 0;
    s->bs.cache = 0;
    s->bs.cache_bits = 0;
}
