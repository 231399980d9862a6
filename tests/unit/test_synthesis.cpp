// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Polyphase synthesis: silence and history, the two entry points, the two
// roundings and clamps, channel interleave, extreme inputs, and agreement
// with a plain double-precision model of the standard's filter.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "synthesis/synthesis.h"
#include "tables/tables.h"
#include "iso_data.h"
#include "test_support.h"

namespace {

using Granule = std::vector<int32_t>;  // 576 values, subband sb slot t at 18 sb + t
using History = std::vector<int32_t>;  // 1092 words

Granule random_granule(std::mt19937 &rng, int32_t amplitude) {
    std::uniform_int_distribution<int32_t> d(-amplitude, amplitude);
    Granule g(576);
    for (auto &v : g) v = d(rng);
    return g;
}

// One call of the Layer I/II path (no inversion) on a mono buffer.
std::vector<int16_t> synth(Granule g, History &h) {
    std::vector<int16_t> pcm(576, 0x5555);
    qmfs_matrix(g.data(), pcm.data(), h.data(), 1, armACMP3_DWindow);
    return pcm;
}

bool all_zero(const int16_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// The standard's window D[n] as exact values (the file holds D x 65536).
std::vector<double> iso_window() {
    std::vector<double> d(512, NAN);
    for (auto &r : ts::read_columns("iso/synthesis-window.txt", 2))
        d.at(r[0]) = double(r[1]) / 65536.0;
    return d;
}

// The synthesis as the standard writes it: matrixing into V, the 1024-value
// FIFO, the window, 16-term sums; the output scaled to 16 bits, unrounded.
struct IsoSynthesis {
    std::vector<double> D = iso_window();
    std::vector<double> V = std::vector<double>(1024, 0.0);
    double N[64][32];
    IsoSynthesis() {
        for (int i = 0; i < 64; ++i)
            for (int k = 0; k < 32; ++k) N[i][k] = cos((16 + i) * (2 * k + 1) * M_PI / 64);
    }
    // Input in the decoder's Q23 granule layout; output 576 unclamped values.
    std::vector<double> granule(const Granule &g) {
        std::vector<double> out(576);
        for (int t = 0; t < 18; ++t) {
            for (int i = 1023; i >= 64; --i) V[i] = V[i - 64];
            for (int i = 0; i < 64; ++i) {
                double s = 0;
                for (int k = 0; k < 32; ++k) s += N[i][k] * (g[18 * k + t] / 8388608.0);
                V[i] = s;
            }
            double U[512];
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 32; ++j) {
                    U[64 * i + j] = V[128 * i + j];
                    U[64 * i + 32 + j] = V[128 * i + 96 + j];
                }
            for (int j = 0; j < 32; ++j) {
                double s = 0;
                for (int i = 0; i < 16; ++i) s += U[j + 32 * i] * D[j + 32 * i];
                out[32 * t + j] = s * 32768.0;
            }
        }
        return out;
    }
};

TEST(Synthesis, ZeroInZeroOut) {
    History h(1092, 0);
    std::vector<int16_t> pcm = synth(Granule(576, 0), h);
    EXPECT_TRUE(all_zero(pcm.data(), 576));
    for (int32_t w : h) ASSERT_EQ(w, 0);
}

// 15 slots of history reach into the next granule, and no further.
TEST(Synthesis, HistoryReachesFifteenSlots) {
    std::mt19937 rng(11);
    History h(1092, 0);
    synth(random_granule(rng, 1 << 21), h);
    std::vector<int16_t> pcm = synth(Granule(576, 0), h);
    for (int t = 0; t < 15; ++t) EXPECT_FALSE(all_zero(&pcm[32 * t], 32)) << "slot " << t;
    EXPECT_TRUE(all_zero(&pcm[32 * 15], 3 * 32));
    pcm = synth(Granule(576, 0), h);
    EXPECT_TRUE(all_zero(pcm.data(), 576));
}

// Layer III's entry negates odd slots of odd subbands and is otherwise the
// Layer I/II entry; both keep their history in the state's region.
TEST(Synthesis, EntriesDifferByFrequencyInversion) {
    std::mt19937 rng(12);
    for (int nch = 1; nch <= 2; ++nch) {
        for (int ch = 0; ch < nch; ++ch) {
            ts::TestDecoder a, b;
            Granule g = random_granule(rng, 1 << 22), inverted = g;
            for (int sb = 1; sb < 32; sb += 2)
                for (int t = 1; t < 18; t += 2) inverted[18 * sb + t] = -inverted[18 * sb + t];
            // Non-zero histories, so that the history use is compared too.
            for (int i = 0; i < 2 * 1092; ++i)
                a.state()->synthesis_state[i] = b.state()->synthesis_state[i] =
                    int32_t(rng() % (1 << 22)) - (1 << 21);

            std::vector<int16_t> pa(1152, 7), pb(1152, 7);
            std::copy(g.begin(), g.end(), a.state()->spectrum[ch]);
            qmfs_granule(a.state(), pa.data(), ch, nch);
            std::copy(inverted.begin(), inverted.end(), b.state()->spectrum[ch]);
            MP2D_USE_MP3QMFS(b.state()->spectrum[ch], b.state()->synthesis_state + 1092 * ch,
                             pb.data(), ch, nch, b.state());

            EXPECT_EQ(pa, pb) << "nch " << nch << " ch " << ch;
            EXPECT_TRUE(std::equal(inverted.begin(), inverted.end(), a.state()->spectrum[ch]));
            EXPECT_TRUE(std::equal(a.state()->synthesis_state, a.state()->synthesis_state + 2184,
                                   b.state()->synthesis_state));
        }
    }
    // Without the inversion the outputs differ.
    ts::TestDecoder a, b;
    Granule g = random_granule(rng, 1 << 22);
    std::vector<int16_t> pa(576), pb(576);
    std::copy(g.begin(), g.end(), a.state()->spectrum[0]);
    std::copy(g.begin(), g.end(), b.state()->spectrum[0]);
    qmfs_granule(a.state(), pa.data(), 0, 1);
    MP2D_USE_MP3QMFS(b.state()->spectrum[0], b.state()->synthesis_state, pb.data(), 0, 1,
                     b.state());
    EXPECT_NE(pa, pb);
}

TEST(Synthesis, NarrowRoundsTwiceAndClamps) {
    const int64_t k22 = int64_t(1) << 22;
    struct Case {
        int64_t acc;
        int16_t pcm;
    } cases[] = {
        {0, 0},
        {(int64_t(1) << 37) - k22, 1},           // v = 2^14 rounds up again
        {(int64_t(1) << 37) - k22 - 1, 0},       // v = 2^14 - 1
        {-(int64_t(1) << 37) - k22 - 1, -1},     // v = -2^14 - 1
        {-(int64_t(1) << 37) - k22, 0},          // v = -2^14: ties round up
        {int64_t(32767) << 38, 32767},
        {int64_t(32768) << 38, 32767},           // clamps at 16 bits
        {-(int64_t(32768) << 38), -32768},
        {-(int64_t(32769) << 38), -32768},
        {int64_t(1) << 62, 32767},               // clamps at 32 bits first
        {-(int64_t(1) << 62), -32768},
    };
    for (const Case &c : cases) EXPECT_EQ(qmfs::narrow(c.acc), c.pcm) << c.acc;
}

TEST(Synthesis, LoudInputClampsWithoutWrapping) {
    std::mt19937 rng(13);
    IsoSynthesis iso;
    History h(1092, 0);
    int high = 0, low = 0;
    for (int n = 0; n < 4; ++n) {
        Granule g = random_granule(rng, 1 << 27);  // 16 times full scale per subband
        std::vector<double> ref = iso.granule(g);
        std::vector<int16_t> pcm = synth(g, h);
        for (int i = 0; i < 576; ++i) {
            if (ref[i] > 33000) {
                EXPECT_EQ(pcm[i], 32767) << i;
                ++high;
            } else if (ref[i] < -33000) {
                EXPECT_EQ(pcm[i], -32768) << i;
                ++low;
            } else {
                EXPECT_NEAR(pcm[i], ref[i], 2.0) << i;
            }
        }
    }
    EXPECT_GT(high, 100);
    EXPECT_GT(low, 100);
}

TEST(Synthesis, StereoInterleavesMonoDoesNot) {
    std::mt19937 rng(14);
    Granule left = random_granule(rng, 1 << 21), right = random_granule(rng, 1 << 21);
    History hl(1092, 0), hr(1092, 0);
    std::vector<int16_t> mono_l = synth(left, hl), mono_r = synth(right, hr);

    History sl(1092, 0), sr(1092, 0);
    std::vector<int16_t> stereo(1152, 0x2222);
    qmfs_matrix(left.data(), stereo.data(), sl.data(), 2, armACMP3_DWindow);
    for (int i = 0; i < 576; ++i) {
        ASSERT_EQ(stereo[2 * i], mono_l[i]) << i;
        ASSERT_EQ(stereo[2 * i + 1], 0x2222) << i;  // channel 1 untouched
    }
    qmfs_matrix(right.data(), stereo.data() + 1, sr.data(), 2, armACMP3_DWindow);
    for (int i = 0; i < 576; ++i) {
        ASSERT_EQ(stereo[2 * i], mono_l[i]) << i;
        ASSERT_EQ(stereo[2 * i + 1], mono_r[i]) << i;
    }
    EXPECT_EQ(sl, hl);
    EXPECT_EQ(sr, hr);
}

// The two splits clamp: pairs whose exact sums differ but clamp to the same
// value give the same history; with wrap-around they would not.
TEST(Synthesis, SplitsClamp) {
    auto history_after = [](std::vector<std::pair<int, int32_t>> set) {
        Granule g(576, 0);
        for (int t = 0; t < 18; ++t)
            for (auto &s : set) g[18 * s.first + t] = s.second;
        History h(1092, 0);
        synth(g, h);
        return h;
    };
    const int32_t M = INT32_MAX, m = INT32_MIN;
    // First split: x[0] + x[31].
    EXPECT_EQ(history_after({{0, M}, {31, M}}), history_after({{0, 1 << 30}, {31, 1 << 30}}));
    EXPECT_EQ(history_after({{0, m}, {31, m}}), history_after({{0, m + 1}, {31, m + 1}}));
    EXPECT_NE(history_after({{0, M}, {31, M}}), history_after({{0, m}, {31, m}}));
    // Second split: e[0] + e[15], where e[15] = x[16] + x[15].
    const int32_t big = 3 << 28;  // e = 3 x 2^29, the second sum 3 x 2^30 clamps
    EXPECT_EQ(history_after({{0, big}, {31, big}, {15, big}, {16, big}}),
              history_after({{0, 1 << 30}, {31, 1 << 30}, {15, 1 << 30}, {16, 1 << 30}}));
    EXPECT_EQ(history_after({{0, -big}, {31, -big}, {15, -big}, {16, -big}}),
              history_after({{0, m}, {31, m}, {15, m}, {16, m}}));
}

// After the clamped splits the 8-point transforms wrap: eight inputs of 2^30
// make f[0] = f[7] = 2^31 - 1, whose sum, and so X[0], wraps to -2.
TEST(Synthesis, TransformsWrap) {
    Granule g(576, 0);
    for (int n : {0, 31, 15, 16, 8, 23, 24, 7})
        for (int t = 0; t < 18; ++t) g[18 * n + t] = 1 << 30;
    History h(1092, 0);
    qmfs_transform_c(g.data(), h.data(), armACMP3_DWindow);
    for (int t = 0; t < 18; ++t) EXPECT_EQ(h[qmfs::kRow16 + 15 + t], -2) << t;
}

// Values near +-2^31 run through the wrapping transforms and the clamped
// narrowing without undefined behaviour (the sanitizer build checks this).
TEST(Synthesis, ExtremeInputs) {
    std::mt19937 rng(15);
    const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, -1, 0, 1};
    History h(1092, 0);
    for (int n = 0; n < 20; ++n) {
        Granule g(576);
        for (auto &v : g) v = (rng() & 1) ? extremes[rng() % 7] : int32_t(rng());
        std::vector<int16_t> pcm = synth(g, h);
        ASSERT_EQ(pcm.size(), 576u);
    }
    // A long loud run leaves the decoder able to fall silent again.
    synth(Granule(576, 0), h);
    std::vector<int16_t> pcm = synth(Granule(576, 0), h);
    EXPECT_TRUE(all_zero(pcm.data(), 576));
}

// The fixed-point synthesis is the standard's filter to within the two
// roundings of the output and the rounding of the transform.
TEST(Synthesis, MatchesStandardFilter) {
    std::mt19937 rng(16);
    IsoSynthesis iso;
    for (double d : iso.D) ASSERT_FALSE(isnan(d)) << "window data missing";
    History h(1092, 0);
    double worst = 0;
    for (int n = 0; n < 40; ++n) {
        const int32_t amplitude = n % 2 ? 1 << 19 : 1 << 14;
        Granule g = random_granule(rng, amplitude);
        if (n % 5 == 4)  // a pure tone in one subband, slot by slot
            for (int i = 0; i < 576; ++i) g[i] = i / 18 == n % 32 ? (1 << 21) : 0;
        std::vector<double> ref = iso.granule(g);
        std::vector<int16_t> pcm = synth(g, h);
        for (int i = 0; i < 576; ++i) {
            ASSERT_LT(fabs(ref[i]), 32000.0) << "test input too loud";
            worst = std::max(worst, fabs(pcm[i] - ref[i]));
        }
    }
    EXPECT_LE(worst, 1.0);
    RecordProperty("max_abs_error_lsb", std::to_string(worst));
}

}  // namespace
