// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Frame bit reader over the host's window, and the Layer III main-data
// reservoir with its own reader.
#ifndef MP3D_BITSTREAM_H
#define MP3D_BITSTREAM_H

#include "state.h"

// Frame bit reader.
MP3D_EXTERN uint32_t getbits1(int32_t n, Mp3dState *state);
// getbits1 on a copy of the frame reader held in locals, for the hot loops
// of the layer decoders: load, read, then store back before anything else
// reads the state's reader.
struct LocalBitReader {
    const uint8_t *cursor, *end;  // end: past the window's last byte
    int32_t cache_bits;
    uint32_t cache;
    // bit_position is worked out at the end: bits read = 16 per refill plus
    // the count on entry minus the count left.
    uint32_t position_base;
    int32_t refills, bytes_on_entry;
    bool ran_dry;

    explicit LocalBitReader(const Mp3dState *s)
        : cursor(s->bs.cursor),
          end(s->bs.cursor + (s->bs.bytes_available > 0 ? s->bs.bytes_available : 0)),
          cache_bits(s->bs.cache_bits),
          cache(s->bs.cache),
          position_base(uint32_t(s->bs.bit_position) + uint32_t(s->bs.cache_bits)),
          refills(0),
          bytes_on_entry(s->bs.bytes_available),
          ran_dry(false) {}

    void store(Mp3dState *s) const {
        s->bs.cursor = cursor;
        // An empty window's count (0 or below) stays as it was.
        s->bs.bytes_available = bytes_on_entry > 0 ? int32_t(end - cursor) : bytes_on_entry;
        s->bs.cache_bits = cache_bits;
        s->bs.bit_position =
            int32_t(position_base + 16u * uint32_t(refills) - uint32_t(cache_bits));
        s->bs.cache = cache;
        if (ran_dry) {
            s->bs.end_of_input = 1;
            s->input_exhausted = 1;
        }
    }

    // Two bytes in below the cache's bits, zeros (and the flag) past the
    // window's end.
    void refill() {
        ++refills;
        if (end - cursor >= 2) {
            cache = (cache << 16) | uint32_t(cursor[0]) << 8 | cursor[1];
            cursor += 2;
        } else {
            for (int i = 0; i < 2; ++i) {
                uint32_t byte = 0;
                if (cursor >= end) {
                    ran_dry = true;
                } else {
                    byte = *cursor++;
                }
                cache = (cache << 8) | byte;
            }
        }
        cache_bits += 16;
    }

    uint32_t get(int32_t n) {
        if (cache_bits <= 16) refill();
        cache_bits -= n;
        // 64-bit so that cache_bits = 32 (a read of 0 bits after a refill)
        // is a defined shift.
        return uint32_t((uint64_t(cache) >> cache_bits) & ((uint64_t(1) << n) - 1));
    }

    // get(n) for 1 <= n <= 16, where the bits left are below 32 and the
    // shifts fit 32 bits.
    uint32_t get_short(int32_t n) {
        if (cache_bits <= 16) refill();
        cache_bits -= n;
        return (cache >> cache_bits) & ((1u << n) - 1);
    }
};

MP3D_EXTERN int32_t sstell1(Mp3dState *state);
MP3D_EXTERN int32_t end_bs1(Mp3dState *state);
// Window load, done by the driver at each call that begins a frame.
void bs_load_window(Mp3dState *state, const uint8_t *input, int32_t input_length);
// The second call of a Layer II frame: the reader goes on over the window
// the host passes now, at the offset from `input` it had reached.
void bs_follow_window(Mp3dState *state, const uint8_t *input, int32_t input_length);
// Part of the stream reset.
void bs_reset(Mp3dState *state);

// Main-data reservoir.
MP3D_EXTERN uint32_t hgetbits(int32_t n, Mp3dState *state);
MP3D_EXTERN void hinitbuf(Mp3dState *state);
MP3D_EXTERN int32_t hsstell(Mp3dState *state);
MP3D_EXTERN void hgetword(Mp3dState *state);
MP3D_EXTERN void hputbuf(int32_t n, Mp3dState *state);
// hgetbits itself, for the scale factor reads to inline.
inline uint32_t hgetbits_inline(int32_t n, Mp3dState *s) {
    MainDataReservoir &r = s->res;
    if (r.cache_bits <= 16) hgetword(s);
    r.cache_bits -= n;
    r.bits_read = int32_t(uint32_t(r.bits_read) + uint32_t(n));
    return uint32_t((uint64_t(r.cache) >> r.cache_bits) & ((uint64_t(1) << n) - 1));
}
// Skips d bytes exactly as d calls of hgetbits(8, state) do.
void hskipbytes(int32_t d, Mp3dState *state);
MP3D_EXTERN void hputbyte(Mp3dState *state);
MP3D_EXTERN void rewindNbits(int32_t n, Mp3dState *state);
MP3D_EXTERN void rewindNbytes(int32_t n, Mp3dState *state);
MP3D_EXTERN int32_t hwrapbuf(Mp3dState *state);

#endif
