// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Scalar against vector, bit for bit: the short-band reordering, with every
// sampling rate's band widths (whole granules and mixed ones, whose first
// three bands stay), and with random widths, odd ones included.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <vector>

#include "layer3/layer3.h"
#include "simd_level.h"
#include "tables/tables.h"

#if defined(MP3D_HAVE_NEON_TWINS)

namespace {

uint32_t test_seed() {
    const char *s = getenv("MP3D_TEST_SEED");
    return s ? uint32_t(strtoul(s, nullptr, 0)) : 0x5eed0513u;
}

// Reorders a random granule both ways from band `band` on; the scratch is
// random too, and the two runs must leave the same spectrum.
void check(std::mt19937 &rng, const int32_t *w, int32_t band, const char *what) {
    int32_t p = 0;
    for (int32_t b = 0; b < band; ++b) p += 3 * w[b];
    std::vector<int32_t> ref(576), vec(576), s1(576), s2(576);
    for (auto &v : ref) v = int32_t(rng());
    vec = ref;
    for (auto &v : s1) v = int32_t(rng());
    s2 = s1;
    reorder_bands_c(ref.data(), w, band, p, s1.data());
    reorder_bands_neon(vec.data(), w, band, p, s2.data());
    for (int i = 0; i < 576; ++i)
        ASSERT_EQ(ref[i], vec[i]) << what << " band " << band << " word " << i;
}

TEST(Checkasm, ReorderTables) {
    std::mt19937 rng(test_seed());
    for (int key = 0; key < 9; ++key) {
        const int16_t *row = sfBandIndex_s[key >> 1];
        int32_t w[13];
        for (int b = 0; b < 13; ++b) w[b] = (key & 1) ? (row[b] & 0xFF) : ((row[b] & 0xFF00) >> 8);
        for (int i = 0; i < 20; ++i) {
            check(rng, w, 0, "table");
            check(rng, w, 3, "table, mixed");
        }
    }
}

TEST(Checkasm, ReorderRandomWidths) {
    std::mt19937 rng(test_seed() + 1);
    for (int i = 0; i < 2000; ++i) {
        int32_t w[13], total = 0;
        for (int b = 0; b < 13; ++b) {
            w[b] = int32_t(rng() % 15);
            if (total + w[b] > 192) w[b] = 192 - total;
            total += w[b];
        }
        check(rng, w, int32_t(rng() % 4), "random");
    }
}

}  // namespace

#endif
