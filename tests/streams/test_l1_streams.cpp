// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The Layer I streams of the test encoder (tests/data/l1-streams.txt):
// together they use every allocation value and scale factor index, an
// independent decoder turns each back into its input, and the encoder
// remakes them bit for bit from the listed commands.
#include <gtest/gtest.h>
#include <stdio.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_loop.h"
#include "test_support.h"

namespace {

// One line of the list: the stream, the sox command that makes its input and the encoder command
// that makes the stream. Both commands hold placeholder words (IN, OUT) that are filled in just
// before they run.
struct Entry {
    std::string name, sox, encode;  // name: the path under tests/data
    int channels = 0;
    // The part after the last slash. Without a slash rfind gives npos, and npos + 1 wraps to 0, so
    // the whole name is returned.
    std::string base() const { return name.substr(name.rfind('/') + 1); }
};

// Gives "" for a field of blanks only. The trailing set also holds '\r', so a list with CRLF line
// ends yields the same last field.
std::string trim(const std::string &s) {
    const size_t b = s.find_first_not_of(" \t");
    const size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Replaces the whole word `from` by `to`.
std::string replace_word(std::string s, const std::string &from, const std::string &to) {
    // Splitting at white space leaves longer words that merely contain `from` alone, but it also
    // joins the words again with single blanks, so runs of blanks inside a command are not kept.
    std::string out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) {
        if (!out.empty()) out += ' ';
        out += w == from ? to : w;
    }
    return out;
}

// Reads lines of the form name | sox command | encoder command. Lines without two bars are skipped
// silently; the minimum entry count in the first test guards against a list that shrinks this way.
std::vector<Entry> manifest() {
    std::vector<Entry> v;
    const std::vector<uint8_t> text = ts::read_file(ts::data_path("l1-streams.txt"));
    std::istringstream in(std::string(text.begin(), text.end()));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t a = line.find('|'), b = line.find('|', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        Entry e;
        e.name = trim(line.substr(0, a));
        e.sox = trim(line.substr(a + 1, b - a - 1));
        // Everything behind the second bar belongs to the encoder command, further bars included.
        e.encode = trim(line.substr(b + 1));
        // The blanks on both sides are part of the match, so "-c 2" must stand inside the command;
        // anything else counts as mono.
        e.channels = e.sox.find(" -c 2 ") != std::string::npos ? 2 : 1;
        v.push_back(e);
    }
    return v;
}

// Makes the input PCM of an entry in `dir`; returns its path.
std::string make_input(const Entry &e, const std::string &dir) {
    const std::string raw = dir + "/" + e.base() + ".raw";
    EXPECT_EQ(ts::run(replace_word(e.sox, "IN", raw)), 0) << e.sox;
    return raw;
}

// Minimal Layer I reader, independent of the decoder: per frame the
// allocation fields and the scale factor indices.
struct Usage {
    std::set<int> allocation, scalefactor;
    size_t frames = 0;
    // Also turns false on a reserved header value and when the last frame ends before or behind
    // the end of the file.
    bool chained = true;  // every frame starts with a sync word, and they fill the file
};

Usage parse_layer1(const std::vector<uint8_t> &b) {
    static const int rates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    static const int kbps[2][15] = {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}};
    Usage u;
    size_t pos = 0;
    while (pos + 4 <= b.size()) {
        size_t bit = pos * 8;
        // Reads n bits, most significant first, and advances `bit`. Past the end of the buffer it
        // delivers zeros, so a cut frame cannot read out of bounds.
        auto get = [&](int n) {
            uint32_t v = 0;
            for (int i = 0; i < n; ++i, ++bit)
                v = v << 1 | (bit / 8 < b.size() ? (b[bit / 8] >> (7 - bit % 8)) & 1 : 0);
            return int(v);
        };
        if (get(11) != 0x7FF) {
            u.chained = false;
            break;
        }
        const int mpeg1 = get(2) == 3;
        // Declarators are initialised from left to right, so their order here is the bit order of
        // the header and must not change.
        const int layer_bits = get(2), protection = get(1), bri = get(4), sfi = get(2),
                  padding = get(1);
        get(1);
        const int mode = get(2), ext = get(2);
        get(4);
        if (layer_bits != 3 || bri == 0 || bri == 15 || sfi == 3) {
            u.chained = false;
            break;
        }
        // A protection bit of 0 means a 16-bit CRC follows the header; it is skipped, not checked.
        if (!protection) get(16);
        // In joint stereo the extension sets the first shared subband: 0 gives 4, 3 gives 16. In
        // the other modes 32 means that nothing is shared.
        const int nch = mode == 3 ? 1 : 2, bound = mode == 1 ? 4 * ext + 4 : 32;
        int alloc[2][32];
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < nch; ++ch)
                alloc[ch][sb] = sb < bound || ch == 0 ? get(4) : alloc[0][sb];
        // From the bound on, the channels share an allocation but still have a scale factor each.
        // Subbands with allocation 0 carry none, so reading one there would shift all later
        // fields.
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < nch; ++ch)
                if (alloc[ch][sb]) {
                    u.allocation.insert(alloc[ch][sb]);
                    u.scalefactor.insert(get(6));
                }
        // The division must truncate before padding is added, as a slot is 4 whole bytes: 32
        // kbit/s at 44100 Hz gives 384000 / 44100 = 8 slots, so 32 bytes, or 36 with padding. The
        // samples themselves are never read.
        pos += size_t((12 * kbps[mpeg1][bri] * 1000 / rates[mpeg1][sfi] + padding) * 4);
        ++u.frames;
    }
    if (pos != b.size()) u.chained = false;
    return u;
}

}  // namespace

// Coverage is judged on the union over all streams, so removing or replacing one can fail this
// test though the others are unchanged.
TEST(L1Streams, TogetherTheyUseEveryAllocationAndScaleFactor) {
    const std::vector<Entry> entries = manifest();
    ASSERT_GE(entries.size(), 9u);
    std::set<int> allocation, scalefactor;
    for (const Entry &e : entries) {
        const std::vector<uint8_t> bytes = ts::read_file(ts::data_path(e.name));
        ASSERT_FALSE(bytes.empty()) << e.name;
        const Usage u = parse_layer1(bytes);
        EXPECT_TRUE(u.chained) << e.name;
        EXPECT_GT(u.frames, 20u) << e.name;
        allocation.insert(u.allocation.begin(), u.allocation.end());
        scalefactor.insert(u.scalefactor.begin(), u.scalefactor.end());
    }
    for (int a = 1; a <= 14; ++a) EXPECT_TRUE(allocation.count(a)) << "allocation " << a;
    EXPECT_FALSE(allocation.count(15));
    for (int i = 0; i <= 62; ++i) EXPECT_TRUE(scalefactor.count(i)) << "scale factor index " << i;
    EXPECT_FALSE(scalefactor.count(63));
}

TEST(L1Streams, AnIndependentDecoderGivesBackTheInput) {
    ASSERT_TRUE(ts::have_program("sox")) << "sox makes the inputs";
    ASSERT_TRUE(ts::have_program("mpg123")) << "mpg123 is the independent decoder";
    const std::string dir = ts::temp_dir();
    for (const Entry &e : manifest()) {
        const std::vector<int16_t> input = ts::read_pcm_file(make_input(e, dir));
        ASSERT_FALSE(input.empty()) << e.name;
        const std::string out = dir + "/" + e.base() + ".mpg123.raw";
        // Raw native-endian PCM, as with -s, but into a file.
        ASSERT_EQ(ts::run("mpg123 -q -O " + out + " " + ts::data_path(e.name)), 0) << e.name;
        const std::vector<int16_t> decoded = ts::read_pcm_file(out);
        // The offset counts interleaved samples, so the expected lag is -481 for mono and -962 for
        // stereo. It is negative because the extra samples stand at the start of the first
        // argument.
        const ts::Comparison c = ts::compare_aligned(decoded, input, e.channels, 1200);
        // Analysis and synthesis filterbanks together delay by 481 samples.
        EXPECT_EQ(c.offset, -481L * e.channels) << e.name;
        EXPECT_GE(c.snr_db, 40.0) << e.name;
    }
    ts::run("rm -rf " + dir);
}

TEST(L1Streams, OurDecoderGivesBackTheInput) {
    ASSERT_TRUE(ts::have_program("sox"));
    const std::string dir = ts::temp_dir();
    for (const Entry &e : manifest()) {
        const std::vector<int16_t> input = ts::read_pcm_file(make_input(e, dir));
        const std::vector<uint8_t> bytes = ts::read_file(ts::data_path(e.name));
        // The block count expected below also holds when the frames are no multiple of three: of
        // 25 frames, the 9 numbered 0, 3, ... 24 give no samples, leaving 16 blocks, and 25 * 2 /
        // 3 is 16 too.
        const host::Result r = host::decode_buffer(bytes.data(), bytes.size());
        EXPECT_EQ(r.damaged, 0u) << e.name;
        EXPECT_EQ(r.channels, e.channels) << e.name;
        // Every three frames give two blocks of 576 samples per channel.
        EXPECT_EQ(r.blocks, parse_layer1(bytes).frames * 2 / 3) << e.name;
        const ts::Comparison c = ts::compare_aligned(r.pcm, input, e.channels, 1200);
        EXPECT_EQ(c.offset, -481L * e.channels) << e.name;
        EXPECT_GE(c.snr_db, 40.0) << e.name;
    }
    ts::run("rm -rf " + dir);
}

#ifdef MP3D_L1ENC
// Built only when MP3D_L1ENC is defined, as the path of the encoder program to run.
TEST(L1Streams, TheEncoderRemakesThemFromTheListedCommands) {
    ASSERT_TRUE(ts::have_program("sox"));
    const std::string dir = ts::temp_dir();
    for (const Entry &e : manifest()) {
        const std::string raw = make_input(e, dir);
        // Has the stream's own file name; the input beside it ends in .raw, so the two do not
        // collide.
        const std::string out = dir + "/" + e.base();
        std::string cmd = replace_word(e.encode, "IN", raw);
        cmd = replace_word(cmd, "OUT", out);
        cmd = replace_word(cmd, "mp3d_l1enc", MP3D_L1ENC);
        ASSERT_EQ(ts::run(cmd), 0) << cmd;
        EXPECT_TRUE(ts::read_file(out) == ts::read_file(ts::data_path(e.name))) << e.name;
    }
    ts::run("rm -rf " + dir);
}
#endif
