// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The stream's build-time sizes (MP3D_STREAM_INPUT_SIZE,
// MP3D_STREAM_HELD_SAMPLES): the header's bound is the library's own, a
// stream lives in a static array of that size, and the held end is exact
// for a stream that goes on past the frames its Info frame counts. The
// stream tests (test_stream) run in the same build, whatever its sizes.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "host_loop.h"
#include "mp3d_stream.h"
#include "test_support.h"

namespace {

// The memory of a firmware's stream: no heap.
uint64_t static_memory[MP3D_STREAM_MEM_SIZE / 8];

// Everything the stream gives for `data`, written in pieces of 1000 bytes.
std::vector<int16_t> stream_all(Mp3dStream *s, const std::vector<uint8_t> &data) {
    std::vector<int16_t> out, pcm(4096);
    size_t off = 0;
    int32_t st = MP3D_OK;
    while (st != MP3D_STREAM_END) {
        if (off < data.size()) {
            const size_t n = data.size() - off < 1000 ? data.size() - off : 1000;
            off += mp3d_stream_write(s, data.data() + off, n);
        } else {
            mp3d_stream_finish(s);
        }
        size_t got = 0;
        while ((st = mp3d_stream_read(s, pcm.data(), pcm.size(), &got)) == MP3D_OK ||
               st == MP3D_STREAM_NEW_FORMAT)
            out.insert(out.end(), pcm.begin(), pcm.begin() + long(got));
        if (st != MP3D_STREAM_NEED_INPUT && st != MP3D_STREAM_END) {
            ADD_FAILURE() << "status " << st;
            break;
        }
    }
    return out;
}

TEST(StreamSize, TheHeadersBoundIsTheLibrarys) {
    // Built with other sizes than the header shows (definitions lost on the
    // way to this program), the bound would be far off one way or the other.
    EXPECT_LE(mp3d_stream_mem_size(), size_t(MP3D_STREAM_MEM_SIZE));
    EXPECT_GT(mp3d_stream_mem_size() + 512, size_t(MP3D_STREAM_MEM_SIZE));
    EXPECT_EQ(MP3D_STREAM_MEM_SIZE % 8, 0);
    // The smallest exact configuration fits in 40 KB, decoder included.
    if (MP3D_STREAM_INPUT_SIZE <= 7424 && MP3D_STREAM_HELD_SAMPLES <= 1200) {
        EXPECT_LT(mp3d_stream_mem_size(), 40u * 1024);
        EXPECT_LT(size_t(MP3D_STREAM_MEM_SIZE), 40u * 1024);
    }
}

// sample.mp3 has the longest LAME padding of the test streams (1584). Its
// Info frame is made to count three frames fewer than there are: the
// stream then goes on past its counted end, and the samples held back for
// the end trim must come out in full, followed by the rest.
TEST(StreamSize, HeldEndIsExactPastTheCountedFrames) {
    const std::vector<uint8_t> data = ts::read_file(ts::data_path("sample.mp3"));
    Mp3dStream *s = mp3d_stream_init(static_memory, sizeof static_memory, 0);
    ASSERT_NE(s, nullptr);
    const std::vector<int16_t> whole = stream_all(s, data);
    Mp3dStreamInfo info;
    ASSERT_EQ(mp3d_stream_info(s, &info), MP3D_OK);
    ASSERT_GE(info.padding, 529 + 576);
    ASSERT_EQ(whole.size(), info.duration * 2);

    std::vector<uint8_t> fewer = data;
    size_t at = 0;
    for (size_t i = 0; i + 12 <= fewer.size() && !at; ++i)
        if (memcmp(&fewer[i], "Info", 4) == 0 || memcmp(&fewer[i], "Xing", 4) == 0) at = i;
    ASSERT_NE(at, 0u);
    ASSERT_TRUE(fewer[at + 7] & 1);  // the frame count is there
    uint32_t frames = uint32_t(fewer[at + 8]) << 24 | uint32_t(fewer[at + 9]) << 16 |
                      uint32_t(fewer[at + 10]) << 8 | fewer[at + 11];
    frames -= 3;
    for (int k = 0; k < 4; ++k) fewer[at + 8 + size_t(k)] = uint8_t(frames >> (24 - 8 * k));

    s = mp3d_stream_init(static_memory, sizeof static_memory, 0);
    ASSERT_NE(s, nullptr);
    const std::vector<int16_t> longer = stream_all(s, fewer);
    // No end trim: the same samples as the whole stream, then the padding
    // (less the decoder's delay, which the whole stream's end trim kept);
    // a held end shorter than that loses the samples past its size.
    const size_t held = size_t(info.padding - 529);
    const size_t lost = held > MP3D_STREAM_HELD_SAMPLES ? held - MP3D_STREAM_HELD_SAMPLES : 0;
    if (MP3D_STREAM_HELD_SAMPLES >= 1200) {
        EXPECT_EQ(lost, 0u);  // the test streams' paddings
    }
    ASSERT_EQ(longer.size(), whole.size() + (held - lost) * 2);
    if (lost == 0) {
        EXPECT_TRUE(std::equal(whole.begin(), whole.end(), longer.begin()));
    }
}

}  // namespace
