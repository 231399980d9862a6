// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The synthesis for ARMv6-M (Cortex-M0, M0+, M1), whose only multiply is
// 32 x 32 -> 32: the transform's rounded products in a Thumb-1 sequence of
// four 16 x 16 products (fx::mulr_v6m), and a window whose 64-bit sums take
// three 32-bit products per tap instead of a library call. Same bits as the
// scalar twin.
//
// The window words are 2^14 d + e with |d| < 2^17 and e = 0 but for twenty
// words (e = +-1). With a tap x = x2 2^26 + x1 2^13 + x0 (x0, x1 in
// [0, 2^13)), sum w x = 2^14 (2^26 A2 + 2^13 A1 + A0) + sum e x, where
// A_i = sum d x_i: the d of one sum add up to less than 2^18 in magnitude,
// so no A_i leaves 32 bits. A granule whose history lies within +-2^26
// (music short of clipping) needs two products per tap.
#include "fixed_point.h"
#include "synthesis/synthesis.h"
#include "tables/tables.h"

#if defined(MP3D_ARM_V6M)
// At -Os the steps' helpers become calls and their loops stay loops, which
// costs more per sample than the bytes are worth: this file is built for
// speed in every build.
#pragma GCC optimize("O2", "unroll-loops")
#include "synthesis/synthesis_steps.h"

namespace {

// Clamped a + b (sub: a - b) in Thumb-1: the wrapped result unless the
// sum overflowed, then the bound on a's side.
#define V6M_SATURATING(op)                    \
    V r;                                      \
    __asm__(".syntax unified\n\t"             \
            op " %[r], %[a], %[b]\n\t"        \
            "bvc 1f\n\t"                      \
            "asrs %[r], %[a], #31\n\t"        \
            "movs %[b], #1\n\t"               \
            "lsls %[b], %[b], #31\n\t"        \
            "mvns %[b], %[b]\n\t"             \
            "eors %[r], %[b]\n"                \
            "1:\n\t"                          \
            ".syntax divided"                 \
            : [r] "=&l"(r), [b] "+l"(b)       \
            : [a] "l"(a)                      \
            : "cc");                          \
    return r

// The scalar steps with Thumb-1 products and clamps.
struct V6mLanes : qmfs::ScalarLanes {
    static V qadd(V a, V b) { V6M_SATURATING("adds"); }
    static V qsub(V a, V b) { V6M_SATURATING("subs"); }
    static V mulhr(V a, Konst k) { return fx::mulr_v6m(a, k); }
    // (a + b + 1) >> 1 of the exact sum: (a | b) - ((a ^ b) >> 1).
    static V half(V a, V b) { return fx::sub_w(a | b, fx::asr(a ^ b, 1)); }
};

// The d of the window words, per sum, in the order of its taps: row 0 (16,
// taps x[0..15]); for each block j = 1..15 the sum of position j (16, taps
// a0 b0 a1 b1 ... at x[1], x[0], x[5], x[4], ...: words 0..15 of the block)
// and that of position 32 - j (the same taps, with -d of word 15 - 2m for
// a_m and d of word 14 - 2m for b_m); row 16 (8, taps x[0], x[2], ...).
const int32_t kD[16 + 15 * 32 + 8] = {
    -29, 213, -459, 2037, -5153, 6574, -37489, 75038,
    37489, 6574, 5153, 2037, 459, 213, 29, 0,
    208, -26, 2063, -401, 7134, -4788, 74992, -35640,
    5959, 39336, 2000, 5517, 218, 519, -1, 31,
    -31, -1, -519, 218, -5517, 2000, -39336, 5959,
    35640, 74992, 4788, 7134, 401, 2063, 26, 208,
    202, -24, 2080, -347, 7640, -4425, 74856, -33791,
    5288, 41176, 1952, 5879, 222, 581, -1, 35,
    -35, -1, -581, 222, -5879, 1952, -41176, 5288,
    33791, 74856, 4425, 7640, 347, 2080, 24, 202,
    196, -21, 2087, -294, 8092, -4063, 74630, -31947,
    4561, 43006, 1893, 6237, 225, 645, -1, 38,
    -38, -1, -645, 225, -6237, 1893, -43006, 4561,
    31947, 74630, 4063, 8092, 294, 2087, 21, 196,
    190, -19, 2085, -244, 8492, -3705, 74313, -30112,
    3776, 44821, 1822, 6589, 227, 711, -1, 41,
    -41, -1, -711, 227, -6589, 1822, -44821, 3776,
    30112, 74313, 3705, 8492, 244, 2085, 19, 190,
    183, -17, 2075, -197, 8840, -3351, 73908, -28289,
    2935, 46617, 1739, 6935, 228, 779, -1, 45,
    -45, -1, -779, 228, -6935, 1739, -46617, 2935,
    28289, 73908, 3351, 8840, 197, 2075, 17, 183,
    176, -16, 2057, -153, 9139, -3004, 73415, -26482,
    2037, 48390, 1644, 7271, 228, 848, -1, 49,
    -49, -1, -848, 228, -7271, 1644, -48390, 2037,
    26482, 73415, 3004, 9139, 153, 2057, 16, 176,
    169, -14, 2032, -111, 9389, -2663, 72835, -24694,
    1082, 50137, 1535, 7597, 227, 919, -2, 53,
    -53, -2, -919, 227, -7597, 1535, -50137, 1082,
    24694, 72835, 2663, 9389, 111, 2032, 14, 169,
    161, -13, 2001, -72, 9592, -2330, 72169, -22929,
    70, 51853, 1414, 7910, 224, 991, -2, 58,
    -58, -2, -991, 224, -7910, 1414, -51853, 70,
    22929, 72169, 2330, 9592, 72, 2001, 13, 161,
    154, -11, 1962, -36, 9750, -2006, 71420, -21189,
    -998, 53534, 1280, 8209, 221, 1064, -2, 63,
    -63, -2, -1064, 221, -8209, 1280, -53534, -998,
    21189, 71420, 2006, 9750, 36, 1962, 11, 154,
    147, -10, 1919, -2, 9863, -1692, 70590, -19478,
    -2122, 55178, 1131, 8491, 215, 1137, -2, 68,
    -68, -2, -1137, 215, -8491, 1131, -55178, -2122,
    19478, 70590, 1692, 9863, 2, 1919, 10, 147,
    139, -9, 1870, 29, 9935, -1388, 69679, -17799,
    -3300, 56778, 970, 8755, 208, 1210, -3, 73,
    -73, -3, -1210, 208, -8755, 970, -56778, -3300,
    17799, 69679, 1388, 9935, -29, 1870, 9, 139,
    132, -8, 1817, 57, 9966, -1095, 68692, -16155,
    -4533, 58333, 794, 8998, 200, 1283, -3, 79,
    -79, -3, -1283, 200, -8998, 794, -58333, -4533,
    16155, 68692, 1095, 9966, -57, 1817, 8, 132,
    125, -7, 1759, 83, 9959, -814, 67629, -14548,
    -5818, 59838, 605, 9219, 189, 1356, -4, 85,
    -85, -4, -1356, 189, -9219, 605, -59838, -5818,
    14548, 67629, 814, 9959, -83, 1759, 7, 125,
    117, -7, 1698, 106, 9916, -545, 66494, -12980,
    -7154, 61289, 402, 9416, 177, 1428, -4, 91,
    -91, -4, -1428, 177, -9416, 402, -61289, -7154,
    12980, 66494, 545, 9916, -106, 1698, 7, 117,
    111, -6, 1634, 127, 9838, -288, 65290, -11455,
    -8540, 62684, 185, 9585, 163, 1498, -5, 97,
    -97, -5, -1498, 163, -9585, 185, -62684, -8540,
    11455, 65290, 288, 9838, -127, 1634, 6, 111,
    -5, 146, -45, -9975, 64019, 9727, 1567, 104,
};

// The taps whose word has an e, per sum (row 0, then positions j and
// 32 - j for j = 1..15, then row 16): +-(4 tap + 4), the tap's byte offset
// plus 4, for e = +-1; then 0.
const int8_t kE[32][4] = {
    {0},
    {-4, 100, 0},
    {-24, 120, 0},
    {0},
    {0},
    {0},
    {0},
    {-20, 36, -72, 0},
    {-52, -88, 104, 0},
    {116, 0},
    {-8, 0},
    {0},
    {0},
    {40, 84, 0},
    {-40, 84, 0},
    {-36, -84, 0},
    {40, 88, 0},
    {8, 72, 0},
    {52, 116, 0},
    {40, 0},
    {84, 0},
    {-52, 0},
    {72, 0},
    {88, 0},
    {36, 0},
    {-4, -20, 56, 0},
    {68, 104, 120, 0},
    {-4, 0},
    {120, 0},
    {0},
    {0},
    {-20, 0},
};

// The window sums, in Thumb-1: r0 the taps, r1 the d of the sum, r2 its
// list of taps with an e (kE); the sample in r0. One tap: x0 and x1 by shifts, x2 by an
// arithmetic shift, three products into A0 (r5), A1 (r6), A2 (r7).
#define V6M_TAP3(xo, dof)               \
    "ldr r2, [r0, #" #xo "]\n\t"        \
    "ldr r3, [r1, #" #dof "]\n\t"       \
    "lsls r4, r2, #19\n\t"              \
    "lsrs r4, r4, #19\n\t"              \
    "muls r4, r3, r4\n\t"               \
    "adds r5, r5, r4\n\t"               \
    "lsls r4, r2, #6\n\t"               \
    "lsrs r4, r4, #19\n\t"              \
    "muls r4, r3, r4\n\t"               \
    "adds r6, r6, r4\n\t"               \
    "asrs r2, r2, #26\n\t"              \
    "muls r2, r3, r2\n\t"               \
    "adds r7, r7, r2\n\t"

// With every tap below 2^26 in magnitude, x = (x >> 13) 2^13 + x0 and two
// products do: A1 = sum d (x >> 13) stays below 2^18 2^13 = 2^31 too.
#define V6M_TAP2(xo, dof)               \
    "ldr r2, [r0, #" #xo "]\n\t"        \
    "ldr r3, [r1, #" #dof "]\n\t"       \
    "lsls r4, r2, #19\n\t"              \
    "lsrs r4, r4, #19\n\t"              \
    "muls r4, r3, r4\n\t"               \
    "adds r5, r5, r4\n\t"               \
    "asrs r2, r2, #13\n\t"              \
    "muls r2, r3, r2\n\t"               \
    "adds r6, r6, r2\n\t"

#define V6M_BEGIN                       \
    ".syntax unified\n\t"               \
    "push {r2, r4, r5, r6, r7}\n\t"     \
    "movs r5, #0\n\t"                   \
    "movs r6, #0\n\t"                   \
    "movs r7, #0\n\t"

// S = 2^26 A2 + 2^13 A1 + A0 (or 2^13 A1 + A0) in r4:r1.
#define V6M_S3                          \
    "asrs r1, r5, #31\n\t"              \
    "lsls r4, r6, #13\n\t"              \
    "asrs r2, r6, #19\n\t"              \
    "adds r4, r5, r4\n\t"               \
    "adcs r1, r2\n\t"                   \
    "lsls r2, r7, #26\n\t"              \
    "asrs r3, r7, #6\n\t"               \
    "adds r4, r4, r2\n\t"               \
    "adcs r1, r3\n\t"
#define V6M_S2                          \
    "asrs r1, r5, #31\n\t"              \
    "lsls r4, r6, #13\n\t"              \
    "asrs r2, r6, #19\n\t"              \
    "adds r4, r5, r4\n\t"               \
    "adcs r1, r2\n\t"

// The sum 2^14 S + e x + 2^37 + 2^22 (the two roundings of the output
// folded into one offset) in r4:r1, each tap of the e list added or
// subtracted; its bits from 38 on, saturated to 16 bits.
#define V6M_END                         \
    "lsls r1, r1, #14\n\t"              \
    "lsrs r2, r4, #18\n\t"              \
    "orrs r1, r2\n\t"                   \
    "lsls r4, r4, #14\n\t"              \
    "pop {r2}\n\t"                      \
    "movs r5, #0\n"                     \
    "1:\n\t"                            \
    "ldrsb r3, [r2, r5]\n\t"            \
    "adds r2, r2, #1\n\t"               \
    "cmp r3, #0\n\t"                    \
    "beq 3f\n\t"                        \
    "bmi 2f\n\t"                        \
    "subs r3, r3, #4\n\t"               \
    "ldr r3, [r0, r3]\n\t"              \
    "asrs r6, r3, #31\n\t"              \
    "adds r4, r4, r3\n\t"               \
    "adcs r1, r6\n\t"                   \
    "b 1b\n"                            \
    "2:\n\t"                            \
    "rsbs r3, r3, #0\n\t"               \
    "subs r3, r3, #4\n\t"               \
    "ldr r3, [r0, r3]\n\t"              \
    "asrs r6, r3, #31\n\t"              \
    "subs r4, r4, r3\n\t"               \
    "sbcs r1, r6\n\t"                   \
    "b 1b\n"                            \
    "3:\n\t"                            \
    "movs r2, #1\n\t"                   \
    "lsls r2, r2, #22\n\t"              \
    "movs r3, #32\n\t"                  \
    "adds r4, r4, r2\n\t"               \
    "adcs r1, r3\n\t"                   \
    "asrs r0, r1, #6\n\t"               \
    "sxth r1, r0\n\t"                   \
    "cmp r1, r0\n\t"                    \
    "beq 4f\n\t"                        \
    "asrs r0, r0, #31\n\t"              \
    "ldr r1, =32767\n\t"                \
    "eors r0, r1\n"                     \
    "4:\n\t"                            \
    "pop {r4, r5, r6, r7}\n\t"          \
    "bx lr\n\t"                         \
    ".ltorg\n\t"                        \
    ".syntax divided"

// The three sums' taps: row 0, 16 consecutive words; rows 1..15, a_m at
// word 4m + 1 and b_m at 4m; row 16, every other word.
#define V6M_ROW0(T)                                                           \
    T(0, 0) T(4, 4) T(8, 8) T(12, 12) T(16, 16) T(20, 20) T(24, 24) T(28, 28) \
    T(32, 32) T(36, 36) T(40, 40) T(44, 44) T(48, 48) T(52, 52) T(56, 56) T(60, 60)
#define V6M_PAIR(T)                                                           \
    T(4, 0) T(0, 4) T(20, 8) T(16, 12) T(36, 16) T(32, 20) T(52, 24) T(48, 28) \
    T(68, 32) T(64, 36) T(84, 40) T(80, 44) T(100, 48) T(96, 52) T(116, 56) T(112, 60)
#define V6M_ROW16(T) \
    T(0, 0) T(8, 4) T(16, 8) T(24, 12) T(32, 16) T(40, 20) T(48, 24) T(56, 28)

using Sum = int32_t (*)(const int32_t *, const int32_t *, const int8_t *);

#define V6M_SUM(name, taps, T, S)                                                        \
    __attribute__((naked, noinline)) int32_t name(const int32_t *, const int32_t *,       \
                                                  const int8_t *) {                       \
        __asm__(V6M_BEGIN taps(T) S V6M_END);                                            \
    }
V6M_SUM(sum_row0, V6M_ROW0, V6M_TAP3, V6M_S3)
V6M_SUM(sum_pair, V6M_PAIR, V6M_TAP3, V6M_S3)
V6M_SUM(sum_row16, V6M_ROW16, V6M_TAP3, V6M_S3)
V6M_SUM(sum_row0_small, V6M_ROW0, V6M_TAP2, V6M_S2)
V6M_SUM(sum_pair_small, V6M_PAIR, V6M_TAP2, V6M_S2)
V6M_SUM(sum_row16_small, V6M_ROW16, V6M_TAP2, V6M_S2)

// Whether every word of the history lies in [-2^26, 2^26).
bool history_small(const int32_t *h) {
    uint32_t bits = 0;
    for (int i = 0; i < qmfs::kHistoryWords; ++i) bits |= uint32_t(h[i]) + (1u << 26);
    return bits < (1u << 27);
}

}  // namespace

void qmfs_transform_v6m(const int32_t *samples, int32_t *history, const int32_t *table) {
    for (int t = 0; t < 18; ++t) qmfs::Steps<V6mLanes>::slots(samples + t, history, t, table);
}

void qmfs_window_v6m(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    // The tables above are those of the decoder's own window.
    if (window != armACMP3_DWindow + qmfs::kWindowOffset)
        return qmfs_window_c(pcm, history, window, nch);
    const bool small = history_small(history);
    const Sum row0 = small ? sum_row0_small : sum_row0, row16 = small ? sum_row16_small : sum_row16,
              pair = small ? sum_pair_small : sum_pair;
    for (int t = 0; t < 18; ++t) {
        int16_t *out = pcm + 32 * t * nch;
        const int32_t *x = history + t;
        out[0] = int16_t(row0(x, kD, kE[0]));
        x = history + qmfs::kRow16 + t;
        out[16 * nch] = int16_t(row16(x, kD + 16 + 15 * 32, kE[31]));
        x = history + 36 + 2 * t;
        const int32_t *d = kD + 16;
        for (int j = 1; j < 16; ++j, x += qmfs::kRowWords, d += 32) {
            out[j * nch] = int16_t(pair(x, d, kE[2 * j - 1]));
            out[(32 - j) * nch] = int16_t(pair(x, d + 16, kE[2 * j]));
        }
    }
    qmfs_move_history(history);
}

#endif
