// Frame bit reader: bits straight out of the host's window, refilled two
// bytes at a time; past the end of the window it delivers zeros.
#include "bitstream/bitstream.h"

static inline uint32_t fetch_byte(Mp3dState *s) {
    FrameBitReader &b = s->bs;
    if (b.bytes_available <= 0) {
        b.end_of_input = 1;
        s->input_exhausted = 1;
        return 0;
    }
    b.bytes_available--;
    return *b.cursor++;
}

uint32_t getbits1(int32_t n, Mp3dState *s) {
    FrameBitReader &b = s->bs;
    b.bit_position = int32_t(uint32_t(b.bit_position) + uint32_t(n));
    if (b.cache_bits <= 16) {
        b.cache = (b.cache << 8) | fetch_byte(s);
        b.cache = (b.cache << 8) | fetch_byte(s);
        b.cache_bits += 16;
    }
    b.cache_bits -= n;
    // 64-bit so that cache_bits = 32 (a read of 0 bits after a refill) is
    // a defined shift.
    return uint32_t((uint64_t(b.cache) >> b.cache_bits) & ((uint64_t(1) << n) - 1));
}

int32_t sstell1(Mp3dState *s) { return s->bs.bit_position; }

int32_t end_bs1(Mp3dState *s) { return s->bs.end_of_input; }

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
