// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Scalar against vector, bit for bit: the Layer II requantisation of a
// channel's call, on random fractions and factors with the extremes a
// damaged stream can produce (multipliers of 0, fractions near +-2^31).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <vector>

#include "layer12/layer12.h"
#include "simd_level.h"
#include "tables/tables.h"

#if defined(MP3D_HAVE_X86_TWINS) || defined(MP3D_HAVE_NEON_TWINS)

namespace {

uint32_t test_seed() {
    const char *s = getenv("MP3D_SEED");
    return s ? uint32_t(strtoul(s, nullptr, 0)) : 0x5EED1234u;
}

int32_t edge_or_random(std::mt19937 &g) {
    static const int32_t edge[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, -1, 0,
                                   1,         1 << 30,       -(1 << 30)};
    switch (g() % 4) {
        case 0:
            return edge[g() % 9];
        case 1:
            return int32_t(g()) >> (g() % 31);
        default:
            return int32_t(g());
    }
}

using Twin = void (*)(int32_t *, const Layer2Factors *);

// The twin this processor runs: NEON, or AVX2 where the processor has it.
Twin twin() {
#if defined(MP3D_HAVE_NEON_TWINS)
    return layer2_requantize_neon;
#else
    return simd_cpu_level() >= SIMD_AVX2 ? layer2_requantize_avx2 : nullptr;
#endif
}

TEST(Checkasm, Layer2Requantize) {
    const Twin requantize = twin();
    if (!requantize) GTEST_SKIP() << "no AVX2 on this processor";
    const uint32_t seed = test_seed();
    std::mt19937 g(seed);
    for (int i = 0; i < 3000; ++i) {
        Layer2Factors f;
        // The decoder's splits (6, 12), or any even one up to 16.
        f.split = i % 4 == 3 ? int32_t(2 * (g() % 9)) : g() % 2 ? 6 : 12;
        // The decoder's constants, or anything.
        const bool tables = g() % 2;
        for (int sb = 0; sb < 32; ++sb) {
            f.c[sb] = tables ? MP2D_c[g() % 17] : edge_or_random(g);
            f.m_first[sb] = tables ? MP2D_multiple[g() % 64] : edge_or_random(g);
            f.m_second[sb] = tables ? MP2D_multiple[g() % 64] : edge_or_random(g);
        }
        std::vector<int32_t> in(576 + 4);
        for (auto &v : in) v = edge_or_random(g);
        std::vector<int32_t> ref = in, vec = in;
        layer2_requantize_c(ref.data(), &f);
        requantize(vec.data(), &f);
        for (size_t j = 0; j < in.size(); ++j)
            ASSERT_EQ(ref[j], vec[j]) << "seed " << seed << " case " << i << " value " << j;
        // Nothing past the channel's 576 values.
        for (size_t j = 576; j < in.size(); ++j) ASSERT_EQ(vec[j], in[j]);
    }
}

}  // namespace

#endif
