// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Byte accounting and call pattern of whole streams through the reference
// host loop, against the frames found by an independent walk:
//   MPEG-1 Layer III: two calls per frame, the first consuming the frame,
//     the second 0 bytes;
//   MPEG-2 / 2.5 Layer III: one call per frame;
//   Layer II: two calls, the first consuming 0 bytes, the second the frame;
//   Layer I: one call per frame, the calls of phase 0 (frames 0, 3, 6, ...)
//     returning 210 without samples.
// Behind the last frame the host's 8 bytes of 0xFF end every clean stream
// the same way: the window load at the marker finds a sync word and refuses
// bitrate index 15 (33) after fetching 6 bytes, then the last 2 bytes run
// the reader dry (1). So the calls consume exactly the audio bytes (tags
// stripped) plus the whole marker.
#include <stdio.h>

#include <gtest/gtest.h>

#include "stream_info.h"

namespace {

struct Expected {
    int32_t status;
    int32_t consumed;
    int frame;        // index into the walk, -1 for the end calls
    bool accounts;    // the call writes consumed and bytes_left
    bool samples;
};

std::vector<Expected> expected_calls(const st::Walk &w) {
    std::vector<Expected> v;
    for (size_t i = 0; i < w.frames.size(); ++i) {
        const st::Frame &f = w.frames[i];
        const int32_t len = int32_t(f.length);
        const int idx = int(i);
        if (f.layer == 3 && f.version_code == 1) {
            v.push_back({MP3D_OK, len, idx, true, true});
            v.push_back({MP3D_OK, 0, idx, true, true});
        } else if (f.layer == 3) {
            v.push_back({MP3D_OK, len, idx, true, true});
        } else if (f.layer == 2) {
            v.push_back({MP3D_OK, 0, idx, false, true});
            v.push_back({MP3D_OK, len, idx, true, true});
        } else {
            const bool phase0 = i % 3 == 0;
            v.push_back({phase0 ? MP3D_NO_OUTPUT : MP3D_OK, len, idx, true, !phase0});
        }
    }
    v.push_back({MP3D_ERR_BITRATE, 6, -1, true, false});
    v.push_back({MP3D_END_OF_DATA, 2, -1, true, false});
    return v;
}

void check_stream(const st::Entry &e, int32_t max_window) {
    const std::vector<uint8_t> file = ts::read_file(ts::data_path(e.path));
    const st::Walk w = st::walk(file);
    ASSERT_EQ(w.error, "");
    ASSERT_FALSE(w.frames.empty());
    const host::Result r = st::decode(e.path, true, max_window);
    const std::vector<Expected> want = expected_calls(w);

    ASSERT_EQ(r.calls.size(), want.size()) << "calls made";
    const size_t audio = w.tags.audio_end - w.tags.audio_begin;
    const size_t total = audio + host::kEndMarker;
    size_t pos = 0, blocks = 0;
    int32_t bytes_left = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        const host::Call &c = r.calls[i];
        const Expected &x = want[i];
        SCOPED_TRACE("call " + std::to_string(i + 1) + " at byte " + std::to_string(pos));
        // Encoders may write scale factor index 63 in silent subbands of
        // Layer I and II frames: a warning that still comes with samples.
        const bool warned = x.status == MP3D_OK && c.status == MP3D_WARN_SCALEFACTOR &&
                            x.frame >= 0 && w.frames[size_t(x.frame)].layer != 3;
        if (!warned) {
            ASSERT_EQ(c.status, x.status);
        }
        ASSERT_EQ(c.consumed, x.consumed);
        const size_t window = std::min(total - pos, size_t(max_window));
        if (x.accounts) bytes_left = int32_t(window) - c.consumed;
        EXPECT_EQ(c.info.bytes_left, bytes_left);
        // The end calls fail in the header step and leave the last frame's
        // parameters in place.
        const st::Frame &f = w.frames[x.frame >= 0 ? size_t(x.frame) : w.frames.size() - 1];
        EXPECT_EQ(c.info.sampling_rate, f.rate);
        EXPECT_EQ(c.info.channels, f.channels);
        EXPECT_EQ(c.info.frame_samples, f.version_code == 1 ? 1152 : 576);
        EXPECT_EQ(c.info.bitrate, f.bitrate);
        EXPECT_EQ(c.info.layer, f.layer);
        EXPECT_EQ(c.info.version, f.version_code);
        pos += size_t(c.consumed);
        blocks += x.samples;
    }
    EXPECT_EQ(pos, total) << "consumed in all";
    EXPECT_EQ(r.calls_made, want.size());
    EXPECT_EQ(r.blocks, blocks);
    EXPECT_EQ(r.pcm.size(), blocks * 576 * size_t(e.channels));
    EXPECT_EQ(r.channels, e.channels);
    EXPECT_EQ(r.sampling_rate, e.rate);
    EXPECT_EQ(r.last_status, MP3D_END_OF_DATA);
    EXPECT_EQ(r.damaged, 0u);
    EXPECT_FALSE(r.guard_tripped);
}

TEST(Accounting, CallsAndBytesPerFrame) {
    const std::vector<st::Entry> m = st::manifest();
    ASSERT_FALSE(m.empty());
    for (const st::Entry &e : m) {
        SCOPED_TRACE(e.path);
        check_stream(e, MP3D_MAX_WINDOW);
    }
}

// The shortest window the host may offer changes nothing but bytes_left.
TEST(Accounting, ShortestWindowDecodesTheSame) {
    for (const st::Entry &e : st::manifest()) {
        SCOPED_TRACE(e.path);
        check_stream(e, MP3D_MIN_WINDOW);
        const host::Result a = st::decode(e.path, true);
        const host::Result b = st::decode(e.path, true, MP3D_MIN_WINDOW);
        EXPECT_TRUE(a.pcm == b.pcm);
    }
}

// Tags are skipped by the host, so their bytes are never offered.
TEST(Accounting, TagsAreNotOffered) {
    int tagged = 0;
    for (const st::Entry &e : st::manifest()) {
        const std::vector<uint8_t> file = ts::read_file(ts::data_path(e.path));
        const host::TagInfo t = host::find_tags(file.data(), file.size());
        if (t.audio_begin == 0 && t.audio_end == file.size()) continue;
        SCOPED_TRACE(e.path);
        ++tagged;
        size_t sum = 0;
        for (const host::Call &c : st::decode(e.path, true).calls) sum += size_t(c.consumed);
        EXPECT_EQ(sum, t.audio_end - t.audio_begin + host::kEndMarker);
        EXPECT_LT(sum, file.size() + host::kEndMarker);
    }
    EXPECT_GT(tagged, 0);
}

// The compliance streams are not all clean (one starts inside a frame whose
// main data lies before the start, one ends in a cut frame), but whatever
// the statuses, the host is asked for every byte once, marker included.
TEST(Accounting, ConformanceStreamsAreConsumedWhole) {
    const std::vector<std::string> names = st::conformance_names();
    ASSERT_FALSE(names.empty());
    for (const std::string &n : names) {
        SCOPED_TRACE(n);
        const std::string path = "conformance/" + n + ".bit";
        const size_t size = ts::read_file(ts::data_path(path)).size();
        const host::Result r = st::decode(path, true);
        size_t sum = 0;
        for (const host::Call &c : r.calls) sum += size_t(c.consumed);
        EXPECT_EQ(sum, size + host::kEndMarker);
        EXPECT_EQ(r.last_status, MP3D_END_OF_DATA);
        EXPECT_FALSE(r.guard_tripped);
        EXPECT_GT(r.blocks, 0u);
    }
}

}  // namespace
