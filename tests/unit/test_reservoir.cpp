// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Main-data reservoir: appends, reads, steps back, compaction, and that no
// reader ever leaves the buffer.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>

#include "bitstream/bitstream.h"
#include "test_support.h"

namespace {

// Reservoir with `n` unread bytes (values i & 0xFF + 1) starting at index 4.
void fill(Mp3dState *s, int32_t n) {
    for (int32_t i = 0; i < n; ++i) s->res.buffer[4 + i] = uint8_t(i + 1);
    s->res.read_index = 4;
    s->res.fill_index = 4 + n;
    s->res.cache = 0;
    s->res.cache_bits = 0;
    s->res.bits_read = 0;
    s->res.stored_bytes = int16_t(n);  // the counts agree with the buffer, as after appends
}

}  // namespace

TEST(Reservoir, CompactionKeeps512UnreadBytes) {
    ts::TestDecoder d;
    Mp3dState *s = d.state();
    fill(s, 600);
    ASSERT_EQ(hwrapbuf(s), 0);
    EXPECT_EQ(s->res.read_index, 4);
    EXPECT_EQ(s->res.bits_read, 704);
    // The stream moved forward by exactly 88 bytes: the next bit read is
    // the first bit of the 89th of the 600 bytes.
    EXPECT_EQ(hgetbits(8, s), uint32_t(89));
    EXPECT_EQ(s->res.fill_index - s->res.read_index + s->res.cache_bits / 8, 511);
}

TEST(Reservoir, ReaderPastTheFillIndexIsPulledBack) {
    ts::TestDecoder d;
    Mp3dState *s = d.state();
    fill(s, 6);
    for (int i = 0; i < 4; ++i) hgetbits(16, s);  // loads past the 6 bytes
    ASSERT_EQ(s->res.read_index, s->res.fill_index + 2);
    const int32_t bits_before = s->res.cache_bits;
    ASSERT_EQ(hwrapbuf(s), 0);
    EXPECT_EQ(s->res.cache_bits, bits_before - 16);
    EXPECT_EQ(s->res.read_index, 4);
    EXPECT_EQ(s->res.fill_index, 4);
}

TEST(Reservoir, MoreThanFourBytesPastFillFails) {
    ts::TestDecoder d;
    Mp3dState *s = d.state();
    fill(s, 10);
    s->res.read_index = s->res.fill_index + 5;
    EXPECT_EQ(hwrapbuf(s), 1);
}

TEST(Reservoir, StepBackReturnsToTheSameBit) {
    ts::TestDecoder d;
    Mp3dState *s = d.state();
    fill(s, 64);
    hinitbuf(s);
    for (int n : {3, 13, 16, 5}) hgetbits(n, s);
    const int32_t before = hsstell(s);
    const uint32_t next = hgetbits(16, s);
    for (int back : {5, 16, 30}) {
        const uint32_t a = hgetbits(back > 16 ? 16 : back, s);
        (void)a;
        rewindNbits(back > 16 ? 16 : back, s);
    }
    rewindNbits(16, s);
    EXPECT_EQ(hsstell(s), before);
    EXPECT_EQ(hgetbits(16, s), next);
    // Longer steps back go through the buffer byte by byte.
    const int32_t at = hsstell(s);
    const uint32_t v = hgetbits(12, s);
    hgetbits(16, s);
    hgetbits(16, s);
    rewindNbits(44, s);
    EXPECT_EQ(hsstell(s), at);
    EXPECT_EQ(hgetbits(12, s), v);
}

TEST(Reservoir, Rewind2048BytesOnlyLowersTheCount) {
    ts::TestDecoder d;
    Mp3dState *s = d.state();
    fill(s, 64);
    hinitbuf(s);
    hgetbits(7, s);
    const MainDataReservoir before = s->res;
    rewindNbytes(2048, s);
    EXPECT_EQ(s->res.bits_read, before.bits_read - 16384);
    EXPECT_EQ(s->res.read_index, before.read_index);
    EXPECT_EQ(s->res.cache_bits, before.cache_bits);
    EXPECT_EQ(s->res.cache, before.cache);
}

TEST(Reservoir, ZeroBitReadMovesNothing) {
    ts::TestDecoder d;
    Mp3dState *s = d.state();
    fill(s, 8);
    hinitbuf(s);
    const int32_t bits = s->res.cache_bits, pos = hsstell(s);
    EXPECT_EQ(hgetbits(0, s), 0u);
    EXPECT_EQ(s->res.cache_bits, bits);
    EXPECT_EQ(hsstell(s), pos);
}

TEST(Reservoir, AppendTakesTheReadersCacheThenTheWindow) {
    ts::TestDecoder d;
    Mp3dState *s = d.state();
    std::vector<uint8_t> w(32);
    for (size_t i = 0; i < w.size(); ++i) w[i] = uint8_t(0xA0 + i);
    ts::load_window(d, w);
    getbits1(8, s);  // the cache now holds byte 1 unread
    s->res.fill_index = 4;
    hputbuf(5, s);
    EXPECT_EQ(s->res.fill_index, 9);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s->res.buffer[4 + i], 0xA1 + i);
    EXPECT_EQ(sstell1(s), 8 + 40);
    EXPECT_EQ(s->bs.cursor, w.data() + 6);
    EXPECT_EQ(getbits1(8, s), 0xA6u) << "the frame reader goes on behind the copied bytes";

    // A window too short: what there is gets appended, input_exhausted set.
    hputbuf(100, s);
    EXPECT_EQ(s->input_exhausted, 1);
    EXPECT_EQ(s->bs.bytes_available, 0);
    EXPECT_LT(s->res.fill_index, 9 + 100);
}

// Appends that are never closed and reads far past the data stay inside
// the 2048 bytes; the reservoir here lives in a buffer of exactly that size
// so that the sanitizer build catches any stray access.
TEST(Reservoir, NoAccessOutsideTheBuffer) {
    ts::TestDecoder d;
    Mp3dState *s = d.state();
    std::unique_ptr<uint8_t[]> own(new uint8_t[layout::kReservoirSize]());
    uint8_t *const region = s->res.buffer;
    const std::vector<uint8_t> after(region + layout::kReservoirSize,
                                     region + layout::kReservoirSize + 64);
    s->res.buffer = own.get();
    std::vector<uint8_t> w(1500, 0x5A);
    for (int frame = 0; frame < 5; ++frame) {
        ts::load_window(d, w);
        hputbuf(1400, s);
    }
    EXPECT_LE(s->res.fill_index, int32_t(layout::kReservoirSize));
    s->res.read_index = s->res.fill_index - 2;
    for (int i = 0; i < 100; ++i) hgetbits(16, s);
    hinitbuf(s);
    s->res.read_index = 2040;
    s->res.fill_index = 2048;
    s->res.cache_bits = 0;
    for (int i = 0; i < 20; ++i) hgetbits(16, s);
    rewindNbits(1000, s);
    EXPECT_EQ(hwrapbuf(s), 1);  // compacts, and refuses the appends that did not fit
    s->res.buffer = region;
    EXPECT_TRUE(std::equal(after.begin(), after.end(), region + layout::kReservoirSize));
}

// The byte skip of the frame driver ends in exactly the state of as many
// 8-bit reads: from every cache count, over lengths that stop short of the
// fill index, reach it, and run past it (where the reads are held back).
TEST(Reservoir, ByteSkipIsEightBitReads) {
    ts::TestDecoder a, b;
    for (int32_t bits = 0; bits <= 32; ++bits)
        for (int32_t unread : {0, 1, 2, 3, 7, 40})
            for (int32_t d : {0, 1, 2, 3, 4, 5, 9, 38, 39, 40, 41, 44, 60}) {
                Mp3dState *sa = a.state(), *sb = b.state();
                for (Mp3dState *s : {sa, sb}) {
                    fill(s, unread);
                    s->res.cache = 0x89ABCDEFu;
                    s->res.cache_bits = bits;
                    s->res.bits_read = 123;
                    for (int32_t i = 4 + unread; i < 4 + unread + 8; ++i)
                        s->res.buffer[i] = uint8_t(0xC0 + i);  // stale bytes past the fill
                }
                for (int32_t i = 0; i < d; ++i) hgetbits(8, sa);
                hskipbytes(d, sb);
                SCOPED_TRACE(testing::Message() << bits << " " << unread << " " << d);
                EXPECT_EQ(sb->res.cache, sa->res.cache);
                EXPECT_EQ(sb->res.cache_bits, sa->res.cache_bits);
                EXPECT_EQ(sb->res.read_index, sa->res.read_index);
                EXPECT_EQ(sb->res.bits_read, sa->res.bits_read);
            }
}
