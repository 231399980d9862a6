// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The synthesis constants rebuilt from plain data: the window words from the
// standard's D[n] (exact multiples of 2^-16), the transform constants from
// their cosines.
#include <gtest/gtest.h>

#include <math.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "iso_data.h"
#include "tables/tables.h"

namespace {

// D[n] x 65536, indexed by n.
std::vector<long> iso_window_ints() {
    // 0x7FFFFFFF marks an index the data file leaves unset, so the window test can tell a gap from
    // a real coefficient; at() throws on an index outside 0 to 511.
    std::vector<long> d(512, 0x7FFFFFFF);
    for (auto &r : ts::read_columns("iso/synthesis-window.txt", 2)) d.at(r[0]) = r[1];
    return d;
}

// The coefficient a window word holds: sign x D[n].
std::pair<int, int> source(int block, int word) {
    // Block 0 runs backwards in delay and the sign alternates: word 7 has delay 8 and gives
    // +D[256], word 14 has delay 1 and gives -D[32].
    if (block == 0) {
        const int delay = 15 - word;
        return delay % 2 == 0 ? std::make_pair(1, 64 * (delay / 2))
                              : std::make_pair(-1, 64 * (delay / 2) + 32);
    }
    if (block == 16) return {-1, 64 * (7 - word) + 48};
    // The words of blocks 1 to 15 come in pairs 32 coefficients apart, the second negated: block 1
    // starts with +D[449], -D[481], then +D[385], -D[417].
    const int m = word / 2;
    return word % 2 ? std::make_pair(-1, 64 * (7 - m) + 32 + block)
                    : std::make_pair(1, 64 * (7 - m) + block);
}

// The window follows 36 leading words, 34 constants and two zeros. Blocks 0 to 15 take 16 words
// each; block 16 starts at 292 and has only 8.
int32_t window_word(int block, int word) { return armACMP3_DWindow[36 + 16 * block + word]; }

TEST(SynthesisTables, WindowFollowsTheStandardExceptTwentyWords) {
    const std::map<std::pair<int, int>, int32_t> exceptions = {
        {{1, 1}, -425985},     {{1, 13}, 8503297},    {{4, 3}, -3997697},
        {{4, 5}, -60702719},   {{4, 8}, 61865983},    {{5, 15}, 737281},
        {{7, 4}, 153829377},   {{7, 11}, 124469249},  {{8, 5}, -38174721},
        {{8, 11}, 129597439},  {{9, 0}, 2523137},     {{9, 8}, -16351231},
        {{10, 4}, 161595393},  {{11, 7}, -291618817}, {{12, 10}, 13008897},
        {{13, 1}, -114689},    {{13, 3}, 1359871},    {{13, 6}, 1108033537},
        {{14, 1}, -114689},    {{16, 2}, -737281}};
    const std::vector<long> d = iso_window_ints();
    int differing = 0;
    for (int block = 0; block < 17; ++block) {
        for (int word = 0; word < (block == 16 ? 8 : 16); ++word) {
            auto [sign, n] = source(block, word);
            ASSERT_NE(d[n], 0x7FFFFFFF) << "D[" << n << "] missing";
            // D x 65536 times 2^14 gives D x 2^30, the scale of the table: 75038 becomes
            // 1229422592.
            const int64_t exact = int64_t(sign) * d[n] * 16384;
            auto it = exceptions.find({block, word});
            if (it == exceptions.end()) {
                EXPECT_EQ(window_word(block, word), exact) << "block " << block << " word " << word;
            } else {
                EXPECT_EQ(window_word(block, word), it->second)
                    << "block " << block << " word " << word;
                EXPECT_EQ(llabs(it->second - exact), 1) << "block " << block << " word " << word;
            }
            // Counted apart from the map lookup, so an exception whose key the loops never reach
            // would leave the total short of 20.
            differing += window_word(block, word) != exact;
        }
    }
    EXPECT_EQ(differing, 20);
    // Named examples.
    EXPECT_EQ(window_word(0, 7), 1229422592);
    EXPECT_EQ(window_word(0, 14), 475136);
    EXPECT_EQ(window_word(0, 15), 0);
}

TEST(SynthesisTables, WindowEqualsNineDecimalRounding) {
    auto rows = ts::read_columns("iso/window-words.txt", 3);
    // 16 blocks of 16 words plus the 8 of block 16.
    ASSERT_EQ(rows.size(), 264u);
    for (auto &r : rows) EXPECT_EQ(window_word(int(r[0]), int(r[1])), r[2]) << r[0] << " " << r[1];
}

// A window sum of full-scale values, plus the rounding term, stays inside
// 64 bits (each position uses every word of its block once).
TEST(SynthesisTables, WindowSumsFitSixtyFourBits) {
    for (int block = 0; block < 17; ++block) {
        int64_t sum = 0;
        for (int word = 0; word < (block == 16 ? 8 : 16); ++word)
            sum += llabs(window_word(block, word));
        // 2^31 is the largest input magnitude, 4194304 = 2^22 the rounding term, and 9.2e18 lies
        // just below 2^63. The product is taken in double so that the check itself cannot
        // overflow.
        EXPECT_LT(double(sum) * 2147483648.0 + 4194304.0, 9.2e18) << block;
    }
}

TEST(SynthesisTables, TransformConstants) {
    const double pi = M_PI;
    std::vector<double> k;
    // The order of the pushes is the order of the table. These cosines turn negative from i = 8,
    // where the angle passes pi/2.
    for (int i = 0; i < 16; ++i) k.push_back(cos((4 * i + 1) * pi / 64));
    for (int i = 0; i < 8; ++i) k.push_back(cos((4 * i + 1) * pi / 32));
    k.push_back(cos(3 * pi / 16));
    k.push_back(cos(pi / 16));
    // The sums of cosine and sine are halved because they exceed 1 (here about 1.18) and would not
    // fit a signed word scaled by 2^31; the differences fit as they are.
    k.push_back((cos(pi / 16) + sin(pi / 16)) / 2);
    k.push_back((cos(3 * pi / 16) + sin(3 * pi / 16)) / 2);
    k.push_back(-(cos(3 * pi / 16) - sin(3 * pi / 16)));
    k.push_back(-(cos(pi / 16) - sin(pi / 16)));
    k.push_back(sin(pi / 8));
    k.push_back((cos(pi / 8) + sin(pi / 8)) / 2);
    k.push_back(cos(pi / 8) - sin(pi / 8));
    k.push_back(cos(pi / 4));
    ASSERT_EQ(k.size(), 34u);
    for (int i = 0; i < 34; ++i) {
        const long truncated = long(k[i] * 2147483648.0);  // toward zero
        // Two words are not the plain truncation: K[24] is 2 lower, and the negative K[28] is 1
        // higher, so nearer zero.
        const long offset = i == 24 ? -2 : i == 28 ? 1 : 0;
        EXPECT_EQ(armACMP3_DWindow[i], truncated + offset) << "K[" << i << "]";
    }
    EXPECT_EQ(uint32_t(armACMP3_DWindow[0]), 0x7FD8878Du);
    EXPECT_EQ(uint32_t(armACMP3_DWindow[15]), 0x8162AA04u);
    EXPECT_EQ(uint32_t(armACMP3_DWindow[24]), 0x6A6D98A2u);
    EXPECT_EQ(uint32_t(armACMP3_DWindow[28]), 0xDCAF5444u);
    EXPECT_EQ(uint32_t(armACMP3_DWindow[33]), 0x5A827999u);
    EXPECT_EQ(armACMP3_DWindow[34], 0);
    EXPECT_EQ(armACMP3_DWindow[35], 0);
}

}  // namespace
