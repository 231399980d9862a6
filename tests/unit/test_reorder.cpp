// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Short-block reordering: the permutation against the standard's short
// band widths, and the parts of the spectrum that must stay in place.
#include <gtest/gtest.h>

#include <vector>

#include "l3_band_reference.h"
#include "layer3/layer3.h"
#include "tables/tables.h"
#include "test_support.h"

namespace {

struct Reorder {
    ts::TestDecoder d;
    GranuleChannelInfo gci{};
    std::vector<int32_t> x = std::vector<int32_t>(576);

    explicit Reorder(int key, uint32_t wsf = 1, uint32_t block_type = 2, uint32_t mixed = 0) {
        Mp3dState *s = d.state();
        s->header.version = int16_t(ref::key_version(key));
        s->header.sampling_frequency = int16_t(ref::key_sf(key));
        gci.window_switching_flag = wsf;
        gci.block_type = block_type;
        gci.mixed_block_flag = mixed;
        for (int i = 0; i < 576; ++i) x[size_t(i)] = 1000 + i;
    }
    void run() { III_reorder(x.data(), &gci, d.state()->frame_params, d.state()); }
};

// Where the value read from `from` has to end up, derived from the plain
// band table; -1 means the position is not reordered.
int expected_source(int key, bool mixed, int to) {
    const int first = mixed ? 3 : 0;
    if (to < 3 * ref::kShort[key][first]) return to;
    for (int b = first; b < 13; ++b) {
        const int start = 3 * ref::kShort[key][b], w = ref::short_width(key, b);
        if (to < start + 3 * w) {
            const int m = (to - start) / 3, j = (to - start) % 3;
            return start + j * w + m;
        }
    }
    return -1;
}

TEST(Reorder, TableHoldsTheStandardShortWidths) {
    for (int key = 0; key < 9; ++key) {
        int sum = 0;
        for (int b = 0; b < 13; ++b) {
            const int16_t word = sfBandIndex_s[key / 2][b];
            const int w = (key & 1) ? (word & 0xFF) : ((word & 0xFF00) >> 8);
            EXPECT_EQ(w, ref::short_width(key, b)) << "key " << key << " band " << b;
            sum += w;
        }
        EXPECT_EQ(sum, 192) << key;
    }
    for (int b = 0; b < 13; ++b) {
        EXPECT_EQ(sfBandIndex_s[4][b] & 0xFF, 0);
        EXPECT_EQ(sfBandIndex_s[5][b], 0);
    }
}

TEST(Reorder, PureShortPermutationEveryKey) {
    for (int key = 0; key < 9; ++key) {
        Reorder r(key);
        r.run();
        for (int i = 0; i < 576; ++i)
            ASSERT_EQ(r.x[size_t(i)], 1000 + expected_source(key, false, i))
                << "key " << key << " position " << i;
    }
}

TEST(Reorder, MixedStartsBehindTheLongBands) {
    struct Case { int key; int kept; };
    for (Case c : {Case{3, 36}, Case{4, 36}, Case{5, 36}, Case{0, 36}, Case{6, 36}, Case{8, 72}}) {
        Reorder r(c.key, 1, 2, 1);
        r.run();
        for (int i = 0; i < c.kept; ++i) ASSERT_EQ(r.x[size_t(i)], 1000 + i) << c.key;
        for (int i = 0; i < 576; ++i)
            ASSERT_EQ(r.x[size_t(i)], 1000 + expected_source(c.key, true, i))
                << "key " << c.key << " position " << i;
        // The first reordered band is band 3: its line 0 of window 1 moves
        // right behind line 0 of window 0.
        EXPECT_EQ(r.x[size_t(c.kept + 1)], 1000 + c.kept + ref::short_width(c.key, 3)) << c.key;
    }
}

TEST(Reorder, WorkedBandsAt44And48kHz) {
    // 44.1 kHz band 0: a0 a1 a2 a3 b0 b1 b2 b3 c0 c1 c2 c3 -> a0 b0 c0 a1 ...
    Reorder r(3);
    r.run();
    const int band0[12] = {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(r.x[size_t(i)], 1000 + band0[i]);
    // Band 12 (width 56) covers 408..575.
    for (int m = 0; m < 56; ++m)
        for (int j = 0; j < 3; ++j)
            ASSERT_EQ(r.x[size_t(408 + 3 * m + j)], 1000 + 408 + 56 * j + m);

    // 48 kHz band 12 is the widest of all (66 lines) and starts at 378.
    Reorder q(4);
    q.run();
    for (int m = 0; m < 66; ++m)
        for (int j = 0; j < 3; ++j)
            ASSERT_EQ(q.x[size_t(378 + 3 * m + j)], 1000 + 378 + 66 * j + m);
}

TEST(Reorder, LongGranulesStayInPlace) {
    struct Case { uint32_t wsf, block_type, mixed; };
    for (Case c : {Case{0, 0, 0}, Case{0, 2, 0}, Case{1, 1, 0}, Case{1, 3, 1}}) {
        Reorder r(3, c.wsf, c.block_type, c.mixed);
        r.run();
        for (int i = 0; i < 576; ++i) ASSERT_EQ(r.x[size_t(i)], 1000 + i);
    }
}

TEST(Reorder, ZeroStaysZero) {
    Reorder r(8);
    for (auto &v : r.x) v = 0;
    r.run();
    for (int v : r.x) ASSERT_EQ(v, 0);
}

}  // namespace
