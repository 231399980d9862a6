// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer III scale factor readers: part 2 written field by field, placed in
// the reservoir and read back into the store and band_exponents.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "bitstream/bitstream.h"
#include "huffman_reference.h"
#include "layer3/layer3.h"
#include "tables/tables.h"
#include "test_support.h"

namespace {

// Drives one scale factor reader against a decoder state filled with leftovers. A test sets the
// fields of gi(), hands the written bits to load(), calls mpeg1() or lsf() and then marker_next():
// the marker shows that the reader stopped on the right bit, and surviving leftovers show which
// entries it left alone. load() has to come before each read, since it moves the read position and
// clears exps.
struct Rig {
    ts::TestDecoder d;
    Mp3dState *s;
    int32_t exps[40];

    Rig() : s(d.state()) {
        // Values left from earlier granules, which a read must overwrite
        // (or, for scfsi reuse, keep).
        for (auto &ch : s->scalefactors.ch) {
            for (auto &v : ch.scalefac_l) v = 9;
            for (auto &w : ch.scalefac_s)
                for (auto &v : w) v = 9;
        }
        memset(s->is_positions, 0x77, 45);
        for (int i = 0; i < 45; ++i) s->lsf_raw_scalefactors[i] = 99;
    }
    GranuleChannelInfo &gi(int ch, int gr) { return s->side_info.ch[ch].gr[gr]; }
    // The granule's bits, then a marker byte that must be next to read.
    void load(const ts::BitWriter &w, int lead) {
        // The lead bits make the fields start away from a byte boundary; with lead 11 the first
        // field begins three bits into the second byte.
        ts::BitWriter all;
        all.put(0x2D, lead);
        // Copied bit by bit because lead shifts the alignment, and only up to w.bits() so that
        // padding in the last byte stays behind. Bit 10 is in byte 1 at shift 7 - 2 = 5, most
        // significant bit first.
        for (size_t i = 0; i < w.bits(); ++i)
            all.put((w.bytes()[i / 8] >> (7 - i % 8)) & 1, 1);
        all.put(0xA7, 8);
        href::place_in_reservoir(s, all.bytes(), lead);
        memset(exps, 0, sizeof exps);  // the driver clears them before each read
    }
    int32_t mpeg1(int gr, int ch) {
        return III_get_scale_factors(&s->scalefactors, &s->side_info, gr, ch, s, exps);
    }
    int32_t lsf(int ch) {
        return III_get_LSF_scale_factors(&s->scalefactors, &s->side_info, 0, ch, s, exps);
    }
    bool marker_next() { return hgetbits(8, s) == 0xA7u; }
    ScalefactorChannel &sf(int ch) { return s->scalefactors.ch[ch]; }
};

// The count of 22 includes band 21, for which no value is transmitted; the readers are expected to
// store 0 there.
void set_long(GranuleChannelInfo &g, uint32_t compress) {
    g.scalefac_compress = compress;
    g.window_switching_flag = 0;
    g.block_type = 0;
    g.long_band_count = 22;
}

// The caller states long_bands itself because it depends on the version: the mixed tests pass 8
// for MPEG-1 and 6 for MPEG-2, the pure short ones 0.
void set_short(GranuleChannelInfo &g, uint32_t compress, bool mixed, int long_bands) {
    g.scalefac_compress = compress;
    g.window_switching_flag = 1;
    g.block_type = 2;
    g.mixed_block_flag = mixed;
    g.long_band_count = uint32_t(long_bands);
}

TEST(ScalefactorTables, MatchTheStandard) {
    std::ifstream in(ts::data_path("iso/small-tables.txt"));
    ASSERT_TRUE(in.good());
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (key == "slen1" || key == "slen2") {
            const int base = key == "slen1" ? 0 : 16;
            for (int i = 0; i < 16; ++i) {
                int v;
                ls >> v;
                EXPECT_EQ(slen[base + i], v) << key << " " << i;
            }
        } else if (key == "nr_of_sfb_block") {
            int row, kind;
            ls >> row >> kind;
            for (int j = 0; j < 4; ++j) {
                int v;
                ls >> v;
                EXPECT_EQ(nr_of_sfb_block[row][kind][j], v) << row << " " << kind << " " << j;
            }
            ++rows;
        }
    }
    // Six rows of three block kinds. Without this count a data file that had lost its rows would
    // pass, since the loop compares only what it finds.
    EXPECT_EQ(rows, 18);
    // Values per granule by kind: 21 long bands, 12 short bands times 3 windows = 36, and mixed 6
    // + 9 x 3 = 33.
    const int totals[3] = {21, 36, 33};
    for (int row = 0; row < 6; ++row)
        for (int kind = 0; kind < 3; ++kind) {
            const int32_t *n = nr_of_sfb_block[row][kind];
            EXPECT_EQ(n[0] + n[1] + n[2] + n[3], totals[kind]);
        }
}

TEST(Scalefactors, Mpeg1ScfsiReuseAcrossGranules) {
    Rig rig;
    set_long(rig.gi(1, 0), 15);  // slen1 4, slen2 3
    set_long(rig.gi(1, 1), 15);
    // One flag per band group (0-5, 6-10, 11-15, 16-20), 1 meaning keep. They are set before
    // granule 0 is read, which must ignore them and take all 74 bits.
    const uint32_t scfsi[4] = {1, 0, 1, 0};
    memcpy(rig.s->side_info.ch[1].scfsi, scfsi, sizeof scfsi);

    int v0[21], v1[21];
    ts::BitWriter w0, w1;
    for (int b = 0; b < 21; ++b) {
        // Masked to the field width: band 4 gives 23 & 15 = 7, band 11 gives 58 & 7 = 2.
        v0[b] = (b * 5 + 3) & (b < 11 ? 15 : 7);
        w0.put(uint32_t(v0[b]), b < 11 ? 4 : 3);
    }
    rig.load(w0, 7);
    EXPECT_EQ(rig.mpeg1(0, 1), 11 * 4 + 10 * 3);
    EXPECT_TRUE(rig.marker_next());
    for (int b = 0; b < 21; ++b) EXPECT_EQ(rig.exps[b], v0[b]) << b;
    EXPECT_EQ(rig.sf(1).scalefac_l[21], 0);

    // Granule 1: groups 0 (bands 0-5) and 2 (11-15) are kept.
    for (int b = 0; b < 21; ++b) {
        const bool read = (b >= 6 && b <= 10) || b >= 16;
        v1[b] = read ? (b * 3 + 1) & (b < 11 ? 15 : 7) : v0[b];
        if (read) w1.put(uint32_t(v1[b]), b < 11 ? 4 : 3);
    }
    rig.load(w1, 0);
    EXPECT_EQ(rig.mpeg1(1, 1), 5 * 4 + 5 * 3);
    EXPECT_TRUE(rig.marker_next());
    for (int b = 0; b < 21; ++b) {
        // load() has cleared exps, so the kept bands can be right here only if the reader copies
        // them out of the store along with the freshly read ones.
        EXPECT_EQ(rig.exps[b], v1[b]) << b;
        EXPECT_EQ(rig.sf(1).scalefac_l[b], v1[b]) << b;
    }
    // Channel 0 was not touched.
    EXPECT_EQ(rig.sf(0).scalefac_l[0], 9);
}

TEST(Scalefactors, Mpeg1CompressZeroReadsNothing) {
    Rig rig;
    set_long(rig.gi(0, 1), 0);
    rig.load(ts::BitWriter(), 3);
    EXPECT_EQ(rig.mpeg1(1, 0), 0);
    EXPECT_EQ(rig.s->res.bits_read, 3);
    EXPECT_TRUE(rig.marker_next());
    // Fields of width 0 still count as values: each 9 must be replaced by 0, not skipped.
    for (int b = 0; b < 22; ++b) EXPECT_EQ(rig.sf(0).scalefac_l[b], 0) << b;
    for (int b = 0; b < 40; ++b) EXPECT_EQ(rig.exps[b], 0) << b;
}

TEST(Scalefactors, Mpeg1ShortBlocks) {
    struct Case {
        bool mixed;
        uint32_t compress;
        int bits;
    };
    // Mixed with slen1 4, slen2 3: 8 x 4 + 9 x 4 + 18 x 3 = 122 bits.
    for (const Case c : {Case{true, 15, 122}, Case{false, 11, 18 * 3 + 18 * 1}}) {
        Rig rig;
        const int lbc = c.mixed ? 8 : 0;
        set_short(rig.gi(0, 0), c.compress, c.mixed, lbc);
        const int s1 = slen[c.compress], s2 = slen[16 + c.compress];
        ts::BitWriter w;
        std::vector<int> expect_exps(40, 0);
        // Band 12 has no transmitted value and stays 0 in this array, so the comparison up to b <
        // 13 also demands that the reader clears it.
        int16_t expect_s[3][13] = {};
        for (int b = 0; b < lbc; ++b) {
            expect_exps[size_t(b)] = (b + 5) & ((1 << s1) - 1);
            w.put(uint32_t(expect_exps[size_t(b)]), s1);
        }
        int at = lbc;
        // Band-major order with the three windows side by side. A mixed granule starts at short
        // band 3, so band 4 window 1 lands at 8 + 3 + 1 = 12; in a pure short one the same entry
        // is 4 x 3 + 1 = 13.
        for (int b = c.mixed ? 3 : 0; b < 12; ++b)
            for (int win = 0; win < 3; ++win) {
                const int n = b < 6 ? s1 : s2;
                const int v = (b * 7 + win * 3 + 1) & ((1 << n) - 1);
                w.put(uint32_t(v), n);
                expect_s[win][b] = int16_t(v);
                expect_exps[size_t(at++)] = v;
            }
        ASSERT_EQ(int(w.bits()), c.bits);
        rig.load(w, 11);
        EXPECT_EQ(rig.mpeg1(0, 0), c.bits);
        EXPECT_TRUE(rig.marker_next());
        for (int i = 0; i < 40; ++i) EXPECT_EQ(rig.exps[i], expect_exps[size_t(i)]) << i;
        for (int win = 0; win < 3; ++win)
            for (int b = c.mixed ? 3 : 0; b < 13; ++b)
                EXPECT_EQ(rig.sf(0).scalefac_s[win][b], expect_s[win][b]) << win << " " << b;
        for (int b = 0; b < lbc; ++b)
            EXPECT_EQ(rig.sf(0).scalefac_l[b], expect_exps[size_t(b)]);
        if (c.mixed) {
            EXPECT_EQ(rig.sf(0).scalefac_s[0][0], 9);  // not carried, kept
        }
    }
}

// Writes the raw MPEG-2 values of one granule: n[j] values of slen[j] bits.
struct LsfData {
    ts::BitWriter w;
    std::vector<int> raw;
    // A group of width 0 writes no bits and does not advance through the pattern, yet adds its
    // zeros to raw, so raw covers all the bands. Values are cut to the width: 30 in a 2-bit field
    // becomes 30 & 3 = 2.
    LsfData(const int (&sl)[4], const int (&n)[4], const std::vector<int> &pattern) {
        size_t k = 0;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < n[j]; ++i) {
                const int v = sl[j] ? pattern[k++ % pattern.size()] & ((1 << sl[j]) - 1) : 0;
                w.put(uint32_t(v), sl[j]);
                raw.push_back(v);
            }
    }
};

TEST(Scalefactors, Mpeg2RowsAndPreflag) {
    struct Case {
        int channel;
        int mode_extension;
        uint32_t compress;
        int sl[4];
        int n[4];
        uint32_t preflag;
    };
    // The widths are digits of scalefac_compress. 125 in row 0: 125 >> 4 = 7 gives 7 / 5 = 1 and 7
    // % 5 = 2, the low four bits 13 give 13 >> 2 = 3 and 13 & 3 = 1. 507 gives 507 - 500 = 7, then
    // 7 / 3 = 2 and 7 % 3 = 1. With intensity stereo on channel 1 the value is halved first. The
    // counts in n add up to 21 in each case.
    const Case cases[] = {
        // 500 and above outside intensity stereo: row 2, preflag.
        {0, 0, 507, {2, 1, 0, 0}, {11, 10, 0, 0}, 1},
        {1, 2, 511, {3, 2, 0, 0}, {11, 10, 0, 0}, 1},
        // Channel 1 with intensity stereo: x = 251 and 255, row 5, no preflag;
        // mode_extension 3 says so whatever the mode.
        {1, 1, 503, {2, 1, 0, 0}, {8, 8, 5, 0}, 0},
        {1, 3, 511, {3, 2, 0, 0}, {8, 8, 5, 0}, 0},
        // Row 0 and row 1.
        {0, 0, 125, {1, 2, 3, 1}, {6, 5, 5, 5}, 0},
        {0, 0, 400 + 4 * 13 + 2, {2, 3, 2, 0}, {6, 5, 7, 3}, 0},
        // Rows 3 and 4 (intensity stereo, channel 1).
        {1, 1, 2 * (2 * 36 + 4 * 6 + 5), {2, 4, 5, 0}, {7, 7, 7, 0}, 0},
        {1, 1, 2 * (180 + 0x27), {2, 1, 3, 0}, {6, 6, 6, 3}, 0},
    };
    for (const Case &c : cases) {
        Rig rig;
        rig.s->header.mode = 1;
        rig.s->header.mode_extension = int16_t(c.mode_extension);
        GranuleChannelInfo &g = rig.gi(c.channel, 0);
        set_long(g, c.compress);
        // Starts as the opposite of the wanted value, so the reader has to write preflag in both
        // directions.
        g.preflag = 1 - c.preflag;
        const LsfData data(c.sl, c.n, {3, 1, 30, 7, 0, 12, 5, 2, 31});
        rig.load(data.w, 6);
        const int bits = c.sl[0] * c.n[0] + c.sl[1] * c.n[1] + c.sl[2] * c.n[2] +
                         c.sl[3] * c.n[3];
        EXPECT_EQ(rig.lsf(c.channel), bits) << c.compress;
        EXPECT_TRUE(rig.marker_next());
        EXPECT_EQ(g.preflag, c.preflag) << c.compress;
        // All 45 entries are rewritten: the 21 values, then zeros over the remaining 99s.
        for (int i = 0; i < 45; ++i)
            EXPECT_EQ(rig.s->lsf_raw_scalefactors[i], i < 21 ? data.raw[size_t(i)] : 0) << i;
        for (int b = 0; b < 21; ++b) {
            EXPECT_EQ(rig.exps[b], data.raw[size_t(b)]) << c.compress << " " << b;
            EXPECT_EQ(rig.sf(c.channel).scalefac_l[b], data.raw[size_t(b)]);
        }
        EXPECT_EQ(rig.sf(c.channel).scalefac_l[21], 0);
        if (c.channel == 0) {
            EXPECT_EQ(rig.s->is_positions[0], 0x77);  // channel 1 only
        }
    }
}

TEST(Scalefactors, Mpeg2IntensityPositions) {
    // x = 108: slen 3, 0, 0, 0 in row 3.
    Rig rig;
    rig.s->header.mode = 1;
    rig.s->header.mode_extension = 1;
    GranuleChannelInfo &g = rig.gi(1, 0);
    // 216 / 2 = 108 and 108 / 36 = 3 with no remainder, so only the first group of seven bands has
    // bits.
    set_long(g, 216);
    ts::BitWriter w;
    const int first[7] = {7, 6, 0, 1, 7, 5, 3};
    for (int v : first) w.put(uint32_t(v), 3);
    rig.load(w, 0);
    EXPECT_EQ(rig.lsf(1), 21);
    EXPECT_TRUE(rig.marker_next());
    // 7 is the largest 3-bit value and becomes 31, the mark for an illegal position; 6 and below
    // pass unchanged.
    const uint8_t expect[7] = {31, 6, 0, 1, 31, 5, 3};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(rig.s->is_positions[i], expect[i]) << i;
    // slen 0: the value 0 stands as 0.
    for (int i = 7; i < 21; ++i) EXPECT_EQ(rig.s->is_positions[i], 0) << i;
    // The largest value of a 1-bit and a 4-bit field marks an illegal
    // position as well.
    Rig r2;
    r2.s->header.mode_extension = 0;
    GranuleChannelInfo &g2 = r2.gi(1, 0);
    set_long(g2, 336);  // x >> 4 = 21: slen 4, 1, 0, 0 in row 0
    ts::BitWriter w2;
    // Whether a value is the largest depends on its own field: 1 stays 1 among the six 4-bit
    // values but becomes 31 among the five 1-bit ones.
    const int vals[11] = {15, 14, 0, 15, 1, 2, 1, 0, 1, 1, 0};
    for (int i = 0; i < 6; ++i) w2.put(uint32_t(vals[i]), 4);
    for (int i = 6; i < 11; ++i) w2.put(uint32_t(vals[i]), 1);
    r2.load(w2, 0);
    EXPECT_EQ(r2.lsf(1), 6 * 4 + 5 * 1);
    const uint8_t expect2[11] = {31, 14, 0, 31, 1, 2, 31, 0, 31, 31, 0};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(r2.s->is_positions[i], expect2[i]) << i;
}

TEST(Scalefactors, Mpeg2ShortAndMixedBlocks) {
    for (bool mixed : {false, true}) {
        Rig rig;
        const int lbc = mixed ? 6 : 0;
        GranuleChannelInfo &g = rig.gi(0, 0);
        set_short(g, 125, mixed, lbc);  // row 0: slen 1, 2, 3, 1
        const int sl[4] = {1, 2, 3, 1};
        const int n_short[4] = {9, 9, 9, 9}, n_mixed[4] = {6, 9, 9, 9};
        const LsfData data(sl, mixed ? n_mixed : n_short, {1, 3, 6, 0, 5, 2, 7, 4});
        rig.load(data.w, 2);
        EXPECT_EQ(rig.lsf(0), mixed ? 6 + 18 + 27 + 9 : 9 + 18 + 27 + 9);
        EXPECT_TRUE(rig.marker_next());
        const size_t total = mixed ? 33 : 36;
        ASSERT_EQ(data.raw.size(), total);
        // band_exponents: the long bands, then band-major short entries;
        // band 12 receives raw entries that were never read.
        for (int i = 0; i < 40; ++i) {
            // The raw order already is the requantisation order.
            const int expect = size_t(i) < total ? data.raw[size_t(i)] : 0;
            EXPECT_EQ(rig.exps[i], expect) << mixed << " " << i;
        }
        for (int b = mixed ? 3 : 0; b < 13; ++b)
            for (int w = 0; w < 3; ++w) {
                // Position in bitstream order: mixed band 4 window 2 is 6 + 3 + 2 = 11. Band 12
                // starts at 33 or 36, past the values read, and so must be 0.
                const size_t k = size_t(lbc + 3 * (b - (mixed ? 3 : 0)) + w);
                EXPECT_EQ(rig.sf(0).scalefac_s[w][b], k < total ? data.raw[k] : 0)
                    << mixed << " " << b << " " << w;
            }
        for (int b = 0; b < lbc; ++b) EXPECT_EQ(rig.sf(0).scalefac_l[b], data.raw[size_t(b)]);
        EXPECT_EQ(rig.sf(0).scalefac_l[lbc], 9);  // long bands a short block does not carry
    }
}

}  // namespace
