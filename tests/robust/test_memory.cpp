// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The output does not depend on what the host's memory held before init:
// the decoder's two blocks and the stream's block are filled with a
// pseudo-random pattern, or hold a decoder that was in the middle of
// another stream, and every call and sample must be those of zeroed memory.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mp3d_stream.h"
#include "robust_support.h"
#include "test_support.h"

namespace {

struct Case {
    std::string name;
    std::vector<uint8_t> bytes;  // tags removed
};

// The streams, each also with its first frame's first data byte ORed
// with 0xF0 (Layer I: allocation 15, so the frame fails and the next
// block is completed from slots no frame wrote), and Layer I joins where a
// stereo frame follows one mono frame (its second channel's carried slots
// were never written).
std::vector<Case> cases() {
    std::vector<Case> out;
    std::vector<uint8_t> mono_frame;
    struct Stereo {
        std::string name;
        int rate;
        std::vector<uint8_t> bytes;
    };
    std::vector<Stereo> stereo_l1;
    int mono_rate = 0;
    for (const rb::TestStream &t : rb::all_streams()) {
        std::vector<uint8_t> bytes = rb::strip_tags(t.bytes);
        const std::vector<anatomy::Frame> frames = anatomy::scan_frames(bytes.data(), bytes.size());
        out.push_back({t.name, bytes});
        if (frames.empty()) continue;
        const anatomy::Frame &f = frames[0];
        if (f.side_begin < f.end) {
            std::vector<uint8_t> damaged = bytes;
            damaged[f.side_begin] |= 0xF0;
            out.push_back({t.name + ", first frame damaged", damaged});
        }
        if (f.h.layer != 1) continue;
        const int rate = f.h.version * 4 + f.h.sampling_frequency;
        if (f.h.channels == 1 && mono_frame.empty()) {
            mono_frame.assign(bytes.begin() + long(f.begin), bytes.begin() + long(f.end));
            mono_rate = rate;
        } else if (f.h.channels == 2) {
            stereo_l1.push_back({t.name, rate, {bytes.begin() + long(f.begin), bytes.end()}});
        }
    }
    for (const Stereo &s : stereo_l1) {
        if (mono_frame.empty() || s.rate != mono_rate) continue;
        std::vector<uint8_t> joined = mono_frame;
        joined.insert(joined.end(), s.bytes.begin(), s.bytes.end());
        out.push_back({"a mono Layer I frame, then " + s.name, joined});
    }
    return out;
}

// Calls and samples of one run, comparable as a whole.
struct Trace {
    std::vector<std::string> calls;
    std::vector<int16_t> pcm;
    bool operator==(const Trace &o) const { return calls == o.calls && pcm == o.pcm; }
};

Trace decoder_run(const std::vector<uint8_t> &bytes, uint32_t fill) {
    host::Options opt;
    opt.strip_tags = false;
    opt.keep_trace = true;
    opt.fill = fill;
    const host::Result r = host::decode_buffer(bytes.data(), bytes.size(), opt);
    Trace t;
    for (size_t i = 0; i < r.calls.size(); ++i) t.calls.push_back(host::trace_line(i + 1, r.calls[i]));
    t.pcm = r.pcm;
    return t;
}

TEST(Memory, DecoderBlocksFilledWithAPattern) {
    for (const Case &c : cases()) {
        const Trace zeroed = decoder_run(c.bytes, 0);
        for (uint32_t seed : {1u, 0x55u, 0xFFFFFFFFu})
            EXPECT_TRUE(decoder_run(c.bytes, seed) == zeroed) << c.name << ", pattern " << seed;
    }
}

// Init in blocks that hold a decoder in the middle of another stream (a
// seek, or a host that reuses its memory): the same as a fresh decoder.
TEST(Memory, InitAgainInUsedBlocks) {
    const std::vector<Case> all = cases();
    host::Decoder d;
    std::vector<int16_t> pcm(1152);
    for (size_t k = 0; k < all.size(); ++k) {
        // Half of the previous stream first.
        const std::vector<uint8_t> &prev = all[(k + all.size() - 1) % all.size()].bytes;
        ASSERT_EQ(d.init(), MP3D_OK);
        Mp3dFrameInfo info{};
        for (size_t pos = 0; pos < prev.size() / 2;) {
            d.session.input = prev.data() + pos;
            d.session.input_length = int16_t(std::min<size_t>(prev.size() - pos, 32767));
            if (mp3d_decode_frame(&d.session, &info, pcm.data()) == MP3D_END_OF_DATA) break;
            pos += size_t(d.session.consumed);
        }
        const std::vector<uint8_t> stream = ts::with_end_marker(all[k].bytes);
        ASSERT_EQ(d.init(), MP3D_OK);
        std::vector<int16_t> reused;
        for (size_t pos = 0, idle = 0; pos < stream.size() && idle < 64;) {
            d.session.input = stream.data() + pos;
            d.session.input_length = int16_t(std::min<size_t>(stream.size() - pos, 32767));
            const int32_t st = mp3d_decode_frame(&d.session, &info, pcm.data());
            if (host::has_samples(st))
                reused.insert(reused.end(), pcm.begin(), pcm.begin() + 576 * info.channels);
            if (st == MP3D_END_OF_DATA) break;
            pos += size_t(d.session.consumed);
            idle = d.session.consumed == 0 && !host::has_samples(st) ? idle + 1 : 0;
        }
        EXPECT_TRUE(reused == decoder_run(all[k].bytes, 0).pcm) << all[k].name;
    }
}

// The stream's whole block, the decoder's included.
struct StreamOut {
    std::vector<int16_t> pcm;
    Mp3dStreamInfo info{};
    bool operator==(const StreamOut &o) const {
        return pcm == o.pcm && info.damaged == o.info.damaged && info.samples == o.info.samples;
    }
};

StreamOut stream_run(Mp3dStream *s, const std::vector<uint8_t> &bytes) {
    StreamOut o;
    std::vector<int16_t> pcm(4096);
    size_t off = 0;
    int32_t st = MP3D_STREAM_NEED_INPUT;
    while (st != MP3D_STREAM_END) {
        if (off < bytes.size())
            off += mp3d_stream_write(s, bytes.data() + off, std::min<size_t>(bytes.size() - off, 5000));
        else
            mp3d_stream_finish(s);
        size_t got = 0;
        while ((st = mp3d_stream_read(s, pcm.data(), pcm.size(), &got)) == MP3D_OK ||
               st == MP3D_STREAM_NEW_FORMAT)
            o.pcm.insert(o.pcm.end(), pcm.begin(), pcm.begin() + long(got));
        if (st != MP3D_STREAM_NEED_INPUT && st != MP3D_STREAM_END) {
            ADD_FAILURE() << "read returned " << st;
            break;
        }
    }
    mp3d_stream_info(s, &o.info);
    return o;
}

TEST(Memory, StreamBlockFilledWithAPatternOrUsedBefore) {
    const size_t words = mp3d_stream_mem_size() / 8 + 1;
    std::vector<uint64_t> zeroed(words), patterned(words), reused(words);
    for (const Case &c : cases()) {
        for (uint32_t flags : {0u, uint32_t(MP3D_STREAM_NO_GAPLESS | MP3D_STREAM_KEEP_INFO_FRAME)}) {
            memset(zeroed.data(), 0, words * 8);
            const StreamOut want = stream_run(mp3d_stream_init(zeroed.data(), words * 8, flags), c.bytes);
            host::fill_pattern(patterned.data(), words * 8, uint32_t(c.bytes.size()));
            EXPECT_TRUE(stream_run(mp3d_stream_init(patterned.data(), words * 8, flags), c.bytes) ==
                        want)
                << c.name << ", flags " << flags << ", pattern";
            // Init again in the block the previous case's stream used.
            EXPECT_TRUE(stream_run(mp3d_stream_init(reused.data(), words * 8, flags), c.bytes) == want)
                << c.name << ", flags " << flags << ", used block";
        }
    }
}

}  // namespace
