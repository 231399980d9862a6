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
    const uint8_t *cursor;
    int32_t bytes_available, cache_bits, bit_position;
    uint32_t cache;
    bool ran_dry;

    explicit LocalBitReader(const Mp3dState *s)
        : cursor(s->bs.cursor),
          bytes_available(s->bs.bytes_available),
          cache_bits(s->bs.cache_bits),
          bit_position(s->bs.bit_position),
          cache(s->bs.cache),
          ran_dry(false) {}

    void store(Mp3dState *s) const {
        s->bs.cursor = cursor;
        s->bs.bytes_available = bytes_available;
        s->bs.cache_bits = cache_bits;
        s->bs.bit_position = bit_position;
        s->bs.cache = cache;
        if (ran_dry) {
            s->bs.end_of_input = 1;
            s->input_exhausted = 1;
        }
    }

    uint32_t get(int32_t n) {
        bit_position = int32_t(uint32_t(bit_position) + uint32_t(n));
        if (cache_bits <= 16) {
            for (int i = 0; i < 2; ++i) {
                uint32_t byte = 0;
                if (bytes_available <= 0) {
                    ran_dry = true;
                } else {
                    bytes_available--;
                    byte = *cursor++;
                }
                cache = (cache << 8) | byte;
            }
            cache_bits += 16;
        }
        cache_bits -= n;
        // 64-bit so that cache_bits = 32 (a read of 0 bits after a refill)
        // is a defined shift.
        return uint32_t((uint64_t(cache) >> cache_bits) & ((uint64_t(1) << n) - 1));
    }

    // get(n) for 1 <= n <= 16, where the bits left are below 32 and the
    // shifts fit 32 bits.
    uint32_t get_short(int32_t n) {
        bit_position = int32_t(uint32_t(bit_position) + uint32_t(n));
        if (cache_bits <= 16) {
            if (bytes_available >= 2) {
                cache = (cache << 16) | uint32_t(cursor[0]) << 8 | cursor[1];
                cursor += 2;
                bytes_available -= 2;
            } else {
                for (int i = 0; i < 2; ++i) {
                    uint32_t byte = 0;
                    if (bytes_available <= 0) {
                        ran_dry = true;
                    } else {
                        bytes_available--;
                        byte = *cursor++;
                    }
                    cache = (cache << 8) | byte;
                }
            }
            cache_bits += 16;
        }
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
// Skips d bytes exactly as d calls of hgetbits(8, state) do.
void hskipbytes(int32_t d, Mp3dState *state);
MP3D_EXTERN void hputbyte(Mp3dState *state);
MP3D_EXTERN void rewindNbits(int32_t n, Mp3dState *state);
MP3D_EXTERN void rewindNbytes(int32_t n, Mp3dState *state);
MP3D_EXTERN int32_t hwrapbuf(Mp3dState *state);

#endif
