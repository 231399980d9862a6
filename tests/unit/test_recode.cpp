// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer I/II recoding: slot-major Q28 to subband-major Q23.
#include <gtest/gtest.h>

#include <vector>

#include "layer12/layer12.h"

namespace {

// Feeds one 576-value block at a time to the recoder and checks the two things it does in place:
// each value is divided by 32 rounding down, so -33 gives -2, and the 18 x 32 order becomes 32 x
// 18.
TEST(Recode, ShiftRoundsTowardMinusInfinity) {
    struct Case {
        int32_t in, out;
    } cases[] = {{-1, -1}, {-32, -1}, {-33, -2}, {31, 0}, {32, 1}, {0, 0},
                 {INT32_MIN, -(1 << 26)}, {INT32_MAX, (1 << 26) - 1}};
    for (const Case &c : cases) {
        std::vector<int32_t> buffer(576, 0), scratch(576, 0);
        buffer[32 * 5 + 7] = c.in;  // slot 5, subband 7
        MP2D_Recoder_MP2_To_MP3(buffer.data(), scratch.data());
        EXPECT_EQ(buffer[18 * 7 + 5], c.out) << c.in;
    }
}

TEST(Recode, TransposesAndLeavesScratchEqual) {
    // The 12345 fill cannot pass for output, so the final comparison proves that scratch was
    // written too.
    std::vector<int32_t> buffer(576), scratch(576, 12345);
    for (int i = 0; i < 576; ++i) buffer[i] = i << 5;  // value marks the source index
    MP2D_Recoder_MP2_To_MP3(buffer.data(), scratch.data());
    EXPECT_EQ(buffer[19], 33);    // slot 1, subband 1
    EXPECT_EQ(buffer[558], 31);   // slot 0, subband 31
    EXPECT_EQ(buffer[575], 575);  // slot 17, subband 31
    for (int sb = 0; sb < 32; ++sb)
        for (int t = 0; t < 18; ++t) ASSERT_EQ(buffer[18 * sb + t], 32 * t + sb);
    EXPECT_EQ(buffer, scratch);
}

}  // namespace
