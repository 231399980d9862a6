// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// NEON twin of the synthesis. The matrixing runs four consecutive slots in
// the four lanes; the windowing forms two slots' 64-bit sums per register
// and narrows with the saturating rounding shifts, which are the two
// roundings and clamps of the output exactly.
#include "synthesis/synthesis.h"

#if defined(MP3D_QMFS_NEON)

#include <arm_neon.h>

#include "synthesis/synthesis_steps.h"

namespace {

// qmfs_move_history with whole-register copies, inline at every level of
// optimisation (a size build would otherwise call memmove 17 times): rows
// 0 and 16 keep 15 words from word 18 on, rows 1..15 29 words from word 36
// on. Source and destination never overlap, so the last load of a row may
// overlap the one before it.
inline void move_history(int32_t *h) {
#if defined(__aarch64__)
    // Rows can go in any order, as each copy stays inside its own row. The counts follow from what
    // the transform writes and the window reads. In row 0 the newest word of slot t is at 15 + t,
    // so slot 17 ends at word 32 and words 18 to 32 are the 15 to keep. In rows 1 to 15 the pair
    // of slot t is at 29 + 2t, so slot 17 ends at word 64 and words 36 to 64 are the 29 to keep.
    for (int j = 0; j < 17; ++j) {
        int32_t *row = h + qmfs::row_offset(j);
        // Rows 0 and 16 gain one word per slot and the rows between them two, so eighteen slots
        // push the kept words 18 words on in the first case and 36 in the second. The two copy
        // lengths, 15 and 29 words, are one less than the reach of slot 0 in the window (words 0
        // to 15, and 0 to 29), because its last word is written by the next transform.
        if (j == 0 || j == 16) {
            // Three registers take words 0 to 11 of the source, and q3, loaded from byte 44, takes
            // words 11 to 14. Word 11 thus travels twice with the same value, which spares a
            // separate copy of the odd words and stops exactly at the fifteenth. The loads come
            // before the stores, and the memory clobber tells the compiler that the rows change,
            // since the operands name the addresses alone.
            __asm__ volatile(
                "ld1 {v0.4s-v2.4s}, [%[s]]\n"
                "ldr q3, [%[s], #44]\n"
                "st1 {v0.4s-v2.4s}, [%[d]]\n"
                "str q3, [%[d], #44]\n"
                :
                : [d] "r"(row), [s] "r"(row + 18)
                : "memory", "v0", "v1", "v2", "v3");
        } else {
            // The 29 words go as 16, then 8 from byte 64, then 4 from byte 96 (words 24 to 27) and
            // 4 from byte 100 (words 25 to 28). The last two loads share three words, which lets
            // the copy end at word 28 without touching word 29, the place where slot 0 of the next
            // transform is written.
            __asm__ volatile(
                "ld1 {v0.4s-v3.4s}, [%[s]]\n"
                "ldp q4, q5, [%[s], #64]\n"
                "ldr q6, [%[s], #96]\n"
                "ldr q7, [%[s], #100]\n"
                "st1 {v0.4s-v3.4s}, [%[d]]\n"
                "stp q4, q5, [%[d], #64]\n"
                "str q6, [%[d], #96]\n"
                "str q7, [%[d], #100]\n"
                :
                : [d] "r"(row), [s] "r"(row + 36)
                : "memory", "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7");
        }
    }
#else
    // Load and store multiple: 14 registers (28 words) or 7 (14) at once,
    // the last word on its own.
    for (int j = 0; j < 17; ++j) {
        int32_t *row = h + qmfs::row_offset(j);
        // Carries the odd last word through a core register, because a load multiple of d
        // registers moves words in pairs and both counts, 15 and 29, are odd. It is an early
        // clobber operand: it is written before the destination address is used, so sharing a
        // register with that address would send the stores to the wrong place.
        int32_t t;
        if (j == 0 || j == 16) {
            // Registers d0 to d6 hold words 0 to 13, and the word at byte 56 is word 14, which
            // makes the fifteen. Source word 18 lies past destination word 14, so the result would
            // not depend on the order of loads and stores.
            __asm__ volatile(
                "vldm %[s], {d0-d6}\n"
                "ldr %[t], [%[s], #56]\n"
                "vstm %[d], {d0-d6}\n"
                "str %[t], [%[d], #56]\n"
                : [t] "=&r"(t)
                : [d] "r"(row), [s] "r"(row + 18)
                : "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6");
        } else {
            // Registers d0 to d13 hold words 0 to 27, and byte 112 is word 28, the twenty-ninth.
            // The calling convention makes d8 to d15 the callee's to preserve, so the clobber list
            // has to name those used here: the compiler then saves and restores them around the
            // function.
            __asm__ volatile(
                "vldm %[s], {d0-d13}\n"
                "ldr %[t], [%[s], #112]\n"
                "vstm %[d], {d0-d13}\n"
                "str %[t], [%[d], #112]\n"
                : [t] "=&r"(t)
                : [d] "r"(row), [s] "r"(row + 36)
                : "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11",
                  "d12", "d13");
        }
    }
#endif
}

struct NeonLanes {
    using Konst = int32_t;
    using V = int32x4_t;
    static V qadd(V a, V b) { return vqaddq_s32(a, b); }
    static V qsub(V a, V b) { return vqsubq_s32(a, b); }
    static V add(V a, V b) { return vaddq_s32(a, b); }
    static V sub(V a, V b) { return vsubq_s32(a, b); }
    static V dbl(V a) { return vshlq_n_s32(a, 1); }
    // vqrdmulh is (2 a k + 2^31) >> 32 saturated: mulhr bit for bit.
    static V mulhr(V a, Konst k) { return vqrdmulhq_n_s32(a, k); }
    // The rounded mean (a + b + 1) >> 1, formed without losing the carry of the sum. For 3 and 4
    // it gives 4, and for two values of INT32_MAX it gives INT32_MAX, where a plain 32-bit sum
    // would have wrapped before the shift.
    static V half(V a, V b) { return vrhaddq_s32(a, b); }
    static V load(const int32_t *p) { return vld1q_s32(p); }
    static void store(int32_t *p, V v) { vst1q_s32(p, v); }
    static void store2(int32_t *p, V a, V b) {
        // The structure store interleaves the two vectors, so memory receives a0, b0, a1, b1 and
        // so on to b3: eight words, with the two values of one slot side by side. This is the
        // order of the pairs in rows 1 to 15.
        int32x4x2_t ab = {{a, b}};
        vst2q_s32(p, ab);
    }
};

// (acc + 2^22) >> 23 clamped to 32 bits, then (v + 2^14) >> 15 clamped to
// 16 bits, for the four sums of two registers.
inline int16x4_t narrow4(int64x2_t lo, int64x2_t hi) {
    // Two traced sums show the rounding. From 2^37 the first shift gives 2^14, and (2^14 + 2^14)
    // >> 15 is 1, so half a step rounds up. From 2^53 the first shift gives 2^30 and the second
    // 32768, which is clamped to 32767. The two shifts cannot simply be replaced by one rounding
    // shift of 38: the first rounding also lifts sums down to 2^37 - 2^22 up to 1. Lanes 0 and 1
    // of the result come from lo, lanes 2 and 3 from hi.
    return vqrshrn_n_s32(vcombine_s32(vqrshrn_n_s64(lo, 23), vqrshrn_n_s64(hi, 23)), 15);
}

inline void store_pair(int16_t *p, int32_t step, int16x4_t v) {
    // lanes 0, 1: slots t, t + 1 of one position; lanes 2, 3: of another
    vst1_lane_s16(p, v, 0);
    vst1_lane_s16(p + step, v, 1);
}

}  // namespace

namespace {

// Keeps the compiler from carrying a pass's values in registers into the
// next one, where they would be spilled: each pass reloads its inputs.
inline void pass_end() {
#if defined(__arm__)
    __asm__ volatile("" ::: "memory");
#endif
}

// mulhr by constant k[L] of a vector of four constants.
template <int L>
inline int32x4_t mulk(int32x4_t a, int32x4_t k) {
    // The lane form of the instruction takes its constant from a 64-bit half, so L picks the half
    // first and then the lane in it: L = 3 means the high half, lane 1. The result is a times k
    // over 2^31, rounded. With a and k both 2^30 it is 2^29. L has to be a template argument,
    // since the lane number is encoded in the instruction.
    return vqrdmulhq_lane_s32(a, L < 2 ? vget_low_s32(k) : vget_high_s32(k), L & 1);
}

// The 8-point transform of the steps header with its constants K[24..33]
// in lanes (k0 = K[24..27], k1 = K[28..31], k2 = K[30..33]).
inline void dct8(const int32x4_t *v, int32x4_t *Y, int32x4_t k0, int32x4_t k1, int32x4_t k2) {
    // The sums and differences of mirrored inputs split the transform in two: outputs 0, 2, 4 and
    // 6 come from the four sums and outputs 1, 3, 5 and 7 from the four differences. From here on
    // the sums wrap on overflow, unlike the saturating ones of the butterflies that fill v.
    // Swapping one kind for the other would change the bits for input large enough to overflow.
    const int32x4_t s07 = vaddq_s32(v[0], v[7]), s16 = vaddq_s32(v[1], v[6]);
    const int32x4_t s25 = vaddq_s32(v[2], v[5]), s34 = vaddq_s32(v[3], v[4]);
    // These differences are taken in the order v[i] - v[7 - i]. The products below rely on that
    // sign, as the constants carry the signs that go with it, so reversing one difference would
    // flip its share in all four odd outputs.
    const int32x4_t d07 = vsubq_s32(v[0], v[7]), d16 = vsubq_s32(v[1], v[6]);
    const int32x4_t d25 = vsubq_s32(v[2], v[5]), d34 = vsubq_s32(v[3], v[4]);
    // The same folding once more on the four sums: p and q give outputs 0 and 4 and the
    // differences r and u give outputs 2 and 6. With all eight inputs equal to 1, p and q are both
    // 4, r and u are 0, and the transform returns 8 in Y[0] and 0 in the others.
    const int32x4_t p = vaddq_s32(s07, s34), q = vaddq_s32(s16, s25);
    const int32x4_t r = vsubq_s32(s16, s25), u = vsubq_s32(s07, s34);
    // A product of the sum d34 + d07, with the sum halved before the multiplication and the
    // product doubled after it. The plain sum could need 33 bits, while the rounded mean fits in
    // 32. The halving and the doubling both leave their mark in the lowest bits, so the order
    // mean, product, shift must stay as it is for the result to agree with the other twins.
    const int32x4_t a1 = vshlq_n_s32(mulk<0>(vrhaddq_s32(d34, d07), k0), 1);
    // Same scheme for the second pair of differences, with constant K[25]. Each of a1 and a2 is
    // used twice below, once with a subtracted product and once with an added one. That gives a
    // rotation of two values with three multiplications, where the direct form takes four.
    const int32x4_t a2 = vshlq_n_s32(mulk<1>(vrhaddq_s32(d25, d16), k0), 1);
    // Here the doubling stands for a constant twice as large as a 32-bit word can express, so the
    // product is taken first and shifted afterwards. Doubling d25 before the product would keep
    // one more bit but could overflow, and it would round differently.
    const int32x4_t a3 = vshlq_n_s32(mulk<2>(d25, k0), 1);
    const int32x4_t a4 = vshlq_n_s32(mulk<3>(d34, k0), 1);
    // Setting rounding aside, b2 is d07 K[24] + d34 (K[24] - 2 K[27]), which is one output of the
    // rotation of d07 and d34. In the same way b1 is one output of the rotation of d16 and d25,
    // from K[25] and K[26].
    const int32x4_t b1 = vsubq_s32(a2, a3), b2 = vsubq_s32(a1, a4);
    // The second output of the rotation that b2 belongs to: d34 K[24] + d07 (K[24] + K[28]) before
    // rounding. The shared product a1 has to be complete, doubling included, before either of them
    // is formed.
    const int32x4_t b3 = vaddq_s32(a1, mulk<0>(d07, k1));
    const int32x4_t b4 = vaddq_s32(a2, mulk<1>(d16, k1));
    // Output 0 is the plain sum of the eight inputs, with no product and so no rounding. It is
    // also the one with the most growth: it wraps once the inputs add up to more than 32 bits can
    // hold.
    Y[0] = vaddq_s32(p, q);
    // The constant is K[33], read as lane 3 of k2. K[33] is the last of the transform's constants
    // and serves four places of this function: output 4 here and outputs 1 and 7 at the end, each
    // time to scale a sum or a difference of two partial results.
    Y[4] = mulk<3>(vsubq_s32(p, q), k2);
    // The three-product rotation again, now of r and u for outputs 2 and 6. z holds the shared
    // product (r + u) K[30]. Output 6 takes 2 r K[31] away from it and output 2 adds u K[32], so z
    // has to be ready before both.
    const int32x4_t z = vshlq_n_s32(mulk<2>(vrhaddq_s32(r, u), k1), 1);
    Y[6] = vsubq_s32(z, vshlq_n_s32(mulk<3>(r, k1), 1));
    // Constant K[32] is lane 2 of k2. The vectors k1 and k2 overlap, with K[30] and K[31] in both,
    // because k2 is loaded from word 30: a load of four words from word 32 would run past the 34
    // constants.
    Y[2] = vaddq_s32(mulk<2>(u, k2), z);
    // The last stage of the odd half. The pair b3 and b1 gives P and output 5, the pair b4 and b2
    // gives R and output 3. Those two outputs are finished differences, while P and R still need
    // one more butterfly for outputs 1 and 7.
    const int32x4_t P = vaddq_s32(b3, b1), R = vaddq_s32(b4, b2);
    Y[3] = vsubq_s32(b2, b4);
    Y[5] = vsubq_s32(b3, b1);
    // P and R are themselves sums, so their own sum is again formed as a rounded mean and doubled
    // after the product. Output 7 below takes the plain difference R - P with the same constant,
    // as the instruction sequence of the ARMv7 kernel does.
    Y[1] = vshlq_n_s32(mulk<3>(vrhaddq_s32(P, R), k2), 1);
    Y[7] = mulk<3>(vsubq_s32(R, P), k2);
}

// First pass, pair I (m = 2 I): x[m], x[31 - m], x[16 + m], x[15 - m] give
// e and o at m and 15 - m, and at once their 16 -> 2 x 8 split.
template <int I>
inline void first(const int32_t *x, int32x4_t *buf, const int32x4_t *k) {
    constexpr int m = 2 * I, i = m < 8 ? m : 15 - m;
    const int32x4_t a = vld1q_s32(x + 18 * m), b = vld1q_s32(x + 18 * (31 - m));
    const int32x4_t c = vld1q_s32(x + 18 * (16 + m)), d = vld1q_s32(x + 18 * (15 - m));
    const int32x4_t e0 = vqaddq_s32(a, b), o0 = mulk<I & 3>(vqsubq_s32(a, b), k[I >> 2]);
    const int32x4_t e1 = vqaddq_s32(c, d), o1 = mulk<I & 3>(vqsubq_s32(c, d), k[2 + (I >> 2)]);
    const int32x4_t kk = k[4 + (I >> 2)];
    buf[i] = vqaddq_s32(e0, e1);
    buf[8 + i] = mulk<I & 3>(vqsubq_s32(e0, e1), kk);
    buf[16 + i] = vqaddq_s32(o0, o1);
    buf[24 + i] = mulk<I & 3>(vqsubq_s32(o0, o1), kk);
}

#if defined(__arm__)
// ARMv7: one group of four slots in three A32 passes through two buffers
// of the group's 32 values, so that each pass fits the sixteen q registers
// and nothing else is spilled: the first butterflies write the inputs of
// the four 8-point transforms block by block, the transforms write their
// outputs in the order the merge reads them. Every value takes the scalar
// twin's steps in its order.
inline void group(const int32_t *x, int32_t *history, int t0, const int32_t *K) {
    // Both buffers hold 32 vectors of four slots, 512 bytes each. The three assembly blocks pass
    // their results through them, and the compiler learns of it from the memory clobbers alone:
    // without these it could treat the contents as unchanged between the blocks. The 16-byte
    // alignment matches the size of a q register.
    alignas(16) int32_t buf[128], out[128];
    {
        // The first butterflies, pair I (m = 2 I) from subbands m, 31 - m,
        // 16 + m and 15 - m (their loads stepping by two subbands), into
        // inputs i of the four transforms; K[0..23] in q0-q5.
        const int32_t *pa = x, *pb = x + 18 * 31, *pc = x + 18 * 16, *pd = x + 18 * 15, *k = K;
        // Walks buf with a step of 128 bytes, which is one block of eight vectors, so four stores
        // put one input into each of the four transforms. Then p goes back to the next input: 512
        // - 480 moves it from i to i + 2, 512 - 496 from input 6 to 7, and 512 - 544 from i to i -
        // 2. The inputs are thus filled in the order 0, 2, 4, 6, 7, 5, 3, 1.
        int32_t *p = buf;
        // Steps in bytes, kept in registers because these loads and stores take a free
        // post-increment from a register alone. A subband has 18 words or 72 bytes, so 144 is two
        // subbands. Pointers pa and pc climb from subbands 0 and 16, while pb and pd descend from
        // 31 and 15, which keeps the pairs mirrored: after three steps they stand at 6, 25, 22 and
        // 9.
        const int32_t s144 = 144, m144 = -144, s128 = 128;
        __asm__ volatile(
        "vld1.32 {d0-d3}, [%[k]]!\n"
        "vld1.32 {d4-d7}, [%[k]]!\n"
        "vld1.32 {d8-d11}, [%[k]]\n"
        "vld1.32 {d12-d13}, [%[pa]], %[s144]\n"
        "vld1.32 {d14-d15}, [%[pb]], %[m144]\n"
        "vld1.32 {d16-d17}, [%[pc]], %[s144]\n"
        "vld1.32 {d18-d19}, [%[pd]], %[m144]\n"
        "vqsub.s32 q10, q6, q7\n"
        "vqadd.s32 q7, q6, q7\n"
        "vqrdmulh.s32 q10, q10, d0[0]\n"
        "vqsub.s32 q6, q8, q9\n"
        "vqadd.s32 q8, q8, q9\n"
        "vqrdmulh.s32 q6, q6, d4[0]\n"
        "vqadd.s32 q9, q7, q8\n"
        "vqsub.s32 q8, q7, q8\n"
        "vst1.32 {d18-d19}, [%[p]], %[s128]\n"
        "vqrdmulh.s32 q8, q8, d8[0]\n"
        "vst1.32 {d16-d17}, [%[p]], %[s128]\n"
        "vqadd.s32 q8, q10, q6\n"
        "vqsub.s32 q10, q10, q6\n"
        "vst1.32 {d16-d17}, [%[p]], %[s128]\n"
        "vqrdmulh.s32 q10, q10, d8[0]\n"
        "vst1.32 {d20-d21}, [%[p]], %[s128]\n"
        "sub %[p], %[p], #480\n"
        "vld1.32 {d20-d21}, [%[pa]], %[s144]\n"
        "vld1.32 {d16-d17}, [%[pb]], %[m144]\n"
        "vld1.32 {d12-d13}, [%[pc]], %[s144]\n"
        "vld1.32 {d18-d19}, [%[pd]], %[m144]\n"
        "vqsub.s32 q7, q10, q8\n"
        "vqadd.s32 q8, q10, q8\n"
        "vqrdmulh.s32 q7, q7, d0[1]\n"
        "vqsub.s32 q10, q6, q9\n"
        "vqadd.s32 q6, q6, q9\n"
        "vqrdmulh.s32 q10, q10, d4[1]\n"
        "vqadd.s32 q9, q8, q6\n"
        "vqsub.s32 q6, q8, q6\n"
        "vst1.32 {d18-d19}, [%[p]], %[s128]\n"
        "vqrdmulh.s32 q6, q6, d8[1]\n"
        "vst1.32 {d12-d13}, [%[p]], %[s128]\n"
        "vqadd.s32 q6, q7, q10\n"
        "vqsub.s32 q7, q7, q10\n"
        "vst1.32 {d12-d13}, [%[p]], %[s128]\n"
        "vqrdmulh.s32 q7, q7, d8[1]\n"
        "vst1.32 {d14-d15}, [%[p]], %[s128]\n"
        "sub %[p], %[p], #480\n"
        "vld1.32 {d14-d15}, [%[pa]], %[s144]\n"
        "vld1.32 {d12-d13}, [%[pb]], %[m144]\n"
        "vld1.32 {d20-d21}, [%[pc]], %[s144]\n"
        "vld1.32 {d18-d19}, [%[pd]], %[m144]\n"
        "vqsub.s32 q8, q7, q6\n"
        "vqadd.s32 q6, q7, q6\n"
        "vqrdmulh.s32 q8, q8, d1[0]\n"
        "vqsub.s32 q7, q10, q9\n"
        "vqadd.s32 q10, q10, q9\n"
        "vqrdmulh.s32 q7, q7, d5[0]\n"
        "vqadd.s32 q9, q6, q10\n"
        "vqsub.s32 q10, q6, q10\n"
        "vst1.32 {d18-d19}, [%[p]], %[s128]\n"
        "vqrdmulh.s32 q10, q10, d9[0]\n"
        "vst1.32 {d20-d21}, [%[p]], %[s128]\n"
        "vqadd.s32 q10, q8, q7\n"
        "vqsub.s32 q8, q8, q7\n"
        "vst1.32 {d20-d21}, [%[p]], %[s128]\n"
        "vqrdmulh.s32 q8, q8, d9[0]\n"
        "vst1.32 {d16-d17}, [%[p]], %[s128]\n"
        "sub %[p], %[p], #480\n"
        "vld1.32 {d16-d17}, [%[pa]], %[s144]\n"
        "vld1.32 {d20-d21}, [%[pb]], %[m144]\n"
        "vld1.32 {d14-d15}, [%[pc]], %[s144]\n"
        "vld1.32 {d18-d19}, [%[pd]], %[m144]\n"
        "vqsub.s32 q6, q8, q10\n"
        "vqadd.s32 q10, q8, q10\n"
        "vqrdmulh.s32 q6, q6, d1[1]\n"
        "vqsub.s32 q8, q7, q9\n"
        "vqadd.s32 q7, q7, q9\n"
        "vqrdmulh.s32 q8, q8, d5[1]\n"
        "vqadd.s32 q9, q10, q7\n"
        "vqsub.s32 q7, q10, q7\n"
        "vst1.32 {d18-d19}, [%[p]], %[s128]\n"
        "vqrdmulh.s32 q7, q7, d9[1]\n"
        "vst1.32 {d14-d15}, [%[p]], %[s128]\n"
        "vqadd.s32 q7, q6, q8\n"
        "vqsub.s32 q6, q6, q8\n"
        "vst1.32 {d14-d15}, [%[p]], %[s128]\n"
        "vqrdmulh.s32 q6, q6, d9[1]\n"
        "vst1.32 {d12-d13}, [%[p]], %[s128]\n"
        "sub %[p], %[p], #496\n"
        "vld1.32 {d12-d13}, [%[pa]], %[s144]\n"
        "vld1.32 {d14-d15}, [%[pb]], %[m144]\n"
        "vld1.32 {d16-d17}, [%[pc]], %[s144]\n"
        "vld1.32 {d18-d19}, [%[pd]], %[m144]\n"
        "vqsub.s32 q10, q6, q7\n"
        "vqadd.s32 q7, q6, q7\n"
        "vqrdmulh.s32 q10, q10, d2[0]\n"
        "vqsub.s32 q6, q8, q9\n"
        "vqadd.s32 q8, q8, q9\n"
        "vqrdmulh.s32 q6, q6, d6[0]\n"
        "vqadd.s32 q9, q7, q8\n"
        "vqsub.s32 q8, q7, q8\n"
        "vst1.32 {d18-d19}, [%[p]], %[s128]\n"
        "vqrdmulh.s32 q8, q8, d10[0]\n"
        "vst1.32 {d16-d17}, [%[p]], %[s128]\n"
        "vqadd.s32 q8, q10, q6\n"
        "vqsub.s32 q10, q10, q6\n"
        "vst1.32 {d16-d17}, [%[p]], %[s128]\n"
        "vqrdmulh.s32 q10, q10, d10[0]\n"
        "vst1.32 {d20-d21}, [%[p]], %[s128]\n"
        "sub %[p], %[p], #544\n"
        "vld1.32 {d20-d21}, [%[pa]], %[s144]\n"
        "vld1.32 {d16-d17}, [%[pb]], %[m144]\n"
        "vld1.32 {d12-d13}, [%[pc]], %[s144]\n"
        "vld1.32 {d18-d19}, [%[pd]], %[m144]\n"
        "vqsub.s32 q7, q10, q8\n"
        "vqadd.s32 q8, q10, q8\n"
        "vqrdmulh.s32 q7, q7, d2[1]\n"
        "vqsub.s32 q10, q6, q9\n"
        "vqadd.s32 q6, q6, q9\n"
        "vqrdmulh.s32 q10, q10, d6[1]\n"
        "vqadd.s32 q9, q8, q6\n"
        "vqsub.s32 q6, q8, q6\n"
        "vst1.32 {d18-d19}, [%[p]], %[s128]\n"
        "vqrdmulh.s32 q6, q6, d10[1]\n"
        "vst1.32 {d12-d13}, [%[p]], %[s128]\n"
        "vqadd.s32 q6, q7, q10\n"
        "vqsub.s32 q7, q7, q10\n"
        "vst1.32 {d12-d13}, [%[p]], %[s128]\n"
        "vqrdmulh.s32 q7, q7, d10[1]\n"
        "vst1.32 {d14-d15}, [%[p]], %[s128]\n"
        "sub %[p], %[p], #544\n"
        "vld1.32 {d14-d15}, [%[pa]], %[s144]\n"
        "vld1.32 {d12-d13}, [%[pb]], %[m144]\n"
        "vld1.32 {d20-d21}, [%[pc]], %[s144]\n"
        "vld1.32 {d18-d19}, [%[pd]], %[m144]\n"
        "vqsub.s32 q8, q7, q6\n"
        "vqadd.s32 q6, q7, q6\n"
        "vqrdmulh.s32 q8, q8, d3[0]\n"
        "vqsub.s32 q7, q10, q9\n"
        "vqadd.s32 q10, q10, q9\n"
        "vqrdmulh.s32 q7, q7, d7[0]\n"
        "vqadd.s32 q9, q6, q10\n"
        "vqsub.s32 q10, q6, q10\n"
        "vst1.32 {d18-d19}, [%[p]], %[s128]\n"
        "vqrdmulh.s32 q10, q10, d11[0]\n"
        "vst1.32 {d20-d21}, [%[p]], %[s128]\n"
        "vqadd.s32 q10, q8, q7\n"
        "vqsub.s32 q8, q8, q7\n"
        "vst1.32 {d20-d21}, [%[p]], %[s128]\n"
        "vqrdmulh.s32 q8, q8, d11[0]\n"
        "vst1.32 {d16-d17}, [%[p]], %[s128]\n"
        "sub %[p], %[p], #544\n"
        "vld1.32 {d16-d17}, [%[pa]], %[s144]\n"
        "vld1.32 {d20-d21}, [%[pb]], %[m144]\n"
        "vld1.32 {d14-d15}, [%[pc]], %[s144]\n"
        "vld1.32 {d18-d19}, [%[pd]], %[m144]\n"
        "vqsub.s32 q6, q8, q10\n"
        "vqadd.s32 q10, q8, q10\n"
        "vqrdmulh.s32 q6, q6, d3[1]\n"
        "vqsub.s32 q8, q7, q9\n"
        "vqadd.s32 q7, q7, q9\n"
        "vqrdmulh.s32 q8, q8, d7[1]\n"
        "vqadd.s32 q9, q10, q7\n"
        "vqsub.s32 q7, q10, q7\n"
        "vst1.32 {d18-d19}, [%[p]], %[s128]\n"
        "vqrdmulh.s32 q7, q7, d11[1]\n"
        "vst1.32 {d14-d15}, [%[p]], %[s128]\n"
        "vqadd.s32 q7, q6, q8\n"
        "vqsub.s32 q6, q6, q8\n"
        "vst1.32 {d14-d15}, [%[p]], %[s128]\n"
        "vqrdmulh.s32 q6, q6, d11[1]\n"
        "vst1.32 {d12-d13}, [%[p]], %[s128]\n"
            : [pa] "+r"(pa), [pb] "+r"(pb), [pc] "+r"(pc), [pd] "+r"(pd), [p] "+r"(p), [k] "+r"(k)
            : [s144] "r"(s144), [m144] "r"(m144), [s128] "r"(s128)
            : "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11",
              "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23",
              "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31");
    }
    {
        // The four 8-point transforms (K[24..27], K[28..31], K[30..33] in
        // q0-q2), the odd ones with their recurrence. The merge reads E(8),
        // E(0), then E(8 + j/2), E(8 - j/2) for j = 2, 4, ..., 14, then
        // O(0..15); E(2i) is output i of the first transform, E(2i + 1) of
        // the second, O likewise of the third and fourth.
        const int32_t *rd = buf;
        // Output i of a transform does not go to vector i but to the place where the merge will
        // read it. Output 5 of the first transform is E(10), which is the fifth vector to be read,
        // so it lands at byte 64. The kernel moves wr back by 176 bytes after the first transform
        // (vector 13 to 2), on by 16 after the second (15 to 16) and back by 208 after the third
        // (30 to 17).
        int32_t *wr = out;
        // The even half is read as descending and ascending values in turn, so its stores go in
        // twos: 16 bytes to the neighbour, then 48 to the next pair of the same transform. The odd
        // half is read in plain order, and outputs of one transform are every second vector there,
        // hence the step of 32.
        const int32_t s16 = 16, s32 = 32, s48 = 48;
        // The same eight-point arithmetic is written out four times, as dct8 has it. The second
        // and fourth copies end with a chain of shifts and subtractions: each output is doubled
        // and the finished output before it taken away, starting from output 0, which stays as it
        // is. The chain has to run upwards, since every link needs the finished one below. The
        // constants stay in q0 to q2 for all four copies.
        __asm__ volatile(
        "vld1.32 {d0-d3}, [%[k24]]\n"
        "vld1.32 {d4-d5}, [%[k30]]\n"
        "vld1.32 {d16-d19}, [%[rd]]!\n"
        "vld1.32 {d20-d23}, [%[rd]]!\n"
        "vld1.32 {d24-d27}, [%[rd]]!\n"
        "vld1.32 {d28-d31}, [%[rd]]!\n"
        "vadd.i32 q3, q8, q15\n"
        "vsub.i32 q15, q8, q15\n"
        "vadd.i32 q8, q11, q12\n"
        "vsub.i32 q11, q11, q12\n"
        "vadd.i32 q12, q9, q14\n"
        "vsub.i32 q9, q9, q14\n"
        "vadd.i32 q14, q10, q13\n"
        "vsub.i32 q13, q10, q13\n"
        "vrhadd.s32 q10, q11, q15\n"
        "vqrdmulh.s32 q10, q10, d0[0]\n"
        "vshl.i32 q10, q10, #1\n"
        "vrhadd.s32 q4, q13, q9\n"
        "vqrdmulh.s32 q4, q4, d0[1]\n"
        "vshl.i32 q4, q4, #1\n"
        "vqrdmulh.s32 q13, q13, d1[0]\n"
        "vshl.i32 q13, q13, #1\n"
        "vqrdmulh.s32 q11, q11, d1[1]\n"
        "vshl.i32 q11, q11, #1\n"
        "vsub.i32 q13, q4, q13\n"
        "vsub.i32 q11, q10, q11\n"
        "vqrdmulh.s32 q15, q15, d2[0]\n"
        "vadd.i32 q10, q10, q15\n"
        "vqrdmulh.s32 q9, q9, d2[1]\n"
        "vadd.i32 q9, q4, q9\n"
        "vadd.i32 q4, q3, q8\n"
        "vsub.i32 q8, q3, q8\n"
        "vadd.i32 q3, q12, q14\n"
        "vsub.i32 q14, q12, q14\n"
        "vadd.i32 q12, q4, q3\n"
        "vsub.i32 q4, q4, q3\n"
        "vqrdmulh.s32 q4, q4, d5[1]\n"
        "vrhadd.s32 q3, q14, q8\n"
        "vqrdmulh.s32 q3, q3, d3[0]\n"
        "vshl.i32 q3, q3, #1\n"
        "vqrdmulh.s32 q14, q14, d3[1]\n"
        "vshl.i32 q14, q14, #1\n"
        "vsub.i32 q14, q3, q14\n"
        "vqrdmulh.s32 q8, q8, d5[0]\n"
        "vadd.i32 q8, q8, q3\n"
        "vadd.i32 q3, q10, q13\n"
        "vadd.i32 q15, q9, q11\n"
        "vsub.i32 q11, q11, q9\n"
        "vsub.i32 q13, q10, q13\n"
        "vrhadd.s32 q10, q3, q15\n"
        "vqrdmulh.s32 q10, q10, d5[1]\n"
        "vshl.i32 q10, q10, #1\n"
        "vsub.i32 q15, q15, q3\n"
        "vqrdmulh.s32 q15, q15, d5[1]\n"
        "vst1.32 {d8-d9}, [%[wr]], %[s16]\n"
        "vst1.32 {d24-d25}, [%[wr]], %[s48]\n"
        "vst1.32 {d26-d27}, [%[wr]], %[s16]\n"
        "vst1.32 {d22-d23}, [%[wr]], %[s48]\n"
        "vst1.32 {d28-d29}, [%[wr]], %[s16]\n"
        "vst1.32 {d16-d17}, [%[wr]], %[s48]\n"
        "vst1.32 {d30-d31}, [%[wr]], %[s16]\n"
        "vst1.32 {d20-d21}, [%[wr]]\n"
        "sub %[wr], %[wr], #176\n"
        "vld1.32 {d16-d19}, [%[rd]]!\n"
        "vld1.32 {d20-d23}, [%[rd]]!\n"
        "vld1.32 {d24-d27}, [%[rd]]!\n"
        "vld1.32 {d28-d31}, [%[rd]]!\n"
        "vadd.i32 q3, q8, q15\n"
        "vsub.i32 q15, q8, q15\n"
        "vadd.i32 q8, q11, q12\n"
        "vsub.i32 q11, q11, q12\n"
        "vadd.i32 q12, q9, q14\n"
        "vsub.i32 q9, q9, q14\n"
        "vadd.i32 q14, q10, q13\n"
        "vsub.i32 q13, q10, q13\n"
        "vrhadd.s32 q10, q11, q15\n"
        "vqrdmulh.s32 q10, q10, d0[0]\n"
        "vshl.i32 q10, q10, #1\n"
        "vrhadd.s32 q4, q13, q9\n"
        "vqrdmulh.s32 q4, q4, d0[1]\n"
        "vshl.i32 q4, q4, #1\n"
        "vqrdmulh.s32 q13, q13, d1[0]\n"
        "vshl.i32 q13, q13, #1\n"
        "vqrdmulh.s32 q11, q11, d1[1]\n"
        "vshl.i32 q11, q11, #1\n"
        "vsub.i32 q13, q4, q13\n"
        "vsub.i32 q11, q10, q11\n"
        "vqrdmulh.s32 q15, q15, d2[0]\n"
        "vadd.i32 q10, q10, q15\n"
        "vqrdmulh.s32 q9, q9, d2[1]\n"
        "vadd.i32 q9, q4, q9\n"
        "vadd.i32 q4, q3, q8\n"
        "vsub.i32 q8, q3, q8\n"
        "vadd.i32 q3, q12, q14\n"
        "vsub.i32 q14, q12, q14\n"
        "vadd.i32 q12, q4, q3\n"
        "vsub.i32 q4, q4, q3\n"
        "vqrdmulh.s32 q4, q4, d5[1]\n"
        "vrhadd.s32 q3, q14, q8\n"
        "vqrdmulh.s32 q3, q3, d3[0]\n"
        "vshl.i32 q3, q3, #1\n"
        "vqrdmulh.s32 q14, q14, d3[1]\n"
        "vshl.i32 q14, q14, #1\n"
        "vsub.i32 q14, q3, q14\n"
        "vqrdmulh.s32 q8, q8, d5[0]\n"
        "vadd.i32 q8, q8, q3\n"
        "vadd.i32 q3, q10, q13\n"
        "vadd.i32 q15, q9, q11\n"
        "vsub.i32 q11, q11, q9\n"
        "vsub.i32 q13, q10, q13\n"
        "vrhadd.s32 q10, q3, q15\n"
        "vqrdmulh.s32 q10, q10, d5[1]\n"
        "vshl.i32 q10, q10, #1\n"
        "vsub.i32 q15, q15, q3\n"
        "vqrdmulh.s32 q15, q15, d5[1]\n"
        "vshl.i32 q10, q10, #1\n"
        "vsub.i32 q10, q10, q12\n"
        "vshl.i32 q8, q8, #1\n"
        "vsub.i32 q8, q8, q10\n"
        "vshl.i32 q11, q11, #1\n"
        "vsub.i32 q11, q11, q8\n"
        "vshl.i32 q4, q4, #1\n"
        "vsub.i32 q4, q4, q11\n"
        "vshl.i32 q13, q13, #1\n"
        "vsub.i32 q13, q13, q4\n"
        "vshl.i32 q14, q14, #1\n"
        "vsub.i32 q14, q14, q13\n"
        "vshl.i32 q15, q15, #1\n"
        "vsub.i32 q15, q15, q14\n"
        "vst1.32 {d8-d9}, [%[wr]], %[s16]\n"
        "vst1.32 {d22-d23}, [%[wr]], %[s48]\n"
        "vst1.32 {d26-d27}, [%[wr]], %[s16]\n"
        "vst1.32 {d16-d17}, [%[wr]], %[s48]\n"
        "vst1.32 {d28-d29}, [%[wr]], %[s16]\n"
        "vst1.32 {d20-d21}, [%[wr]], %[s48]\n"
        "vst1.32 {d30-d31}, [%[wr]], %[s16]\n"
        "vst1.32 {d24-d25}, [%[wr]]\n"
        "add %[wr], %[wr], #16\n"
        "vld1.32 {d16-d19}, [%[rd]]!\n"
        "vld1.32 {d20-d23}, [%[rd]]!\n"
        "vld1.32 {d24-d27}, [%[rd]]!\n"
        "vld1.32 {d28-d31}, [%[rd]]!\n"
        "vadd.i32 q3, q8, q15\n"
        "vsub.i32 q15, q8, q15\n"
        "vadd.i32 q8, q11, q12\n"
        "vsub.i32 q11, q11, q12\n"
        "vadd.i32 q12, q9, q14\n"
        "vsub.i32 q9, q9, q14\n"
        "vadd.i32 q14, q10, q13\n"
        "vsub.i32 q13, q10, q13\n"
        "vrhadd.s32 q10, q11, q15\n"
        "vqrdmulh.s32 q10, q10, d0[0]\n"
        "vshl.i32 q10, q10, #1\n"
        "vrhadd.s32 q4, q13, q9\n"
        "vqrdmulh.s32 q4, q4, d0[1]\n"
        "vshl.i32 q4, q4, #1\n"
        "vqrdmulh.s32 q13, q13, d1[0]\n"
        "vshl.i32 q13, q13, #1\n"
        "vqrdmulh.s32 q11, q11, d1[1]\n"
        "vshl.i32 q11, q11, #1\n"
        "vsub.i32 q13, q4, q13\n"
        "vsub.i32 q11, q10, q11\n"
        "vqrdmulh.s32 q15, q15, d2[0]\n"
        "vadd.i32 q10, q10, q15\n"
        "vqrdmulh.s32 q9, q9, d2[1]\n"
        "vadd.i32 q9, q4, q9\n"
        "vadd.i32 q4, q3, q8\n"
        "vsub.i32 q8, q3, q8\n"
        "vadd.i32 q3, q12, q14\n"
        "vsub.i32 q14, q12, q14\n"
        "vadd.i32 q12, q4, q3\n"
        "vsub.i32 q4, q4, q3\n"
        "vqrdmulh.s32 q4, q4, d5[1]\n"
        "vrhadd.s32 q3, q14, q8\n"
        "vqrdmulh.s32 q3, q3, d3[0]\n"
        "vshl.i32 q3, q3, #1\n"
        "vqrdmulh.s32 q14, q14, d3[1]\n"
        "vshl.i32 q14, q14, #1\n"
        "vsub.i32 q14, q3, q14\n"
        "vqrdmulh.s32 q8, q8, d5[0]\n"
        "vadd.i32 q8, q8, q3\n"
        "vadd.i32 q3, q10, q13\n"
        "vadd.i32 q15, q9, q11\n"
        "vsub.i32 q11, q11, q9\n"
        "vsub.i32 q13, q10, q13\n"
        "vrhadd.s32 q10, q3, q15\n"
        "vqrdmulh.s32 q10, q10, d5[1]\n"
        "vshl.i32 q10, q10, #1\n"
        "vsub.i32 q15, q15, q3\n"
        "vqrdmulh.s32 q15, q15, d5[1]\n"
        "vst1.32 {d24-d25}, [%[wr]], %[s32]\n"
        "vst1.32 {d20-d21}, [%[wr]], %[s32]\n"
        "vst1.32 {d16-d17}, [%[wr]], %[s32]\n"
        "vst1.32 {d22-d23}, [%[wr]], %[s32]\n"
        "vst1.32 {d8-d9}, [%[wr]], %[s32]\n"
        "vst1.32 {d26-d27}, [%[wr]], %[s32]\n"
        "vst1.32 {d28-d29}, [%[wr]], %[s32]\n"
        "vst1.32 {d30-d31}, [%[wr]]\n"
        "sub %[wr], %[wr], #208\n"
        "vld1.32 {d16-d19}, [%[rd]]!\n"
        "vld1.32 {d20-d23}, [%[rd]]!\n"
        "vld1.32 {d24-d27}, [%[rd]]!\n"
        "vld1.32 {d28-d31}, [%[rd]]!\n"
        "vadd.i32 q3, q8, q15\n"
        "vsub.i32 q15, q8, q15\n"
        "vadd.i32 q8, q11, q12\n"
        "vsub.i32 q11, q11, q12\n"
        "vadd.i32 q12, q9, q14\n"
        "vsub.i32 q9, q9, q14\n"
        "vadd.i32 q14, q10, q13\n"
        "vsub.i32 q13, q10, q13\n"
        "vrhadd.s32 q10, q11, q15\n"
        "vqrdmulh.s32 q10, q10, d0[0]\n"
        "vshl.i32 q10, q10, #1\n"
        "vrhadd.s32 q4, q13, q9\n"
        "vqrdmulh.s32 q4, q4, d0[1]\n"
        "vshl.i32 q4, q4, #1\n"
        "vqrdmulh.s32 q13, q13, d1[0]\n"
        "vshl.i32 q13, q13, #1\n"
        "vqrdmulh.s32 q11, q11, d1[1]\n"
        "vshl.i32 q11, q11, #1\n"
        "vsub.i32 q13, q4, q13\n"
        "vsub.i32 q11, q10, q11\n"
        "vqrdmulh.s32 q15, q15, d2[0]\n"
        "vadd.i32 q10, q10, q15\n"
        "vqrdmulh.s32 q9, q9, d2[1]\n"
        "vadd.i32 q9, q4, q9\n"
        "vadd.i32 q4, q3, q8\n"
        "vsub.i32 q8, q3, q8\n"
        "vadd.i32 q3, q12, q14\n"
        "vsub.i32 q14, q12, q14\n"
        "vadd.i32 q12, q4, q3\n"
        "vsub.i32 q4, q4, q3\n"
        "vqrdmulh.s32 q4, q4, d5[1]\n"
        "vrhadd.s32 q3, q14, q8\n"
        "vqrdmulh.s32 q3, q3, d3[0]\n"
        "vshl.i32 q3, q3, #1\n"
        "vqrdmulh.s32 q14, q14, d3[1]\n"
        "vshl.i32 q14, q14, #1\n"
        "vsub.i32 q14, q3, q14\n"
        "vqrdmulh.s32 q8, q8, d5[0]\n"
        "vadd.i32 q8, q8, q3\n"
        "vadd.i32 q3, q10, q13\n"
        "vadd.i32 q15, q9, q11\n"
        "vsub.i32 q11, q11, q9\n"
        "vsub.i32 q13, q10, q13\n"
        "vrhadd.s32 q10, q3, q15\n"
        "vqrdmulh.s32 q10, q10, d5[1]\n"
        "vshl.i32 q10, q10, #1\n"
        "vsub.i32 q15, q15, q3\n"
        "vqrdmulh.s32 q15, q15, d5[1]\n"
        "vshl.i32 q10, q10, #1\n"
        "vsub.i32 q10, q10, q12\n"
        "vshl.i32 q8, q8, #1\n"
        "vsub.i32 q8, q8, q10\n"
        "vshl.i32 q11, q11, #1\n"
        "vsub.i32 q11, q11, q8\n"
        "vshl.i32 q4, q4, #1\n"
        "vsub.i32 q4, q4, q11\n"
        "vshl.i32 q13, q13, #1\n"
        "vsub.i32 q13, q13, q4\n"
        "vshl.i32 q14, q14, #1\n"
        "vsub.i32 q14, q14, q13\n"
        "vshl.i32 q15, q15, #1\n"
        "vsub.i32 q15, q15, q14\n"
        "vst1.32 {d24-d25}, [%[wr]], %[s32]\n"
        "vst1.32 {d20-d21}, [%[wr]], %[s32]\n"
        "vst1.32 {d16-d17}, [%[wr]], %[s32]\n"
        "vst1.32 {d22-d23}, [%[wr]], %[s32]\n"
        "vst1.32 {d8-d9}, [%[wr]], %[s32]\n"
        "vst1.32 {d26-d27}, [%[wr]], %[s32]\n"
        "vst1.32 {d28-d29}, [%[wr]], %[s32]\n"
        "vst1.32 {d30-d31}, [%[wr]]\n"
            : [rd] "+r"(rd), [wr] "+r"(wr)
            : [k24] "r"(K + 24), [k30] "r"(K + 30), [s16] "r"(s16), [s32] "r"(s32), [s48] "r"(s48)
            : "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11",
              "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23",
              "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31");
    }
    {
        // X[2k] = E[k]: rows of even j take two E values. X[2k + 1] = 2 O[k]
        // - X[2k - 1] with X[1] = O[0]: the odd X pair up as they come.
        const int32_t *y = out;
        // Row 2 is the first row with even j. Its pair for slot t0 starts at word 29 + 2 t0, after
        // the 29 words kept from the granule before, and a structure store of two q registers
        // fills the pairs of slots t0 to t0 + 3, eight words in all.
        int32_t *xe = history + qmfs::row_offset(2) + 29 + 2 * t0;
        // Row 1 is the first row with odd j, so this pointer and xe leapfrog each other through
        // the rows: seven stores serve rows 2 to 14 and eight serve rows 1 to 15.
        int32_t *xo = history + qmfs::row_offset(1) + 29 + 2 * t0;
        // The distance of two rows in bytes: rows are 68 words apart, so 2 times 68 times 4 is
        // 544. It is derived from row_offset, so the step follows the layout of the history even
        // though the name of the variable carries the number.
        const int32_t s544 = 4 * (qmfs::row_offset(3) - qmfs::row_offset(1));
        // X[1] to X[15] are worked out first and parked, and X[17] to X[31] are stored as they
        // appear, each with its mirror. A structure store needs two neighbouring registers, so the
        // parked values sit in odd q registers (X[15] in q9, X[13] in q11, X[7] in q1) and the
        // later ones are formed in the even register just below. Row 1 gets X[17] from q8 with
        // X[15] from q9, and row 15 gets X[31] with X[1].
        __asm__ volatile(
        "vld1.32 {d0-d3}, [%[y]]!\n"
        "vst1.32 {d0-d1}, [%[x16]]\n"
        "vst1.32 {d2-d3}, [%[x0]]\n"
        "vld1.32 {d0-d3}, [%[y]]!\n"
        "vst2.32 {d0-d3}, [%[xe]], %[s544]\n"
        "vld1.32 {d0-d3}, [%[y]]!\n"
        "vst2.32 {d0-d3}, [%[xe]], %[s544]\n"
        "vld1.32 {d0-d3}, [%[y]]!\n"
        "vst2.32 {d0-d3}, [%[xe]], %[s544]\n"
        "vld1.32 {d0-d3}, [%[y]]!\n"
        "vst2.32 {d0-d3}, [%[xe]], %[s544]\n"
        "vld1.32 {d0-d3}, [%[y]]!\n"
        "vst2.32 {d0-d3}, [%[xe]], %[s544]\n"
        "vld1.32 {d0-d3}, [%[y]]!\n"
        "vst2.32 {d0-d3}, [%[xe]], %[s544]\n"
        "vld1.32 {d0-d3}, [%[y]]!\n"
        "vst2.32 {d0-d3}, [%[xe]], %[s544]\n"
        "vld1.32 {d14-d15}, [%[y]]!\n"
        "vld1.32 {d16-d17}, [%[y]]!\n"
        "vshl.i32 q8, q8, #1\n"
        "vsub.i32 q5, q8, q7\n"
        "vld1.32 {d24-d25}, [%[y]]!\n"
        "vshl.i32 q12, q12, #1\n"
        "vsub.i32 q3, q12, q5\n"
        "vld1.32 {d28-d29}, [%[y]]!\n"
        "vshl.i32 q14, q14, #1\n"
        "vsub.i32 q1, q14, q3\n"
        "vld1.32 {d20-d21}, [%[y]]!\n"
        "vshl.i32 q10, q10, #1\n"
        "vsub.i32 q15, q10, q1\n"
        "vld1.32 {d24-d25}, [%[y]]!\n"
        "vshl.i32 q12, q12, #1\n"
        "vsub.i32 q13, q12, q15\n"
        "vld1.32 {d16-d17}, [%[y]]!\n"
        "vshl.i32 q8, q8, #1\n"
        "vsub.i32 q11, q8, q13\n"
        "vld1.32 {d20-d21}, [%[y]]!\n"
        "vshl.i32 q10, q10, #1\n"
        "vsub.i32 q9, q10, q11\n"
        "vld1.32 {d16-d17}, [%[y]]!\n"
        "vshl.i32 q8, q8, #1\n"
        "vsub.i32 q8, q8, q9\n"
        "vst2.32 {d16-d19}, [%[xo]], %[s544]\n"
        "vld1.32 {d20-d21}, [%[y]]!\n"
        "vshl.i32 q10, q10, #1\n"
        "vsub.i32 q10, q10, q8\n"
        "vst2.32 {d20-d23}, [%[xo]], %[s544]\n"
        "vld1.32 {d24-d25}, [%[y]]!\n"
        "vshl.i32 q12, q12, #1\n"
        "vsub.i32 q12, q12, q10\n"
        "vst2.32 {d24-d27}, [%[xo]], %[s544]\n"
        "vld1.32 {d28-d29}, [%[y]]!\n"
        "vshl.i32 q14, q14, #1\n"
        "vsub.i32 q14, q14, q12\n"
        "vst2.32 {d28-d31}, [%[xo]], %[s544]\n"
        "vld1.32 {d0-d1}, [%[y]]!\n"
        "vshl.i32 q0, q0, #1\n"
        "vsub.i32 q0, q0, q14\n"
        "vst2.32 {d0-d3}, [%[xo]], %[s544]\n"
        "vld1.32 {d4-d5}, [%[y]]!\n"
        "vshl.i32 q2, q2, #1\n"
        "vsub.i32 q2, q2, q0\n"
        "vst2.32 {d4-d7}, [%[xo]], %[s544]\n"
        "vld1.32 {d8-d9}, [%[y]]!\n"
        "vshl.i32 q4, q4, #1\n"
        "vsub.i32 q4, q4, q2\n"
        "vst2.32 {d8-d11}, [%[xo]], %[s544]\n"
        "vld1.32 {d12-d13}, [%[y]]!\n"
        "vshl.i32 q6, q6, #1\n"
        "vsub.i32 q6, q6, q4\n"
        "vst2.32 {d12-d15}, [%[xo]], %[s544]\n"
            : [y] "+r"(y), [xe] "+r"(xe), [xo] "+r"(xo)
            : [x16] "r"(history + 15 + t0), [x0] "r"(history + qmfs::kRow16 + 15 + t0),
              [s544] "r"(s544)
            : "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11",
              "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23",
              "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31");
    }
}
#else
// AArch64: the even half (E) and then the odd half (O), each from the
// granule's words to its rows, so that a half lives in the 32 registers
// (the words are loaded once per half, which is cheaper than spilling).
template <bool Odd, int I>
inline void first_half(const int32_t *x, int32x4_t *buf, const int32x4_t *k) {
    // m runs over the even numbers 0 to 14, and inputs above 7 are folded back, so I = 0 to 7 fill
    // i = 0, 2, 4, 6, 7, 5, 3, 1, each place once. For I = 5, m is 10 and i is 5: the values at 10
    // and 5 of the half are combined there. This fold replaces the reordering of inputs that a
    // separate pass would need.
    constexpr int m = 2 * I, i = m < 8 ? m : 15 - m;
    // Samples are stored by subband, 18 consecutive slots for each, so one load takes four slots
    // of a subband and the lanes never mix. The mirrored subbands m and 31 - m go into the value
    // at m of this half.
    const int32x4_t a = vld1q_s32(x + 18 * m), b = vld1q_s32(x + 18 * (31 - m));
    // Subbands 16 + m and 15 - m are mirrored too, as they add up to 31. They give the value at 15
    // - m, which is the partner the next split needs, so both levels of splitting are done here
    // with four loads. For I = 5 the four subbands are 10, 21, 26 and 5.
    const int32x4_t c = vld1q_s32(x + 18 * (16 + m)), d = vld1q_s32(x + 18 * (15 - m));
    int32x4_t u, v;
    // Odd is a template argument, so the test is settled at compile time and each instance keeps
    // one branch. Even values are saturated sums without a product; odd values are saturated
    // differences times a constant. The saturation matters for full-scale input: a wrapped sum
    // would change sign here and spoil the whole slot group.
    if (Odd) {
        // Uses constant K[I]: the vector is k[I >> 2] and the lane I & 3, so I = 5 reads lane 1 of
        // k[1], which is K[5].
        u = mulk<I & 3>(vqsubq_s32(a, b), k[I >> 2]);
        // Uses constant K[8 + I]. The difference is taken here as upper subband less lower one,
        // the reverse of the line above, and the constants K[8] to K[15] are negative as signed
        // words, which makes up for it. Turning the operands round would therefore need the sign
        // of the constants turned as well.
        v = mulk<I & 3>(vqsubq_s32(c, d), k[2 + (I >> 2)]);
    } else {
        u = vqaddq_s32(a, b);
        v = vqaddq_s32(c, d);
    }
    // First half of buf: inputs of the transform that gives the even-numbered values of this half.
    // The sum saturates as the one before it did, so two clamps can act in a row, and the order of
    // the two additions must stay the same for equal bits.
    buf[i] = vqaddq_s32(u, v);
    buf[8 + i] = mulk<I & 3>(vqsubq_s32(u, v), k[4 + (I >> 2)]);
}

// The sixteen values of one half in X order: f (the even ones) and g,
// turned by the recurrence into the odd ones.
template <bool Odd>
__attribute__((always_inline)) inline void group_half(const int32_t *x, const int32_t *K,
                                                      int32x4_t *f, int32x4_t *g) {
    // Holds two blocks of eight inputs, buf[0..7] for f and buf[8..15] for g. The eight calls
    // below fill each place once, so no initial value is needed, but leaving out one call would
    // feed the transforms an undefined vector.
    int32x4_t buf[16];
    {
        // The 24 constants of the two splits, K[0..23], live in a scope of their own. They are not
        // needed after the butterflies, so their six registers are free again for the eight-point
        // transforms.
        int32x4_t k[6];
        for (int i = 0; i < 6; ++i) k[i] = vld1q_s32(K + 4 * i);
        first_half<Odd, 0>(x, buf, k);
        first_half<Odd, 1>(x, buf, k);
        first_half<Odd, 2>(x, buf, k);
        first_half<Odd, 3>(x, buf, k);
        first_half<Odd, 4>(x, buf, k);
        first_half<Odd, 5>(x, buf, k);
        first_half<Odd, 6>(x, buf, k);
        first_half<Odd, 7>(x, buf, k);
    }
    // K[28..31] and K[30..33] overlap on purpose. The four-word load from word 30 ends exactly at
    // word 33, the last constant, and dct8 reads K[32] and K[33] from lanes 2 and 3 of it.
    const int32x4_t k0 = vld1q_s32(K + 24), k1 = vld1q_s32(K + 28), k2 = vld1q_s32(K + 30);
    // Gives the even-numbered values of the half, f[i] being value 2i. They are final as they come
    // out, which is why the loop below leaves f alone.
    dct8(buf, f, k0, k1, k2);
    dct8(buf + 8, g, k0, k1, k2);
    // Turns the transform's outputs into the odd-numbered values: each is doubled and the finished
    // one before it subtracted, while g[0] stays. With raw outputs 5, 7, 4 the values become 5, 14
    // - 5 = 9 and 8 - 9 = -1. The loop has to count upwards, because g[i - 1] must already be the
    // finished value.
    for (int i = 1; i < 8; ++i) g[i] = vsubq_s32(vshlq_n_s32(g[i], 1), g[i - 1]);
}

// Handles slots t0 to t0 + 3 at once, one per lane: x points at slot t0 of subband 0 and K at the
// 34 transform constants. It writes four words in rows 0 and 16 and eight in each row between
// them, and reads nothing from the history, so groups may overlap or run in any order with the
// same result.
inline void group(const int32_t *x, int32_t *history, int t0, const int32_t *K) {
    // One pair of arrays serves both halves. The even half has to be written to the rows before
    // the second group_half call, which overwrites f and g.
    int32x4_t f[8], g[8];
    // X[2k] = E[k]: rows of even j take two E values.
    group_half<false>(x, K, f, g);
    // Value k of the even half: even k from f, odd k from g, so E(9) is g[4]. The lambda refers to
    // the arrays themselves and not to a copy, so it gives even-half values just until f and g are
    // filled again.
    auto E = [&](int k) { return (k & 1) ? g[k >> 1] : f[k >> 1]; };
    // X[16] is E(8) and goes to row 0 at word 15 + t0, right after the 15 kept words. Row 0 has
    // one word per slot, so a plain store of four lanes fills slots t0 to t0 + 3.
    vst1q_s32(history + 15 + t0, E(8));
    // X[0] is E(0) and goes to row 16, at the same place in its row. Outputs 0 and 16 have no
    // mirrored partner in the pairs X[16 + j], X[16 - j], and so these two rows hold single words.
    vst1q_s32(history + qmfs::kRow16 + 15 + t0, E(0));
    // Covers rows 2, 4, ..., 14. For an even j both 16 + j and 16 - j are even, so both words of
    // the pair come from this half and the row can be finished before the odd half is computed.
    for (int j = 2; j < 16; j += 2) {
        // Order matters within the pair: X[16 + j] first, X[16 - j] second. For j = 2 these are
        // E(9) and E(7), that is X[18] and X[14]. The window takes its b and a from the two
        // positions and gives them different signs, so exchanging them would corrupt positions j
        // and 32 - j.
        int32x4x2_t ab = {{E(8 + j / 2), E(8 - j / 2)}};
        vst2q_s32(history + qmfs::row_offset(j) + 29 + 2 * t0, ab);
    }
    // X[2k + 1] = 2 O[k] - X[2k - 1] with X[1] = O[0]; the odd X pair up as
    // they come.
    group_half<true>(x, K, f, g);
    // Reads the same f and g as E did, now holding the odd half. The two lambdas have equal
    // bodies; what tells them apart is which group_half call ran last.
    auto O = [&](int k) { return (k & 1) ? g[k >> 1] : f[k >> 1]; };
    // Keeps X[1], X[3], ..., X[15], with X[2k + 1] in lo[k]. They come first out of the recurrence
    // but are stored with partners from its second part, and in reverse order, so they have to
    // wait here.
    int32x4_t lo[8];
    lo[0] = O(0);
    // With O values 3, 5 and 4 this gives 3, 10 - 3 = 7 and 8 - 7 = 1. The subtraction and the
    // shift wrap, as in the scalar steps, and the chain is serial from slot to slot of lo, so it
    // cannot be reordered.
    for (int k = 1; k < 8; ++k) lo[k] = vsubq_s32(vshlq_n_s32(O(k), 1), lo[k - 1]);
    // Carries the recurrence across the middle: X[17] is 2 O(8) - X[15], so the second loop
    // continues from the last value of the first one and does not start afresh.
    int32x4_t prev = lo[7];
    // Each turn yields one new value, X[2k + 1], and finishes one odd row with it. Eight turns
    // cover k = 8 to 15, and so rows 1, 3, ..., 15.
    for (int k = 8; k < 16; ++k) {
        prev = vsubq_s32(vshlq_n_s32(O(k), 1), prev);
        // From X[16 + j] = X[2k + 1]. For k = 8 the row is 1 and for k = 15 it is 15.
        const int j = 2 * k + 1 - 16;
        // The partner X[16 - j] is X[31 - 2k], which is lo[15 - k]. For k = 10, j is 5 and the
        // pair is X[21] with X[11], the latter from lo[5].
        int32x4x2_t ab = {{prev, lo[15 - k]}};
        vst2q_s32(history + qmfs::row_offset(j) + 29 + 2 * t0, ab);
    }
}
#endif

// Positions j and 32 - j of all 18 slots from row j (1..15) and its window
// block w (d0-d7). A deinterleaving load of four words gives b and a of two
// consecutive slots at one tap pair; the block serves position j in order
// and 32 - j in reverse order of delay with a negated. The next slot pair's
// taps are this pair's moved by one load, so the loads slide through d8-d23
// (one new per pair) and the nine pairs are written out with the registers
// rotating. Sums in q12 (j) and q13 (32 - j), narrowed as narrow4 does.
// Outputs advance by the slot step in bytes; rows 1..15 in turn, each
// row's outputs then moved back by back1 (j) and back2 (32 - j).
#if defined(__arm__)
void window_rows(const int32_t *row, const int32_t *w, int16_t *o1, int16_t *o2, int32_t step,
                 int32_t back1, int32_t back2) {
    // Counts rows down, and the flags of that subtraction end the loop. The pointers need no reset
    // between rows: w moves on by its 64-byte block, and r has moved 256 bytes through sixteen
    // loads when the final add of 16 brings it to 272, the distance of 68 words to the next row.
    int32_t rows = 15;
    // In a load pair the lower register has b of two slots and the upper one a, so d8 and d9 start
    // as words 0, 2 and 1, 3 of the row. Eight loads cover the first slot pair, and each later
    // pair brings in one more and overwrites the oldest, until the sixteenth ends at word 63. Each
    // pair begins with a plain widening product, which also clears the old sum. No rounding offset
    // is added, since the narrowing shifts do the rounding.
    __asm__ volatile(
        "1:\n"
        "vld1.32 {d0-d3}, [%[w]]!\n"
        "vld1.32 {d4-d7}, [%[w]]!\n"
        "vld2.32 {d8, d9}, [%[r]]!\n"
        "vld2.32 {d10, d11}, [%[r]]!\n"
        "vld2.32 {d12, d13}, [%[r]]!\n"
        "vld2.32 {d14, d15}, [%[r]]!\n"
        "vld2.32 {d16, d17}, [%[r]]!\n"
        "vld2.32 {d18, d19}, [%[r]]!\n"
        "vld2.32 {d20, d21}, [%[r]]!\n"
        "vld2.32 {d22, d23}, [%[r]]!\n"
        "vmull.s32 q12, d9, d0[0]\n"
        "vmull.s32 q13, d8, d7[0]\n"
        "vmlal.s32 q12, d8, d0[1]\n"
        "vmlsl.s32 q13, d9, d7[1]\n"
        "vmlal.s32 q12, d11, d1[0]\n"
        "vmlal.s32 q13, d10, d6[0]\n"
        "vmlal.s32 q12, d10, d1[1]\n"
        "vmlsl.s32 q13, d11, d6[1]\n"
        "vmlal.s32 q12, d13, d2[0]\n"
        "vmlal.s32 q13, d12, d5[0]\n"
        "vmlal.s32 q12, d12, d2[1]\n"
        "vmlsl.s32 q13, d13, d5[1]\n"
        "vmlal.s32 q12, d15, d3[0]\n"
        "vmlal.s32 q13, d14, d4[0]\n"
        "vmlal.s32 q12, d14, d3[1]\n"
        "vmlsl.s32 q13, d15, d4[1]\n"
        "vmlal.s32 q12, d17, d4[0]\n"
        "vmlal.s32 q13, d16, d3[0]\n"
        "vmlal.s32 q12, d16, d4[1]\n"
        "vmlsl.s32 q13, d17, d3[1]\n"
        "vmlal.s32 q12, d19, d5[0]\n"
        "vmlal.s32 q13, d18, d2[0]\n"
        "vmlal.s32 q12, d18, d5[1]\n"
        "vmlsl.s32 q13, d19, d2[1]\n"
        "vmlal.s32 q12, d21, d6[0]\n"
        "vmlal.s32 q13, d20, d1[0]\n"
        "vmlal.s32 q12, d20, d6[1]\n"
        "vmlsl.s32 q13, d21, d1[1]\n"
        "vmlal.s32 q12, d23, d7[0]\n"
        "vmlal.s32 q13, d22, d0[0]\n"
        "vmlal.s32 q12, d22, d7[1]\n"
        "vmlsl.s32 q13, d23, d0[1]\n"
        "vqrshrn.s64 d28, q12, #23\n"
        "vqrshrn.s64 d29, q13, #23\n"
        "vqrshrn.s32 d30, q14, #15\n"
        "vst1.16 {d30[0]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[2]}, [%[o2]], %[step]\n"
        "vst1.16 {d30[1]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[3]}, [%[o2]], %[step]\n"
        "vld2.32 {d8, d9}, [%[r]]!\n"
        "vmull.s32 q12, d11, d0[0]\n"
        "vmull.s32 q13, d10, d7[0]\n"
        "vmlal.s32 q12, d10, d0[1]\n"
        "vmlsl.s32 q13, d11, d7[1]\n"
        "vmlal.s32 q12, d13, d1[0]\n"
        "vmlal.s32 q13, d12, d6[0]\n"
        "vmlal.s32 q12, d12, d1[1]\n"
        "vmlsl.s32 q13, d13, d6[1]\n"
        "vmlal.s32 q12, d15, d2[0]\n"
        "vmlal.s32 q13, d14, d5[0]\n"
        "vmlal.s32 q12, d14, d2[1]\n"
        "vmlsl.s32 q13, d15, d5[1]\n"
        "vmlal.s32 q12, d17, d3[0]\n"
        "vmlal.s32 q13, d16, d4[0]\n"
        "vmlal.s32 q12, d16, d3[1]\n"
        "vmlsl.s32 q13, d17, d4[1]\n"
        "vmlal.s32 q12, d19, d4[0]\n"
        "vmlal.s32 q13, d18, d3[0]\n"
        "vmlal.s32 q12, d18, d4[1]\n"
        "vmlsl.s32 q13, d19, d3[1]\n"
        "vmlal.s32 q12, d21, d5[0]\n"
        "vmlal.s32 q13, d20, d2[0]\n"
        "vmlal.s32 q12, d20, d5[1]\n"
        "vmlsl.s32 q13, d21, d2[1]\n"
        "vmlal.s32 q12, d23, d6[0]\n"
        "vmlal.s32 q13, d22, d1[0]\n"
        "vmlal.s32 q12, d22, d6[1]\n"
        "vmlsl.s32 q13, d23, d1[1]\n"
        "vmlal.s32 q12, d9, d7[0]\n"
        "vmlal.s32 q13, d8, d0[0]\n"
        "vmlal.s32 q12, d8, d7[1]\n"
        "vmlsl.s32 q13, d9, d0[1]\n"
        "vqrshrn.s64 d28, q12, #23\n"
        "vqrshrn.s64 d29, q13, #23\n"
        "vqrshrn.s32 d30, q14, #15\n"
        "vst1.16 {d30[0]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[2]}, [%[o2]], %[step]\n"
        "vst1.16 {d30[1]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[3]}, [%[o2]], %[step]\n"
        "vld2.32 {d10, d11}, [%[r]]!\n"
        "vmull.s32 q12, d13, d0[0]\n"
        "vmull.s32 q13, d12, d7[0]\n"
        "vmlal.s32 q12, d12, d0[1]\n"
        "vmlsl.s32 q13, d13, d7[1]\n"
        "vmlal.s32 q12, d15, d1[0]\n"
        "vmlal.s32 q13, d14, d6[0]\n"
        "vmlal.s32 q12, d14, d1[1]\n"
        "vmlsl.s32 q13, d15, d6[1]\n"
        "vmlal.s32 q12, d17, d2[0]\n"
        "vmlal.s32 q13, d16, d5[0]\n"
        "vmlal.s32 q12, d16, d2[1]\n"
        "vmlsl.s32 q13, d17, d5[1]\n"
        "vmlal.s32 q12, d19, d3[0]\n"
        "vmlal.s32 q13, d18, d4[0]\n"
        "vmlal.s32 q12, d18, d3[1]\n"
        "vmlsl.s32 q13, d19, d4[1]\n"
        "vmlal.s32 q12, d21, d4[0]\n"
        "vmlal.s32 q13, d20, d3[0]\n"
        "vmlal.s32 q12, d20, d4[1]\n"
        "vmlsl.s32 q13, d21, d3[1]\n"
        "vmlal.s32 q12, d23, d5[0]\n"
        "vmlal.s32 q13, d22, d2[0]\n"
        "vmlal.s32 q12, d22, d5[1]\n"
        "vmlsl.s32 q13, d23, d2[1]\n"
        "vmlal.s32 q12, d9, d6[0]\n"
        "vmlal.s32 q13, d8, d1[0]\n"
        "vmlal.s32 q12, d8, d6[1]\n"
        "vmlsl.s32 q13, d9, d1[1]\n"
        "vmlal.s32 q12, d11, d7[0]\n"
        "vmlal.s32 q13, d10, d0[0]\n"
        "vmlal.s32 q12, d10, d7[1]\n"
        "vmlsl.s32 q13, d11, d0[1]\n"
        "vqrshrn.s64 d28, q12, #23\n"
        "vqrshrn.s64 d29, q13, #23\n"
        "vqrshrn.s32 d30, q14, #15\n"
        "vst1.16 {d30[0]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[2]}, [%[o2]], %[step]\n"
        "vst1.16 {d30[1]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[3]}, [%[o2]], %[step]\n"
        "vld2.32 {d12, d13}, [%[r]]!\n"
        "vmull.s32 q12, d15, d0[0]\n"
        "vmull.s32 q13, d14, d7[0]\n"
        "vmlal.s32 q12, d14, d0[1]\n"
        "vmlsl.s32 q13, d15, d7[1]\n"
        "vmlal.s32 q12, d17, d1[0]\n"
        "vmlal.s32 q13, d16, d6[0]\n"
        "vmlal.s32 q12, d16, d1[1]\n"
        "vmlsl.s32 q13, d17, d6[1]\n"
        "vmlal.s32 q12, d19, d2[0]\n"
        "vmlal.s32 q13, d18, d5[0]\n"
        "vmlal.s32 q12, d18, d2[1]\n"
        "vmlsl.s32 q13, d19, d5[1]\n"
        "vmlal.s32 q12, d21, d3[0]\n"
        "vmlal.s32 q13, d20, d4[0]\n"
        "vmlal.s32 q12, d20, d3[1]\n"
        "vmlsl.s32 q13, d21, d4[1]\n"
        "vmlal.s32 q12, d23, d4[0]\n"
        "vmlal.s32 q13, d22, d3[0]\n"
        "vmlal.s32 q12, d22, d4[1]\n"
        "vmlsl.s32 q13, d23, d3[1]\n"
        "vmlal.s32 q12, d9, d5[0]\n"
        "vmlal.s32 q13, d8, d2[0]\n"
        "vmlal.s32 q12, d8, d5[1]\n"
        "vmlsl.s32 q13, d9, d2[1]\n"
        "vmlal.s32 q12, d11, d6[0]\n"
        "vmlal.s32 q13, d10, d1[0]\n"
        "vmlal.s32 q12, d10, d6[1]\n"
        "vmlsl.s32 q13, d11, d1[1]\n"
        "vmlal.s32 q12, d13, d7[0]\n"
        "vmlal.s32 q13, d12, d0[0]\n"
        "vmlal.s32 q12, d12, d7[1]\n"
        "vmlsl.s32 q13, d13, d0[1]\n"
        "vqrshrn.s64 d28, q12, #23\n"
        "vqrshrn.s64 d29, q13, #23\n"
        "vqrshrn.s32 d30, q14, #15\n"
        "vst1.16 {d30[0]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[2]}, [%[o2]], %[step]\n"
        "vst1.16 {d30[1]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[3]}, [%[o2]], %[step]\n"
        "vld2.32 {d14, d15}, [%[r]]!\n"
        "vmull.s32 q12, d17, d0[0]\n"
        "vmull.s32 q13, d16, d7[0]\n"
        "vmlal.s32 q12, d16, d0[1]\n"
        "vmlsl.s32 q13, d17, d7[1]\n"
        "vmlal.s32 q12, d19, d1[0]\n"
        "vmlal.s32 q13, d18, d6[0]\n"
        "vmlal.s32 q12, d18, d1[1]\n"
        "vmlsl.s32 q13, d19, d6[1]\n"
        "vmlal.s32 q12, d21, d2[0]\n"
        "vmlal.s32 q13, d20, d5[0]\n"
        "vmlal.s32 q12, d20, d2[1]\n"
        "vmlsl.s32 q13, d21, d5[1]\n"
        "vmlal.s32 q12, d23, d3[0]\n"
        "vmlal.s32 q13, d22, d4[0]\n"
        "vmlal.s32 q12, d22, d3[1]\n"
        "vmlsl.s32 q13, d23, d4[1]\n"
        "vmlal.s32 q12, d9, d4[0]\n"
        "vmlal.s32 q13, d8, d3[0]\n"
        "vmlal.s32 q12, d8, d4[1]\n"
        "vmlsl.s32 q13, d9, d3[1]\n"
        "vmlal.s32 q12, d11, d5[0]\n"
        "vmlal.s32 q13, d10, d2[0]\n"
        "vmlal.s32 q12, d10, d5[1]\n"
        "vmlsl.s32 q13, d11, d2[1]\n"
        "vmlal.s32 q12, d13, d6[0]\n"
        "vmlal.s32 q13, d12, d1[0]\n"
        "vmlal.s32 q12, d12, d6[1]\n"
        "vmlsl.s32 q13, d13, d1[1]\n"
        "vmlal.s32 q12, d15, d7[0]\n"
        "vmlal.s32 q13, d14, d0[0]\n"
        "vmlal.s32 q12, d14, d7[1]\n"
        "vmlsl.s32 q13, d15, d0[1]\n"
        "vqrshrn.s64 d28, q12, #23\n"
        "vqrshrn.s64 d29, q13, #23\n"
        "vqrshrn.s32 d30, q14, #15\n"
        "vst1.16 {d30[0]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[2]}, [%[o2]], %[step]\n"
        "vst1.16 {d30[1]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[3]}, [%[o2]], %[step]\n"
        "vld2.32 {d16, d17}, [%[r]]!\n"
        "vmull.s32 q12, d19, d0[0]\n"
        "vmull.s32 q13, d18, d7[0]\n"
        "vmlal.s32 q12, d18, d0[1]\n"
        "vmlsl.s32 q13, d19, d7[1]\n"
        "vmlal.s32 q12, d21, d1[0]\n"
        "vmlal.s32 q13, d20, d6[0]\n"
        "vmlal.s32 q12, d20, d1[1]\n"
        "vmlsl.s32 q13, d21, d6[1]\n"
        "vmlal.s32 q12, d23, d2[0]\n"
        "vmlal.s32 q13, d22, d5[0]\n"
        "vmlal.s32 q12, d22, d2[1]\n"
        "vmlsl.s32 q13, d23, d5[1]\n"
        "vmlal.s32 q12, d9, d3[0]\n"
        "vmlal.s32 q13, d8, d4[0]\n"
        "vmlal.s32 q12, d8, d3[1]\n"
        "vmlsl.s32 q13, d9, d4[1]\n"
        "vmlal.s32 q12, d11, d4[0]\n"
        "vmlal.s32 q13, d10, d3[0]\n"
        "vmlal.s32 q12, d10, d4[1]\n"
        "vmlsl.s32 q13, d11, d3[1]\n"
        "vmlal.s32 q12, d13, d5[0]\n"
        "vmlal.s32 q13, d12, d2[0]\n"
        "vmlal.s32 q12, d12, d5[1]\n"
        "vmlsl.s32 q13, d13, d2[1]\n"
        "vmlal.s32 q12, d15, d6[0]\n"
        "vmlal.s32 q13, d14, d1[0]\n"
        "vmlal.s32 q12, d14, d6[1]\n"
        "vmlsl.s32 q13, d15, d1[1]\n"
        "vmlal.s32 q12, d17, d7[0]\n"
        "vmlal.s32 q13, d16, d0[0]\n"
        "vmlal.s32 q12, d16, d7[1]\n"
        "vmlsl.s32 q13, d17, d0[1]\n"
        "vqrshrn.s64 d28, q12, #23\n"
        "vqrshrn.s64 d29, q13, #23\n"
        "vqrshrn.s32 d30, q14, #15\n"
        "vst1.16 {d30[0]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[2]}, [%[o2]], %[step]\n"
        "vst1.16 {d30[1]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[3]}, [%[o2]], %[step]\n"
        "vld2.32 {d18, d19}, [%[r]]!\n"
        "vmull.s32 q12, d21, d0[0]\n"
        "vmull.s32 q13, d20, d7[0]\n"
        "vmlal.s32 q12, d20, d0[1]\n"
        "vmlsl.s32 q13, d21, d7[1]\n"
        "vmlal.s32 q12, d23, d1[0]\n"
        "vmlal.s32 q13, d22, d6[0]\n"
        "vmlal.s32 q12, d22, d1[1]\n"
        "vmlsl.s32 q13, d23, d6[1]\n"
        "vmlal.s32 q12, d9, d2[0]\n"
        "vmlal.s32 q13, d8, d5[0]\n"
        "vmlal.s32 q12, d8, d2[1]\n"
        "vmlsl.s32 q13, d9, d5[1]\n"
        "vmlal.s32 q12, d11, d3[0]\n"
        "vmlal.s32 q13, d10, d4[0]\n"
        "vmlal.s32 q12, d10, d3[1]\n"
        "vmlsl.s32 q13, d11, d4[1]\n"
        "vmlal.s32 q12, d13, d4[0]\n"
        "vmlal.s32 q13, d12, d3[0]\n"
        "vmlal.s32 q12, d12, d4[1]\n"
        "vmlsl.s32 q13, d13, d3[1]\n"
        "vmlal.s32 q12, d15, d5[0]\n"
        "vmlal.s32 q13, d14, d2[0]\n"
        "vmlal.s32 q12, d14, d5[1]\n"
        "vmlsl.s32 q13, d15, d2[1]\n"
        "vmlal.s32 q12, d17, d6[0]\n"
        "vmlal.s32 q13, d16, d1[0]\n"
        "vmlal.s32 q12, d16, d6[1]\n"
        "vmlsl.s32 q13, d17, d1[1]\n"
        "vmlal.s32 q12, d19, d7[0]\n"
        "vmlal.s32 q13, d18, d0[0]\n"
        "vmlal.s32 q12, d18, d7[1]\n"
        "vmlsl.s32 q13, d19, d0[1]\n"
        "vqrshrn.s64 d28, q12, #23\n"
        "vqrshrn.s64 d29, q13, #23\n"
        "vqrshrn.s32 d30, q14, #15\n"
        "vst1.16 {d30[0]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[2]}, [%[o2]], %[step]\n"
        "vst1.16 {d30[1]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[3]}, [%[o2]], %[step]\n"
        "vld2.32 {d20, d21}, [%[r]]!\n"
        "vmull.s32 q12, d23, d0[0]\n"
        "vmull.s32 q13, d22, d7[0]\n"
        "vmlal.s32 q12, d22, d0[1]\n"
        "vmlsl.s32 q13, d23, d7[1]\n"
        "vmlal.s32 q12, d9, d1[0]\n"
        "vmlal.s32 q13, d8, d6[0]\n"
        "vmlal.s32 q12, d8, d1[1]\n"
        "vmlsl.s32 q13, d9, d6[1]\n"
        "vmlal.s32 q12, d11, d2[0]\n"
        "vmlal.s32 q13, d10, d5[0]\n"
        "vmlal.s32 q12, d10, d2[1]\n"
        "vmlsl.s32 q13, d11, d5[1]\n"
        "vmlal.s32 q12, d13, d3[0]\n"
        "vmlal.s32 q13, d12, d4[0]\n"
        "vmlal.s32 q12, d12, d3[1]\n"
        "vmlsl.s32 q13, d13, d4[1]\n"
        "vmlal.s32 q12, d15, d4[0]\n"
        "vmlal.s32 q13, d14, d3[0]\n"
        "vmlal.s32 q12, d14, d4[1]\n"
        "vmlsl.s32 q13, d15, d3[1]\n"
        "vmlal.s32 q12, d17, d5[0]\n"
        "vmlal.s32 q13, d16, d2[0]\n"
        "vmlal.s32 q12, d16, d5[1]\n"
        "vmlsl.s32 q13, d17, d2[1]\n"
        "vmlal.s32 q12, d19, d6[0]\n"
        "vmlal.s32 q13, d18, d1[0]\n"
        "vmlal.s32 q12, d18, d6[1]\n"
        "vmlsl.s32 q13, d19, d1[1]\n"
        "vmlal.s32 q12, d21, d7[0]\n"
        "vmlal.s32 q13, d20, d0[0]\n"
        "vmlal.s32 q12, d20, d7[1]\n"
        "vmlsl.s32 q13, d21, d0[1]\n"
        "vqrshrn.s64 d28, q12, #23\n"
        "vqrshrn.s64 d29, q13, #23\n"
        "vqrshrn.s32 d30, q14, #15\n"
        "vst1.16 {d30[0]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[2]}, [%[o2]], %[step]\n"
        "vst1.16 {d30[1]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[3]}, [%[o2]], %[step]\n"
        "vld2.32 {d22, d23}, [%[r]]!\n"
        "vmull.s32 q12, d9, d0[0]\n"
        "vmull.s32 q13, d8, d7[0]\n"
        "vmlal.s32 q12, d8, d0[1]\n"
        "vmlsl.s32 q13, d9, d7[1]\n"
        "vmlal.s32 q12, d11, d1[0]\n"
        "vmlal.s32 q13, d10, d6[0]\n"
        "vmlal.s32 q12, d10, d1[1]\n"
        "vmlsl.s32 q13, d11, d6[1]\n"
        "vmlal.s32 q12, d13, d2[0]\n"
        "vmlal.s32 q13, d12, d5[0]\n"
        "vmlal.s32 q12, d12, d2[1]\n"
        "vmlsl.s32 q13, d13, d5[1]\n"
        "vmlal.s32 q12, d15, d3[0]\n"
        "vmlal.s32 q13, d14, d4[0]\n"
        "vmlal.s32 q12, d14, d3[1]\n"
        "vmlsl.s32 q13, d15, d4[1]\n"
        "vmlal.s32 q12, d17, d4[0]\n"
        "vmlal.s32 q13, d16, d3[0]\n"
        "vmlal.s32 q12, d16, d4[1]\n"
        "vmlsl.s32 q13, d17, d3[1]\n"
        "vmlal.s32 q12, d19, d5[0]\n"
        "vmlal.s32 q13, d18, d2[0]\n"
        "vmlal.s32 q12, d18, d5[1]\n"
        "vmlsl.s32 q13, d19, d2[1]\n"
        "vmlal.s32 q12, d21, d6[0]\n"
        "vmlal.s32 q13, d20, d1[0]\n"
        "vmlal.s32 q12, d20, d6[1]\n"
        "vmlsl.s32 q13, d21, d1[1]\n"
        "vmlal.s32 q12, d23, d7[0]\n"
        "vmlal.s32 q13, d22, d0[0]\n"
        "vmlal.s32 q12, d22, d7[1]\n"
        "vmlsl.s32 q13, d23, d0[1]\n"
        "vqrshrn.s64 d28, q12, #23\n"
        "vqrshrn.s64 d29, q13, #23\n"
        "vqrshrn.s32 d30, q14, #15\n"
        "vst1.16 {d30[0]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[2]}, [%[o2]], %[step]\n"
        "vst1.16 {d30[1]}, [%[o1]], %[step]\n"
        "vst1.16 {d30[3]}, [%[o2]], %[step]\n"
        "add %[r], %[r], #16\n"
        "sub %[o1], %[o1], %[back1]\n"
        "sub %[o2], %[o2], %[back2]\n"
        "subs %[n], %[n], #1\n"
        "bne 1b\n"
        : [r] "+r"(row), [w] "+r"(w), [o1] "+r"(o1), [o2] "+r"(o2), [n] "+r"(rows)
        : [step] "r"(step), [back1] "r"(back1), [back2] "r"(back2)
        : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11",
          "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24",
          "d25", "d26", "d27", "d28", "d29", "d30");
}
#endif

}  // namespace

#if defined(__aarch64__)
// AArch64: four slots per pass, the products widened into pairs of 64-bit
// sums with smlal (lanes 0, 1 of a tap) and smlal2 (lanes 2, 3); the 32
// registers hold a row's sliding taps, its window block and the four sums.
// The eight results of a pass (position j for slots t..t+3, then 32 - j)
// are narrowed into one register (the two saturating rounding shifts are
// the two roundings and clamps of the output) and written with post-indexed
// lane stores. A last pass takes slots 16 and 17 in the low halves.
namespace {

// Row j (1..15) and its window block w: tap pair m (b, a) of slot t is at
// word 2 t + 4 m, so a deinterleaving load at word 2 t + 4 m gives b and a
// of slots t..t+3, and the next pass (t + 4) shares six of its eight loads
// with this one: ten load pairs rotate through v4-v23 (offset i, in steps
// of two slots, in v(4 + 2 (i mod 10)) and the next register). Position j
// takes a w[2m] + b w[2m + 1] (sums in v24, v25), the mirrored position
// b w[14 - 2m] - a w[15 - 2m] (v26, v27). Outputs advance by step bytes.
void window_row(const int32_t *row, const int32_t *w, int16_t *o1, int16_t *o2, int64_t step) {
    // Load step in bytes: 16 bytes are four words, or two slots of two words. A register pair
    // covers four slots, so neighbouring loads overlap by half, and the same pair serves tap m for
    // one pass and tap m - 2 for the next, four slots later.
    const int64_t sixteen = 16;
    // Ten loads come first although the first pass uses eight; the other two belong to the second
    // pass. After that each pass loads the two pairs the following one will need, over registers
    // whose slots are done. The last two loads are half-width, since slots 16 and 17 alone remain,
    // and they end at word 63. The window block stays in v0 to v3 throughout and is read forwards
    // for position j and backwards for 32 - j.
    __asm__ volatile(
        "ld1 {v0.4s-v3.4s}, [%[w]]\n"
        "ld2 {v4.4s, v5.4s}, [%[r]], %[sixteen]\n"
        "ld2 {v6.4s, v7.4s}, [%[r]], %[sixteen]\n"
        "ld2 {v8.4s, v9.4s}, [%[r]], %[sixteen]\n"
        "ld2 {v10.4s, v11.4s}, [%[r]], %[sixteen]\n"
        "ld2 {v12.4s, v13.4s}, [%[r]], %[sixteen]\n"
        "ld2 {v14.4s, v15.4s}, [%[r]], %[sixteen]\n"
        "ld2 {v16.4s, v17.4s}, [%[r]], %[sixteen]\n"
        "ld2 {v18.4s, v19.4s}, [%[r]], %[sixteen]\n"
        "ld2 {v20.4s, v21.4s}, [%[r]], %[sixteen]\n"
        "ld2 {v22.4s, v23.4s}, [%[r]], %[sixteen]\n"
        "smull v24.2d, v5.2s, v0.s[0]\n"
        "smull2 v25.2d, v5.4s, v0.s[0]\n"
        "smull v26.2d, v4.2s, v3.s[2]\n"
        "smull2 v27.2d, v4.4s, v3.s[2]\n"
        "smlal v24.2d, v4.2s, v0.s[1]\n"
        "smlal2 v25.2d, v4.4s, v0.s[1]\n"
        "smlsl v26.2d, v5.2s, v3.s[3]\n"
        "smlsl2 v27.2d, v5.4s, v3.s[3]\n"
        "smlal v24.2d, v7.2s, v0.s[2]\n"
        "smlal2 v25.2d, v7.4s, v0.s[2]\n"
        "smlal v26.2d, v6.2s, v3.s[0]\n"
        "smlal2 v27.2d, v6.4s, v3.s[0]\n"
        "smlal v24.2d, v6.2s, v0.s[3]\n"
        "smlal2 v25.2d, v6.4s, v0.s[3]\n"
        "smlsl v26.2d, v7.2s, v3.s[1]\n"
        "smlsl2 v27.2d, v7.4s, v3.s[1]\n"
        "smlal v24.2d, v9.2s, v1.s[0]\n"
        "smlal2 v25.2d, v9.4s, v1.s[0]\n"
        "smlal v26.2d, v8.2s, v2.s[2]\n"
        "smlal2 v27.2d, v8.4s, v2.s[2]\n"
        "smlal v24.2d, v8.2s, v1.s[1]\n"
        "smlal2 v25.2d, v8.4s, v1.s[1]\n"
        "smlsl v26.2d, v9.2s, v2.s[3]\n"
        "smlsl2 v27.2d, v9.4s, v2.s[3]\n"
        "smlal v24.2d, v11.2s, v1.s[2]\n"
        "smlal2 v25.2d, v11.4s, v1.s[2]\n"
        "smlal v26.2d, v10.2s, v2.s[0]\n"
        "smlal2 v27.2d, v10.4s, v2.s[0]\n"
        "smlal v24.2d, v10.2s, v1.s[3]\n"
        "smlal2 v25.2d, v10.4s, v1.s[3]\n"
        "smlsl v26.2d, v11.2s, v2.s[1]\n"
        "smlsl2 v27.2d, v11.4s, v2.s[1]\n"
        "smlal v24.2d, v13.2s, v2.s[0]\n"
        "smlal2 v25.2d, v13.4s, v2.s[0]\n"
        "smlal v26.2d, v12.2s, v1.s[2]\n"
        "smlal2 v27.2d, v12.4s, v1.s[2]\n"
        "smlal v24.2d, v12.2s, v2.s[1]\n"
        "smlal2 v25.2d, v12.4s, v2.s[1]\n"
        "smlsl v26.2d, v13.2s, v1.s[3]\n"
        "smlsl2 v27.2d, v13.4s, v1.s[3]\n"
        "smlal v24.2d, v15.2s, v2.s[2]\n"
        "smlal2 v25.2d, v15.4s, v2.s[2]\n"
        "smlal v26.2d, v14.2s, v1.s[0]\n"
        "smlal2 v27.2d, v14.4s, v1.s[0]\n"
        "smlal v24.2d, v14.2s, v2.s[3]\n"
        "smlal2 v25.2d, v14.4s, v2.s[3]\n"
        "smlsl v26.2d, v15.2s, v1.s[1]\n"
        "smlsl2 v27.2d, v15.4s, v1.s[1]\n"
        "smlal v24.2d, v17.2s, v3.s[0]\n"
        "smlal2 v25.2d, v17.4s, v3.s[0]\n"
        "smlal v26.2d, v16.2s, v0.s[2]\n"
        "smlal2 v27.2d, v16.4s, v0.s[2]\n"
        "smlal v24.2d, v16.2s, v3.s[1]\n"
        "smlal2 v25.2d, v16.4s, v3.s[1]\n"
        "smlsl v26.2d, v17.2s, v0.s[3]\n"
        "smlsl2 v27.2d, v17.4s, v0.s[3]\n"
        "smlal v24.2d, v19.2s, v3.s[2]\n"
        "smlal2 v25.2d, v19.4s, v3.s[2]\n"
        "smlal v26.2d, v18.2s, v0.s[0]\n"
        "smlal2 v27.2d, v18.4s, v0.s[0]\n"
        "smlal v24.2d, v18.2s, v3.s[3]\n"
        "smlal2 v25.2d, v18.4s, v3.s[3]\n"
        "smlsl v26.2d, v19.2s, v0.s[1]\n"
        "smlsl2 v27.2d, v19.4s, v0.s[1]\n"
        "sqrshrn v28.2s, v24.2d, #23\n"
        "sqrshrn2 v28.4s, v25.2d, #23\n"
        "sqrshrn v29.2s, v26.2d, #23\n"
        "sqrshrn2 v29.4s, v27.2d, #23\n"
        "sqrshrn v30.4h, v28.4s, #15\n"
        "sqrshrn2 v30.8h, v29.4s, #15\n"
        "st1 {v30.h}[0], [%[o1]], %[step]\n"
        "st1 {v30.h}[1], [%[o1]], %[step]\n"
        "st1 {v30.h}[2], [%[o1]], %[step]\n"
        "st1 {v30.h}[3], [%[o1]], %[step]\n"
        "st1 {v30.h}[4], [%[o2]], %[step]\n"
        "st1 {v30.h}[5], [%[o2]], %[step]\n"
        "st1 {v30.h}[6], [%[o2]], %[step]\n"
        "st1 {v30.h}[7], [%[o2]], %[step]\n"
        "ld2 {v4.4s, v5.4s}, [%[r]], %[sixteen]\n"
        "ld2 {v6.4s, v7.4s}, [%[r]], %[sixteen]\n"
        "smull v24.2d, v9.2s, v0.s[0]\n"
        "smull2 v25.2d, v9.4s, v0.s[0]\n"
        "smull v26.2d, v8.2s, v3.s[2]\n"
        "smull2 v27.2d, v8.4s, v3.s[2]\n"
        "smlal v24.2d, v8.2s, v0.s[1]\n"
        "smlal2 v25.2d, v8.4s, v0.s[1]\n"
        "smlsl v26.2d, v9.2s, v3.s[3]\n"
        "smlsl2 v27.2d, v9.4s, v3.s[3]\n"
        "smlal v24.2d, v11.2s, v0.s[2]\n"
        "smlal2 v25.2d, v11.4s, v0.s[2]\n"
        "smlal v26.2d, v10.2s, v3.s[0]\n"
        "smlal2 v27.2d, v10.4s, v3.s[0]\n"
        "smlal v24.2d, v10.2s, v0.s[3]\n"
        "smlal2 v25.2d, v10.4s, v0.s[3]\n"
        "smlsl v26.2d, v11.2s, v3.s[1]\n"
        "smlsl2 v27.2d, v11.4s, v3.s[1]\n"
        "smlal v24.2d, v13.2s, v1.s[0]\n"
        "smlal2 v25.2d, v13.4s, v1.s[0]\n"
        "smlal v26.2d, v12.2s, v2.s[2]\n"
        "smlal2 v27.2d, v12.4s, v2.s[2]\n"
        "smlal v24.2d, v12.2s, v1.s[1]\n"
        "smlal2 v25.2d, v12.4s, v1.s[1]\n"
        "smlsl v26.2d, v13.2s, v2.s[3]\n"
        "smlsl2 v27.2d, v13.4s, v2.s[3]\n"
        "smlal v24.2d, v15.2s, v1.s[2]\n"
        "smlal2 v25.2d, v15.4s, v1.s[2]\n"
        "smlal v26.2d, v14.2s, v2.s[0]\n"
        "smlal2 v27.2d, v14.4s, v2.s[0]\n"
        "smlal v24.2d, v14.2s, v1.s[3]\n"
        "smlal2 v25.2d, v14.4s, v1.s[3]\n"
        "smlsl v26.2d, v15.2s, v2.s[1]\n"
        "smlsl2 v27.2d, v15.4s, v2.s[1]\n"
        "smlal v24.2d, v17.2s, v2.s[0]\n"
        "smlal2 v25.2d, v17.4s, v2.s[0]\n"
        "smlal v26.2d, v16.2s, v1.s[2]\n"
        "smlal2 v27.2d, v16.4s, v1.s[2]\n"
        "smlal v24.2d, v16.2s, v2.s[1]\n"
        "smlal2 v25.2d, v16.4s, v2.s[1]\n"
        "smlsl v26.2d, v17.2s, v1.s[3]\n"
        "smlsl2 v27.2d, v17.4s, v1.s[3]\n"
        "smlal v24.2d, v19.2s, v2.s[2]\n"
        "smlal2 v25.2d, v19.4s, v2.s[2]\n"
        "smlal v26.2d, v18.2s, v1.s[0]\n"
        "smlal2 v27.2d, v18.4s, v1.s[0]\n"
        "smlal v24.2d, v18.2s, v2.s[3]\n"
        "smlal2 v25.2d, v18.4s, v2.s[3]\n"
        "smlsl v26.2d, v19.2s, v1.s[1]\n"
        "smlsl2 v27.2d, v19.4s, v1.s[1]\n"
        "smlal v24.2d, v21.2s, v3.s[0]\n"
        "smlal2 v25.2d, v21.4s, v3.s[0]\n"
        "smlal v26.2d, v20.2s, v0.s[2]\n"
        "smlal2 v27.2d, v20.4s, v0.s[2]\n"
        "smlal v24.2d, v20.2s, v3.s[1]\n"
        "smlal2 v25.2d, v20.4s, v3.s[1]\n"
        "smlsl v26.2d, v21.2s, v0.s[3]\n"
        "smlsl2 v27.2d, v21.4s, v0.s[3]\n"
        "smlal v24.2d, v23.2s, v3.s[2]\n"
        "smlal2 v25.2d, v23.4s, v3.s[2]\n"
        "smlal v26.2d, v22.2s, v0.s[0]\n"
        "smlal2 v27.2d, v22.4s, v0.s[0]\n"
        "smlal v24.2d, v22.2s, v3.s[3]\n"
        "smlal2 v25.2d, v22.4s, v3.s[3]\n"
        "smlsl v26.2d, v23.2s, v0.s[1]\n"
        "smlsl2 v27.2d, v23.4s, v0.s[1]\n"
        "sqrshrn v28.2s, v24.2d, #23\n"
        "sqrshrn2 v28.4s, v25.2d, #23\n"
        "sqrshrn v29.2s, v26.2d, #23\n"
        "sqrshrn2 v29.4s, v27.2d, #23\n"
        "sqrshrn v30.4h, v28.4s, #15\n"
        "sqrshrn2 v30.8h, v29.4s, #15\n"
        "st1 {v30.h}[0], [%[o1]], %[step]\n"
        "st1 {v30.h}[1], [%[o1]], %[step]\n"
        "st1 {v30.h}[2], [%[o1]], %[step]\n"
        "st1 {v30.h}[3], [%[o1]], %[step]\n"
        "st1 {v30.h}[4], [%[o2]], %[step]\n"
        "st1 {v30.h}[5], [%[o2]], %[step]\n"
        "st1 {v30.h}[6], [%[o2]], %[step]\n"
        "st1 {v30.h}[7], [%[o2]], %[step]\n"
        "ld2 {v8.4s, v9.4s}, [%[r]], %[sixteen]\n"
        "ld2 {v10.4s, v11.4s}, [%[r]], %[sixteen]\n"
        "smull v24.2d, v13.2s, v0.s[0]\n"
        "smull2 v25.2d, v13.4s, v0.s[0]\n"
        "smull v26.2d, v12.2s, v3.s[2]\n"
        "smull2 v27.2d, v12.4s, v3.s[2]\n"
        "smlal v24.2d, v12.2s, v0.s[1]\n"
        "smlal2 v25.2d, v12.4s, v0.s[1]\n"
        "smlsl v26.2d, v13.2s, v3.s[3]\n"
        "smlsl2 v27.2d, v13.4s, v3.s[3]\n"
        "smlal v24.2d, v15.2s, v0.s[2]\n"
        "smlal2 v25.2d, v15.4s, v0.s[2]\n"
        "smlal v26.2d, v14.2s, v3.s[0]\n"
        "smlal2 v27.2d, v14.4s, v3.s[0]\n"
        "smlal v24.2d, v14.2s, v0.s[3]\n"
        "smlal2 v25.2d, v14.4s, v0.s[3]\n"
        "smlsl v26.2d, v15.2s, v3.s[1]\n"
        "smlsl2 v27.2d, v15.4s, v3.s[1]\n"
        "smlal v24.2d, v17.2s, v1.s[0]\n"
        "smlal2 v25.2d, v17.4s, v1.s[0]\n"
        "smlal v26.2d, v16.2s, v2.s[2]\n"
        "smlal2 v27.2d, v16.4s, v2.s[2]\n"
        "smlal v24.2d, v16.2s, v1.s[1]\n"
        "smlal2 v25.2d, v16.4s, v1.s[1]\n"
        "smlsl v26.2d, v17.2s, v2.s[3]\n"
        "smlsl2 v27.2d, v17.4s, v2.s[3]\n"
        "smlal v24.2d, v19.2s, v1.s[2]\n"
        "smlal2 v25.2d, v19.4s, v1.s[2]\n"
        "smlal v26.2d, v18.2s, v2.s[0]\n"
        "smlal2 v27.2d, v18.4s, v2.s[0]\n"
        "smlal v24.2d, v18.2s, v1.s[3]\n"
        "smlal2 v25.2d, v18.4s, v1.s[3]\n"
        "smlsl v26.2d, v19.2s, v2.s[1]\n"
        "smlsl2 v27.2d, v19.4s, v2.s[1]\n"
        "smlal v24.2d, v21.2s, v2.s[0]\n"
        "smlal2 v25.2d, v21.4s, v2.s[0]\n"
        "smlal v26.2d, v20.2s, v1.s[2]\n"
        "smlal2 v27.2d, v20.4s, v1.s[2]\n"
        "smlal v24.2d, v20.2s, v2.s[1]\n"
        "smlal2 v25.2d, v20.4s, v2.s[1]\n"
        "smlsl v26.2d, v21.2s, v1.s[3]\n"
        "smlsl2 v27.2d, v21.4s, v1.s[3]\n"
        "smlal v24.2d, v23.2s, v2.s[2]\n"
        "smlal2 v25.2d, v23.4s, v2.s[2]\n"
        "smlal v26.2d, v22.2s, v1.s[0]\n"
        "smlal2 v27.2d, v22.4s, v1.s[0]\n"
        "smlal v24.2d, v22.2s, v2.s[3]\n"
        "smlal2 v25.2d, v22.4s, v2.s[3]\n"
        "smlsl v26.2d, v23.2s, v1.s[1]\n"
        "smlsl2 v27.2d, v23.4s, v1.s[1]\n"
        "smlal v24.2d, v5.2s, v3.s[0]\n"
        "smlal2 v25.2d, v5.4s, v3.s[0]\n"
        "smlal v26.2d, v4.2s, v0.s[2]\n"
        "smlal2 v27.2d, v4.4s, v0.s[2]\n"
        "smlal v24.2d, v4.2s, v3.s[1]\n"
        "smlal2 v25.2d, v4.4s, v3.s[1]\n"
        "smlsl v26.2d, v5.2s, v0.s[3]\n"
        "smlsl2 v27.2d, v5.4s, v0.s[3]\n"
        "smlal v24.2d, v7.2s, v3.s[2]\n"
        "smlal2 v25.2d, v7.4s, v3.s[2]\n"
        "smlal v26.2d, v6.2s, v0.s[0]\n"
        "smlal2 v27.2d, v6.4s, v0.s[0]\n"
        "smlal v24.2d, v6.2s, v3.s[3]\n"
        "smlal2 v25.2d, v6.4s, v3.s[3]\n"
        "smlsl v26.2d, v7.2s, v0.s[1]\n"
        "smlsl2 v27.2d, v7.4s, v0.s[1]\n"
        "sqrshrn v28.2s, v24.2d, #23\n"
        "sqrshrn2 v28.4s, v25.2d, #23\n"
        "sqrshrn v29.2s, v26.2d, #23\n"
        "sqrshrn2 v29.4s, v27.2d, #23\n"
        "sqrshrn v30.4h, v28.4s, #15\n"
        "sqrshrn2 v30.8h, v29.4s, #15\n"
        "st1 {v30.h}[0], [%[o1]], %[step]\n"
        "st1 {v30.h}[1], [%[o1]], %[step]\n"
        "st1 {v30.h}[2], [%[o1]], %[step]\n"
        "st1 {v30.h}[3], [%[o1]], %[step]\n"
        "st1 {v30.h}[4], [%[o2]], %[step]\n"
        "st1 {v30.h}[5], [%[o2]], %[step]\n"
        "st1 {v30.h}[6], [%[o2]], %[step]\n"
        "st1 {v30.h}[7], [%[o2]], %[step]\n"
        "ld2 {v12.2s, v13.2s}, [%[r]], #16\n"
        "ld2 {v14.2s, v15.2s}, [%[r]], #16\n"
        "smull v24.2d, v17.2s, v0.s[0]\n"
        "smull2 v25.2d, v17.4s, v0.s[0]\n"
        "smull v26.2d, v16.2s, v3.s[2]\n"
        "smull2 v27.2d, v16.4s, v3.s[2]\n"
        "smlal v24.2d, v16.2s, v0.s[1]\n"
        "smlal2 v25.2d, v16.4s, v0.s[1]\n"
        "smlsl v26.2d, v17.2s, v3.s[3]\n"
        "smlsl2 v27.2d, v17.4s, v3.s[3]\n"
        "smlal v24.2d, v19.2s, v0.s[2]\n"
        "smlal2 v25.2d, v19.4s, v0.s[2]\n"
        "smlal v26.2d, v18.2s, v3.s[0]\n"
        "smlal2 v27.2d, v18.4s, v3.s[0]\n"
        "smlal v24.2d, v18.2s, v0.s[3]\n"
        "smlal2 v25.2d, v18.4s, v0.s[3]\n"
        "smlsl v26.2d, v19.2s, v3.s[1]\n"
        "smlsl2 v27.2d, v19.4s, v3.s[1]\n"
        "smlal v24.2d, v21.2s, v1.s[0]\n"
        "smlal2 v25.2d, v21.4s, v1.s[0]\n"
        "smlal v26.2d, v20.2s, v2.s[2]\n"
        "smlal2 v27.2d, v20.4s, v2.s[2]\n"
        "smlal v24.2d, v20.2s, v1.s[1]\n"
        "smlal2 v25.2d, v20.4s, v1.s[1]\n"
        "smlsl v26.2d, v21.2s, v2.s[3]\n"
        "smlsl2 v27.2d, v21.4s, v2.s[3]\n"
        "smlal v24.2d, v23.2s, v1.s[2]\n"
        "smlal2 v25.2d, v23.4s, v1.s[2]\n"
        "smlal v26.2d, v22.2s, v2.s[0]\n"
        "smlal2 v27.2d, v22.4s, v2.s[0]\n"
        "smlal v24.2d, v22.2s, v1.s[3]\n"
        "smlal2 v25.2d, v22.4s, v1.s[3]\n"
        "smlsl v26.2d, v23.2s, v2.s[1]\n"
        "smlsl2 v27.2d, v23.4s, v2.s[1]\n"
        "smlal v24.2d, v5.2s, v2.s[0]\n"
        "smlal2 v25.2d, v5.4s, v2.s[0]\n"
        "smlal v26.2d, v4.2s, v1.s[2]\n"
        "smlal2 v27.2d, v4.4s, v1.s[2]\n"
        "smlal v24.2d, v4.2s, v2.s[1]\n"
        "smlal2 v25.2d, v4.4s, v2.s[1]\n"
        "smlsl v26.2d, v5.2s, v1.s[3]\n"
        "smlsl2 v27.2d, v5.4s, v1.s[3]\n"
        "smlal v24.2d, v7.2s, v2.s[2]\n"
        "smlal2 v25.2d, v7.4s, v2.s[2]\n"
        "smlal v26.2d, v6.2s, v1.s[0]\n"
        "smlal2 v27.2d, v6.4s, v1.s[0]\n"
        "smlal v24.2d, v6.2s, v2.s[3]\n"
        "smlal2 v25.2d, v6.4s, v2.s[3]\n"
        "smlsl v26.2d, v7.2s, v1.s[1]\n"
        "smlsl2 v27.2d, v7.4s, v1.s[1]\n"
        "smlal v24.2d, v9.2s, v3.s[0]\n"
        "smlal2 v25.2d, v9.4s, v3.s[0]\n"
        "smlal v26.2d, v8.2s, v0.s[2]\n"
        "smlal2 v27.2d, v8.4s, v0.s[2]\n"
        "smlal v24.2d, v8.2s, v3.s[1]\n"
        "smlal2 v25.2d, v8.4s, v3.s[1]\n"
        "smlsl v26.2d, v9.2s, v0.s[3]\n"
        "smlsl2 v27.2d, v9.4s, v0.s[3]\n"
        "smlal v24.2d, v11.2s, v3.s[2]\n"
        "smlal2 v25.2d, v11.4s, v3.s[2]\n"
        "smlal v26.2d, v10.2s, v0.s[0]\n"
        "smlal2 v27.2d, v10.4s, v0.s[0]\n"
        "smlal v24.2d, v10.2s, v3.s[3]\n"
        "smlal2 v25.2d, v10.4s, v3.s[3]\n"
        "smlsl v26.2d, v11.2s, v0.s[1]\n"
        "smlsl2 v27.2d, v11.4s, v0.s[1]\n"
        "sqrshrn v28.2s, v24.2d, #23\n"
        "sqrshrn2 v28.4s, v25.2d, #23\n"
        "sqrshrn v29.2s, v26.2d, #23\n"
        "sqrshrn2 v29.4s, v27.2d, #23\n"
        "sqrshrn v30.4h, v28.4s, #15\n"
        "sqrshrn2 v30.8h, v29.4s, #15\n"
        "st1 {v30.h}[0], [%[o1]], %[step]\n"
        "st1 {v30.h}[1], [%[o1]], %[step]\n"
        "st1 {v30.h}[2], [%[o1]], %[step]\n"
        "st1 {v30.h}[3], [%[o1]], %[step]\n"
        "st1 {v30.h}[4], [%[o2]], %[step]\n"
        "st1 {v30.h}[5], [%[o2]], %[step]\n"
        "st1 {v30.h}[6], [%[o2]], %[step]\n"
        "st1 {v30.h}[7], [%[o2]], %[step]\n"
        "smull v24.2d, v21.2s, v0.s[0]\n"
        "smull v26.2d, v20.2s, v3.s[2]\n"
        "smlal v24.2d, v20.2s, v0.s[1]\n"
        "smlsl v26.2d, v21.2s, v3.s[3]\n"
        "smlal v24.2d, v23.2s, v0.s[2]\n"
        "smlal v26.2d, v22.2s, v3.s[0]\n"
        "smlal v24.2d, v22.2s, v0.s[3]\n"
        "smlsl v26.2d, v23.2s, v3.s[1]\n"
        "smlal v24.2d, v5.2s, v1.s[0]\n"
        "smlal v26.2d, v4.2s, v2.s[2]\n"
        "smlal v24.2d, v4.2s, v1.s[1]\n"
        "smlsl v26.2d, v5.2s, v2.s[3]\n"
        "smlal v24.2d, v7.2s, v1.s[2]\n"
        "smlal v26.2d, v6.2s, v2.s[0]\n"
        "smlal v24.2d, v6.2s, v1.s[3]\n"
        "smlsl v26.2d, v7.2s, v2.s[1]\n"
        "smlal v24.2d, v9.2s, v2.s[0]\n"
        "smlal v26.2d, v8.2s, v1.s[2]\n"
        "smlal v24.2d, v8.2s, v2.s[1]\n"
        "smlsl v26.2d, v9.2s, v1.s[3]\n"
        "smlal v24.2d, v11.2s, v2.s[2]\n"
        "smlal v26.2d, v10.2s, v1.s[0]\n"
        "smlal v24.2d, v10.2s, v2.s[3]\n"
        "smlsl v26.2d, v11.2s, v1.s[1]\n"
        "smlal v24.2d, v13.2s, v3.s[0]\n"
        "smlal v26.2d, v12.2s, v0.s[2]\n"
        "smlal v24.2d, v12.2s, v3.s[1]\n"
        "smlsl v26.2d, v13.2s, v0.s[3]\n"
        "smlal v24.2d, v15.2s, v3.s[2]\n"
        "smlal v26.2d, v14.2s, v0.s[0]\n"
        "smlal v24.2d, v14.2s, v3.s[3]\n"
        "smlsl v26.2d, v15.2s, v0.s[1]\n"
        "sqrshrn v28.2s, v24.2d, #23\n"
        "sqrshrn2 v28.4s, v26.2d, #23\n"
        "sqrshrn v30.4h, v28.4s, #15\n"
        "st1 {v30.h}[0], [%[o1]], %[step]\n"
        "st1 {v30.h}[1], [%[o1]], %[step]\n"
        "st1 {v30.h}[2], [%[o2]], %[step]\n"
        "st1 {v30.h}[3], [%[o2]], %[step]\n"
        : [r] "+r"(row), [o1] "+r"(o1), [o2] "+r"(o2)
        : [w] "r"(w), [step] "r"(step), [sixteen] "r"(sixteen)
        : "memory", "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13", "v14", "v15", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30");
}

// Rows 0 and 16 (positions 0 and 16): the taps of slot t are the 16 words
// from t on (row 0) and every other one of them (row 16), so four-register
// loads from t, t + 1, t + 2, t + 3 (row 0) and t, t + 2 (row 16) give every
// tap of four slots. Row 0's sums in v24, v25, row 16's in v26, v27; the
// last pass (slots 16, 17) in the low halves.
void window_edges(const int32_t *row0, const int32_t *row16, const int32_t *w0,
                  const int32_t *w16, int16_t *o0, int16_t *o16, int64_t step) {
    // Steps in bytes: 4 is one word, so four loads start at slots t to t + 3 and leave the row
    // pointer at t + 4, just where the next pass begins. For row 16 two loads with a step of 8
    // bytes, two words each, also advance four slots in all.
    const int64_t four = 4, eight = 8;
    // The first register of a load has one tap for four slots and the next register the tap four
    // words later. So in row 0 the loads supply taps 0, 1, 2, 3 with their first registers, then 4
    // to 7 with their second ones. In row 16 the used words are 0, 2, 4, ..., 14: the load from t
    // gives 0, 4, 8, 12 and the one from t + 2 gives 2, 6, 10, 14. In the last pass the upper
    // lanes take no part in the sums.
    __asm__ volatile(
        "ld1 {v0.4s-v3.4s}, [%[w0]]\n"
        "ld1 {v4.4s, v5.4s}, [%[w16]]\n"
        "ld1 {v8.4s-v11.4s}, [%[r0]], %[four]\n"
        "ld1 {v12.4s-v15.4s}, [%[r0]], %[four]\n"
        "ld1 {v16.4s-v19.4s}, [%[r0]], %[four]\n"
        "ld1 {v20.4s-v23.4s}, [%[r0]], %[four]\n"
        "smull v24.2d, v8.2s, v0.s[0]\n"
        "smull2 v25.2d, v8.4s, v0.s[0]\n"
        "smlal v24.2d, v12.2s, v0.s[1]\n"
        "smlal2 v25.2d, v12.4s, v0.s[1]\n"
        "smlal v24.2d, v16.2s, v0.s[2]\n"
        "smlal2 v25.2d, v16.4s, v0.s[2]\n"
        "smlal v24.2d, v20.2s, v0.s[3]\n"
        "smlal2 v25.2d, v20.4s, v0.s[3]\n"
        "smlal v24.2d, v9.2s, v1.s[0]\n"
        "smlal2 v25.2d, v9.4s, v1.s[0]\n"
        "smlal v24.2d, v13.2s, v1.s[1]\n"
        "smlal2 v25.2d, v13.4s, v1.s[1]\n"
        "smlal v24.2d, v17.2s, v1.s[2]\n"
        "smlal2 v25.2d, v17.4s, v1.s[2]\n"
        "smlal v24.2d, v21.2s, v1.s[3]\n"
        "smlal2 v25.2d, v21.4s, v1.s[3]\n"
        "smlal v24.2d, v10.2s, v2.s[0]\n"
        "smlal2 v25.2d, v10.4s, v2.s[0]\n"
        "smlal v24.2d, v14.2s, v2.s[1]\n"
        "smlal2 v25.2d, v14.4s, v2.s[1]\n"
        "smlal v24.2d, v18.2s, v2.s[2]\n"
        "smlal2 v25.2d, v18.4s, v2.s[2]\n"
        "smlal v24.2d, v22.2s, v2.s[3]\n"
        "smlal2 v25.2d, v22.4s, v2.s[3]\n"
        "smlal v24.2d, v11.2s, v3.s[0]\n"
        "smlal2 v25.2d, v11.4s, v3.s[0]\n"
        "smlal v24.2d, v15.2s, v3.s[1]\n"
        "smlal2 v25.2d, v15.4s, v3.s[1]\n"
        "smlal v24.2d, v19.2s, v3.s[2]\n"
        "smlal2 v25.2d, v19.4s, v3.s[2]\n"
        "smlal v24.2d, v23.2s, v3.s[3]\n"
        "smlal2 v25.2d, v23.4s, v3.s[3]\n"
        "ld1 {v8.4s-v11.4s}, [%[r16]], %[eight]\n"
        "ld1 {v12.4s-v15.4s}, [%[r16]], %[eight]\n"
        "smull v26.2d, v8.2s, v4.s[0]\n"
        "smull2 v27.2d, v8.4s, v4.s[0]\n"
        "smlal v26.2d, v12.2s, v4.s[1]\n"
        "smlal2 v27.2d, v12.4s, v4.s[1]\n"
        "smlal v26.2d, v9.2s, v4.s[2]\n"
        "smlal2 v27.2d, v9.4s, v4.s[2]\n"
        "smlal v26.2d, v13.2s, v4.s[3]\n"
        "smlal2 v27.2d, v13.4s, v4.s[3]\n"
        "smlal v26.2d, v10.2s, v5.s[0]\n"
        "smlal2 v27.2d, v10.4s, v5.s[0]\n"
        "smlal v26.2d, v14.2s, v5.s[1]\n"
        "smlal2 v27.2d, v14.4s, v5.s[1]\n"
        "smlal v26.2d, v11.2s, v5.s[2]\n"
        "smlal2 v27.2d, v11.4s, v5.s[2]\n"
        "smlal v26.2d, v15.2s, v5.s[3]\n"
        "smlal2 v27.2d, v15.4s, v5.s[3]\n"
        "sqrshrn v28.2s, v24.2d, #23\n"
        "sqrshrn2 v28.4s, v25.2d, #23\n"
        "sqrshrn v29.2s, v26.2d, #23\n"
        "sqrshrn2 v29.4s, v27.2d, #23\n"
        "sqrshrn v30.4h, v28.4s, #15\n"
        "sqrshrn2 v30.8h, v29.4s, #15\n"
        "st1 {v30.h}[0], [%[o0]], %[step]\n"
        "st1 {v30.h}[1], [%[o0]], %[step]\n"
        "st1 {v30.h}[2], [%[o0]], %[step]\n"
        "st1 {v30.h}[3], [%[o0]], %[step]\n"
        "st1 {v30.h}[4], [%[o16]], %[step]\n"
        "st1 {v30.h}[5], [%[o16]], %[step]\n"
        "st1 {v30.h}[6], [%[o16]], %[step]\n"
        "st1 {v30.h}[7], [%[o16]], %[step]\n"
        "ld1 {v8.4s-v11.4s}, [%[r0]], %[four]\n"
        "ld1 {v12.4s-v15.4s}, [%[r0]], %[four]\n"
        "ld1 {v16.4s-v19.4s}, [%[r0]], %[four]\n"
        "ld1 {v20.4s-v23.4s}, [%[r0]], %[four]\n"
        "smull v24.2d, v8.2s, v0.s[0]\n"
        "smull2 v25.2d, v8.4s, v0.s[0]\n"
        "smlal v24.2d, v12.2s, v0.s[1]\n"
        "smlal2 v25.2d, v12.4s, v0.s[1]\n"
        "smlal v24.2d, v16.2s, v0.s[2]\n"
        "smlal2 v25.2d, v16.4s, v0.s[2]\n"
        "smlal v24.2d, v20.2s, v0.s[3]\n"
        "smlal2 v25.2d, v20.4s, v0.s[3]\n"
        "smlal v24.2d, v9.2s, v1.s[0]\n"
        "smlal2 v25.2d, v9.4s, v1.s[0]\n"
        "smlal v24.2d, v13.2s, v1.s[1]\n"
        "smlal2 v25.2d, v13.4s, v1.s[1]\n"
        "smlal v24.2d, v17.2s, v1.s[2]\n"
        "smlal2 v25.2d, v17.4s, v1.s[2]\n"
        "smlal v24.2d, v21.2s, v1.s[3]\n"
        "smlal2 v25.2d, v21.4s, v1.s[3]\n"
        "smlal v24.2d, v10.2s, v2.s[0]\n"
        "smlal2 v25.2d, v10.4s, v2.s[0]\n"
        "smlal v24.2d, v14.2s, v2.s[1]\n"
        "smlal2 v25.2d, v14.4s, v2.s[1]\n"
        "smlal v24.2d, v18.2s, v2.s[2]\n"
        "smlal2 v25.2d, v18.4s, v2.s[2]\n"
        "smlal v24.2d, v22.2s, v2.s[3]\n"
        "smlal2 v25.2d, v22.4s, v2.s[3]\n"
        "smlal v24.2d, v11.2s, v3.s[0]\n"
        "smlal2 v25.2d, v11.4s, v3.s[0]\n"
        "smlal v24.2d, v15.2s, v3.s[1]\n"
        "smlal2 v25.2d, v15.4s, v3.s[1]\n"
        "smlal v24.2d, v19.2s, v3.s[2]\n"
        "smlal2 v25.2d, v19.4s, v3.s[2]\n"
        "smlal v24.2d, v23.2s, v3.s[3]\n"
        "smlal2 v25.2d, v23.4s, v3.s[3]\n"
        "ld1 {v8.4s-v11.4s}, [%[r16]], %[eight]\n"
        "ld1 {v12.4s-v15.4s}, [%[r16]], %[eight]\n"
        "smull v26.2d, v8.2s, v4.s[0]\n"
        "smull2 v27.2d, v8.4s, v4.s[0]\n"
        "smlal v26.2d, v12.2s, v4.s[1]\n"
        "smlal2 v27.2d, v12.4s, v4.s[1]\n"
        "smlal v26.2d, v9.2s, v4.s[2]\n"
        "smlal2 v27.2d, v9.4s, v4.s[2]\n"
        "smlal v26.2d, v13.2s, v4.s[3]\n"
        "smlal2 v27.2d, v13.4s, v4.s[3]\n"
        "smlal v26.2d, v10.2s, v5.s[0]\n"
        "smlal2 v27.2d, v10.4s, v5.s[0]\n"
        "smlal v26.2d, v14.2s, v5.s[1]\n"
        "smlal2 v27.2d, v14.4s, v5.s[1]\n"
        "smlal v26.2d, v11.2s, v5.s[2]\n"
        "smlal2 v27.2d, v11.4s, v5.s[2]\n"
        "smlal v26.2d, v15.2s, v5.s[3]\n"
        "smlal2 v27.2d, v15.4s, v5.s[3]\n"
        "sqrshrn v28.2s, v24.2d, #23\n"
        "sqrshrn2 v28.4s, v25.2d, #23\n"
        "sqrshrn v29.2s, v26.2d, #23\n"
        "sqrshrn2 v29.4s, v27.2d, #23\n"
        "sqrshrn v30.4h, v28.4s, #15\n"
        "sqrshrn2 v30.8h, v29.4s, #15\n"
        "st1 {v30.h}[0], [%[o0]], %[step]\n"
        "st1 {v30.h}[1], [%[o0]], %[step]\n"
        "st1 {v30.h}[2], [%[o0]], %[step]\n"
        "st1 {v30.h}[3], [%[o0]], %[step]\n"
        "st1 {v30.h}[4], [%[o16]], %[step]\n"
        "st1 {v30.h}[5], [%[o16]], %[step]\n"
        "st1 {v30.h}[6], [%[o16]], %[step]\n"
        "st1 {v30.h}[7], [%[o16]], %[step]\n"
        "ld1 {v8.4s-v11.4s}, [%[r0]], %[four]\n"
        "ld1 {v12.4s-v15.4s}, [%[r0]], %[four]\n"
        "ld1 {v16.4s-v19.4s}, [%[r0]], %[four]\n"
        "ld1 {v20.4s-v23.4s}, [%[r0]], %[four]\n"
        "smull v24.2d, v8.2s, v0.s[0]\n"
        "smull2 v25.2d, v8.4s, v0.s[0]\n"
        "smlal v24.2d, v12.2s, v0.s[1]\n"
        "smlal2 v25.2d, v12.4s, v0.s[1]\n"
        "smlal v24.2d, v16.2s, v0.s[2]\n"
        "smlal2 v25.2d, v16.4s, v0.s[2]\n"
        "smlal v24.2d, v20.2s, v0.s[3]\n"
        "smlal2 v25.2d, v20.4s, v0.s[3]\n"
        "smlal v24.2d, v9.2s, v1.s[0]\n"
        "smlal2 v25.2d, v9.4s, v1.s[0]\n"
        "smlal v24.2d, v13.2s, v1.s[1]\n"
        "smlal2 v25.2d, v13.4s, v1.s[1]\n"
        "smlal v24.2d, v17.2s, v1.s[2]\n"
        "smlal2 v25.2d, v17.4s, v1.s[2]\n"
        "smlal v24.2d, v21.2s, v1.s[3]\n"
        "smlal2 v25.2d, v21.4s, v1.s[3]\n"
        "smlal v24.2d, v10.2s, v2.s[0]\n"
        "smlal2 v25.2d, v10.4s, v2.s[0]\n"
        "smlal v24.2d, v14.2s, v2.s[1]\n"
        "smlal2 v25.2d, v14.4s, v2.s[1]\n"
        "smlal v24.2d, v18.2s, v2.s[2]\n"
        "smlal2 v25.2d, v18.4s, v2.s[2]\n"
        "smlal v24.2d, v22.2s, v2.s[3]\n"
        "smlal2 v25.2d, v22.4s, v2.s[3]\n"
        "smlal v24.2d, v11.2s, v3.s[0]\n"
        "smlal2 v25.2d, v11.4s, v3.s[0]\n"
        "smlal v24.2d, v15.2s, v3.s[1]\n"
        "smlal2 v25.2d, v15.4s, v3.s[1]\n"
        "smlal v24.2d, v19.2s, v3.s[2]\n"
        "smlal2 v25.2d, v19.4s, v3.s[2]\n"
        "smlal v24.2d, v23.2s, v3.s[3]\n"
        "smlal2 v25.2d, v23.4s, v3.s[3]\n"
        "ld1 {v8.4s-v11.4s}, [%[r16]], %[eight]\n"
        "ld1 {v12.4s-v15.4s}, [%[r16]], %[eight]\n"
        "smull v26.2d, v8.2s, v4.s[0]\n"
        "smull2 v27.2d, v8.4s, v4.s[0]\n"
        "smlal v26.2d, v12.2s, v4.s[1]\n"
        "smlal2 v27.2d, v12.4s, v4.s[1]\n"
        "smlal v26.2d, v9.2s, v4.s[2]\n"
        "smlal2 v27.2d, v9.4s, v4.s[2]\n"
        "smlal v26.2d, v13.2s, v4.s[3]\n"
        "smlal2 v27.2d, v13.4s, v4.s[3]\n"
        "smlal v26.2d, v10.2s, v5.s[0]\n"
        "smlal2 v27.2d, v10.4s, v5.s[0]\n"
        "smlal v26.2d, v14.2s, v5.s[1]\n"
        "smlal2 v27.2d, v14.4s, v5.s[1]\n"
        "smlal v26.2d, v11.2s, v5.s[2]\n"
        "smlal2 v27.2d, v11.4s, v5.s[2]\n"
        "smlal v26.2d, v15.2s, v5.s[3]\n"
        "smlal2 v27.2d, v15.4s, v5.s[3]\n"
        "sqrshrn v28.2s, v24.2d, #23\n"
        "sqrshrn2 v28.4s, v25.2d, #23\n"
        "sqrshrn v29.2s, v26.2d, #23\n"
        "sqrshrn2 v29.4s, v27.2d, #23\n"
        "sqrshrn v30.4h, v28.4s, #15\n"
        "sqrshrn2 v30.8h, v29.4s, #15\n"
        "st1 {v30.h}[0], [%[o0]], %[step]\n"
        "st1 {v30.h}[1], [%[o0]], %[step]\n"
        "st1 {v30.h}[2], [%[o0]], %[step]\n"
        "st1 {v30.h}[3], [%[o0]], %[step]\n"
        "st1 {v30.h}[4], [%[o16]], %[step]\n"
        "st1 {v30.h}[5], [%[o16]], %[step]\n"
        "st1 {v30.h}[6], [%[o16]], %[step]\n"
        "st1 {v30.h}[7], [%[o16]], %[step]\n"
        "ld1 {v8.4s-v11.4s}, [%[r0]], %[four]\n"
        "ld1 {v12.4s-v15.4s}, [%[r0]], %[four]\n"
        "ld1 {v16.4s-v19.4s}, [%[r0]], %[four]\n"
        "ld1 {v20.4s-v23.4s}, [%[r0]], %[four]\n"
        "smull v24.2d, v8.2s, v0.s[0]\n"
        "smull2 v25.2d, v8.4s, v0.s[0]\n"
        "smlal v24.2d, v12.2s, v0.s[1]\n"
        "smlal2 v25.2d, v12.4s, v0.s[1]\n"
        "smlal v24.2d, v16.2s, v0.s[2]\n"
        "smlal2 v25.2d, v16.4s, v0.s[2]\n"
        "smlal v24.2d, v20.2s, v0.s[3]\n"
        "smlal2 v25.2d, v20.4s, v0.s[3]\n"
        "smlal v24.2d, v9.2s, v1.s[0]\n"
        "smlal2 v25.2d, v9.4s, v1.s[0]\n"
        "smlal v24.2d, v13.2s, v1.s[1]\n"
        "smlal2 v25.2d, v13.4s, v1.s[1]\n"
        "smlal v24.2d, v17.2s, v1.s[2]\n"
        "smlal2 v25.2d, v17.4s, v1.s[2]\n"
        "smlal v24.2d, v21.2s, v1.s[3]\n"
        "smlal2 v25.2d, v21.4s, v1.s[3]\n"
        "smlal v24.2d, v10.2s, v2.s[0]\n"
        "smlal2 v25.2d, v10.4s, v2.s[0]\n"
        "smlal v24.2d, v14.2s, v2.s[1]\n"
        "smlal2 v25.2d, v14.4s, v2.s[1]\n"
        "smlal v24.2d, v18.2s, v2.s[2]\n"
        "smlal2 v25.2d, v18.4s, v2.s[2]\n"
        "smlal v24.2d, v22.2s, v2.s[3]\n"
        "smlal2 v25.2d, v22.4s, v2.s[3]\n"
        "smlal v24.2d, v11.2s, v3.s[0]\n"
        "smlal2 v25.2d, v11.4s, v3.s[0]\n"
        "smlal v24.2d, v15.2s, v3.s[1]\n"
        "smlal2 v25.2d, v15.4s, v3.s[1]\n"
        "smlal v24.2d, v19.2s, v3.s[2]\n"
        "smlal2 v25.2d, v19.4s, v3.s[2]\n"
        "smlal v24.2d, v23.2s, v3.s[3]\n"
        "smlal2 v25.2d, v23.4s, v3.s[3]\n"
        "ld1 {v8.4s-v11.4s}, [%[r16]], %[eight]\n"
        "ld1 {v12.4s-v15.4s}, [%[r16]], %[eight]\n"
        "smull v26.2d, v8.2s, v4.s[0]\n"
        "smull2 v27.2d, v8.4s, v4.s[0]\n"
        "smlal v26.2d, v12.2s, v4.s[1]\n"
        "smlal2 v27.2d, v12.4s, v4.s[1]\n"
        "smlal v26.2d, v9.2s, v4.s[2]\n"
        "smlal2 v27.2d, v9.4s, v4.s[2]\n"
        "smlal v26.2d, v13.2s, v4.s[3]\n"
        "smlal2 v27.2d, v13.4s, v4.s[3]\n"
        "smlal v26.2d, v10.2s, v5.s[0]\n"
        "smlal2 v27.2d, v10.4s, v5.s[0]\n"
        "smlal v26.2d, v14.2s, v5.s[1]\n"
        "smlal2 v27.2d, v14.4s, v5.s[1]\n"
        "smlal v26.2d, v11.2s, v5.s[2]\n"
        "smlal2 v27.2d, v11.4s, v5.s[2]\n"
        "smlal v26.2d, v15.2s, v5.s[3]\n"
        "smlal2 v27.2d, v15.4s, v5.s[3]\n"
        "sqrshrn v28.2s, v24.2d, #23\n"
        "sqrshrn2 v28.4s, v25.2d, #23\n"
        "sqrshrn v29.2s, v26.2d, #23\n"
        "sqrshrn2 v29.4s, v27.2d, #23\n"
        "sqrshrn v30.4h, v28.4s, #15\n"
        "sqrshrn2 v30.8h, v29.4s, #15\n"
        "st1 {v30.h}[0], [%[o0]], %[step]\n"
        "st1 {v30.h}[1], [%[o0]], %[step]\n"
        "st1 {v30.h}[2], [%[o0]], %[step]\n"
        "st1 {v30.h}[3], [%[o0]], %[step]\n"
        "st1 {v30.h}[4], [%[o16]], %[step]\n"
        "st1 {v30.h}[5], [%[o16]], %[step]\n"
        "st1 {v30.h}[6], [%[o16]], %[step]\n"
        "st1 {v30.h}[7], [%[o16]], %[step]\n"
        "ld1 {v8.4s-v11.4s}, [%[r0]], %[four]\n"
        "ld1 {v12.4s-v15.4s}, [%[r0]], %[four]\n"
        "ld1 {v16.4s-v19.4s}, [%[r0]], %[four]\n"
        "ld1 {v20.4s-v23.4s}, [%[r0]], %[four]\n"
        "smull v24.2d, v8.2s, v0.s[0]\n"
        "smlal v24.2d, v12.2s, v0.s[1]\n"
        "smlal v24.2d, v16.2s, v0.s[2]\n"
        "smlal v24.2d, v20.2s, v0.s[3]\n"
        "smlal v24.2d, v9.2s, v1.s[0]\n"
        "smlal v24.2d, v13.2s, v1.s[1]\n"
        "smlal v24.2d, v17.2s, v1.s[2]\n"
        "smlal v24.2d, v21.2s, v1.s[3]\n"
        "smlal v24.2d, v10.2s, v2.s[0]\n"
        "smlal v24.2d, v14.2s, v2.s[1]\n"
        "smlal v24.2d, v18.2s, v2.s[2]\n"
        "smlal v24.2d, v22.2s, v2.s[3]\n"
        "smlal v24.2d, v11.2s, v3.s[0]\n"
        "smlal v24.2d, v15.2s, v3.s[1]\n"
        "smlal v24.2d, v19.2s, v3.s[2]\n"
        "smlal v24.2d, v23.2s, v3.s[3]\n"
        "ld1 {v8.4s-v11.4s}, [%[r16]], %[eight]\n"
        "ld1 {v12.4s-v15.4s}, [%[r16]], %[eight]\n"
        "smull v26.2d, v8.2s, v4.s[0]\n"
        "smlal v26.2d, v12.2s, v4.s[1]\n"
        "smlal v26.2d, v9.2s, v4.s[2]\n"
        "smlal v26.2d, v13.2s, v4.s[3]\n"
        "smlal v26.2d, v10.2s, v5.s[0]\n"
        "smlal v26.2d, v14.2s, v5.s[1]\n"
        "smlal v26.2d, v11.2s, v5.s[2]\n"
        "smlal v26.2d, v15.2s, v5.s[3]\n"
        "sqrshrn v28.2s, v24.2d, #23\n"
        "sqrshrn2 v28.4s, v26.2d, #23\n"
        "sqrshrn v30.4h, v28.4s, #15\n"
        "st1 {v30.h}[0], [%[o0]], %[step]\n"
        "st1 {v30.h}[1], [%[o0]], %[step]\n"
        "st1 {v30.h}[2], [%[o16]], %[step]\n"
        "st1 {v30.h}[3], [%[o16]], %[step]\n"
        : [r0] "+r"(row0), [r16] "+r"(row16), [o0] "+r"(o0), [o16] "+r"(o16)
        : [w0] "r"(w0), [w16] "r"(w16), [step] "r"(step), [four] "r"(four), [eight] "r"(eight)
        : "memory", "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13", "v14", "v15", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30");
}

}  // namespace

// Turns the history that the transform has filled into 18 slots of 32 samples for one channel.
// Samples of a channel are nch apart, so with nch = 2 a call writes every second entry from pcm
// on, and the other channel needs a call with pcm one further and a history of its own. The
// transform has to run before it, and the history is moved on at the end, so it can be windowed
// once per transform.
void qmfs_window_neon(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    // 32 positions times nch channels times 2 bytes: 128 bytes for two channels. It is in bytes
    // because the kernels add it to the output addresses themselves, and 64 bits wide because it
    // is used as a full address register.
    const int64_t step = 64 * int64_t(nch);  // bytes from one slot's sample to the next
    // Window words 0 to 15 belong to row 0 and the eight from 256 on to row 16; the blocks of rows
    // 1 to 15 fill the space between, 16 words each. Positions 0 and 16 are their own mirror
    // images, so each has a sum of its own and they share no taps with another output.
    window_edges(history, history + qmfs::kRow16, window, window + 256, pcm, pcm + 16 * nch, step);
    // One row gives two output positions. With nch = 2 and j = 3 the block starts at window word
    // 48 and the samples go to pcm + 6 and pcm + 58. The fifteen rows and the two edge positions
    // together give all 32 positions of a slot.
    for (int j = 1; j < 16; ++j)
        window_row(history + qmfs::row_offset(j), window + 16 * j, pcm + j * nch,
                   pcm + (32 - j) * nch, step);
    // Has to come last: it overwrites the first words of the rows, which slot 0 and the slots
    // after it have just been read from. Afterwards the rows begin with the kept words, and the
    // next transform writes its new ones right behind them.
    move_history(history);
}
#endif

// Negates, in place, the odd slots of the odd subbands and leaves the rest alone. The layout is
// the one the transform reads, 18 slots for each of 32 subbands. Running it twice on the same
// samples restores them.
void qmfs_freq_invert_neon(int32_t *samples) {
#if defined(__arm__)
    // Two odd subbands per pass, each whole in d0-d8 (load and store
    // multiple), its odd slots times -1 (wrapping, as the negation does).
    static const int32_t sign[4] = {1, -1, 1, -1};
    // p starts at subband 1 and q is set to p + 144 bytes, two subbands further, so the first pass
    // takes subbands 1 and 3. q is an early clobber, as the kernel writes it while p is still in
    // use and must not share its register.
    int32_t *p = samples + 18, *q;
    // Eight passes of two subbands make the sixteen odd ones. Each pass moves p on by 288 bytes,
    // which is four subbands: 1 and 3, then 5 and 7, up to 29 and 31.
    int32_t pairs = 8;
    // Nine d registers hold the 18 words of a subband. The second subband starts at d10 and not at
    // d9, so that its words line up with whole q registers and can be multiplied four at a time;
    // d8 and d18, with slots 16 and 17, take the half vector d30. Multiplying by 1 and -1 needs no
    // separation of even and odd slots.
    __asm__ volatile(
        "vld1.32 {d30-d31}, [%[sg]]\n"
        "1:\n"
        "vldm %[p], {d0-d8}\n"
        "add %[q], %[p], #144\n"
        "vldm %[q], {d10-d18}\n"
        "vmul.i32 q0, q0, q15\n"
        "vmul.i32 q1, q1, q15\n"
        "vmul.i32 q2, q2, q15\n"
        "vmul.i32 q3, q3, q15\n"
        "vmul.i32 d8, d8, d30\n"
        "vmul.i32 q5, q5, q15\n"
        "vmul.i32 q6, q6, q15\n"
        "vmul.i32 q7, q7, q15\n"
        "vmul.i32 q8, q8, q15\n"
        "vmul.i32 d18, d18, d30\n"
        "vstm %[p], {d0-d8}\n"
        "vstm %[q], {d10-d18}\n"
        "add %[p], %[p], #288\n"
        "subs %[n], %[n], #1\n"
        "bne 1b\n"
        : [p] "+r"(p), [n] "+r"(pairs), [q] "=&r"(q)
        : [sg] "r"(sign)
        : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d10", "d11", "d12",
          "d13", "d14", "d15", "d16", "d17", "d18", "d30", "d31");
#else
    // Slots 0..15 of a subband deinterleaved (even, odd), the odd negated
    // (wrapping); slot 17 on its own.
    for (int sb = 1; sb < 32; sb += 2) {
        // Start of an odd subband: 18 words each, so sb = 1 begins at word 18 and sb = 31 at word
        // 558.
        int32_t *p = samples + 18 * sb;
        // Two turns of eight words cover slots 0 to 15. Slots 16 and 17 remain, of which 16 is
        // even and stays as it is.
        for (int i = 0; i < 16; i += 8) {
            // The load puts slots i, i + 2, i + 4, i + 6 into val[0] and the odd ones between them
            // into val[1], so the sign change touches one whole register.
            int32x4x2_t v = vld2q_s32(p + i);
            v.val[1] = vnegq_s32(v.val[1]);
            vst2q_s32(p + i, v);
        }
        // Written as an unsigned subtraction so that the smallest 32-bit value has a defined
        // result: it stays itself, just as in the vector negation above. A signed minus would
        // overflow for it.
        p[17] = int32_t(0u - uint32_t(p[17]));
    }
#endif
}

void qmfs_transform_neon(const int32_t *samples, int32_t *history, const int32_t *table) {
    // Slots 14 and 15 are done twice: the last group stays inside the
    // granule and the rows, and the second pass writes the same values.
    static const int kGroups[] = {0, 4, 8, 12, 14};
    // Samples and history are addressed for the same t0: the samples by moving the pointer on, the
    // rows by passing t0, as a slot takes one word in some rows and two in others. With t0 = 14
    // the last group covers slots 14 to 17 and ends on the last slot of the granule, where a start
    // at 16 would have run into the next subband.
    for (int t0 : kGroups) group(samples + t0, history, t0, table);
}

#if defined(__arm__)
namespace {

// Row 0 (position 0) and row 16 (position 16) for all 18 slots, two per
// pass in the two lanes: the taps of slot t are the 16 words from t on (row
// 0; loads from t, t + 1, t + 8, t + 9 give every tap of two slots) and
// every other one of them (row 16; loads from t and t + 8). Window blocks in
// d0-d7 and d8-d11, sums in q14 and q15; outputs advance by step bytes.
void window_edges(const int32_t *row0, const int32_t *row16, const int32_t *w0,
                  const int32_t *w16, int16_t *o0, int16_t *o16, int32_t step) {
    // Nine passes of two slots make the eighteen. In the last pass t is 16, and the load from t +
    // 9 ends at word 32, the newest word of row 0.
    int32_t passes = 9;
    // Address for the loads that do not start at the row pointer, which itself has to stay at slot
    // t until the pass is over. It is an early clobber because the kernel writes it while the
    // other operands are still needed.
    const int32_t *tmp;
    // A d register holds one tap for slots t and t + 1, and the next one the tap two words on. So
    // the load from t gives taps 0, 2, 4, 6, the one from t + 1 (byte 4) taps 1, 3, 5, 7, and the
    // loads at bytes 32 and 36 taps 8 to 15 in the same way. The window blocks are loaded once,
    // before the loop. The narrowed results reuse q14, whose sum is no longer needed by then.
    __asm__ volatile(
        "vld1.32 {d0-d3}, [%[w0]]!\n"
        "vld1.32 {d4-d7}, [%[w0]]\n"
        "vld1.32 {d8-d11}, [%[w16]]\n"
        "1:\n"
        "vld1.32 {d12-d15}, [%[r0]]\n"
        "add %[tmp], %[r0], #4\n"
        "vld1.32 {d16-d19}, [%[tmp]]\n"
        "add %[tmp], %[r0], #32\n"
        "vld1.32 {d20-d23}, [%[tmp]]\n"
        "add %[tmp], %[r0], #36\n"
        "vld1.32 {d24-d27}, [%[tmp]]\n"
        "vmull.s32 q14, d12, d0[0]\n"
        "vmlal.s32 q14, d16, d0[1]\n"
        "vmlal.s32 q14, d13, d1[0]\n"
        "vmlal.s32 q14, d17, d1[1]\n"
        "vmlal.s32 q14, d14, d2[0]\n"
        "vmlal.s32 q14, d18, d2[1]\n"
        "vmlal.s32 q14, d15, d3[0]\n"
        "vmlal.s32 q14, d19, d3[1]\n"
        "vmlal.s32 q14, d20, d4[0]\n"
        "vmlal.s32 q14, d24, d4[1]\n"
        "vmlal.s32 q14, d21, d5[0]\n"
        "vmlal.s32 q14, d25, d5[1]\n"
        "vmlal.s32 q14, d22, d6[0]\n"
        "vmlal.s32 q14, d26, d6[1]\n"
        "vmlal.s32 q14, d23, d7[0]\n"
        "vmlal.s32 q14, d27, d7[1]\n"
        "vld1.32 {d12-d15}, [%[r16]]\n"
        "add %[tmp], %[r16], #32\n"
        "vld1.32 {d16-d19}, [%[tmp]]\n"
        "vmull.s32 q15, d12, d8[0]\n"
        "vmlal.s32 q15, d13, d8[1]\n"
        "vmlal.s32 q15, d14, d9[0]\n"
        "vmlal.s32 q15, d15, d9[1]\n"
        "vmlal.s32 q15, d16, d10[0]\n"
        "vmlal.s32 q15, d17, d10[1]\n"
        "vmlal.s32 q15, d18, d11[0]\n"
        "vmlal.s32 q15, d19, d11[1]\n"
        "vqrshrn.s64 d28, q14, #23\n"
        "vqrshrn.s64 d29, q15, #23\n"
        "vqrshrn.s32 d28, q14, #15\n"
        "vst1.16 {d28[0]}, [%[o0]], %[step]\n"
        "vst1.16 {d28[1]}, [%[o0]], %[step]\n"
        "vst1.16 {d28[2]}, [%[o16]], %[step]\n"
        "vst1.16 {d28[3]}, [%[o16]], %[step]\n"
        "add %[r0], %[r0], #8\n"
        "add %[r16], %[r16], #8\n"
        "subs %[n], %[n], #1\n"
        "bne 1b\n"
        : [r0] "+r"(row0), [r16] "+r"(row16), [w0] "+r"(w0), [o0] "+r"(o0), [o16] "+r"(o16),
          [n] "+r"(passes), [tmp] "=&r"(tmp)
        : [w16] "r"(w16), [step] "r"(step)
        : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11",
          "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23",
          "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31");
}

}  // namespace

// Does the same work as the AArch64 function of this name, with two slots per register in place of
// four. The order is the same as well: the two edge rows and the fifteen others read the history
// first, and the move comes after them.
void qmfs_window_neon(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    // Counted in samples, unlike the steps of the kernels, which are in bytes; hence the factor 2
    // wherever it is passed on. For two channels it is 64 samples, or 128 bytes.
    const int32_t slot_step = 32 * nch;
    // Row 16 takes its eight window words from 256 on, and its samples lie 16 positions after
    // those of row 0, which is 16 times nch entries in the interleaved output.
    window_edges(history, history + qmfs::kRow16, window, window + 256, pcm, pcm + 16 * nch,
                 2 * slot_step);
    // Rows 1..15 in one call of the kernel above: after a row its outputs
    // have moved on by 18 slots, the next row's start one sample further
    // (position j) or back (32 - j).
    const int32_t row_bytes = 18 * 2 * slot_step, sample_bytes = 2 * nch;
    // With nch = 2 a row moves its outputs on by 18 times 128 = 2304 bytes and a position is 4
    // bytes wide. Going back by 2300 leaves the first pointer one position further on, and going
    // back by 2308 leaves the second one position lower. So they run from positions 1 and 31
    // towards each other and end at 15 and 17.
    window_rows(history + qmfs::row_offset(1), window + 16, pcm + nch, pcm + 31 * nch,
                2 * slot_step, row_bytes - sample_bytes, row_bytes + sample_bytes);
    // Both kernels above read the row beginnings that this overwrites, so it cannot be moved
    // before either of them.
    move_history(history);
}
#endif

#endif
