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

// An empty file is recorded as a failure but still returned, because EXPECT does not leave the
// function, so the caller's own checks run on the empty buffer too.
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
    // The numbers fit together: in the first row 24 frames of 1152 samples, less 576 of delay and
    // 1072 of padding, leave 26000 samples. Version 1 goes with 1152 samples per frame, 0 and 2
    // with 576.
    const Case cases[] = {{"cbr128_stereo44.mp3", true, 576, 1072, 1, 1152, 24, false},
                          {"vbr_mono22.mp3", false, 576, 824, 0, 576, 25, false},
                          {"crc_mono8.mp3", true, 576, 1044, 2, 576, 11, true}};
    for (const Case &c : cases) {
        const Bytes b = cli_stream(c.file);
        // The start value is one the search must overwrite, so the check for 0 below cannot pass
        // on an untouched variable.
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
    // A Layer II stream is still found as a first frame, but must give no Xing data.
    EXPECT_FALSE(host::read_xing(l2.data(), l2.size(), off, h).present);
    EXPECT_EQ(h.layer, 2);
    EXPECT_EQ(h.length, 576);  // 144 * 192000 / 48000
}

// Plays the part of the writer: for each block of 576 samples, [b, e) is written at once and [e,
// h) is held back until later blocks show whether it was padding. The sums are then compared with
// the trim worked out directly from delay, padding and frame count.
TEST(StreamInfo, GaplessSpans) {
    struct Case {
        int delay, padding;
        uint32_t frames;
        int spf;
    };
    // The rows cover padding above, at and below 529, and a last one whose delay and padding
    // together exceed the 3456 samples of its three frames.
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
        // The first sample to keep: the encoder's delay plus the decoder's own 529, so 576 gives
        // 1105, which is sample 529 of block 1.
        const int64_t start = c.delay + 529;
        // The stream ends after its counted frames, or goes on for 3 blocks.
        for (uint64_t extra : {uint64_t(0), uint64_t(3)}) {
            // The object keeps state between calls, so each pass needs a fresh one, and the Xing
            // frame's blocks are taken before the first span is asked for.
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
                // Held samples come before this block in the stream, so they are counted before
                // its own span. Clearing the count keeps them from being added twice.
                if (release) {
                    EXPECT_EQ(i, counted);  // the first block past the counted frames
                    written += int64_t(held);
                    // Applies when nothing was written before the release. With 2000/3000 the
                    // track starts at 2529, past the provisional end at 985, so the 927 samples
                    // from 2529 to 3456 are all held and the first one written is a held one.
                    if (held > 0 && first < 0) first = hold_start;
                    held = 0;
                    released = true;
                }
                if (e > b && first < 0) first = int64_t(i * 576) + b;
                written += e - b;
                // Keeps only the position of the first held sample, counted from the first block
                // after the Xing frame.
                if (h > e && hold_start < 0) hold_start = int64_t(i * 576) + e;
                held += uint64_t(h - e);
            }
            const std::string what = std::to_string(c.delay) + "/" + std::to_string(c.padding) +
                                     "+" + std::to_string(extra);
            // Without further blocks there is no release, and what is still held is dropped as
            // padding.
            EXPECT_EQ(released, extra > 0) << what;
            const int64_t total = int64_t((counted + extra) * 576);
            // Without more frames the track ends padding - 529 samples before the
            // decoded end; a padding under 529 leaves it short by the rest.
            const int64_t end =
                std::min<int64_t>(total, int64_t(c.frames) * c.spf + 529 - c.padding);
            // For 576/1072 and 24 frames the end is 27648 + 529 - 1072 = 27105, which leaves 26000
            // samples. With three more blocks the padding is kept as well: 29376 - 1105 = 28271.
            // The lower bound of 0 serves 2000/3000, where the end lies before the start.
            const int64_t want = std::max<int64_t>(0, (extra ? total : end) - start);
            EXPECT_EQ(written, want) << what;
            // With nothing written, first is still -1 and there is no start to compare.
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
    // A read position of 835 lies past the 417 bytes of the Xing frame, so the block belongs to
    // later data. Asking twice covers both blocks of a 1152-sample frame.
    EXPECT_FALSE(g.is_xing_block(417 + 418));
    EXPECT_FALSE(g.is_xing_block(417 + 418));
}

// Each byte is widened before its shift, so a top byte of 0x80 or more does not land in the sign
// bit of an int. There is no bounds check: at + 3 must lie inside h.
uint32_t le32(const std::vector<uint8_t> &h, size_t at) {
    return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 |
           uint32_t(h[at + 3]) << 24;
}
// The low word comes first; the high one is widened to 64 bits before the shift by 32.
uint64_t le64(const std::vector<uint8_t> &h, size_t at) {
    return le32(h, at) | uint64_t(le32(h, at + 4)) << 32;
}
std::string tag(const std::vector<uint8_t> &h, size_t at) {
    return std::string(h.begin() + long(at), h.begin() + long(at + 4));
}

TEST(PcmOutput, WavHeader) {
    // The plain 44-byte header of 16-bit PCM.
    const std::vector<uint8_t> h = host::wav_header(2, 44100, host::SampleFormat::s16, 1000, false);
    // The RIFF size 0x040C is 1036, that is 44 - 8 + 1000. The byte rate 0x02B110 is 176400 =
    // 44100 * 2 channels * 2 bytes, and the block align is 4.
    const std::vector<uint8_t> want = {'R', 'I', 'F',  'F',  0x0C, 0x04, 0,    0,    'W',  'A', 'V',
                                       'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,   0,
                                       2,   0,   0x44, 0xAC, 0,    0,    0x10, 0xB1, 0x02, 0,   4,
                                       0,   16,  0,    'd',  'a',  't',  'a',  0xE8, 0x03, 0,   0};
    EXPECT_EQ(h, want);
    const std::vector<uint8_t> s =
        host::wav_header(1, 8000, host::SampleFormat::s16, host::kWavStreaming, false);
    // Must stop the test on a mismatch, since the reads below go up to byte 43.
    ASSERT_EQ(s.size(), 44u);
    EXPECT_EQ(le32(s, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le32(s, 40), 0xFFFFFFFFu);
    EXPECT_EQ(s[20], 1);  // PCM
    EXPECT_EQ(s[32], 2);
}

// Each sample format's layout, with and without the room for ds64: the
// offsets of "fmt ", the format tag, "fact" and "data".
TEST(PcmOutput, WavHeaderLayouts) {
    // The room moves every later chunk by 36 bytes, so "fmt " goes from 12 to 48. A fact_at of 0
    // means that the format has no "fact" chunk.
    const struct {
        host::SampleFormat sample;
        int channels;
        bool room;
        size_t size, fmt_at;
        unsigned tag, fmt_size;
        size_t fact_at, data_at;
    } cases[] = {
        {host::SampleFormat::s16, 1, true, 80, 48, 1, 16, 0, 72},
        {host::SampleFormat::f32, 2, false, 58, 12, 3, 18, 38, 50},
        {host::SampleFormat::f32, 1, true, 94, 48, 3, 18, 74, 86},
        {host::SampleFormat::s24, 2, false, 68, 12, 0xFFFE, 40, 0, 60},
        {host::SampleFormat::s32, 1, true, 104, 48, 0xFFFE, 40, 0, 96},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(host::sample_format_name(c.sample)) + (c.room ? " room" : ""));
        // Divides evenly by the frame size of every row (2, 8, 4, 6 and 4 bytes), so the sample
        // count in "fact" is exact.
        const uint64_t data = 4800;
        const std::vector<uint8_t> h = host::wav_header(c.channels, 48000, c.sample, data, c.room);
        ASSERT_EQ(h.size(), c.size);
        EXPECT_EQ(tag(h, 0), "RIFF");
        EXPECT_EQ(le32(h, 4), c.size - 8 + data);
        if (c.room) {
            EXPECT_EQ(tag(h, 12), "JUNK");
        }
        EXPECT_EQ(tag(h, c.fmt_at), "fmt ");
        EXPECT_EQ(le32(h, c.fmt_at + 4), c.fmt_size);
        EXPECT_EQ(h[c.fmt_at + 8] | h[c.fmt_at + 9] << 8, int(c.tag));
        const unsigned bytes = c.sample == host::SampleFormat::s24   ? 3
                               : c.sample == host::SampleFormat::s16 ? 2
                                                                     : 4;
        EXPECT_EQ(h[c.fmt_at + 20], c.channels * bytes);  // block align
        if (c.tag == 0xFFFE) {
            EXPECT_EQ(h[c.fmt_at + 24], 22);                               // cbSize
            EXPECT_EQ(h[c.fmt_at + 26], bytes * 8);                        // valid bits
            // Speaker mask: 4 is front centre, 3 is front left and front right.
            EXPECT_EQ(le32(h, c.fmt_at + 28), c.channels == 1 ? 4u : 3u);  // speakers
            EXPECT_EQ(h[c.fmt_at + 32], 1);                                // the PCM sub-format
        }
        if (c.fact_at) {
            EXPECT_EQ(tag(h, c.fact_at), "fact");
            // Counts samples per channel: 4800 bytes of stereo f32 are 600, of mono f32 1200.
            EXPECT_EQ(le32(h, c.fact_at + 8), data / (c.channels * bytes));
        }
        EXPECT_EQ(tag(h, c.data_at), "data");
        EXPECT_EQ(le32(h, c.data_at + 4), data);
    }
}

// Past 4 GiB the same bytes become RF64: ds64 in the JUNK chunk's place.
// Without that room (a pipe) the sizes say "unknown".
TEST(PcmOutput, WavHeaderPast4GiB) {
    const uint64_t data = (uint64_t(5) << 30) + 2;  // 5 GiB and one s16 mono sample
    for (const host::SampleFormat f : {host::SampleFormat::s16, host::SampleFormat::f32}) {
        SCOPED_TRACE(host::sample_format_name(f));
        const std::vector<uint8_t> small = host::wav_header(1, 44100, f, 0, true);
        const std::vector<uint8_t> h = host::wav_header(1, 44100, f, data, true);
        // Equal sizes keep the samples at the same offset, so a header written with size 0 can be
        // replaced in place once the length is known.
        ASSERT_EQ(h.size(), small.size());
        EXPECT_EQ(tag(h, 0), "RF64");
        EXPECT_EQ(le32(h, 4), 0xFFFFFFFFu);
        EXPECT_EQ(tag(h, 12), "ds64");
        // Three 64-bit values and a 32-bit table length. With the 8-byte chunk header they fill
        // exactly the 36 bytes of room.
        EXPECT_EQ(le32(h, 16), 28u);
        EXPECT_EQ(le64(h, 20), h.size() - 8 + data);  // RIFF size
        EXPECT_EQ(le64(h, 28), data);
        const unsigned bytes = f == host::SampleFormat::s16 ? 2 : 4;
        EXPECT_EQ(le64(h, 36), data / bytes);  // sample frames
        EXPECT_EQ(tag(h, h.size() - 8), "data");
        EXPECT_EQ(le32(h, h.size() - 4), 0xFFFFFFFFu);
        // Just below the limit the file stays RIFF.
        const uint64_t fits = 0xFFFFFFFFu - (small.size() - 8) - 1;
        // The RIFF size comes to 0xFFFFFFFE here, one below the value that stands for "unknown".
        // The mask keeps the data a whole number of 16-bit samples.
        const std::vector<uint8_t> r = host::wav_header(1, 44100, f, fits & ~uint64_t(1), true);
        EXPECT_EQ(tag(r, 0), "RIFF");
        EXPECT_EQ(tag(r, 12), "JUNK");
        const std::vector<uint8_t> pipe = host::wav_header(1, 44100, f, data, false);
        EXPECT_EQ(tag(pipe, 0), "RIFF");
        EXPECT_EQ(le32(pipe, 4), 0xFFFFFFFFu);
        EXPECT_EQ(le32(pipe, pipe.size() - 4), 0xFFFFFFFFu);
    }
}

}  // namespace
