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
    static V half(V a, V b) { return vrhaddq_s32(a, b); }
    static V load(const int32_t *p) { return vld1q_s32(p); }
    static void store(int32_t *p, V v) { vst1q_s32(p, v); }
    static void store2(int32_t *p, V a, V b) {
        int32x4x2_t ab = {{a, b}};
        vst2q_s32(p, ab);
    }
};

// (acc + 2^22) >> 23 clamped to 32 bits, then (v + 2^14) >> 15 clamped to
// 16 bits, for the four sums of two registers.
inline int16x4_t narrow4(int64x2_t lo, int64x2_t hi) {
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
    return vqrdmulhq_lane_s32(a, L < 2 ? vget_low_s32(k) : vget_high_s32(k), L & 1);
}

// The 8-point transform of the steps header with its constants K[24..33]
// in lanes (k0 = K[24..27], k1 = K[28..31], k2 = K[30..33]).
inline void dct8(const int32x4_t *v, int32x4_t *Y, int32x4_t k0, int32x4_t k1, int32x4_t k2) {
    const int32x4_t s07 = vaddq_s32(v[0], v[7]), s16 = vaddq_s32(v[1], v[6]);
    const int32x4_t s25 = vaddq_s32(v[2], v[5]), s34 = vaddq_s32(v[3], v[4]);
    const int32x4_t d07 = vsubq_s32(v[0], v[7]), d16 = vsubq_s32(v[1], v[6]);
    const int32x4_t d25 = vsubq_s32(v[2], v[5]), d34 = vsubq_s32(v[3], v[4]);
    const int32x4_t p = vaddq_s32(s07, s34), q = vaddq_s32(s16, s25);
    const int32x4_t r = vsubq_s32(s16, s25), u = vsubq_s32(s07, s34);
    const int32x4_t a1 = vshlq_n_s32(mulk<0>(vrhaddq_s32(d34, d07), k0), 1);
    const int32x4_t a2 = vshlq_n_s32(mulk<1>(vrhaddq_s32(d25, d16), k0), 1);
    const int32x4_t a3 = vshlq_n_s32(mulk<2>(d25, k0), 1);
    const int32x4_t a4 = vshlq_n_s32(mulk<3>(d34, k0), 1);
    const int32x4_t b1 = vsubq_s32(a2, a3), b2 = vsubq_s32(a1, a4);
    const int32x4_t b3 = vaddq_s32(a1, mulk<0>(d07, k1));
    const int32x4_t b4 = vaddq_s32(a2, mulk<1>(d16, k1));
    Y[0] = vaddq_s32(p, q);
    Y[4] = mulk<3>(vsubq_s32(p, q), k2);
    const int32x4_t z = vshlq_n_s32(mulk<2>(vrhaddq_s32(r, u), k1), 1);
    Y[6] = vsubq_s32(z, vshlq_n_s32(mulk<3>(r, k1), 1));
    Y[2] = vaddq_s32(mulk<2>(u, k2), z);
    const int32x4_t P = vaddq_s32(b3, b1), R = vaddq_s32(b4, b2);
    Y[3] = vsubq_s32(b2, b4);
    Y[5] = vsubq_s32(b3, b1);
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

// One group of four slots in three passes, each short enough to live in
// the sixteen q registers: the first butterflies, the four 8-point
// transforms (the odd halves with their recurrence), and the final merge
// into the rows. Every value takes the scalar twin's steps in its order.
inline void group(const int32_t *x, int32_t *history, int t0, const int32_t *K) {
    int32x4_t buf[32], Y[32];
    {
        int32x4_t k[6];
        for (int i = 0; i < 6; ++i) k[i] = vld1q_s32(K + 4 * i);
        first<0>(x, buf, k);
        first<1>(x, buf, k);
        first<2>(x, buf, k);
        first<3>(x, buf, k);
        first<4>(x, buf, k);
        first<5>(x, buf, k);
        first<6>(x, buf, k);
        first<7>(x, buf, k);
    }
    pass_end();
    const int32x4_t k0 = vld1q_s32(K + 24), k1 = vld1q_s32(K + 28), k2 = vld1q_s32(K + 30);
    // Y: E even, E odd, O even, O odd (E[2k] = Yf[k], E[2k + 1] from Yg).
    for (int b = 0; b < 4; ++b) {
        int32x4_t v[8], y[8];
        for (int i = 0; i < 8; ++i) v[i] = buf[8 * b + i];
        dct8(v, y, k0, k1, k2);
        if (b & 1)
            for (int i = 1; i < 8; ++i) y[i] = vsubq_s32(vshlq_n_s32(y[i], 1), y[i - 1]);
        for (int i = 0; i < 8; ++i) Y[8 * b + i] = y[i];
        pass_end();
    }
    // X[2k] = E[k]; X[2k + 1] = 2 O[k] - X[2k - 1] with X[1] = O[0]. Rows
    // of even j take two E values; the odd X pair up as they come.
    auto E = [&](int k) { return Y[(k & 1) * 8 + (k >> 1)]; };
    vst1q_s32(history + 15 + t0, E(8));
    vst1q_s32(history + qmfs::kRow16 + 15 + t0, E(0));
    for (int j = 2; j < 16; j += 2) {
        int32x4x2_t ab = {{E(8 + j / 2), E(8 - j / 2)}};
        vst2q_s32(history + qmfs::row_offset(j) + 29 + 2 * t0, ab);
    }
    int32x4_t lo[8];
    lo[0] = Y[16];
    for (int k = 1; k < 8; ++k)
        lo[k] = vsubq_s32(vshlq_n_s32(Y[16 + (k & 1) * 8 + (k >> 1)], 1), lo[k - 1]);
    int32x4_t prev = lo[7];
    for (int k = 8; k < 16; ++k) {
        prev = vsubq_s32(vshlq_n_s32(Y[16 + (k & 1) * 8 + (k >> 1)], 1), prev);
        const int j = 2 * k + 1 - 16;  // X[16 + j] = X[2k + 1], X[16 - j] = X[2 (15 - k) + 1]
        int32x4x2_t ab = {{prev, lo[15 - k]}};
        vst2q_s32(history + qmfs::row_offset(j) + 29 + 2 * t0, ab);
    }
}

// Positions j and 32 - j of all 18 slots from row j (1..15) and its window
// block w (d0-d7). A deinterleaving load of four words gives b and a of two
// consecutive slots at one tap pair; the block serves position j in order
// and 32 - j in reverse order of delay with a negated. The next slot pair's
// taps are this pair's moved by one load, so the loads slide through d8-d23
// (one new per pair) and the nine pairs are written out with the registers
// rotating. Sums in q12 (j) and q13 (32 - j), narrowed as narrow4 does.
// Outputs advance by the slot step in bytes.
#if defined(__arm__)
void window_row(const int32_t *row, const int32_t *w, int16_t *o1, int16_t *o2, int32_t step) {
    __asm__ volatile(
        "vld1.32 {d0-d3}, [%[w]]!\n"
        "vld1.32 {d4-d7}, [%[w]]\n"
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
        : [r] "+r"(row), [w] "+r"(w), [o1] "+r"(o1), [o2] "+r"(o2)
        : [step] "r"(step)
        : "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12",
          "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25",
          "d26", "d27", "d28", "d29", "d30");
}
#endif

}  // namespace

#if defined(__aarch64__)
// AArch64: four slots per pass, the products widened into pairs of 64-bit
// sums with smlal (lanes 0, 1 of a tap) and smlal2 (lanes 2, 3), the 32
// registers holding a whole row's sliding taps, the window block and the
// eight sums. The eight results of a pass (position j, then 32 - j, slots
// t..t+3) are narrowed into one register and written with post-indexed
// lane stores. A final pass takes slots 16 and 17 in the low halves.
namespace {

// The eight 16-bit results of four slots' sums: lo01, lo23 (position j),
// hi01, hi23 (the mirrored position).
inline int16x8_t narrow8(int64x2_t lo01, int64x2_t lo23, int64x2_t hi01, int64x2_t hi23) {
    const int32x4_t lo = vqrshrn_high_n_s64(vqrshrn_n_s64(lo01, 23), lo23, 23);
    const int32x4_t hi = vqrshrn_high_n_s64(vqrshrn_n_s64(hi01, 23), hi23, 23);
    return vqrshrn_high_n_s32(vqrshrn_n_s32(lo, 15), hi, 15);
}

// Lane L of v to *p, then p advances by step bytes.
template <int L>
inline void put(int16_t *&p, int16x8_t v, int64_t step) {
    __asm__("st1 {%[v].h}[%[l]], [%[p]], %[s]"
            : [p] "+r"(p), "=m"(*p)
            : [v] "w"(v), [l] "i"(L), [s] "r"(step));
}

// Lanes 0..N-1 of v to o1 (slots t, t + 1, ...), lanes 4..3+N to o2.
template <int N>
inline void put_slots(int16_t *&o1, int16_t *&o2, int16x8_t v, int64_t step) {
    put<0>(o1, v, step);
    put<1>(o1, v, step);
    if (N == 4) {
        put<2>(o1, v, step);
        put<3>(o1, v, step);
    }
    put<4>(o2, v, step);
    put<5>(o2, v, step);
    if (N == 4) {
        put<6>(o2, v, step);
        put<7>(o2, v, step);
    }
}

// Window word n of a block held in four registers.
#define W_(n) W[(n) >> 2], (n) & 3

// Sums of four slots of rows 1..15: v[m] holds tap pair m (b, a) of slots
// t..t+3, W the block. Position j takes a w[2m] + b w[2m + 1], the mirrored
// one b w[14 - 2m] - a w[15 - 2m].
struct RowSums {
    int64x2_t lo01, lo23, hi01, hi23;
};

template <int M>
inline void row_tap(RowSums &s, const int32x4x2_t &v, const int32x4_t *W) {
    const int32x4_t b = v.val[0], a = v.val[1];
    if (M == 0) {
        s.lo01 = vmull_laneq_s32(vget_low_s32(a), W_(0));
        s.lo23 = vmull_high_laneq_s32(a, W_(0));
        s.hi01 = vmull_laneq_s32(vget_low_s32(b), W_(14));
        s.hi23 = vmull_high_laneq_s32(b, W_(14));
    } else {
        s.lo01 = vmlal_laneq_s32(s.lo01, vget_low_s32(a), W_(2 * M));
        s.lo23 = vmlal_high_laneq_s32(s.lo23, a, W_(2 * M));
        s.hi01 = vmlal_laneq_s32(s.hi01, vget_low_s32(b), W_(14 - 2 * M));
        s.hi23 = vmlal_high_laneq_s32(s.hi23, b, W_(14 - 2 * M));
    }
    s.lo01 = vmlal_laneq_s32(s.lo01, vget_low_s32(b), W_(2 * M + 1));
    s.lo23 = vmlal_high_laneq_s32(s.lo23, b, W_(2 * M + 1));
    s.hi01 = vmlsl_laneq_s32(s.hi01, vget_low_s32(a), W_(15 - 2 * M));
    s.hi23 = vmlsl_high_laneq_s32(s.hi23, a, W_(15 - 2 * M));
}

// The two-slot form: the low halves only.
template <int M>
inline void row_tap2(int64x2_t &lo, int64x2_t &hi, int32x2x2_t v, const int32x4_t *W) {
    const int32x2_t b = v.val[0], a = v.val[1];
    if (M == 0) {
        lo = vmull_laneq_s32(a, W_(0));
        hi = vmull_laneq_s32(b, W_(14));
    } else {
        lo = vmlal_laneq_s32(lo, a, W_(2 * M));
        hi = vmlal_laneq_s32(hi, b, W_(14 - 2 * M));
    }
    lo = vmlal_laneq_s32(lo, b, W_(2 * M + 1));
    hi = vmlsl_laneq_s32(hi, a, W_(15 - 2 * M));
}

inline int16x8_t row_pass(const int32x4x2_t *v, const int32x4_t *W) {
    RowSums s;
    row_tap<0>(s, v[0], W);
    row_tap<1>(s, v[1], W);
    row_tap<2>(s, v[2], W);
    row_tap<3>(s, v[3], W);
    row_tap<4>(s, v[4], W);
    row_tap<5>(s, v[5], W);
    row_tap<6>(s, v[6], W);
    row_tap<7>(s, v[7], W);
    return narrow8(s.lo01, s.lo23, s.hi01, s.hi23);
}

// Row j (1..15): tap pair m of slot t is at word 2 t + 4 m, so the taps of
// slots t..t+3 are one deinterleaving load at slot offset t + 2 m, and the
// next pass (t + 4) shares six of its eight loads with this one.
void window_row(const int32_t *row, const int32_t *win, int16_t *o1, int16_t *o2, int64_t step) {
    const int32x4_t W[4] = {vld1q_s32(win), vld1q_s32(win + 4), vld1q_s32(win + 8),
                            vld1q_s32(win + 12)};
    int32x4x2_t v[14];  // v[i]: slot offset 2 i
    for (int i = 0; i < 8; ++i) v[i] = vld2q_s32(row + 4 * i);
    put_slots<4>(o1, o2, row_pass(v, W), step);
    v[8] = vld2q_s32(row + 32);
    v[9] = vld2q_s32(row + 36);
    put_slots<4>(o1, o2, row_pass(v + 2, W), step);
    v[10] = vld2q_s32(row + 40);
    v[11] = vld2q_s32(row + 44);
    put_slots<4>(o1, o2, row_pass(v + 4, W), step);
    v[12] = vld2q_s32(row + 48);
    v[13] = vld2q_s32(row + 52);
    put_slots<4>(o1, o2, row_pass(v + 6, W), step);
    // Slots 16, 17: the low halves of offsets 16..30.
    int64x2_t lo, hi;
    auto low = [](const int32x4x2_t &x) {
        const int32x2x2_t r = {{vget_low_s32(x.val[0]), vget_low_s32(x.val[1])}};
        return r;
    };
    row_tap2<0>(lo, hi, low(v[8]), W);
    row_tap2<1>(lo, hi, low(v[9]), W);
    row_tap2<2>(lo, hi, low(v[10]), W);
    row_tap2<3>(lo, hi, low(v[11]), W);
    row_tap2<4>(lo, hi, low(v[12]), W);
    row_tap2<5>(lo, hi, low(v[13]), W);
    row_tap2<6>(lo, hi, vld2_s32(row + 56), W);
    row_tap2<7>(lo, hi, vld2_s32(row + 60), W);
    const int32x4_t n = vqrshrn_high_n_s64(vqrshrn_n_s64(lo, 23), hi, 23);
    const int16x4_t r = vqrshrn_n_s32(n, 15);
    put_slots<2>(o1, o2, vcombine_s16(r, vext_s16(r, r, 2)), step);
}

// Rows 0 and 16 (positions 0 and 16) for slots t..t+N-1 (N = 4 or 2): the
// taps of slot t are the words from t on (row 0: 16 of them, row 16: every
// other one of 16), so four-register loads from t, t + 1, t + 2, t + 3 give
// every tap of four slots.
template <int N>
inline void edge_pass(const int32_t *row0, const int32_t *row16, const int32x4_t *W0,
                      const int32x4_t *W16, int16_t *&o0, int16_t *&o16, int64_t step) {
    int64x2_t a01, a23 = vdupq_n_s64(0), c01, c23 = vdupq_n_s64(0);
    {
        const int32x4x4_t x0 = vld1q_s32_x4(row0), x1 = vld1q_s32_x4(row0 + 1);
        const int32x4x4_t x2 = vld1q_s32_x4(row0 + 2), x3 = vld1q_s32_x4(row0 + 3);
        const int32x4_t *W = W0;
        // tap k = 4 i + d is x_d.val[i]
        a01 = vmull_laneq_s32(vget_low_s32(x0.val[0]), W_(0));
        if (N == 4) a23 = vmull_high_laneq_s32(x0.val[0], W_(0));
#define EDGE_TAP(x, i, k)                                                  \
    a01 = vmlal_laneq_s32(a01, vget_low_s32(x.val[i]), W_(k));             \
    if (N == 4) a23 = vmlal_high_laneq_s32(a23, x.val[i], W_(k));
        EDGE_TAP(x1, 0, 1)
        EDGE_TAP(x2, 0, 2)
        EDGE_TAP(x3, 0, 3)
        EDGE_TAP(x0, 1, 4)
        EDGE_TAP(x1, 1, 5)
        EDGE_TAP(x2, 1, 6)
        EDGE_TAP(x3, 1, 7)
        EDGE_TAP(x0, 2, 8)
        EDGE_TAP(x1, 2, 9)
        EDGE_TAP(x2, 2, 10)
        EDGE_TAP(x3, 2, 11)
        EDGE_TAP(x0, 3, 12)
        EDGE_TAP(x1, 3, 13)
        EDGE_TAP(x2, 3, 14)
        EDGE_TAP(x3, 3, 15)
#undef EDGE_TAP
    }
    {
        // tap m of row 16 (word t + 2 m): m = 2 i from y0, m = 2 i + 1 from y2
        const int32x4x4_t y0 = vld1q_s32_x4(row16), y2 = vld1q_s32_x4(row16 + 2);
        const int32x4_t *W = W16;
        c01 = vmull_laneq_s32(vget_low_s32(y0.val[0]), W_(0));
        if (N == 4) c23 = vmull_high_laneq_s32(y0.val[0], W_(0));
#define EDGE_TAP(y, i, m)                                                  \
    c01 = vmlal_laneq_s32(c01, vget_low_s32(y.val[i]), W_(m));             \
    if (N == 4) c23 = vmlal_high_laneq_s32(c23, y.val[i], W_(m));
        EDGE_TAP(y2, 0, 1)
        EDGE_TAP(y0, 1, 2)
        EDGE_TAP(y2, 1, 3)
        EDGE_TAP(y0, 2, 4)
        EDGE_TAP(y2, 2, 5)
        EDGE_TAP(y0, 3, 6)
        EDGE_TAP(y2, 3, 7)
#undef EDGE_TAP
    }
    if (N == 4) {
        put_slots<4>(o0, o16, narrow8(a01, a23, c01, c23), step);
    } else {
        const int16x4_t r = vqrshrn_n_s32(vqrshrn_high_n_s64(vqrshrn_n_s64(a01, 23), c01, 23), 15);
        put_slots<2>(o0, o16, vcombine_s16(r, vext_s16(r, r, 2)), step);
    }
}

#undef W_

}  // namespace

void qmfs_window_neon(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    const int64_t step = 64 * int64_t(nch);  // bytes from one slot's sample to the next
    {
        const int32_t *row0 = history, *row16 = history + qmfs::kRow16;
        const int32x4_t W0[4] = {vld1q_s32(window), vld1q_s32(window + 4), vld1q_s32(window + 8),
                                 vld1q_s32(window + 12)};
        const int32x4_t W16[2] = {vld1q_s32(window + 256), vld1q_s32(window + 260)};
        int16_t *o0 = pcm, *o16 = pcm + 16 * nch;
        for (int t = 0; t < 16; t += 4) edge_pass<4>(row0 + t, row16 + t, W0, W16, o0, o16, step);
        edge_pass<2>(row0 + 16, row16 + 16, W0, W16, o0, o16, step);
    }
    for (int j = 1; j < 16; ++j)
        window_row(history + qmfs::row_offset(j), window + 16 * j, pcm + j * nch,
                   pcm + (32 - j) * nch, step);
    qmfs_move_history(history);
}
#endif

void qmfs_freq_invert_neon(int32_t *samples) {
    // Slots 0..15 of a subband deinterleaved (even, odd), the odd negated
    // (wrapping); slot 17 on its own.
    for (int sb = 1; sb < 32; sb += 2) {
        int32_t *p = samples + 18 * sb;
        for (int i = 0; i < 16; i += 8) {
            int32x4x2_t v = vld2q_s32(p + i);
            v.val[1] = vnegq_s32(v.val[1]);
            vst2q_s32(p + i, v);
        }
        p[17] = int32_t(0u - uint32_t(p[17]));
    }
}

void qmfs_transform_neon(const int32_t *samples, int32_t *history, const int32_t *table) {
    // Slots 14 and 15 are done twice: the last group stays inside the
    // granule and the rows, and the second pass writes the same values.
    static const int kGroups[] = {0, 4, 8, 12, 14};
    for (int t0 : kGroups) group(samples + t0, history, t0, table);
}

#if defined(__arm__)
void qmfs_window_neon(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    const int32_t slot_step = 32 * nch;
    // Row 0 (position 0) and row 16 (position 16): the two slots of a pair
    // are the two lanes of each tap's load.
    {
        const int32_t *row0 = history, *row16 = history + qmfs::kRow16;
        int32x2_t w0[8], w16[4];
        for (int i = 0; i < 8; ++i) w0[i] = vld1_s32(window + 2 * i);
        for (int i = 0; i < 4; ++i) w16[i] = vld1_s32(window + 256 + 2 * i);
        for (int t = 0; t < 18; t += 2) {
            int64x2_t p0 = vdupq_n_s64(0), p16 = vdupq_n_s64(0);
            for (int i = 0; i < 8; ++i) {
                p0 = vmlal_lane_s32(p0, vld1_s32(row0 + t + 2 * i), w0[i], 0);
                p0 = vmlal_lane_s32(p0, vld1_s32(row0 + t + 2 * i + 1), w0[i], 1);
            }
            for (int i = 0; i < 4; ++i) {
                p16 = vmlal_lane_s32(p16, vld1_s32(row16 + t + 4 * i), w16[i], 0);
                p16 = vmlal_lane_s32(p16, vld1_s32(row16 + t + 4 * i + 2), w16[i], 1);
            }
            const int16x4_t s = narrow4(p0, p16);
            int16_t *out = pcm + t * slot_step;
            store_pair(out, slot_step, s);
            store_pair(out + 16 * nch, slot_step, vext_s16(s, s, 2));
        }
    }
    // Rows 1..15, one row per call of the kernel below.
    for (int j = 1; j < 16; ++j)
        window_row(history + qmfs::row_offset(j), window + 16 * j, pcm + j * nch,
                   pcm + (32 - j) * nch, 2 * slot_step);
    qmfs_move_history(history);
}
#endif

#endif
