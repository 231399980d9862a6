// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer III main-data reservoir: the frames' main data in one 2048-byte
// buffer, read through a 32-bit cache that can also step back.
#include <string.h>

#include "bitstream/bitstream.h"

using layout::kReservoirSize;

// Every reservoir read goes through here: whatever the indices say after
// damaged data, nothing outside the buffer is touched.
static inline uint32_t res_byte(const Mp3dState *s, int32_t i) {
    return (i >= 0 && i < int32_t(kReservoirSize)) ? s->res.buffer[i] : 0u;
}

void hgetword(Mp3dState *s) {
    MainDataReservoir &r = s->res;
    r.cache_bits += 16;
    if (r.read_index - 2 > r.fill_index) r.read_index = r.fill_index + 2;
    for (int k = 0; k < 2; ++k) {
        r.cache = (r.cache << 8) | res_byte(s, r.read_index);
        r.read_index++;
    }
}

uint32_t hgetbits(int32_t n, Mp3dState *s) {
    return hgetbits_inline(n, s);
}

// d calls of hgetbits(8, s), the value unused: the same refills, in locals.
void hskipbytes(int32_t d, Mp3dState *s) {
    MainDataReservoir &r = s->res;
    int32_t cache_bits = r.cache_bits, read_index = r.read_index;
    uint32_t cache = r.cache;
    const int32_t fill = r.fill_index;
    for (int32_t i = 0; i < d;) {
        // With 9 to 16 bits left, two reads are one refill and leave the
        // count as it was: m such pairs at once, unless a refill would be
        // held back at the fill index.
        const int32_t m = (d - i) / 2;
        if (cache_bits > 8 && cache_bits <= 16 && m > 0 && read_index + 2 * m - 4 <= fill) {
            read_index += 2 * m;
            const uint32_t two = (res_byte(s, read_index - 2) << 8) | res_byte(s, read_index - 1);
            cache = m == 1 ? (cache << 16) | two
                           : (res_byte(s, read_index - 4) << 24) |
                                 (res_byte(s, read_index - 3) << 16) | two;
            i += 2 * m;
            continue;
        }
        if (cache_bits <= 16) {
            cache_bits += 16;
            if (read_index - 2 > fill) read_index = fill + 2;
            cache = (cache << 8) | res_byte(s, read_index);
            cache = (cache << 8) | res_byte(s, read_index + 1);
            read_index += 2;
        }
        cache_bits -= 8;
        ++i;
    }
    r.cache_bits = cache_bits;
    r.read_index = read_index;
    r.cache = cache;
    if (d > 0) r.bits_read = int32_t(uint32_t(r.bits_read) + 8u * uint32_t(d));
}

void hinitbuf(Mp3dState *s) {
    while (s->res.cache_bits <= 16) hgetword(s);
}

int32_t hsstell(Mp3dState *s) {
    return s->res.bits_read;
}

void hputbuf(int32_t n, Mp3dState *s) {
    MainDataReservoir &r = s->res;
    FrameBitReader &b = s->bs;
    if (n <= 0) return;
    // The buffer holds everything between two compactions of a valid
    // stream; the clamp only matters for appends that are never closed
    // (calls while the input is exhausted) or for damaged bookkeeping.
    auto put = [&](uint32_t byte) {
        if (r.fill_index >= 0 && r.fill_index < int32_t(kReservoirSize))
            r.buffer[r.fill_index++] = uint8_t(byte);
    };
    // put() for each of m bytes from p, in one copy.
    auto put_bytes = [&](const uint8_t *p, int32_t m) {
        if (r.fill_index < 0 || r.fill_index >= int32_t(kReservoirSize) || m <= 0) return;
        const int32_t room = int32_t(kReservoirSize) - r.fill_index;
        const int32_t c = m < room ? m : room;
        memcpy(r.buffer + r.fill_index, p, size_t(c));
        r.fill_index += c;
    };
    if (b.cache_bits >= 8 * n) {
        for (int32_t i = 0; i < n; ++i) {
            b.cache_bits -= 8;
            put(b.cache >> b.cache_bits);
        }
    } else {
        int32_t k = 0;
        while (b.cache_bits >= 8) {
            b.cache_bits -= 8;
            put(b.cache >> b.cache_bits);
            ++k;
        }
        const int32_t rest = n - k;
        if (b.bytes_available >= rest) {
            put_bytes(b.cursor, rest);
            b.cursor += rest;
            b.bytes_available -= rest;
        } else {
            const int32_t avail = b.bytes_available > 0 ? b.bytes_available : 0;
            put_bytes(b.cursor, avail);
            b.cursor += avail;
            b.bytes_available = 0;
            s->input_exhausted = 1;
            return;
        }
    }
    b.bit_position = int32_t(uint32_t(b.bit_position) + 8u * uint32_t(n));
}

// The cache word as the four bytes before read_index. A step back takes its
// bits from the buffer: after the Huffman decoder's write-back (and the
// driver's snapshot) the word holds only the bits that were unread then,
// zeros above them, so a step back longer than those (over damaged data)
// would deliver zeros in place of the stream's bits, into the next granule
// and the next frame. Where the word does hold those four bytes, nothing
// changes.
static void reload_window(Mp3dState *s) {
    MainDataReservoir &r = s->res;
    const int32_t i = r.read_index;
    r.cache = (res_byte(s, i - 4) << 24) | (res_byte(s, i - 3) << 16) | (res_byte(s, i - 2) << 8) |
              res_byte(s, i - 1);
}

void hputbyte(Mp3dState *s) {
    MainDataReservoir &r = s->res;
    r.cache_bits -= 8;
    r.read_index -= 1;
    if (r.read_index < 4) r.read_index = 4;
    reload_window(s);
}

void rewindNbits(int32_t n, Mp3dState *s) {
    MainDataReservoir &r = s->res;
    r.bits_read = int32_t(uint32_t(r.bits_read) - uint32_t(n));
    r.cache_bits += int32_t(uint32_t(n) & 2047u);
    while (r.cache_bits > 32) hputbyte(s);
    if (uint32_t(n) & 2047u) reload_window(s);
}

void rewindNbytes(int32_t n, Mp3dState *s) {
    rewindNbits(8 * n, s);
}

int32_t hwrapbuf(Mp3dState *s) {
    MainDataReservoir &r = s->res;
    const int32_t unread = r.fill_index - r.read_index;
    if (unread < -4) return 1;
    // Loads stop at fill_index + 3 (hgetword) and appends at the buffer's
    // end (hputbuf), so a granule that reads past the data, or data that did
    // not fit, shows only in the running counts: the bits they say are left
    // differ from those the buffer holds, and every later frame would be
    // read from a place off by the difference. Refused (after compacting)
    // like a reader past its data, so that the stream reset starts afresh.
    const bool counts_differ =
        8 * int64_t(unread) + r.cache_bits != 8 * int64_t(r.stored_bytes) - int64_t(r.bits_read);
    if (unread > 512) {
        const int32_t drop = unread - 512;
        r.bits_read = int32_t(uint32_t(r.bits_read) + 8u * uint32_t(drop));
        const int32_t x = r.cache_bits - 8 * drop;
        r.read_index = r.read_index - x / 8 + 1;
        r.cache_bits = (x % 8) + 8;
        r.cache = (res_byte(s, r.read_index - 2) << 8) | res_byte(s, r.read_index - 1);
    }
    if (r.read_index > r.fill_index) {
        r.cache_bits -= 8 * (r.read_index - r.fill_index);
        r.read_index = r.fill_index;
        const int32_t f = r.fill_index;
        r.cache = (res_byte(s, f - 4) << 24) | (res_byte(s, f - 3) << 16) |
                  (res_byte(s, f - 2) << 8) | res_byte(s, f - 1);
    }
    r.buffer[0] = uint8_t(r.cache >> 24);
    r.buffer[1] = uint8_t(r.cache >> 16);
    r.buffer[2] = uint8_t(r.cache >> 8);
    r.buffer[3] = uint8_t(r.cache);
    int32_t from = r.read_index, to = r.fill_index;
    if (from < 0) from = 0;
    if (to > int32_t(kReservoirSize)) to = int32_t(kReservoirSize);
    int32_t count = to > from ? to - from : 0;
    if (count > int32_t(kReservoirSize) - 4) count = int32_t(kReservoirSize) - 4;
    if (count > 0) memmove(r.buffer + 4, r.buffer + from, size_t(count));
    r.fill_index = r.fill_index - r.read_index + 4;
    r.read_index = 4;
    return counts_differ ? 1 : 0;
}
