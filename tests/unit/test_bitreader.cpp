// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Frame bit reader over the host's window.
#include <gtest/gtest.h>

#include "bitstream/bitstream.h"
#include "test_support.h"

// Checks the reader that hands out bits of the host's input window, most significant first, and
// zeros once the window is used up. A test loads a byte window into a decoder state, draws bits
// with getbits1 and then looks at the reader's own fields. Those fields carry over between reads,
// so the order of the reads decides when a refill happens.
TEST(BitReader, OneByteWindowThenZerosAndBothFlags) {
    ts::TestDecoder d;
    const std::vector<uint8_t> w = {0xB5};
    ts::load_window(d, w);
    Mp3dState *s = d.state();
    EXPECT_EQ(getbits1(11, s), 0xB5u << 3);
    EXPECT_EQ(end_bs1(s), 1);
    EXPECT_EQ(s->input_exhausted, 1);
    EXPECT_EQ(s->bs.cursor, w.data() + 1);
    EXPECT_EQ(s->bs.bytes_available, 0);
}

TEST(BitReader, EmptyOrNegativeWindowReadsZeros) {
    for (int32_t len : {0, -5}) {
        ts::TestDecoder d;
        const uint8_t byte = 0xFF;
        bs_load_window(d.state(), &byte, len);
        Mp3dState *s = d.state();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(getbits1(16, s), 0u);
        EXPECT_EQ(s->bs.end_of_input, 1);
        EXPECT_EQ(s->input_exhausted, 1);
        EXPECT_EQ(s->bs.cursor, &byte) << "cursor never moves past the window";
    }
}

TEST(BitReader, RefillsAtExactlySixteenBits) {
    ts::TestDecoder d;
    const std::vector<uint8_t> w = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    ts::load_window(d, w);
    Mp3dState *s = d.state();
    // Four bytes have been fetched by the time 16 bits are used, which leaves exactly 16 in the
    // cache.
    EXPECT_EQ(getbits1(8, s), 0x12u);
    EXPECT_EQ(getbits1(8, s), 0x34u);
    ASSERT_EQ(s->bs.cache_bits, 16);
    EXPECT_EQ(getbits1(16, s), 0x5678u);
    EXPECT_EQ(s->bs.cache_bits, 16) << "the test is <= 16, so a refill came first";
    EXPECT_EQ(s->bs.cursor, w.data() + 6);
    EXPECT_EQ(getbits1(0, s), 0u);
    EXPECT_EQ(sstell1(s), 32);
}

TEST(BitReader, BitPositionWraps) {
    ts::TestDecoder d;
    const std::vector<uint8_t> w(8, 0xAA);
    ts::load_window(d, w);
    Mp3dState *s = d.state();
    // INT32_MAX - 3 plus 16 does not fit in an int32_t, so the position turns negative; the
    // unsigned difference still comes out as 16.
    s->bs.bit_position = INT32_MAX - 3;
    const uint32_t before = uint32_t(sstell1(s));
    getbits1(8, s);
    getbits1(8, s);
    EXPECT_LT(sstell1(s), 0);
    EXPECT_EQ(uint32_t(sstell1(s)) - before, 16u);
}

TEST(BitReader, WindowLoadRestartsAtTheHostsByte) {
    ts::TestDecoder d;
    const std::vector<uint8_t> a = {0x11, 0x22, 0x33, 0x44};
    const std::vector<uint8_t> b = {0xC3, 0x3C};
    ts::load_window(d, a);
    Mp3dState *s = d.state();
    EXPECT_EQ(getbits1(4, s), 0x1u);  // the cache now holds bits of 0x11 and 0x22
    bs_load_window(s, b.data(), int32_t(b.size()));
    // A cache kept across the load would give 0x12 here, the next eight bits of the old window.
    EXPECT_EQ(getbits1(8, s), 0xC3u);
    EXPECT_EQ(getbits1(8, s), 0x3Cu);
}
