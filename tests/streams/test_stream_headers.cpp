// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The shipped streams are what the manifest says they are, and together
// they cover what the end-to-end tests rely on: every rate of each layer,
// every mode, CRC words, block switching, mid/side, all five Layer II
// allocation tables, variable bit rate and tags.
#include <stdio.h>

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "stream_info.h"

namespace {

// Walks every stream of the manifest once and checks the frames and tags found against what its
// entry promises. streams() builds the shared list on first use and hands the same const vector to
// each test, so the tests can run alone or in any order. Per-stream checks use EXPECT, so one bad
// stream does not hide the next, while the coverage tests gather sets across streams and compare
// them after the loop.
struct Loaded {
    st::Entry e;
    st::Walk w;
};

const std::vector<Loaded> &streams() {
    static const std::vector<Loaded> all = [] {
        std::vector<Loaded> v;
        // read_file gives an empty vector for a file it cannot open, so a missing file raises no
        // failure here; ManifestListsStreamsThatExist reads the path again to report it.
        for (const st::Entry &e : st::manifest())
            v.push_back(Loaded{e, st::walk(ts::read_file(ts::data_path(e.path)))});
        return v;
    }();
    return all;
}

TEST(StreamHeaders, ManifestListsStreamsThatExist) {
    // With an empty manifest the loops over streams() would run zero times, and
    // FramesFillTheAudioExactly would pass without checking anything.
    ASSERT_FALSE(streams().empty());
    std::set<std::string> seen;
    for (const Loaded &s : streams()) {
        EXPECT_TRUE(seen.insert(s.e.path).second) << s.e.path << " is listed twice";
        EXPECT_FALSE(ts::read_file(ts::data_path(s.e.path)).empty()) << s.e.path << " is missing";
    }
}

TEST(StreamHeaders, FramesFillTheAudioExactly) {
    for (const Loaded &s : streams()) {
        SCOPED_TRACE(s.e.path);
        EXPECT_EQ(s.w.error, "");
        EXPECT_FALSE(s.w.frames.empty());
        EXPECT_EQ(s.w.end, s.w.tags.audio_end);
    }
}

TEST(StreamHeaders, FirstHeaderMatchesManifest) {
    for (const Loaded &s : streams()) {
        SCOPED_TRACE(s.e.path);
        // frames[0] needs at least one frame. Recording the failure and continuing keeps the
        // remaining streams checked, where an ASSERT would end the test.
        if (s.w.frames.empty()) {
            ADD_FAILURE() << "no frames";
            continue;
        }
        const st::Frame &f = s.w.frames[0];
        EXPECT_EQ(f.layer, s.e.layer);
        EXPECT_EQ(f.version_code, s.e.version_code);
        EXPECT_EQ(f.rate, s.e.rate);
        EXPECT_EQ(f.channels, s.e.channels);
        EXPECT_EQ(st::mode_name(f.h.mode), s.e.modes[0]);
        // The bit is inverted: protection_bit 0 means a CRC word follows, so 1 - 0 gives the
        // manifest's crc value 1.
        EXPECT_EQ(1 - f.h.protection_bit, s.e.crc);
    }
}

// Layer, version, rate, CRC and the channel count stay; the modes that occur
// are those listed, in the order they first occur.
TEST(StreamHeaders, LaterHeadersAgreeWithTheFirst) {
    for (const Loaded &s : streams()) {
        SCOPED_TRACE(s.e.path);
        std::vector<std::string> modes;
        for (const st::Frame &f : s.w.frames) {
            EXPECT_EQ(f.layer, s.e.layer);
            EXPECT_EQ(f.version_code, s.e.version_code);
            EXPECT_EQ(f.rate, s.e.rate);
            EXPECT_EQ(1 - f.h.protection_bit, s.e.crc);
            EXPECT_EQ(f.channels, s.e.channels);
            const std::string m = st::mode_name(f.h.mode);
            // A vector with a linear search keeps the order of first occurrence, which a set would
            // lose: frames in joint, stereo, joint give {joint, stereo}, which does not equal a
            // listed {stereo, joint}.
            if (std::find(modes.begin(), modes.end(), m) == modes.end()) modes.push_back(m);
        }
        EXPECT_EQ(modes, s.e.modes);
    }
}

TEST(StreamHeaders, LayerIIIStreamsSwitchBlocks) {
    int checked = 0;
    for (const Loaded &s : streams()) {
        if (s.e.layer != 3) continue;
        int count[4] = {0, 0, 0, 0}, mixed = 0, ms = 0;
        for (const st::Frame &f : s.w.frames) {
            for (int gr = 0; gr < 2; ++gr)
                for (int ch = 0; ch < 2; ++ch) {
                    // Both granules and both channels are visited for every frame; a negative
                    // block_type is left out, as it would index before the array.
                    if (f.block_type[gr][ch] >= 0) count[f.block_type[gr][ch]]++;
                    mixed += f.mixed[gr][ch];
                }
            // In Layer III joint stereo the 2 bit of mode_extension turns on mid/side, so values 2
            // and 3 count.
            if (f.h.mode == 1 && (f.h.mode_extension & 2)) ms++;
        }
        printf("[blocks] %-40s normal %4d start %3d short %3d stop %3d mixed %d mid/side frames %d\n",
               s.e.path.c_str(), count[0], count[1], count[2], count[3], mixed, ms);
        SCOPED_TRACE(s.e.path);
        if (s.e.blocks == "switch") {
            EXPECT_GT(count[1], 0) << "no start block";
            EXPECT_GT(count[2], 0) << "no short block";
            EXPECT_GT(count[3], 0) << "no stop block";
            // Counts the streams held to the block checks, so that a manifest with no "switch"
            // entry fails at the end instead of passing unchecked.
            ++checked;
        }
        if (s.e.modes[0] == "joint") {
            EXPECT_GT(ms, 0) << "joint stereo without mid/side";
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(StreamHeaders, LayerIIUsesAllFiveAllocationTables) {
    std::set<int> used;
    for (const Loaded &s : streams()) {
        if (s.e.layer != 2) continue;
        std::map<int, int> tables;
        for (const st::Frame &f : s.w.frames) tables[f.alloc_table]++;
        std::string list;
        for (const auto &t : tables) {
            list += " " + std::to_string(t.first) + "x" + std::to_string(t.second);
            used.insert(t.first);
        }
        printf("[tables] %-40s%s\n", s.e.path.c_str(), list.c_str());
    }
    EXPECT_EQ(used, (std::set<int>{0, 1, 2, 3, 4}));
}

// The rates, modes and options the other stream tests are meant to reach.
TEST(StreamHeaders, CoverRatesModesAndOptions) {
    std::set<int> l3_rates, l2_rates;
    std::set<std::string> l3_modes, l2_modes;
    std::set<int> l3_crc, l2_crc;
    bool l3_vbr = false, l2_vbr = false, tags = false;
    for (const Loaded &s : streams()) {
        std::set<int> rates;
        for (const st::Frame &f : s.w.frames) rates.insert(f.bitrate);
        // Variable bit rate is judged from the frames themselves: two different values in one
        // stream are enough.
        const bool vbr = rates.size() > 1;
        // Both kinds of tag must be on the same stream.
        if (s.w.tags.id3v2_count > 0 && s.w.tags.id3v1) tags = true;
        if (s.e.layer == 3) {
            l3_rates.insert(s.e.rate);
            l3_modes.insert(s.e.modes.begin(), s.e.modes.end());
            l3_crc.insert(s.e.crc);
            l3_vbr |= vbr;
        } else if (s.e.layer == 2) {
            l2_rates.insert(s.e.rate);
            l2_modes.insert(s.e.modes.begin(), s.e.modes.end());
            l2_crc.insert(s.e.crc);
            l2_vbr |= vbr;
        }
    }
    // Set equality works both ways: a missing rate fails, and so does one outside the list.
    EXPECT_EQ(l3_rates, (std::set<int>{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}));
    EXPECT_EQ(l2_rates, (std::set<int>{16000, 22050, 24000, 32000, 44100, 48000}));
    const std::set<std::string> all_modes{"stereo", "joint", "dual", "mono"};
    EXPECT_EQ(l3_modes, all_modes);
    EXPECT_EQ(l2_modes, all_modes);
    EXPECT_EQ(l3_crc, (std::set<int>{0, 1}));
    EXPECT_EQ(l2_crc, (std::set<int>{0, 1}));
    EXPECT_TRUE(l3_vbr);
    EXPECT_TRUE(l2_vbr);
    EXPECT_TRUE(tags) << "no stream with ID3v2 and ID3v1 tags";
}

}  // namespace
