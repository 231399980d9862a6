// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Joint stereo on granules built by hand in a decoder's state: the run list
// (bounds, per-window descent, the top bands), the factors and the counts.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "fixed_point.h"
#include "l3_band_reference.h"
#include "layer3/layer3.h"
#include "tables/tables.h"
#include "test_support.h"

namespace {

// The largest Q31 factor, 1 - 2^-31 and so just short of 1.0.
const int32_t kOne = 0x7FFFFFFF;

// A granule for III_stereo: channel 0 holds a ramp, channel 1 is silent, and the guard lies behind
// both. A test sets positions, puts signal into R() together with a matching last_decoded_index,
// copies x, calls run() and compares against the copy, since the work is done in place.
struct Stereo {
    ts::TestDecoder d;
    Mp3dState *s = d.state();
    GranuleChannelInfo g1{};
    // Both channels and a guard behind them.
    std::vector<int32_t> x = std::vector<int32_t>(2 * 576 + 8, 0);
    // Numbers the nine band tables: 0-2 and 6-8 are the MPEG-2 and 2.5 rates, 3-5 the MPEG-1 ones,
    // as lsf() assumes.
    int key;

    Stereo(int key_, int mode_extension, uint32_t block_type = 0, uint32_t mixed = 0)
        : key(key_) {
        s->header.version = int16_t(ref::key_version(key));
        s->header.sampling_frequency = int16_t(ref::key_sf(key));
        s->header.mode = 1;
        s->header.mode_extension = int16_t(mode_extension);
        s->frame_params->channels = 2;
        g1.window_switching_flag = block_type == 2;
        g1.block_type = block_type;
        g1.mixed_block_flag = mixed;
        s->last_decoded_index = -1;
        // The ramp makes each line different, so output shifted by even one line shows.
        for (int i = 0; i < 576; ++i) L()[i] = 1000 + 7 * i;
        for (int i = 1152; i < 1160; ++i) x[size_t(i)] = 0x5EED;
    }
    bool lsf() const { return key < 3 || key > 5; }
    int32_t *L() { return x.data(); }
    int32_t *R() { return x.data() + 576; }
    ScalefactorChannel &sf1() { return s->scalefactors.ch[1]; }
    // One position for every scale factor of channel 1, where the version
    // keeps it (MPEG-2/2.5: is_positions in bitstream order).
    void set_long_positions(const int16_t pos[21]) {
        for (int b = 0; b < 21; ++b) {
            sf1().scalefac_l[b] = pos[b];
            s->is_positions[b] = uint8_t(pos[b]);
        }
    }
    void set_short_positions(int16_t (*pos)[12]) {  // [window][band]
        for (int b = 0; b < 12; ++b)
            for (int w = 0; w < 3; ++w) {
                sf1().scalefac_s[w][b] = pos[w][b];
                s->is_positions[3 * b + w] = uint8_t(pos[w][b]);
            }
    }
    void run() { III_stereo(x.data(), &s->scalefactors, &g1, s); }
    // Line range of long band b, and of short band b in window w.
    int long_start(int b) const { return ref::kLong[key][b]; }
    // Within a short band the three windows lie one after the other, each as wide as the band.
    // With band 3 starting at 12 and 4 lines wide, window 1 begins at 3 x 12 + 4 = 40.
    int short_start(int b, int w) const {
        return 3 * ref::kShort[key][b] + w * ref::short_width(key, b);
    }
};

// The expected value when mid/side is on as well: l x k x 2 x 0.7071, that is sqrt(2) x l x k. The
// steps and their two roundings are repeated in this order because the tests compare exactly.
int32_t intensity_ms(int32_t l, int32_t k) {
    return fx::mulr(fx::dbl_w(fx::mulr(l, k)), 0x5A82799A);
}

TEST(Stereo, TablesHoldTheStandardBands) {
    for (int key = 0; key < 9; ++key) {
        // Layout of a record of 110 entries: 0-22 long band starts, 23-61 short starts by band and
        // window, 62 the end at 576, two zeros, and from 65 the mixed list of long bands followed
        // by the short ones from band 3 on.
        const int16_t *rec = sfBandIndex[key];
        for (int b = 0; b < 23; ++b) EXPECT_EQ(rec[b], ref::kLong[key][b]) << key;
        for (int b = 0; b < 13; ++b)
            for (int w = 0; w < 3; ++w)
                EXPECT_EQ(rec[23 + 3 * b + w],
                          3 * ref::kShort[key][b] + w * ref::short_width(key, b)) << key;
        EXPECT_EQ(rec[62], 576);
        EXPECT_EQ(rec[63], 0);
        EXPECT_EQ(rec[64], 0);
        // The mixed list has 8 long bands for MPEG-1 and 6 otherwise, so its closing 576 sits at
        // 103 or 101. The short part skips the first 9 entries, three bands of three windows.
        const int g = (key >= 3 && key <= 5) ? 8 : 6;
        for (int b = 0; b < g; ++b) EXPECT_EQ(rec[65 + b], ref::kLong[key][b]);
        for (int r = 0; r < 30; ++r) EXPECT_EQ(rec[65 + g + r], rec[23 + 9 + r]) << key;
        EXPECT_EQ(rec[65 + g + 30], 576);
        for (int i = 65 + g + 31; i < 110; ++i) EXPECT_EQ(rec[i], 0);
    }
    // 8 kHz mixed: the six long bands end at 72, where short band 3 begins.
    EXPECT_EQ(sfBandIndex[8][65 + 6], 72);
}

TEST(Stereo, FactorTablesFollowTheirRules) {
    // Left and right factor for positions 0 to 6. Each pair adds up to 1, less one step at the two
    // ends, and position p mirrors 6 - p; position 3 gives half to each side.
    const int32_t ratio[14] = {0x00000000, 0x7FFFFFFF, 0x1B0CB180, 0x64F34E80, 0x2ED9EBC0,
                               0x51261480, 0x40000000, 0x40000000, 0x51261480, 0x2ED9EBC0,
                               0x64F34E80, 0x1B0CB180, 0x7FFFFFFF, 0x00000000};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(is_ratio_table[i], ratio[i]) << i;
    const uint32_t listed[2][7][2] = {
        {{0x7FFFFFFF, 0x7FFFFFFF}, {0x6BA27E65, 0x7FFFFFFF}, {0x7FFFFFFF, 0x6BA27E65},
         {0x5A82799A, 0x7FFFFFFF}, {0x7FFFFFFF, 0x5A82799A}, {0x4C1BF829, 0x7FFFFFFF},
         {0x7FFFFFFF, 0x4C1BF829}},
        {{0x7FFFFFFF, 0x7FFFFFFF}, {0x5A82799A, 0x7FFFFFFF}, {0x7FFFFFFF, 0x5A82799A},
         {0x40000000, 0x7FFFFFFF}, {0x7FFFFFFF, 0x40000000}, {0x2D413CCD, 0x7FFFFFFF},
         {0x7FFFFFFF, 0x2D413CCD}}};
    for (int b = 0; b < 2; ++b) {
        // One step of attenuation: 2^-1/4 in the first table, 2^-1/2 in the second.
        const double io = pow(2.0, -0.25 * (b + 1));
        for (int p = 0; p < 31; ++p) {
            double kl = 1, kr = 1;
            // Odd positions lower the left channel, even ones the right, by a further step every
            // two positions. Table 1, position 3: two steps, 2^-1 = 0.5, stored as 0x40000000 on
            // the left with the right at full scale.
            if (p & 1) kl = pow(io, (p + 1) / 2);
            else if (p) kr = pow(io, p / 2);
            // Rounds to the nearest Q31 value. 1.0 would be 2^31, which does not fit into int32_t,
            // so it is held at 0x7FFFFFFF.
            auto q = [](double v) { return int32_t(fmin(floor(v * 2147483648.0 + 0.5), 2147483647.0)); };
            EXPECT_EQ(LSF_k_val_table[b][p][0], q(kl)) << b << " " << p;
            EXPECT_EQ(LSF_k_val_table[b][p][1], q(kr)) << b << " " << p;
            if (p < 7) {
                EXPECT_EQ(uint32_t(LSF_k_val_table[b][p][0]), listed[b][p][0]);
                EXPECT_EQ(uint32_t(LSF_k_val_table[b][p][1]), listed[b][p][1]);
            }
        }
    }
}

TEST(Stereo, MidSideOnlyBuildsNoRuns) {
    Stereo t(3, 2);
    for (int i = 0; i < 576; ++i) t.R()[i] = (i & 1) ? -3 * i : 5 * i;
    // A planted value that a run list written to the scratch area would overwrite.
    t.s->granule_scratch[0] = 0x1234;
    const std::vector<int32_t> before = t.x;
    t.run();
    for (int i = 0; i < 576; ++i) {
        // Plain sum and difference, without a factor of 1/sqrt(2).
        EXPECT_EQ(t.L()[i], before[size_t(i)] + before[size_t(576 + i)]);
        EXPECT_EQ(t.R()[i], before[size_t(i)] - before[size_t(576 + i)]);
    }
    EXPECT_EQ(t.s->granule_scratch[0], 0x1234);
}

TEST(Stereo, IntensityLongFromLineZero) {
    // last_decoded_index -1: all 22 bands are intensity bands; band 21
    // takes band 20's position; MPEG-1 position 7 stays as decoded.
    Stereo t(3, 1);
    const int16_t pos[21] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 3, 3, 3, 3, 2};
    t.set_long_positions(pos);
    const std::vector<int32_t> before = t.x;
    t.run();
    for (int b = 0; b < 22; ++b) {
        const int p = pos[b < 21 ? b : 20];
        for (int i = t.long_start(b); i < t.long_start(b + 1); ++i) {
            const int32_t l = before[size_t(i)];
            if (p == 7) {
                EXPECT_EQ(t.L()[i], l);
                EXPECT_EQ(t.R()[i], 0);
            } else {
                EXPECT_EQ(t.L()[i], fx::mulr(l, is_ratio_table[2 * p])) << b;
                EXPECT_EQ(t.R()[i], fx::mulr(l, is_ratio_table[2 * p + 1])) << b;
            }
        }
    }
    EXPECT_EQ(t.x[1152], 0x5EED);
}

TEST(Stereo, Mpeg1PositionsSixAndSeven) {
    // Bound at band 19; band 19 has the illegal position 7 and stays as
    // decoded (mid/side when that is on too); bands 20 and 21 have position
    // 6: left mulr(L, 1.0), right 0.
    for (int ext : {1, 3}) {
        Stereo t(4, ext);
        int16_t pos[21];
        for (int16_t &p : pos) p = 6;
        pos[19] = 7;
        t.set_long_positions(pos);
        for (int i = 0; i < t.long_start(19); ++i) t.R()[i] = 40 - i;
        t.s->last_decoded_index = int16_t(t.long_start(19) - 1);
        const std::vector<int32_t> before = t.x;
        t.run();
        // Lines below the bound and those of band 19 share one expectation. In band 19 r is 0, so
        // with mid/side both sides become l.
        for (int i = 0; i < t.long_start(20); ++i) {
            const int32_t l = before[size_t(i)], r = before[size_t(576 + i)];
            EXPECT_EQ(t.L()[i], ext == 1 ? l : l + r) << i;
            EXPECT_EQ(t.R()[i], ext == 1 ? r : l - r) << i;
        }
        for (int i = t.long_start(20); i < 576; ++i) {
            const int32_t l = before[size_t(i)];
            EXPECT_EQ(t.L()[i], ext == 1 ? l : intensity_ms(l, kOne)) << i;
            EXPECT_EQ(t.R()[i], 0);
        }
    }
    // Position 6 is L itself up to 2^30 in magnitude, one step nearer 0
    // beyond.
    Stereo t(3, 1);
    int16_t pos[21];
    for (int16_t &p : pos) p = 6;
    t.set_long_positions(pos);
    // Multiplying by 1 - 2^-31 takes off |l| / 2^31, which reaches half a step at 2^30. Hence 2^30
    // is still returned unchanged and 2^30 + 10 comes back as 2^30 + 9.
    const int32_t in[6] = {(1 << 30) + 10, -(1 << 30) - 10, 1 << 30, -(1 << 30) + 1, INT32_MAX,
                           INT32_MIN};
    const int32_t want[6] = {(1 << 30) + 9, -(1 << 30) - 9, 1 << 30, -(1 << 30) + 1,
                             INT32_MAX - 1, INT32_MIN + 1};
    for (int i = 0; i < 6; ++i) t.L()[i] = in[i];
    t.run();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t.L()[i], want[i]) << i;
        EXPECT_EQ(t.R()[i], 0);
    }
}

TEST(Stereo, Mpeg1PositionsAboveSevenActLikeSeven) {
    // FactorTablesFollowTheirRules knows factor pairs up to position 6 only, and position 8 would
    // already need entries 16 and 17, so these values must be passed over. A 4-bit scale factor
    // can deliver anything up to 15.
    for (int16_t p : {7, 8, 12, 15}) {
        Stereo t(3, 1);
        int16_t pos[21];
        for (int16_t &v : pos) v = p;
        t.set_long_positions(pos);
        const std::vector<int32_t> before = t.x;
        t.run();
        EXPECT_EQ(t.x, before) << p;
    }
}

TEST(Stereo, Mpeg2IntensityScaleOnePositionThree) {
    Stereo t(0, 1);
    // The odd value selects LSF_k_val_table[1], where position 3 halves the left channel. With the
    // first table it would be 2^-1/2, about 0.707.
    t.g1.scalefac_compress = 1;  // intensity_scale 1
    int16_t pos[21];
    for (int16_t &v : pos) v = 3;
    t.set_long_positions(pos);
    const std::vector<int32_t> before = t.x;
    t.run();
    for (int i = 0; i < 576; ++i) {
        EXPECT_EQ(t.L()[i], fx::mulr(before[size_t(i)], 0x40000000));
        EXPECT_EQ(t.R()[i], fx::mulr(before[size_t(i)], kOne));
    }
    // 1070 / 2 = 535, worked out without mulr as a second opinion on the loop above.
    EXPECT_EQ(t.L()[10], (1000 + 70) / 2);
}

TEST(Stereo, MidSidePlusIntensity) {
    // MPEG-1 position 3 with mid/side: about 0.707 L on both sides; the
    // bands below the bound get sum and difference.
    Stereo t(3, 3);
    int16_t pos[21];
    for (int16_t &v : pos) v = 3;
    t.set_long_positions(pos);
    const int bound = t.long_start(10);
    for (int i = 0; i < bound; ++i) t.R()[i] = i % 5 - 2;
    // i % 5 - 2 is 0 on some lines; the last line below the bound must carry signal for
    // last_decoded_index to be true.
    t.R()[bound - 1] = 9;
    t.s->last_decoded_index = int16_t(bound - 1);
    const std::vector<int32_t> before = t.x;
    t.run();
    for (int i = 0; i < bound; ++i) {
        EXPECT_EQ(t.L()[i], before[size_t(i)] + before[size_t(576 + i)]);
        EXPECT_EQ(t.R()[i], before[size_t(i)] - before[size_t(576 + i)]);
    }
    for (int i = bound; i < 576; ++i) {
        const int32_t l = before[size_t(i)];
        EXPECT_EQ(t.L()[i], intensity_ms(l, 0x40000000));
        EXPECT_EQ(t.R()[i], t.L()[i]);
        // A check that does not use the fixed point helpers: 0.5 x sqrt(2) = 0.7071, with room for
        // the two roundings.
        EXPECT_NEAR(t.L()[i], l * 0.70710678, 1.5);
    }
}

TEST(Stereo, IllegalMpeg2PositionsStayLeftRight) {
    for (int ext : {1, 3}) {
        Stereo t(1, ext);
        int16_t pos[21];
        // Legal and illegal bands alternate, so the treatment has to change at each band edge.
        // Band 20 is even, hence band 21 borrows position 2.
        for (int b = 0; b < 21; ++b) pos[b] = b % 2 ? 31 : 2;
        t.set_long_positions(pos);
        for (int i = 0; i < 576; ++i) t.sf1().scalefac_l[i % 21] = 99;  // overwritten from is_positions
        for (int i = 0; i < 576; ++i) t.R()[i] = 0;
        const std::vector<int32_t> before = t.x;
        t.run();
        for (int b = 0; b < 22; ++b) {
            const int p = b < 21 ? pos[b] : pos[20];
            for (int i = t.long_start(b); i < t.long_start(b + 1); ++i) {
                const int32_t l = before[size_t(i)];
                if (p == 31) {
                    EXPECT_EQ(t.L()[i], l) << b;  // R is 0: sum and difference give L, L
                    EXPECT_EQ(t.R()[i], ext == 1 ? 0 : l) << b;
                } else {
                    const int32_t kl = LSF_k_val_table[0][2][0], kr = LSF_k_val_table[0][2][1];
                    EXPECT_EQ(t.L()[i], ext == 1 ? fx::mulr(l, kl) : intensity_ms(l, kl)) << b;
                    EXPECT_EQ(t.R()[i], ext == 1 ? fx::mulr(l, kr) : intensity_ms(l, kr)) << b;
                }
            }
        }
        // 31 in place of the planted 99 shows that III_stereo copied the MPEG-2 positions into the
        // store, illegal ones included.
        EXPECT_EQ(t.sf1().scalefac_l[1], 31);
    }
}

TEST(Stereo, TopLongBandTakesPositionZeroUnlessBand20IsIntensity) {
    // Bound at band 21 (channel 1 decoded into band 20). MPEG-2/2.5: band 21
    // is an intensity band of position 0 (kl = kr = 1). MPEG-1 keeps band
    // 20's position. With band 20 an intensity band both borrow it.
    struct Case { int key; int bound_band; bool want_borrow; };
    for (Case c : {Case{0, 21, false}, Case{8, 21, false}, Case{3, 21, true}, Case{0, 20, true},
                   Case{8, 20, true}})
      for (int ext : {1, 3}) {
        Stereo t(c.key, ext);
        int16_t pos[21];
        for (int16_t &v : pos) v = 4;
        t.set_long_positions(pos);
        const int b21 = t.long_start(21);
        // The nonzero line lies one before last_decoded_index, which may thus point at a silent
        // line. Both are in the band just under the bound, even at 8 kHz where that band is two
        // lines wide.
        t.R()[t.long_start(c.bound_band) - 2] = 77;
        t.s->last_decoded_index = int16_t(t.long_start(c.bound_band) - 1);
        const std::vector<int32_t> before = t.x;
        t.run();
        // Both tables are read as flat left/right pairs, so position p is at f[2 * p] and f[2 * p
        // + 1]; f[9] further down is the right factor of position 4.
        const int32_t *f = t.lsf() ? LSF_k_val_table[0][0] : is_ratio_table;
        for (int i = b21; i < 576; ++i) {
            const int32_t l = before[size_t(i)];
            const int p = c.want_borrow ? 4 : 0;
            const int32_t kl = f[2 * p], kr = f[2 * p + 1];
            EXPECT_EQ(t.L()[i], ext == 1 ? fx::mulr(l, kl) : intensity_ms(l, kl)) << c.key << " " << i;
            EXPECT_EQ(t.R()[i], ext == 1 ? fx::mulr(l, kr) : intensity_ms(l, kr)) << c.key << " " << i;
        }
        // Band 20 itself: intensity only when the bound lies below it.
        const int i20 = t.long_start(20);
        const int32_t l20 = before[size_t(i20)], r20 = before[size_t(576 + i20)];
        if (c.bound_band == 20) {
            EXPECT_EQ(t.R()[i20], ext == 1 ? fx::mulr(l20, f[9]) : intensity_ms(l20, f[9]));
        } else {
            EXPECT_EQ(t.R()[i20], ext == 1 ? r20 : l20 - r20);
        }
      }
}

// A short granule whose channel 1 carries signal in the given band of
// each window (-1: none).
void short_signal(Stereo &t, const int top[3]) {
    int last = -1;
    for (int w = 0; w < 3; ++w)
        if (top[w] >= 0) {
            const int i = t.short_start(top[w], w);
            t.R()[i] = 100 + w;
            last = std::max(last, i);
        }
    // One index for all three windows, the highest line with signal, or -1 if there is none. It
    // does not tell where each window ends, so III_stereo has to find that from the contents of
    // channel 1.
    t.s->last_decoded_index = int16_t(last);
}

TEST(Stereo, ShortGranuleBoundPerWindow) {
    // Window 0 has signal up to band 5, windows 1 and 2 up to band 8.
    Stereo t(3, 1, 2);
    int16_t pos[3][12];
    // Positions run from 1 to 6 and differ between neighbouring bands and windows: window 2 of
    // band 5 has 7 % 6 + 1 = 2.
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 12; ++b) pos[w][b] = int16_t((b + w) % 6 + 1);
    t.set_short_positions(pos);
    const int top[3] = {5, 8, 8};
    short_signal(t, top);
    const std::vector<int32_t> before = t.x;
    t.run();
    for (int b = 0; b < 13; ++b)
        for (int w = 0; w < 3; ++w) {
            // Bands above the window's own top are intensity bands: band 6 is one in window 0
            // while windows 1 and 2 still hold it as decoded.
            const bool is = b > top[w];
            const int p = pos[w][b < 12 ? b : 11];
            for (int i = t.short_start(b, w); i < t.short_start(b, w) + ref::short_width(3, b); ++i) {
                const int32_t l = before[size_t(i)], r = before[size_t(576 + i)];
                EXPECT_EQ(t.L()[i], is ? fx::mulr(l, is_ratio_table[2 * p]) : l) << b << " " << w;
                EXPECT_EQ(t.R()[i], is ? fx::mulr(l, is_ratio_table[2 * p + 1]) : r) << b << " " << w;
            }
        }
}

TEST(Stereo, ShortTopBandBorrowsOnlyFromAnIntensityBand) {
    // Channel 1 has signal in band 11 of window 1 only. MPEG-2: band 12 of
    // window 1 takes position 0; windows 0 and 2 take their band 11
    // position. MPEG-1 keeps band 11's position in every window.
    for (int key : {1, 3})
        for (int ext : {1, 3}) {
            Stereo t(key, ext, 2);
            int16_t pos[3][12];
            for (int w = 0; w < 3; ++w)
                for (int b = 0; b < 12; ++b) pos[w][b] = int16_t(w + 1);
            t.set_short_positions(pos);
            const int top[3] = {-1, 11, -1};
            short_signal(t, top);
            const std::vector<int32_t> before = t.x;
            t.run();
            const int32_t *f = t.lsf() ? LSF_k_val_table[0][0] : is_ratio_table;
            for (int w = 0; w < 3; ++w) {
                // Only window 1 of MPEG-2 falls to position 0; the others keep w + 1, which
                // differs per window so that borrowing from a neighbour would show.
                const int p = (w == 1 && t.lsf()) ? 0 : w + 1;
                const int i = t.short_start(12, w);
                const int32_t l = before[size_t(i)];
                const int32_t want_l = ext == 1 ? fx::mulr(l, f[2 * p]) : intensity_ms(l, f[2 * p]);
                const int32_t want_r =
                    ext == 1 ? fx::mulr(l, f[2 * p + 1]) : intensity_ms(l, f[2 * p + 1]);
                EXPECT_EQ(t.L()[i], want_l) << key << " " << ext << " window " << w;
                EXPECT_EQ(t.R()[i], want_r) << key << " " << ext << " window " << w;
            }
            // Band 11 of window 1 is not an intensity band.
            const int i11 = t.short_start(11, 1);
            const int32_t l = before[size_t(i11)], r = before[size_t(576 + i11)];
            EXPECT_EQ(t.L()[i11], ext == 1 ? l : l + r);
            EXPECT_EQ(t.R()[i11], ext == 1 ? r : l - r);
        }
}

TEST(Stereo, Mpeg25At8kHzRunsOfTwo) {
    // Long bands 17-21 and short bands 9-11 are two lines wide.
    {
        Stereo t(8, 1);
        int16_t pos[21];
        // Bands 17 and 19 get position 2, bands 18 and 20 the illegal one, so the treatment
        // changes every two lines; band 21 follows band 20 and stays as decoded.
        for (int b = 0; b < 21; ++b) pos[b] = int16_t(b % 2 ? 2 : 31);
        t.set_long_positions(pos);
        t.R()[t.long_start(17) - 1] = 5;
        t.s->last_decoded_index = int16_t(t.long_start(17) - 1);
        const std::vector<int32_t> before = t.x;
        t.run();
        for (int b = 17; b < 22; ++b) {
            const bool is = pos[b < 21 ? b : 20] != 31;
            for (int i = t.long_start(b); i < t.long_start(b + 1); ++i) {
                const int32_t l = before[size_t(i)];
                EXPECT_EQ(t.L()[i], is ? fx::mulr(l, LSF_k_val_table[0][2][0]) : l) << b;
                EXPECT_EQ(t.R()[i], is ? fx::mulr(l, LSF_k_val_table[0][2][1]) : 0) << b;
            }
        }
        for (int i = 1152; i < 1160; ++i) EXPECT_EQ(t.x[size_t(i)], 0x5EED);
    }
    {
        Stereo t(8, 1, 2);
        int16_t pos[3][12];
        // Band 10 is illegal in all windows, between the legal bands 9 and 11. Band 12 borrows
        // position 4 from band 11.
        for (int w = 0; w < 3; ++w)
            for (int b = 0; b < 12; ++b) pos[w][b] = int16_t(b == 10 ? 31 : 4);
        t.set_short_positions(pos);
        const int top[3] = {8, 9, 8};
        short_signal(t, top);
        const std::vector<int32_t> before = t.x;
        t.run();
        for (int b = 9; b < 13; ++b)
            for (int w = 0; w < 3; ++w) {
                const bool is = b > top[w] && b != 10;
                for (int i = t.short_start(b, w); i < t.short_start(b, w) + ref::short_width(8, b); ++i) {
                    const int32_t l = before[size_t(i)], r = before[size_t(576 + i)];
                    EXPECT_EQ(t.L()[i], is ? fx::mulr(l, LSF_k_val_table[0][4][0]) : l) << b << w;
                    EXPECT_EQ(t.R()[i], is ? fx::mulr(l, LSF_k_val_table[0][4][1]) : r) << b << w;
                }
            }
        for (int i = 1152; i < 1160; ++i) EXPECT_EQ(t.x[size_t(i)], 0x5EED);
    }
}

TEST(Stereo, MixedGranuleBoundInsideTheLongPart) {
    // MPEG-1 mixed: channel 1 ends in long band 5; the descent over the long
    // bands keeps band 5 and the bands under it, and also every band the
    // other two trackers reach after their own windows' first signal.
    Stereo t(3, 1, 2, 1);
    for (int b = 0; b < 8; ++b) t.sf1().scalefac_l[b] = 2;
    int16_t pos[3][12];
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 12; ++b) pos[w][b] = 5;
    for (int b = 3; b < 12; ++b)
        for (int w = 0; w < 3; ++w) t.sf1().scalefac_s[w][b] = pos[w][b];
    t.R()[t.long_start(5)] = 1;
    t.s->last_decoded_index = int16_t(t.long_start(5));
    const std::vector<int32_t> before = t.x;
    t.run();
    // Runs from entry 8 (short band 3) down: 8 t0, 7 t1, 6 t2, 5 t0 (signal,
    // closes), 4 t1, 3 t2, 2 t0 (closed), 1 t1, 0 t2. So long bands 6, 7,
    // 4, 3, 1, 0 are intensity runs (position 2) and bands 5 and 2 are not.
    const bool is_long[8] = {true, true, false, true, true, false, true, true};
    for (int b = 0; b < 8; ++b)
        for (int i = t.long_start(b); i < t.long_start(b + 1); ++i) {
            const int32_t l = before[size_t(i)];
            EXPECT_EQ(t.R()[i], is_long[b] ? fx::mulr(l, is_ratio_table[5]) : before[size_t(576 + i)])
                << b;
        }
    for (int i = 36; i < 576; ++i)
        EXPECT_EQ(t.R()[i], fx::mulr(before[size_t(i)], is_ratio_table[11])) << i;
}

TEST(Stereo, ActiveSubbandsEqualAfterwards) {
    for (int ext : {1, 2, 3}) {
        Stereo t(3, ext);
        // Each channel ends up with the larger count, whichever had it, in all three modes. 12 and
        // 3 give 12 twice, 2 and 30 give 30 twice.
        t.s->active_subbands[0] = 12;
        t.s->active_subbands[1] = 3;
        t.run();
        EXPECT_EQ(t.s->active_subbands[0], 12);
        EXPECT_EQ(t.s->active_subbands[1], 12);
        t.s->active_subbands[0] = 2;
        t.s->active_subbands[1] = 30;
        t.run();
        EXPECT_EQ(t.s->active_subbands[0], 30);
        EXPECT_EQ(t.s->active_subbands[1], 30);
    }
}

TEST(Stereo, MonoOnlyCopiesPositions) {
    Stereo t(0, 3);
    // With one channel the samples must stay as they are although mode_extension asks for both
    // tools; the positions are still copied into the store.
    t.s->frame_params->channels = 1;
    for (int b = 0; b < 21; ++b) t.s->is_positions[b] = uint8_t(b);
    const std::vector<int32_t> before = t.x;
    t.run();
    EXPECT_EQ(t.x, before);
    EXPECT_EQ(t.sf1().scalefac_l[20], 20);
}

TEST(Stereo, IntensityPositionsCopiedByBlockKind) {
    Stereo t(0, 1);
    auto v = [](int i) { return i % 29 + 1; };  // legal positions 1-29
    for (int i = 0; i < 45; ++i) t.s->is_positions[i] = uint8_t(v(i));
    t.g1.window_switching_flag = 1;
    t.g1.block_type = 2;
    t.g1.mixed_block_flag = 1;
    set_intensity_illpos(&t.s->scalefactors, &t.g1, t.s);
    for (int b = 0; b < 6; ++b) EXPECT_EQ(t.sf1().scalefac_l[b], v(b));
    // After the six long positions the short ones start at entry 6: band 4 window 1 comes from 6 +
    // 3 + 1 = 10, which holds 11.
    for (int b = 3; b < 12; ++b)
        for (int w = 0; w < 3; ++w) EXPECT_EQ(t.sf1().scalefac_s[w][b], v(6 + 3 * (b - 3) + w));
    // The same bytes now read as short bands from band 0 on, over what the mixed call stored.
    t.g1.mixed_block_flag = 0;
    set_intensity_illpos(&t.s->scalefactors, &t.g1, t.s);
    for (int b = 0; b < 12; ++b)
        for (int w = 0; w < 3; ++w) EXPECT_EQ(t.sf1().scalefac_s[w][b], v(3 * b + w));

    int16_t list[40] = {};
    // Starts at short band 3 and writes from list entry 8. Band 12 has no position of its own and
    // repeats band 11, filling entries 35 to 37.
    copy_scale_fac_short_test(&t.s->scalefactors, list, 3, 8, 1);
    for (int b = 3; b < 13; ++b)
        for (int w = 0; w < 3; ++w)
            EXPECT_EQ(list[8 + 3 * (b - 3) + w], v(3 * (b < 12 ? b : 11) + w));
}

}  // namespace
