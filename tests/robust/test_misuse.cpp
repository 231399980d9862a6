// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Host misuse: null arguments, negative and empty windows. Each gives its
// documented status and touches nothing it must not.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "robust_support.h"
#include "state.h"
#include "test_support.h"

namespace {

std::vector<uint8_t> block0_bytes(host::Decoder &d) {
    const Mp3dMemBlock &b = d.session.mem_table.blocks[0];
    const uint8_t *p = static_cast<const uint8_t *>(b.base);
    return std::vector<uint8_t>(p, p + b.size);
}

TEST(Misuse, NullArgumentsOfTheDecodeCall) {
    host::Decoder d;
    ASSERT_EQ(d.init(), MP3D_OK);
    const std::vector<uint8_t> stream = ts::with_end_marker(anatomy::silent_frame(1, 3, 9, 0, 0));
    d.session.input = stream.data();
    d.session.input_length = int16_t(stream.size());
    d.session.consumed = 1234;
    Mp3dFrameInfo info;
    memset(&info, 0x77, sizeof info);
    int16_t pcm[1152];
    const std::vector<uint8_t> before = block0_bytes(d);
    EXPECT_EQ(mp3d_decode_frame(nullptr, &info, pcm), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(mp3d_decode_frame(&d.session, nullptr, pcm), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(mp3d_decode_frame(&d.session, &info, nullptr), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(mp3d_decode_frame(nullptr, nullptr, nullptr), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(d.session.consumed, 1234);
    EXPECT_EQ(info.channels, 0x77777777);
    EXPECT_TRUE(block0_bytes(d) == before);
    // The decoder is untouched: the stream still decodes from its start.
    EXPECT_EQ(mp3d_decode_frame(&d.session, &info, pcm), MP3D_OK);
    EXPECT_EQ(d.session.consumed, int16_t(stream.size() - host::kEndMarker));
}

TEST(Misuse, NullArgumentsOfQueryAndInit) {
    EXPECT_EQ(mp3d_query_dec_mem(nullptr), MP3D_ERR_INIT);
    EXPECT_EQ(mp3d_decode_init(nullptr), MP3D_ERR_INIT);
    Mp3dSession s{};
    ASSERT_EQ(mp3d_query_dec_mem(&s.mem_table), MP3D_OK);
    EXPECT_EQ(mp3d_decode_init(&s), MP3D_ERR_INIT);  // no bases
    std::vector<uint8_t> b0(s.mem_table.blocks[0].size, 0xA5);
    s.mem_table.blocks[0].base = b0.data();
    EXPECT_EQ(mp3d_decode_init(&s), MP3D_ERR_INIT);  // no block 1
    s.mem_table.blocks[0].size = 15892;              // room for the region area, none for the state
    std::vector<uint8_t> b1(s.mem_table.blocks[1].size);
    s.mem_table.blocks[1].base = b1.data();
    EXPECT_EQ(mp3d_decode_init(&s), MP3D_ERR_INIT);  // block 0 too small
    EXPECT_TRUE(std::all_of(b0.begin(), b0.end(), [](uint8_t v) { return v == 0xA5; }));
}

// A session that no init succeeded in: the decode call returns 251 and
// writes nothing (not the session, the frame info, the output or a block).
TEST(Misuse, DecodeWithoutASuccessfulInit) {
    const std::vector<uint8_t> stream = ts::with_end_marker(anatomy::silent_frame(1, 3, 9, 0, 0));
    std::vector<uint64_t> b0(MP3D_BLOCK0_SIZE / 8 + 1), b1(MP3D_BLOCK1_SIZE / 8 + 1),
        other(MP3D_BLOCK0_SIZE / 8 + 1);
    enum What { zeroed, not_initialised, no_bases, block0_small, base_taken, base_moved, faked };
    for (What what : {zeroed, not_initialised, no_bases, block0_small, base_taken, base_moved, faked}) {
        Mp3dSession s;
        memset(&s, 0, sizeof s);
        if (what != zeroed) {
            ASSERT_EQ(mp3d_query_dec_mem(&s.mem_table), MP3D_OK);
            if (what != no_bases) {
                s.mem_table.blocks[0].base = b0.data();
                s.mem_table.blocks[1].base = b1.data();
            }
        }
        host::fill_pattern(b0.data(), b0.size() * 8, what);
        switch (what) {
            case no_bases: EXPECT_EQ(mp3d_decode_init(&s), MP3D_ERR_INIT); break;
            case block0_small:
                s.mem_table.blocks[0].size = MP3D_BLOCK0_SIZE - 1;
                EXPECT_EQ(mp3d_decode_init(&s), MP3D_ERR_INIT);
                break;
            case base_taken:
            case base_moved:
                ASSERT_EQ(mp3d_decode_init(&s), MP3D_OK);
                s.mem_table.blocks[0].base = what == base_taken ? nullptr : other.data();
                break;
            case faked:  // the state set by hand, in a block no init built a decoder in
                s.state = b0.data();
                break;
            default: break;
        }
        const std::vector<uint64_t> block0 = b0;
        const Mp3dSession before = s;
        s.input = stream.data();
        s.input_length = int16_t(stream.size());
        s.consumed = 1234;
        Mp3dFrameInfo info;
        memset(&info, 0x77, sizeof info);
        int16_t pcm[1152];
        memset(pcm, 0x66, sizeof pcm);
        EXPECT_EQ(mp3d_decode_frame(&s, &info, pcm), MP3D_ERR_ARGUMENT) << what;
        EXPECT_EQ(s.consumed, 1234) << what;
        EXPECT_EQ(s.state, before.state) << what;
        EXPECT_EQ(info.channels, 0x77777777) << what;
        EXPECT_EQ(info.bytes_left, 0x77777777) << what;
        EXPECT_TRUE(std::all_of(pcm, pcm + 1152, [](int16_t v) { return v == 0x6666; })) << what;
        EXPECT_TRUE(b0 == block0) << what;
    }
}

// An init that fails leaves the decoder an earlier init built as it was.
TEST(Misuse, FailedInitKeepsTheDecoder) {
    const std::vector<uint8_t> stream = ts::with_end_marker(anatomy::silent_frame(1, 3, 9, 0, 0));
    host::Decoder d;
    ASSERT_EQ(d.init(), MP3D_OK);
    Mp3dFrameInfo info{};
    int16_t pcm[1152];
    d.session.input = stream.data();
    d.session.input_length = int16_t(stream.size());
    ASSERT_EQ(mp3d_decode_frame(&d.session, &info, pcm), MP3D_OK);
    const std::vector<uint8_t> before = block0_bytes(d);
    d.session.mem_table.blocks[0].size = 15892;
    EXPECT_EQ(d.init(), MP3D_ERR_INIT);
    d.session.mem_table.blocks[0].size = MP3D_BLOCK0_SIZE;
    EXPECT_TRUE(block0_bytes(d) == before);
    d.session.input += d.session.consumed;
    d.session.input_length = int16_t(d.session.input_length - d.session.consumed);
    EXPECT_EQ(mp3d_decode_frame(&d.session, &info, pcm), MP3D_OK);  // the frame's second granule
    EXPECT_EQ(d.session.consumed, 0);
}

// A window of 0 bytes or a negative length: nothing is read, the window
// runs dry (status 1), and every later call says so until init.
TEST(Misuse, EmptyAndNegativeWindows) {
    const std::vector<uint8_t> stream = ts::with_end_marker(anatomy::silent_frame(1, 3, 9, 0, 0));
    for (int16_t length : {int16_t(0), int16_t(-1), int16_t(-32768)}) {
        host::Decoder d;
        ASSERT_EQ(d.init(), MP3D_OK);
        Mp3dFrameInfo info{};
        int16_t pcm[1152];
        // Nothing may be read: a window of no bytes at an address that
        // cannot be read.
        d.session.input = nullptr;
        d.session.input_length = length;
        EXPECT_EQ(mp3d_decode_frame(&d.session, &info, pcm), MP3D_END_OF_DATA) << length;
        EXPECT_EQ(d.session.consumed, 0) << length;
        EXPECT_EQ(info.bytes_left, 0) << length;
        d.session.input = stream.data();
        d.session.input_length = int16_t(stream.size());
        const int32_t again = mp3d_decode_frame(&d.session, &info, pcm);
        EXPECT_TRUE(again == MP3D_END_OF_DATA || again == MP3D_ERR_NOT_ENOUGH_DATA) << again;
        ASSERT_EQ(d.init(), MP3D_OK);
        EXPECT_EQ(mp3d_decode_frame(&d.session, &info, pcm), MP3D_OK) << length;
    }
}

// The second call of a Layer II frame with a window that no longer holds
// the frame: shorter, empty, or somewhere else and shorter. The reader
// stays inside it (a heap block of exactly its size), the call returns a
// status, `consumed` lies within the window, and the next call too keeps
// to the window it gets.
TEST(Misuse, Layer2SecondCallWithAShorterWindow) {
    size_t cases = 0;
    for (const rb::TestStream &ts_ : rb::all_streams()) {
        const std::vector<uint8_t> stream = ts::with_end_marker(rb::strip_tags(ts_.bytes));
        const std::vector<anatomy::Frame> frames =
            anatomy::scan_frames(stream.data(), stream.size());
        if (frames.empty() || frames[0].h.layer != 2 || frames[0].begin != 0) continue;
        const int32_t length = int32_t(frames[0].end - frames[0].begin);
        for (int32_t shorter : {0, 1, 7, length / 2, length - 1, length + 7}) {
            host::Decoder d;
            ASSERT_EQ(d.init(), MP3D_OK);
            Mp3dFrameInfo info{};
            int16_t pcm[1152];
            d.session.input = stream.data();
            d.session.input_length = int16_t(std::min<size_t>(stream.size(), 32767));
            ASSERT_EQ(mp3d_decode_frame(&d.session, &info, pcm), MP3D_OK) << ts_.name;
            ASSERT_EQ(d.session.consumed, 0) << ts_.name;
            const std::string what = ts_.name + ", window of " + std::to_string(shorter);
            for (int call = 0; call < 2; ++call) {
                std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(std::max(shorter, 1))]);
                memcpy(block.get(), stream.data(), size_t(shorter));
                d.session.input = block.get();
                d.session.input_length = int16_t(shorter);
                const int32_t st = mp3d_decode_frame(&d.session, &info, pcm);
                EXPECT_TRUE(fz::documented(st)) << what << ": status " << st;
                EXPECT_GE(d.session.consumed, 0) << what;
                EXPECT_LE(d.session.consumed, shorter) << what;
                EXPECT_GE(info.bytes_left, 0) << what;
            }
            ++cases;
        }
    }
    EXPECT_GT(cases, 0u);
    printf("%zu cases\n", cases);
}

}  // namespace
