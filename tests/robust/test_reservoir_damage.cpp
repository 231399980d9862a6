// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The two ways damaged Layer III data used to spoil every frame after it,
// pinned at the reservoir: a granule reading past the appended data, and a
// long step back after the Huffman decoder's write-back.
#include <gtest/gtest.h>

#include "bitstream/bitstream.h"
#include "test_support.h"

namespace {

// Appends `n` bytes (values 1, 2, 3, ...) as the framing step does, after a
// compaction, with the running counts kept.
void append(ts::TestDecoder &d, int32_t n) {
    Mp3dState *s = d.state();
    hwrapbuf(s);
    std::vector<uint8_t> w(size_t(n) + 8);
    for (size_t i = 0; i < w.size(); ++i) w[i] = uint8_t(i + 1);
    ts::load_window(d, w);
    hputbuf(n, s);
    s->res.stored_bytes = int16_t(s->res.stored_bytes + n);
    hinitbuf(s);
}

// Bits delivered past the appended data leave the reader's position in the
// buffer (its loads stop at fill_index + 3) and its running count apart; the
// next frame would be positioned off by the difference, so the frame end
// refuses it (38 and a stream reset). Reading up to the end is fine.
TEST(ReservoirDamage, ReadingPastTheDataIsRefusedAtTheFrameEnd) {
    for (int32_t extra_bits : {0, 7, 800, 4000}) {
        ts::TestDecoder d;
        Mp3dState *s = d.state();
        append(d, 100);
        int32_t left = 100 * 8 + extra_bits;
        while (left > 0) {
            const int32_t n = left > 16 ? 16 : left;
            hgetbits(n, s);
            left -= n;
        }
        // A reader up to 4 bytes past its data is left to the stream's
        // end; beyond, the counts no longer match the buffer.
        EXPECT_EQ(hwrapbuf(s), extra_bits > 32 ? 1 : 0) << extra_bits;
    }
}

// Appends that did not fit in the buffer (calls while the window had run
// dry appended without compacting) are refused the same way.
TEST(ReservoirDamage, AppendsThatDidNotFitAreRefused) {
    ts::TestDecoder d;
    Mp3dState *s = d.state();
    append(d, 1400);
    std::vector<uint8_t> w(1408, 0x11);
    ts::load_window(d, w);
    hputbuf(1400, s);  // 2804 bytes in a buffer of 2048
    s->res.stored_bytes = int16_t(s->res.stored_bytes + 1400);
    EXPECT_EQ(hwrapbuf(s), 1);
}

// After the Huffman decoder's write-back the cache word holds only its
// unread bits, zeros above them. Stepping back further than those, as the
// granule driver does after damaged data overran the granule, must deliver
// the stream's bits again, not zeros.
TEST(ReservoirDamage, LongStepBackAfterWriteBackDeliversTheStream) {
    for (int32_t back : {9, 20, 31, 33, 100, 517}) {
        ts::TestDecoder d;
        Mp3dState *s = d.state();
        append(d, 200);
        for (int i = 0; i < 64; ++i) hgetbits(13, s);  // 832 bits in
        const int32_t at = hsstell(s) - back;
        // The write-back: only the unread bits remain in the cache word.
        MainDataReservoir &r = s->res;
        r.cache &= r.cache_bits >= 32 ? ~0u : (1u << r.cache_bits) - 1;
        rewindNbits(back, s);
        ASSERT_EQ(hsstell(s), at);
        // The stream's bits from `at` on: the bytes are 1, 2, 3, ...
        for (int k = 0; k < 4; ++k) {
            const int32_t bit = at + 16 * k;
            uint32_t want = 0;
            for (int b = 0; b < 16; ++b) {
                const int32_t p = bit + b;
                want = (want << 1) | ((uint32_t(p / 8 + 1) >> (7 - p % 8)) & 1u);
            }
            EXPECT_EQ(hgetbits(16, s), want & 0xFFFF) << "step back " << back << ", word " << k;
        }
    }
}

}  // namespace
