// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// What the tool reads beside the decoder: the first frame's Xing/LAME data
// and the gapless spans it gives (the trim the streaming interface must
// reproduce), and the WAV header it writes.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pcm_output.h"
#include "stream_info.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes cli_stream(const std::string &name) {
    Bytes b = ts::read_file(ts::data_path("cli/" + name));
    EXPECT_FALSE(b.empty()) << name;
    return b;
}

TEST(StreamInfo, LameTagsOfTheTestStreams) {
    struct Case {
        const char *file;
        bool info;
        int delay, padding, version, samples;
        uint32_t frames;
        bool crc;
    };
    const Case cases[] = {{"cbr128_stereo44.mp3", true, 576, 1072, 1, 1152, 24, false},
                          {"vbr_mono22.mp3", false, 576, 824, 0, 576, 25, false},
                          {"crc_mono8.mp3", true, 576, 1044, 2, 576, 11, true}};
    for (const Case &c : cases) {
        const Bytes b = cli_stream(c.file);
        size_t off = 99;
        host::FrameHeaderInfo h;
        ASSERT_TRUE(host::find_first_frame(b.data(), b.size(), true, off, h)) << c.file;
        EXPECT_EQ(off, 0u);
        EXPECT_EQ(h.version, c.version) << c.file;
        EXPECT_EQ(h.samples, c.samples) << c.file;
        EXPECT_EQ(h.crc, c.crc) << c.file;
        const host::XingInfo x = host::read_xing(b.data(), b.size(), off, h);
        EXPECT_TRUE(x.present && x.lame && x.has_frames) << c.file;
        EXPECT_EQ(x.info, c.info) << c.file;
        EXPECT_EQ(x.frames, c.frames) << c.file;
        EXPECT_EQ(x.delay, c.delay) << c.file;
        EXPECT_EQ(x.padding, c.padding) << c.file;
        EXPECT_STREQ(x.encoder, "LAME3.100") << c.file;
    }
    const Bytes l2 = cli_stream("layer2_stereo48.mp2");
    size_t off;
    host::FrameHeaderInfo h;
    ASSERT_TRUE(host::find_first_frame(l2.data(), l2.size(), true, off, h));
    EXPECT_FALSE(host::read_xing(l2.data(), l2.size(), off, h).present);
    EXPECT_EQ(h.layer, 2);
    EXPECT_EQ(h.length, 576);  // 144 * 192000 / 48000
}

TEST(StreamInfo, GaplessSpans) {
    struct Case {
        int delay, padding;
        uint32_t frames;
        int spf;
    };
    const Case cases[] = {{576, 1072, 24, 1152}, {576, 824, 25, 576}, {0, 0, 3, 1152},
                          {1105, 529, 10, 1152}, {576, 100, 5, 576},  {2000, 3000, 3, 1152}};
    for (const Case &c : cases) {
        host::XingInfo x;
        x.present = x.lame = x.has_frames = true;
        x.frame_offset = 0;
        x.frame_length = 417;
        x.frames = c.frames;
        x.delay = c.delay;
        x.padding = c.padding;
        const int granules = c.spf / 576;
        const uint64_t counted = uint64_t(c.frames) * uint64_t(granules);
        const int64_t start = c.delay + 529;
        // The stream ends after its counted frames, or goes on for 3 blocks.
        for (uint64_t extra : {uint64_t(0), uint64_t(3)}) {
            host::Gapless g(x, c.spf, true);
            // The Xing frame's blocks: calls that read no further than its end.
            for (int i = 0; i < granules; ++i) EXPECT_TRUE(g.is_xing_block(417));
            EXPECT_FALSE(g.is_xing_block(417));  // one frame's worth only
            int64_t written = 0, first = -1, hold_start = -1;
            uint64_t held = 0;
            bool released = false;
            for (uint64_t i = 0; i < counted + extra; ++i) {
                int b, e, h;
                bool release;
                g.span(b, e, h, release);
                ASSERT_TRUE(b <= e && e <= h) << i;
                if (release) {
                    EXPECT_EQ(i, counted);  // the first block past the counted frames
                    written += int64_t(held);
                    if (held > 0 && first < 0) first = hold_start;
                    held = 0;
                    released = true;
                }
                if (e > b && first < 0) first = int64_t(i * 576) + b;
                written += e - b;
                if (h > e && hold_start < 0) hold_start = int64_t(i * 576) + e;
                held += uint64_t(h - e);
            }
            const std::string what = std::to_string(c.delay) + "/" + std::to_string(c.padding) +
                                     "+" + std::to_string(extra);
            EXPECT_EQ(released, extra > 0) << what;
            const int64_t total = int64_t((counted + extra) * 576);
            // Without more frames the track ends padding - 529 samples before the
            // decoded end; a padding under 529 leaves it short by the rest.
            const int64_t end =
                std::min<int64_t>(total, int64_t(c.frames) * c.spf + 529 - c.padding);
            const int64_t want = std::max<int64_t>(0, (extra ? total : end) - start);
            EXPECT_EQ(written, want) << what;
            if (want > 0) {
                EXPECT_EQ(first, start) << what;
            }
        }
    }
    // A stream that fails on its Xing frame yields no blocks from it.
    host::XingInfo x;
    x.present = true;
    x.frame_length = 417;
    host::Gapless g(x, 1152, true);
    EXPECT_FALSE(g.is_xing_block(417 + 418));
    EXPECT_FALSE(g.is_xing_block(417 + 418));
}

TEST(PcmOutput, WavHeader) {
    uint8_t h[44];
    host::wav_header(h, 2, 44100, 1000);
    const uint8_t want[44] = {'R', 'I', 'F',  'F',  0x0C, 0x04, 0,    0,    'W',  'A', 'V',
                              'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,   0,
                              2,   0,   0x44, 0xAC, 0,    0,    0x10, 0xB1, 0x02, 0,   4,
                              0,   16,  0,    'd',  'a',  't',  'a',  0xE8, 0x03, 0,   0};
    EXPECT_EQ(memcmp(h, want, 44), 0);
    host::wav_header(h, 1, 8000, host::kWavStreaming);
    EXPECT_EQ(memcmp(h + 4, "\xFF\xFF\xFF\xFF", 4), 0);
    EXPECT_EQ(memcmp(h + 40, "\xFF\xFF\xFF\xFF", 4), 0);
    EXPECT_EQ(h[22], 1);
    EXPECT_EQ(h[32], 2);
}

}  // namespace
