// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Scalar against vector, bit for bit: the filterbank pair routines and the
// stereo run loop, on random inputs with the extremes a damaged stream can
// produce. Outputs and every stored value are compared.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <utility>
#include <vector>

#include "fixed_point.h"
#include "layer3/hybrid_simd.h"
#include "layer3/layer3.h"
#include "simd_level.h"
#include "tables/tables.h"
#include "test_support.h"

#if defined(MP3D_HAVE_NEON) || defined(MP3D_HAVE_SSE2)

namespace {

// Every twin this processor runs: NEON, or SSE2 and (where the processor
// has it) SSE4.1.
struct HybridTwin {
    const char *name;
    // The pointer types are taken from the scalar routines, so a twin whose signature differs from
    // its reference fails to compile in the list below.
    decltype(&imdct_long_pair_c) long_pair;
    decltype(&imdct_overlap_pair_c) overlap_pair;
    decltype(&stereo_apply_runs_c) stereo_runs;
};

std::vector<HybridTwin> twins() {
#if defined(MP3D_HAVE_NEON)
    return {{"neon", imdct_long_pair_neon, imdct_overlap_pair_neon, stereo_apply_runs_neon}};
#else
    std::vector<HybridTwin> v{
        {"sse2", imdct_long_pair_sse2, imdct_overlap_pair_sse2, stereo_apply_runs_sse2}};
    // The level is tested before the entry is listed because the callers run each listed twin
    // without asking again, and an SSE4.1 instruction on a processor without it faults.
    if (simd_cpu_level() >= SIMD_SSE41)
        v.push_back(
            {"sse41", imdct_long_pair_sse41, imdct_overlap_pair_sse41, stereo_apply_runs_sse41});
    return v;
#endif
}

// Base 0 lets MP3D_SEED be decimal, 0x hexadecimal or octal with a leading 0; text that is no
// number gives 0. The test groups add 0 to 4 to this base and failures print the sum. To replay a
// stereo run failure, which adds 2, set MP3D_SEED to the printed seed less 2.
uint32_t test_seed() {
    const char *s = getenv("MP3D_SEED");
    return s ? uint32_t(strtoul(s, nullptr, 0)) : 0x5EED1234u;
}

struct Rng {
    // The draws take plain remainders of this generator, whose sequence for a given seed is fixed
    // by the standard. Adding, removing or reordering a draw changes every later case of the same
    // seed.
    std::mt19937 g;
    uint32_t seed;
    explicit Rng(uint32_t s) : g(s), seed(s) {}
    uint32_t bits() { return g(); }
    // Gives 0 to n - 1. n must be above zero, since zero would divide by zero; the unsigned
    // remainder keeps the result from going negative.
    int32_t below(int32_t n) { return int32_t(g() % uint32_t(n)); }
    // Full range, near +-2^31, small, or zero.
    int32_t value() {
        static const int32_t edge[] = {INT32_MIN,
                                       INT32_MIN + 1,
                                       INT32_MIN + 2,
                                       INT32_MAX,
                                       INT32_MAX - 1,
                                       -(1 << 30),
                                       1 << 30,
                                       -1,
                                       0,
                                       1};
        // Each kind of value comes up about once in five draws, so edges meet ordinary values
        // within one block.
        switch (g() % 5) {
            case 0:
                return int32_t(g());
            case 1:
                return edge[g() % 10];
            case 2:
                return int32_t(g() % 2001) - 1000;
            case 3:
                // The shift of 0 to 30 bits spreads the magnitudes over all word lengths: no shift
                // keeps the full range, and 30 leaves only -2 to 1.
                return int32_t(g()) >> (g() % 31);
            default:
                // Three draws in four stay within 2^25 in magnitude, the fourth is zero.
                return g() % 4 ? int32_t(g()) >> 6 : 0;
        }
    }
};

// Returns the index of the first difference, or -1 when there is none, so a failed assertion
// prints where the outputs part instead of two whole vectors. The length comes from a, so b must
// be at least as long.
int first_diff(const std::vector<int32_t> &a, const std::vector<int32_t> &b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return int(i);
    return -1;
}

// A failed ASSERT returns from this helper only, so the calling test still goes on to the next
// twin. The helper has to return void for that macro to compile.
void long_pair_cases(const HybridTwin &tw) {
    ts::TestDecoder d;
    const Mp3dState *st = d.state();
    Rng rng(test_seed());
    for (int i = 0; i < 20000; ++i) {
        // The pair may touch 44 values when n is 2 and 36 otherwise; the last four are guards.
        // With n at 0 or 1, values 36 to 43 serve as guards as well.
        std::vector<int32_t> x(44 + 4), stored(18);
        for (auto &v : x) v = rng.value();
        for (auto &v : stored) v = rng.value();
        const int32_t n = rng.below(3), k = rng.below(4), pk = rng.below(4);
        // The routines work in place, so each side gets its own copies, and x stays as drawn for
        // the guard check at the end.
        std::vector<int32_t> rx = x, rs = stored, vx = x, vs = stored;
        imdct_long_pair_c(rx.data(), n, k, pk, rs.data(), st);
        tw.long_pair(vx.data(), n, k, pk, vs.data(), st);
        ASSERT_EQ(first_diff(rx, vx), -1) << "seed " << rng.seed << " case " << i;
        ASSERT_EQ(first_diff(rs, vs), -1) << "seed " << rng.seed << " case " << i;
        // Nothing past the values the pair may touch.
        for (size_t j = n >= 2 ? 44 : 36; j < x.size(); ++j) ASSERT_EQ(vx[j], x[j]);
    }
}

void overlap_pair_cases(const HybridTwin &tw) {
    ts::TestDecoder d;
    const Mp3dState *st = d.state();
    Rng rng(test_seed() + 1);
    for (int i = 0; i < 20000; ++i) {
        // Both outputs start filled with 7: a slot that only one routine writes shows up as a
        // difference unless it happens to write 7, while slots neither writes compare equal.
        std::vector<int32_t> stored(18), ro(40, 7), vo(40, 7);
        for (auto &v : stored) v = rng.value();
        const int32_t pk = rng.below(4);
        std::vector<int32_t> rs = stored, vs = stored;
        imdct_overlap_pair_c(ro.data(), rs.data(), pk, st);
        tw.overlap_pair(vo.data(), vs.data(), pk, st);
        ASSERT_EQ(first_diff(ro, vo), -1) << "seed " << rng.seed << " case " << i;
        ASSERT_EQ(first_diff(rs, vs), -1) << "seed " << rng.seed << " case " << i;
    }
}

void stereo_runs_cases(const HybridTwin &tw) {
    Rng rng(test_seed() + 2);
    for (int i = 0; i < 5000; ++i) {
        std::vector<int32_t> left(576 + 4), right(576 + 4);
        for (auto &v : left) v = rng.value();
        for (auto &v : right) v = rng.value();
        // Factor tables as stored, or arbitrary ones (with -2^31, which
        // saturates against -2^31 in the data).
        std::vector<int32_t> factors(62);
        // Kind 0 repeats the 14 values of is_ratio_table, kind 1 flattens the pairs of one LSF
        // table, and kind 2 makes at least half of the factors -2^31.
        const int kind = rng.below(3);
        for (int j = 0; j < 62; ++j)
            factors[size_t(j)] = kind == 0   ? is_ratio_table[j % 14]
                                 : kind == 1 ? LSF_k_val_table[0][j / 2][j % 2]
                                             : (rng.bits() & 1 ? INT32_MIN : rng.value());
        // Runs over 0..575 with even boundaries, down to two lines.
        std::vector<int32_t> runs;
        int32_t start = 0;
        while (start < 576) {
            // About half of the runs are 2, 4 or 6 lines long, the others 2 to 80. The cut at the
            // end keeps the length even because start is even: from 570, a length of 10 becomes 6
            // and the run ends at 575.
            int32_t len = 2 * (1 + rng.below(rng.below(2) ? 3 : 40));
            if (start + len > 576) len = 576 - start;
            // The 62 factors form pairs 0 to 30, so position 31, drawn at least one time in four,
            // has no pair in the table. Kind 0 stops at 6 because its table repeats after seven
            // pairs.
            const int32_t pos = rng.below(4) == 0 ? 31 : rng.below(kind == 0 ? 7 : 31);
            // A run is three values: first line, last line inclusive, and position. The next run
            // starts right after the last line, so the runs cover all 576 lines without gap or
            // overlap.
            runs.insert(runs.end(), {start, start + len - 1, pos});
            start += len;
        }
        const int32_t ms = rng.below(2), intensity = rng.below(4) != 0;
        // The routines take the number of runs, not of values: 288 runs of two lines would be 864
        // values.
        const int32_t count = int32_t(runs.size() / 3);
        std::vector<int32_t> rl = left, rr = right, vl = left, vr = right;
        stereo_apply_runs_c(rl.data(), rr.data(), runs.data(), ms, intensity, count,
                            factors.data());
        tw.stereo_runs(vl.data(), vr.data(), runs.data(), ms, intensity, count, factors.data());
        ASSERT_EQ(first_diff(rl, vl), -1) << "seed " << rng.seed << " case " << i;
        ASSERT_EQ(first_diff(rr, vr), -1) << "seed " << rng.seed << " case " << i;
        for (int j = 576; j < 580; ++j) ASSERT_EQ(vl[size_t(j)], left[size_t(j)]);
    }
}

void mulr_lane_cases(const HybridTwin &tw) {
    // The vector multiply on its own, over the corners of the range, through
    // the run loop with a one-value factor table.
    const int32_t edge[] = {INT32_MIN,  INT32_MIN + 1, -65536,        -3,       -1, 0, 1, 3, 65535,
                            0x40000000, 0x5A82799A,    INT32_MAX - 1, INT32_MAX};
    for (int32_t c : edge) {
        std::vector<int32_t> l(576), r(576);
        // 13 corners against a vector of four lanes move each corner to another lane on every
        // round: INT32_MIN sits at index 0, then, with its low bit flipped, at 13, which is lane
        // 1. The XOR with 0 to 44 varies the low bits, where rounding is decided.
        for (int j = 0; j < 576; ++j) l[size_t(j)] = edge[j % 13] ^ (j / 13);
        const int32_t factors[2] = {c, c};
        // One run over all the lines at position 0, so the only factor pair read is {c, c}.
        const int32_t runs[3] = {0, 575, 0};
        std::vector<int32_t> vl = l, vr = r;
        tw.stereo_runs(vl.data(), vr.data(), runs, 0, 1, 1, factors);
        // The expected value comes straight from fx::mulr on the untouched input, not from the
        // scalar run loop, so a mistake shared by both loops would still show.
        for (int j = 0; j < 576; ++j)
            ASSERT_EQ(vl[size_t(j)], fx::mulr(l[size_t(j)], c)) << c << " " << j;
    }
}

// NEON, and SSE4.1 and AVX2 where the processor has them; SSE2 runs the
// scalar pair.
TEST(Checkasm, ImdctShortPair) {
    std::vector<std::pair<const char *, decltype(&imdct_short_pair_c)>> vecs;
#if defined(MP3D_HAVE_NEON)
    vecs.push_back({"neon", imdct_short_pair_neon});
#else
    if (simd_cpu_level() >= SIMD_SSE41) vecs.push_back({"sse41", imdct_short_pair_sse41});
    if (simd_cpu_level() >= SIMD_AVX2) vecs.push_back({"avx2", imdct_short_pair_avx2});
#endif
    // On a processor without a vector version the test reports itself as skipped rather than
    // passing with nothing compared.
    if (vecs.empty()) GTEST_SKIP() << "no vector short pair on this processor";
    ts::TestDecoder d;
    const Mp3dState *st = d.state();
    for (const auto &vec : vecs) {
        SCOPED_TRACE(vec.first);
        // The generator restarts for each version, so all of them see the same inputs and a case
        // number means the same data in each.
        Rng rng(test_seed() + 3);
        for (int i = 0; i < 20000; ++i) {
            std::vector<int32_t> x(36 + 4), stored(18 + 4);
            for (auto &v : x) v = rng.value();
            for (auto &v : stored) v = rng.value();
            const int32_t pk = rng.below(4);
            std::vector<int32_t> rx = x, rs = stored, vx = x, vs = stored;
            // The same buffer goes in as both of the first two arguments, so the pair is tested
            // working in place.
            imdct_short_pair_c(rx.data(), rx.data(), rs.data(), pk, st);
            vec.second(vx.data(), vx.data(), vs.data(), pk, st);
            ASSERT_EQ(first_diff(rx, vx), -1) << "seed " << rng.seed << " case " << i;
            ASSERT_EQ(first_diff(rs, vs), -1) << "seed " << rng.seed << " case " << i;
            // Nothing past the two subbands' values.
            for (size_t j = 36; j < x.size(); ++j) ASSERT_EQ(vx[j], x[j]);
            for (size_t j = 18; j < stored.size(); ++j) ASSERT_EQ(vs[j], stored[j]);
        }
    }
}

// The SSE4.1 and AVX2 pair routines round their products without the saturation,
// which only -2^31 x -2^31 needs: none of the tables they multiply by may
// hold -2^31.
TEST(Checkasm, FilterbankTablesNeverHoldInt32Min) {
    struct Table {
        const char *name;
        const int32_t *v;
        size_t n;
    };
    // The counts are written by hand, and the two-dimensional window table is walked flat from its
    // first row, 4 x 36 = 144 values. A table that grows needs its count raised here, or its new
    // entries go unchecked.
    const Table tables[] = {
        {"imdct_win_lf_root", imdct_win_lf_root[0], 4 * 36},
        {"Cs_Ca_tbl_lf", Cs_Ca_tbl_lf, 16},
        {"idct_III_coeff", idct_III_coeff, 7},
        {"coef_cos_long", coef_cos_long, 9},
        {"coef_cos_short", coef_cos_short, 4},
    };
    for (const Table &t : tables)
        for (size_t i = 0; i < t.n; ++i) EXPECT_NE(t.v[i], INT32_MIN) << t.name << "[" << i << "]";
}

TEST(Checkasm, ImdctLongPair) {
    for (const HybridTwin &tw : twins()) {
        // The helpers' messages give only seed and case; this trace adds which twin failed.
        SCOPED_TRACE(tw.name);
        long_pair_cases(tw);
    }
}

#if defined(MP3D_HAVE_SSE2)
// Two pairs at once (AVX2): against two scalar pairs, each pair with its
// own reduction count, both with the same windows.
TEST(Checkasm, ImdctLongQuad) {
    if (simd_cpu_level() < SIMD_AVX2) GTEST_SKIP() << "no AVX2 on this processor";
    ts::TestDecoder d;
    const Mp3dState *st = d.state();
    Rng rng(test_seed() + 4);
    for (int i = 0; i < 20000; ++i) {
        // With 36 values to a pair, the second pair ends at 72, or at 80 when nb is 2. A first
        // pair reaching eight values further stays inside the second's range, so the end depends
        // on nb alone.
        std::vector<int32_t> x(80 + 4), stored(36 + 4);
        for (auto &v : x) v = rng.value();
        for (auto &v : stored) v = rng.value();
        // The two counts are drawn separately, so mixed cases such as 0 beside 2 occur, where the
        // two halves of the vector need different treatment.
        const int32_t na = rng.below(3), nb = rng.below(3), k = rng.below(4), pk = rng.below(4);
        std::vector<int32_t> rx = x, rs = stored, vx = x, vs = stored;
        imdct_long_quad_c(rx.data(), na, nb, k, pk, rs.data(), st);
        imdct_long_quad_avx2(vx.data(), na, nb, k, pk, vs.data(), st);
        ASSERT_EQ(first_diff(rx, vx), -1) << "seed " << rng.seed << " case " << i;
        ASSERT_EQ(first_diff(rs, vs), -1) << "seed " << rng.seed << " case " << i;
        // Nothing past the values the pairs may touch.
        for (size_t j = nb >= 2 ? 80 : 72; j < x.size(); ++j) ASSERT_EQ(vx[j], x[j]);
        for (size_t j = 36; j < stored.size(); ++j) ASSERT_EQ(vs[j], stored[j]);
    }
}
#endif

TEST(Checkasm, ImdctOverlapPair) {
    for (const HybridTwin &tw : twins()) {
        SCOPED_TRACE(tw.name);
        overlap_pair_cases(tw);
    }
}

TEST(Checkasm, StereoApplyRuns) {
    for (const HybridTwin &tw : twins()) {
        SCOPED_TRACE(tw.name);
        stereo_runs_cases(tw);
    }
}

TEST(Checkasm, MulrLanes) {
    for (const HybridTwin &tw : twins()) {
        SCOPED_TRACE(tw.name);
        mulr_lane_cases(tw);
    }
}

}  // namespace

#else
// Leaves one passing test in a build with neither NEON nor SSE2, where all the comparisons above
// are compiled out.
TEST(Checkasm, NoVectorTwinOnThisProcessor) {
    SUCCEED();
}
#endif
