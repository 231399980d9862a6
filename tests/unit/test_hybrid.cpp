// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Hybrid filterbank: against a plain double-precision model of the
// standard's alias reduction, IMDCT, windows and overlap-add, plus the
// places where the fixed-point layout itself decides a result.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "layer3/layer3.h"
#include "tables/tables.h"
#include "test_support.h"

namespace {

const double kPi = 3.14159265358979323846;

// ---- The standard, in double precision ---------------------------------

double std_window(int type, int i) {
    const double lw = sin(kPi / 36 * (i + 0.5));
    switch (type) {
    case 0: return lw;
    case 1: return i < 18 ? lw : i < 24 ? 1.0 : i < 30 ? sin(kPi / 12 * (i - 18 + 0.5)) : 0.0;
    case 3: return i < 6 ? 0.0 : i < 12 ? sin(kPi / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : lw;
    }
    return 0;
}

struct Model {
    double prev[32][18] = {};

    // kinds[s]: the window type of a long subband, or 2 for a short one;
    // boundaries: how many subband boundaries from 0|1 up take butterflies.
    void granule(const std::vector<int32_t> &in, const int kinds[32], int boundaries,
                 double out[576]) {
        double x[576];
        for (int i = 0; i < 576; ++i) x[i] = in[size_t(i)] / 33554432.0;  // 2^25
        static const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
        for (int sb = 0; sb < boundaries; ++sb)
            for (int k = 0; k < 8; ++k) {
                const double cs = 1 / sqrt(1 + c[k] * c[k]), ca = c[k] * cs;
                const double u = x[18 * sb + 17 - k], d = x[18 * sb + 18 + k];
                x[18 * sb + 17 - k] = u * cs - d * ca;
                x[18 * sb + 18 + k] = d * cs + u * ca;
            }
        for (int sb = 0; sb < 32; ++sb) {
            double z[36] = {};
            const double *X = x + 18 * sb;
            if (kinds[sb] != 2) {
                for (int i = 0; i < 36; ++i) {
                    double v = 0;
                    for (int k = 0; k < 18; ++k)
                        v += X[k] * cos(kPi / 72 * (2 * i + 1 + 18) * (2 * k + 1));
                    z[i] = v * std_window(kinds[sb], i);
                }
            } else {
                for (int w = 0; w < 3; ++w)
                    for (int i = 0; i < 12; ++i) {
                        double v = 0;
                        for (int k = 0; k < 6; ++k)
                            v += X[3 * k + w] * cos(kPi / 24 * (2 * i + 1 + 6) * (2 * k + 1));
                        z[6 + 6 * w + i] += v * sin(kPi / 12 * (i + 0.5));
                    }
            }
            for (int i = 0; i < 18; ++i) {
                out[18 * sb + i] = z[i] + prev[sb][i];
                prev[sb][i] = z[18 + i];
            }
        }
    }
};

// ---- The decoder under test --------------------------------------------

struct Bank {
    ts::TestDecoder d;
    Mp3dState *s = d.state();
    GranuleChannelInfo gci{};

    Bank(int version = 1, int sf = 0) {
        s->header.version = int16_t(version);
        s->header.sampling_frequency = int16_t(sf);
        s->header.mode = 0;
    }
    // What the granule driver leaves for a long granule whose decoded values
    // end at n.
    void driver_count(int n) {
        s->prev_active_subbands[0] = s->active_subbands[0];
        s->active_subbands[0] = int16_t((((n + 16) * 3641) >> 16) + 1);
    }
    void run(std::vector<int32_t> &x, uint32_t block_type, uint32_t mixed = 0) {
        gci.window_switching_flag = block_type != 0 || mixed;
        gci.block_type = block_type;
        gci.mixed_block_flag = mixed;
        if (block_type != 2) driver_count(576);
        III_hybrid(x.data(), 0, &gci, s);
    }
    int32_t *overlap() { return s->overlap_buffer; }
};

std::vector<int32_t> random_spectrum(std::mt19937 &rng, int32_t range) {
    std::uniform_int_distribution<int32_t> dist(-range, range);
    std::vector<int32_t> x(576);
    for (auto &v : x) v = dist(rng);
    return x;
}

double max_error(const std::vector<int32_t> &got, const double *want) {
    double e = 0;
    for (int i = 0; i < 576; ++i) e = fmax(e, fabs(got[size_t(i)] / 8388608.0 - want[i]));
    return e;
}

// The fixed-point path stays within about 30 units of 2^-23 on these
// inputs; a wrong window row or transform misses by orders of magnitude.
const double kTolerance = 2e-5;

TEST(Hybrid, WindowTableFollowsItsFormulas) {
    // Recompute every entry in double precision: truncated toward zero,
    // exact multiples of 2^-31 exact.
    auto q31 = [](double v) {
        const double s = v * 2147483648.0, r = nearbyint(s);
        return fabs(s - r) < 1e-6 ? int64_t(r) : int64_t(trunc(s));
    };
    for (int b : {0, 1, 3})
        for (int i = 0; i < 36; ++i) {
            const double w = std_window(b, i);
            const int64_t want = w == 0 ? 0 : q31(w / (32 * cos((2 * i + 19) * kPi / 72)));
            EXPECT_EQ(imdct_win_lf_root[b][i], want) << b << " " << i;
        }
    for (int i = 0; i < 36; ++i) {
        int64_t want = 0;
        if (i < 12) want = q31(sin((i + 0.5) * kPi / 12) / (32 * cos((2 * i + 7) * kPi / 24)));
        else if (i >= 18 && i < 24) want = 0x0FFFFFFF;
        else if (i >= 24 && i < 30) want = imdct_win_lf_root[2][i - 18];
        EXPECT_EQ(imdct_win_lf_root[2][i], want) << i;
    }
    struct Check { int b, i; uint32_t v; };
    for (Check c : {Check{0, 0, 0x00421D4A}, Check{0, 8, 0x3DF40537}, Check{0, 9, 0xBC63D32F},
                    Check{0, 35, 0xFFC36AD5}, Check{1, 23, 0xFBCE4E62}, Check{2, 0, 0x00DB8F01},
                    Check{2, 11, 0xFF5786D9}, Check{3, 6, 0x026988B4}, Check{0, 4, 0x04000000}})
        EXPECT_EQ(uint32_t(imdct_win_lf_root[c.b][c.i]), c.v) << c.b << " " << c.i;
}

TEST(Hybrid, ConstantsFollowTheirFormulas) {
    static const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int k = 0; k < 8; ++k) {
        const double n = sqrt(1 + c[k] * c[k]);
        EXPECT_EQ(Cs_Ca_tbl_lf[2 * k], int32_t(double(float(1 / n)) * 2147483648.0)) << k;
        EXPECT_EQ(Cs_Ca_tbl_lf[2 * k + 1], int32_t(double(float(c[k] / n)) * 2147483648.0)) << k;
    }
    const double deg = kPi / 180;
    const double k9[7] = {20, 10, 70, 50, 100, 140, 30};
    for (int j = 0; j < 7; ++j)
        EXPECT_EQ(idct_III_coeff[j], int32_t(trunc(cos(k9[j] * deg) * 2147483648.0))) << j;
    for (int j = 0; j < 9; ++j)
        EXPECT_EQ(coef_cos_long[j],
                  int32_t(trunc(2147483648.0 / (16 * cos((2 * j + 1) * kPi / 36))))) << j;
    const double ks[4] = {cos(30 * deg), cos(75 * deg), cos(45 * deg) / 2, cos(15 * deg)};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(coef_cos_short[j], int32_t(trunc(ks[j] * 2147483648.0)));
}

TEST(Hybrid, BlockTypeSequenceMatchesTheStandard) {
    // 0 -> 1 -> 2 -> 2 -> 3 -> 0: each granule's first half takes its own
    // window, the stored half the previous granule's.
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        Bank bank;
        Model model;
        for (uint32_t type : {0u, 1u, 2u, 2u, 3u, 0u}) {
            std::vector<int32_t> x = random_spectrum(rng, 1 << 23);
            int kinds[32];
            for (int &k : kinds) k = int(type);
            double want[576];
            model.granule(x, kinds, type == 2 ? 0 : 31, want);
            bank.run(x, type);
            ASSERT_LT(max_error(x, want), kTolerance) << "seed " << seed << " type " << type;
        }
        for (int i = 0; i < 32; i += 2) EXPECT_EQ(bank.s->prev_block_types[i], 0);
    }
}

TEST(Hybrid, MixedBlocks) {
    // MPEG-1 and MPEG-2: subbands 0 and 1 long (window 0), butterflies on
    // 0|1 only. MPEG-2.5 8 kHz: butterflies on 0|1 and 1|2, subbands from
    // 2 on short.
    struct Case { int version, sf, boundaries; };
    for (Case c : {Case{1, 0, 1}, Case{0, 1, 1}, Case{2, 2, 2}}) {
        std::mt19937 rng(uint32_t(7 + c.version));
        Bank bank(c.version, c.sf);
        Model model;
        int kinds[32];
        for (int s = 0; s < 32; ++s) kinds[s] = s < 2 ? 0 : 2;
        for (int g = 0; g < 3; ++g) {
            std::vector<int32_t> x = random_spectrum(rng, 1 << 23);
            double want[576];
            model.granule(x, kinds, c.boundaries, want);
            bank.run(x, 2, 1);
            ASSERT_LT(max_error(x, want), kTolerance) << c.version << " granule " << g;
        }
        EXPECT_EQ(bank.s->prev_block_types[0], 0);
        EXPECT_EQ(bank.s->prev_block_types[2], 2);
    }
}

TEST(Hybrid, SingleLineThroughTheButterflies) {
    // Line 0 stays in subband 0; line 17 reaches subband 1 through the
    // 0|1 butterfly. The next, silent granule plays out the stored halves
    // of the same subbands only.
    for (int line : {0, 17}) {
        Bank bank;
        Model model;
        std::vector<int32_t> x(576, 0);
        x[size_t(line)] = 1 << 24;
        int kinds[32] = {};
        double want[576];
        model.granule(x, kinds, 31, want);
        bank.gci = GranuleChannelInfo{};
        bank.driver_count(line + 1 + (line & 1));
        III_hybrid(x.data(), 0, &bank.gci, bank.s);
        EXPECT_LT(max_error(x, want), kTolerance);
        auto energy = [&](int sb) {
            double e = 0;
            for (int m = 0; m < 18; ++m) e += fabs(double(x[size_t(18 * sb + m)]));
            return e;
        };
        EXPECT_GT(energy(0), 0);
        EXPECT_EQ(energy(1) > 0, line == 17) << line;
        for (int sb = 2; sb < 32; ++sb) EXPECT_EQ(energy(sb), 0) << sb;

        std::vector<int32_t> silent(576, 0);
        model.granule(silent, kinds, 31, want);
        bank.driver_count(0);
        III_hybrid(silent.data(), 0, &bank.gci, bank.s);
        x = silent;
        EXPECT_LT(max_error(x, want), kTolerance);
        EXPECT_GT(energy(0), 0);
        EXPECT_EQ(energy(1) > 0, line == 17) << line;
        for (int sb = 2; sb < 32; ++sb) EXPECT_EQ(energy(sb), 0) << sb;
    }
}

TEST(Hybrid, SilenceAfterSilenceComputesOnlyPairZero) {
    Bank bank;
    std::vector<int32_t> x(576, 0);
    bank.driver_count(0);
    bank.driver_count(0);
    EXPECT_EQ(bank.s->active_subbands[0], 1);
    EXPECT_EQ(bank.s->prev_active_subbands[0], 1);
    // A mark in pair 1's stored half: any computation of that pair would
    // play it out and clear it.
    bank.overlap()[18] = 77;
    bank.s->prev_block_types[2] = 3;
    III_hybrid(x.data(), 0, &bank.gci, bank.s);
    for (int v : x) ASSERT_EQ(v, 0);
    EXPECT_EQ(bank.overlap()[18], 77);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(bank.overlap()[i], 0);
    EXPECT_EQ(bank.s->prev_block_types[0], 0);
    EXPECT_EQ(bank.s->prev_block_types[2], 0);  // rewritten although not computed
}

TEST(Hybrid, LongAfterShortRoundsTheStoredSumsToEights) {
    // The stored, windowed sums of a short block enter the next long
    // granule's first six outputs as mulr(Z, 0x0FFFFFFF) << 3: 12 becomes 8
    // (with 1/8 exactly it would be 16), -12 becomes -8, 4 becomes 0 and 5
    // becomes 8.
    Bank bank;
    const int32_t z[6] = {12, -12, 4, 5, 1 << 20, -20};  // Z0..Z5 = outputs 0..5
    const int32_t want[6] = {8, -8, 0, 8, 1 << 20, -16};
    int32_t *p = bank.overlap();
    for (int m = 0; m < 6; ++m) p[8 - m] = z[m];
    bank.s->prev_block_types[0] = 2;
    bank.s->active_subbands[0] = 2;  // becomes prev_active_subbands
    std::vector<int32_t> x(576, 0);
    bank.driver_count(0);
    III_hybrid(x.data(), 0, &bank.gci, bank.s);
    for (int m = 0; m < 6; ++m) EXPECT_EQ(x[size_t(m)], want[m]) << m;
    for (int m = 6; m < 18; ++m) EXPECT_EQ(x[size_t(m)], 0) << m;
    for (int i = 0; i < 18; ++i) EXPECT_EQ(p[i], 0);
}

TEST(Hybrid, ShortAfterNormalPassesStoredValuesUnwindowed) {
    Bank bank;
    int32_t *p = bank.overlap();
    for (int i = 0; i < 9; ++i) p[i] = 1000 * (i + 1);
    bank.s->prev_block_types[0] = 0;
    std::vector<int32_t> x(576, 0);
    bank.gci.window_switching_flag = 1;
    bank.gci.block_type = 2;
    III_hybrid(x.data(), 0, &bank.gci, bank.s);
    for (int m = 0; m < 6; ++m) EXPECT_EQ(x[size_t(m)], 1000 * (9 - m)) << m;
    EXPECT_EQ(bank.s->active_subbands[0], 1);
}

TEST(Hybrid, ActiveSubbandRecount) {
    struct Case {
        int mode, mode_ext;
        uint32_t block_type;
        int driver_n;     // driver's end position (long granules)
        int prev_active;  // short granules: the count before
        int nonzero_sb;   // -1: all zero
        int want;
    };
    const Case cases[] = {
        {0, 0, 0, 100, 0, 10, 7},   // no stereo: the driver's count stands
        {1, 2, 0, 576, 0, 31, 33},  // mid/side, top subband set: all 16 pairs
        {1, 2, 0, 576, 0, 5, 7},
        {1, 1, 0, 300, 0, -1, 1},   // intensity, all zero
        {1, 2, 0, 100, 0, 12, 1},   // the recount starts from the driver's count
        {0, 0, 2, 0, 3, 12, 14},    // short granule: from 32
        {0, 0, 2, 0, 3, 31, 33},
        {0, 0, 2, 0, 30, -1, 1},
    };
    for (const Case &c : cases) {
        Bank bank;
        bank.s->header.mode = int16_t(c.mode);
        bank.s->header.mode_extension = int16_t(c.mode_ext);
        std::vector<int32_t> x(576, 0);
        if (c.nonzero_sb >= 0) x[size_t(18 * c.nonzero_sb + 9)] = 5000;
        bank.gci.window_switching_flag = c.block_type == 2;
        bank.gci.block_type = c.block_type;
        if (c.block_type == 2) bank.s->active_subbands[0] = int16_t(c.prev_active);
        else bank.driver_count(c.driver_n);
        const int16_t before = bank.s->active_subbands[0];
        III_hybrid(x.data(), 0, &bank.gci, bank.s);
        EXPECT_EQ(bank.s->active_subbands[0], c.want) << c.mode_ext << " " << c.nonzero_sb;
        if (c.block_type == 2) {
            EXPECT_EQ(bank.s->prev_active_subbands[0], before);
        }
    }
}

TEST(Hybrid, MidSideFullBandComputesEveryPair) {
    std::mt19937 rng(11);
    Bank bank;
    bank.s->header.mode = 1;
    bank.s->header.mode_extension = 2;
    Model model;
    int kinds[32] = {};
    std::vector<int32_t> x(576, 0);
    for (int i = 558; i < 576; ++i) x[size_t(i)] = int32_t(rng() % 100000) - 50000;
    double want[576];
    model.granule(x, kinds, 31, want);
    bank.run(x, 0);
    EXPECT_EQ(bank.s->active_subbands[0], 33);
    EXPECT_LT(max_error(x, want), kTolerance);
    for (int sb = 30; sb < 32; ++sb) {
        bool any = false;
        for (int m = 0; m < 18; ++m) any |= x[size_t(18 * sb + m)] != 0;
        EXPECT_TRUE(any) << sb;
    }
}

TEST(Hybrid, ExtremesWrapWithoutTrapping) {
    // Damaged streams can put anything near +-2^31 here; sums wrap and the
    // result is defined (the sanitizer build checks for traps).
    std::mt19937 rng(5);
    const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, -1, 0, 1};
    for (uint32_t type : {0u, 2u, 3u, 1u, 2u, 0u}) {
        Bank bank;
        std::vector<int32_t> x(576);
        for (auto &v : x) v = rng() % 3 ? extremes[rng() % 7] : int32_t(rng());
        std::vector<int32_t> y = x;
        bank.run(x, type, type == 2 && (rng() & 1));
        Bank again;
        again.run(y, type, bank.gci.mixed_block_flag);
        EXPECT_EQ(x, y);  // deterministic
    }
}

}  // namespace
