// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// NEON twins of the filterbank pair routines and the stereo run loop.
// vqrdmulh is mulr, vrhadd with 0 is half, plain adds and shifts wrap.
#include "layer3/hybrid_simd.h"

#if defined(MP3D_HAVE_NEON)
#include <arm_neon.h>

#include "layer3/hybrid_vec.h"

namespace {

#if defined(__aarch64__)
// The low (high) 64-bit halves of a and b: one zip1 (zip2) on AArch64.
inline int32x4_t zip_lo(int32x4_t a, int32x4_t b) {
    return vreinterpretq_s32_s64(vzip1q_s64(vreinterpretq_s64_s32(a), vreinterpretq_s64_s32(b)));
}
inline int32x4_t zip_hi(int32x4_t a, int32x4_t b) {
    return vreinterpretq_s32_s64(vzip2q_s64(vreinterpretq_s64_s32(a), vreinterpretq_s64_s32(b)));
}
// The low half of a with the high half of b: one lane insert.
inline int32x4_t low_high(int32x4_t a, int32x4_t b) {
    return vreinterpretq_s32_s64(
        vcopyq_laneq_s64(vreinterpretq_s64_s32(a), 1, vreinterpretq_s64_s32(b), 1));
}
#endif

struct Neon {
    using T = int32x4_t;
    static T load(const int32_t *p) { return vld1q_s32(p); }
    static void store(int32_t *p, T v) { vst1q_s32(p, v); }
    static T load2(const int32_t *p) { return vcombine_s32(vld1_s32(p), vdup_n_s32(0)); }
    static void store2(int32_t *p, T v) { vst1_s32(p, vget_low_s32(v)); }
    static T load1(const int32_t *p) { return vsetq_lane_s32(p[0], vdupq_n_s32(0), 0); }
    static T combine2(const int32_t *lo, const int32_t *hi) {
        return vcombine_s32(vld1_s32(lo), vld1_s32(hi));
    }
    static void load_deinterleave(const int32_t *p, T &even, T &odd) {
        const int32x4x2_t v = vld2q_s32(p);
        even = v.val[0];
        odd = v.val[1];
    }
    static int32_t lane0(T v) { return vgetq_lane_s32(v, 0); }
    static T dup(int32_t c) { return vdupq_n_s32(c); }
    // A constant vector, folded by the compiler (a stored array is not).
    static T mask(int32_t a, int32_t b, int32_t c, int32_t d) {
        const T m = {a, b, c, d};
        return m;
    }
    static T add(T a, T b) { return vaddq_s32(a, b); }
    static T sub(T a, T b) { return vsubq_s32(a, b); }
    static T and_(T a, T b) { return vandq_s32(a, b); }
    static T xor_(T a, T b) { return veorq_s32(a, b); }
    static T mulr(T a, T b) { return vqrdmulhq_s32(a, b); }
    static T half(T a) { return vrhaddq_s32(a, vdupq_n_s32(0)); }
    static T shr1(T a) { return vshrq_n_s32(a, 1); }
    static T shl3(T a) { return vshlq_n_s32(a, 3); }
    static T rev(T a) {
#if defined(__aarch64__)
        // One table look-up (the index vector stays in a register).
        const uint8x16_t idx = {12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3};
        return vreinterpretq_s32_u8(vqtbl1q_u8(vreinterpretq_u8_s32(a), idx));
#else
        const int32x4_t r = vrev64q_s32(a);
        return vcombine_s32(vget_high_s32(r), vget_low_s32(r));
#endif
    }
    template <int N>
    static T ext(T a, T b) {
        return vextq_s32(a, b, N);
    }
    static T even_pairs(T a) { return vtrnq_s32(a, a).val[0]; }
    static T odd_pairs(T a) { return vtrnq_s32(a, a).val[1]; }
    static void transpose(T a, T b, T c, T d, T &r0, T &r1, T &r2, T &r3) {
        const int32x4x2_t ab = vtrnq_s32(a, b), cd = vtrnq_s32(c, d);
#if defined(__aarch64__)
        r0 = zip_lo(ab.val[0], cd.val[0]);
        r1 = zip_lo(ab.val[1], cd.val[1]);
        r2 = zip_hi(ab.val[0], cd.val[0]);
        r3 = zip_hi(ab.val[1], cd.val[1]);
        return;
#endif
        r0 = vcombine_s32(vget_low_s32(ab.val[0]), vget_low_s32(cd.val[0]));
        r1 = vcombine_s32(vget_low_s32(ab.val[1]), vget_low_s32(cd.val[1]));
        r2 = vcombine_s32(vget_high_s32(ab.val[0]), vget_high_s32(cd.val[0]));
        r3 = vcombine_s32(vget_high_s32(ab.val[1]), vget_high_s32(cd.val[1]));
    }
};

// Two subbands in the two lanes: value k of a subband pair is {A[k], B[k]}.
using P = int32x2_t;
inline P mulr2(P a, int32_t k) {
    return vqrdmulh_s32(a, vdup_n_s32(k));
}

}  // namespace

namespace vec {

// kernel9 with its seven constants in lanes (two loads), not one dup each.
template <>
inline void kernel9<Neon>(const int32x4_t *q, int32x4_t *r, const int32_t *c) {
    using T = int32x4_t;
    // The second load starts at c + 3 and overlaps the first by one value, so that exactly seven
    // constants are read. Rotating it by one puts c[4] and c[5] in the low half, and c[6] is lane
    // 1 of the high half.
    const int32x4_t c03 = vld1q_s32(c);
    const int32x4_t c36 = vld1q_s32(c + 3);
    const int32x2_t c01 = vget_low_s32(c03), c23 = vget_high_s32(c03);
    const int32x2_t c45 = vget_low_s32(vextq_s32(c36, c36, 1)), c6 = vget_high_s32(c36);
    // Each lane is a separate 9-point transform. The sums and products follow the scalar kernel
    // step by step, since each product rounds.
    const T h = vaddq_s32(q[0], vshrq_n_s32(q[6], 1));
    const T d = vsubq_s32(q[0], q[6]);
    const T a = vsubq_s32(vsubq_s32(q[2], q[4]), q[8]);
    const T b = vsubq_s32(vsubq_s32(q[1], q[5]), q[7]);
    const T t2 = vqrdmulhq_lane_s32(vaddq_s32(q[2], q[8]), c01, 0);
    const T t4 = vqrdmulhq_lane_s32(vaddq_s32(q[1], q[5]), c01, 1);
    const T t12 = vqrdmulhq_lane_s32(vsubq_s32(q[7], q[5]), c23, 0);
    const T t14 = vqrdmulhq_lane_s32(vaddq_s32(q[1], q[7]), c23, 1);
    const T t9 = vqrdmulhq_lane_s32(vaddq_s32(q[2], q[4]), c45, 0);
    const T t15 = vqrdmulhq_lane_s32(vsubq_s32(q[8], q[4]), c45, 1);
    const T bb = vqrdmulhq_lane_s32(b, c6, 1);
    const T t10 = vqrdmulhq_lane_s32(q[3], c6, 1);
    const T s0 = vaddq_s32(vaddq_s32(t15, t2), h);
    const T s6 = vaddq_s32(vaddq_s32(t12, t4), t10);
    const T d1 = vaddq_s32(d, vshrq_n_s32(a, 1));
    const T s9 = vsubq_s32(vaddq_s32(h, t9), t15);
    const T s4 = vsubq_s32(vaddq_s32(t12, t14), t10);
    const T s2 = vsubq_s32(vsubq_s32(h, t2), t9);
    const T s3 = vsubq_s32(vsubq_s32(t4, t14), t10);
    r[0] = vaddq_s32(s0, s6);
    r[1] = vaddq_s32(d1, bb);
    r[2] = vaddq_s32(s9, s4);
    r[3] = vaddq_s32(s2, s3);
    r[4] = vsubq_s32(d, a);
    r[5] = vsubq_s32(s2, s3);
    r[6] = vsubq_s32(s9, s4);
    r[7] = vsubq_s32(d1, bb);
    r[8] = vsubq_s32(s0, s6);
}

// Lanes (e + o, e - o) of a kernel output r = (e, o', e, o'), o = o' times
// factor L of k, mulr then << 3: the template's step with the factor in a
// lane. The shift and the sign are one wrapping multiply-accumulate by
// (8, -8, 8, -8).
template <int L>
inline int32x4_t sum_difference(int32x4_t r, int32x4_t k) {
    const int32x4_t eight = Neon::mask(8, -8, 8, -8);
    const int32x2_t kk = L < 2 ? vget_low_s32(k) : vget_high_s32(k);
    const int32x4_t o = vqrdmulhq_lane_s32(Neon::odd_pairs(r), kk, L & 1);
    return vmlaq_s32(Neon::even_pairs(r), o, eight);
}

// long_pair with the 36 values y kept in registers: each kernel input is
// two halves of them, not a store and two loads.
template <>
inline void long_pair<Neon>(int32_t *x, int32_t reduction_count, int32_t block_type,
                            int32_t prev_block_type, int32_t *stored, const Mp3dState *st) {
    using V = Neon;
    using T = int32x4_t;
    if (reduction_count >= 1) butterflies<V>(x, st->Cs_Ca_tbl_lf);
    if (reduction_count >= 2) butterflies<V>(x + 18, st->Cs_Ca_tbl_lf);

    const T zero = vdupq_n_s32(0);
    T h[9], y[9];
    for (int i = 0; i < 9; ++i) {
        const T cur = vld1q_s32(x + 4 * i);
        T prev = i == 0 ? vextq_s32(zero, cur, 3) : vld1q_s32(x + 4 * i - 1);
        if (i == 4) prev = vandq_s32(prev, V::mask(-1, -1, 0, -1));  // x[18] starts subband b
        h[i] = vrhaddq_s32(vaddq_s32(cur, prev), zero);
    }
    for (int i = 0; i < 9; ++i) {
        const T m = i == 0   ? V::mask(0, 0, 0, -1)
                    : i == 4 ? V::mask(0, -1, 0, 0)
                             : V::mask(0, -1, 0, -1);
        const T below = i == 0 ? vextq_s32(zero, h[0], 2) : vextq_s32(h[i - 1], h[i], 2);
        y[i] = vaddq_s32(h[i], vandq_s32(below, m));
    }
    // y_k is lane k & 3 of y[k >> 2]; q[j] = (y_2j, y_2j+1, y_18+2j, y_19+2j).
    T q[9], r[9];
#if defined(__aarch64__)
    // y_2j and y_18+2j sit in opposite halves: one ext or one insert.
    for (int j = 0; j < 9; ++j)
        q[j] = (j & 1) ? vextq_s32(y[j >> 1], y[(18 + 2 * j) >> 2], 2)
                       : low_high(y[j >> 1], y[(18 + 2 * j) >> 2]);
#else
    auto pair = [&](int k) { return (k & 2) ? vget_high_s32(y[k >> 2]) : vget_low_s32(y[k >> 2]); };
    for (int j = 0; j < 9; ++j) q[j] = vcombine_s32(pair(2 * j), pair(18 + 2 * j));
#endif
    kernel9<V>(q, r, st->idct_III_coeff);

    // The nine odd-half factors in lanes: three loads, not nine dups.
    const int32_t *cl = st->coef_cos_long;
    const int32x4_t c03 = vld1q_s32(cl), c47 = vld1q_s32(cl + 4), c58 = vld1q_s32(cl + 5);
    T sd[12];
    sd[0] = sum_difference<0>(r[0], c03);
    sd[1] = sum_difference<1>(r[1], c03);
    sd[2] = sum_difference<2>(r[2], c03);
    sd[3] = sum_difference<3>(r[3], c03);
    sd[4] = sum_difference<0>(r[4], c47);
    sd[5] = sum_difference<1>(r[5], c47);
    sd[6] = sum_difference<2>(r[6], c47);
    sd[7] = sum_difference<3>(r[7], c47);
    sd[8] = sum_difference<3>(r[8], c58);
    sd[9] = sd[10] = sd[11] = zero;
    T sa[3], da[3], sb[3], db[3];
    for (int g = 0; g < 3; ++g)
        V::transpose(sd[4 * g], sd[4 * g + 1], sd[4 * g + 2], sd[4 * g + 3], sa[g], da[g], sb[g],
                     db[g]);

    const int32_t *w_cur = st->imdct_win_lf_root[block_type];
    const int32_t *w_prev = st->imdct_win_lf_root[prev_block_type] + 18;
    const Mirror<V> pa = stored_mirror<V>(stored), pb = stored_mirror<V>(stored + 9);
    window_overlap<V>(x, mirror<V>(da[0], da[1], da[2]), pa, w_cur, w_prev);
    window_overlap<V>(x + 18, mirror<V>(db[0], db[1], db[2]), pb, w_cur, w_prev);
    vst1q_s32(stored, sa[0]);
    vst1q_s32(stored + 4, sa[1]);
    stored[8] = vgetq_lane_s32(sa[2], 0);
    vst1q_s32(stored + 9, sb[0]);
    vst1q_s32(stored + 13, sb[1]);
    stored[17] = vgetq_lane_s32(sb[2], 0);
}

}  // namespace vec

MP3D_DEFINE_TWINS(neon, Neon)

// imdct_short_pair_c with subband i in lane 0 and i + 1 in lane 1; each
// step is the scalar one lane-wise (mulr is vqrdmulh, half and avg vrhadd).
void imdct_short_pair_neon(const int32_t *x, int32_t *out, int32_t *stored, int32_t pk,
                           const Mp3dState *st) {
    P v[18];
    // Zipping the two subbands puts value k of both into v[k]. The whole input is read before the
    // first output is stored, so out may be the same buffer as x.
    for (int i = 0; i < 16; i += 4) {
        const int32x4x2_t z = vzipq_s32(vld1q_s32(x + i), vld1q_s32(x + 18 + i));
        v[i] = vget_low_s32(z.val[0]);
        v[i + 1] = vget_high_s32(z.val[0]);
        v[i + 2] = vget_low_s32(z.val[1]);
        v[i + 3] = vget_high_s32(z.val[1]);
    }
    {
        // The last two values of each subband use two-lane loads, since four lanes from x + 34
        // would run past the pair's 36 values.
        const int32x2x2_t z = vzip_s32(vld1_s32(x + 16), vld1_s32(x + 34));
        v[16] = z.val[0];
        v[17] = z.val[1];
    }
    const int32_t *k = st->coef_cos_short;
    const P zero = vdup_n_s32(0);
    P y[18];
    // P has the two subbands in its lanes, so the three windows are worked through one after the
    // other, as in the scalar transform. The rounding averages cannot overflow, while the plain
    // additions wrap.
    for (int w = 0; w < 3; ++w) {
        const P *u = v + w;
        const P a0 = vrhadd_s32(u[0], zero);
        const P a1 = vrhadd_s32(u[0], u[3]);
        const P a2 = vrhadd_s32(u[3], u[6]);
        const P a3 = vrhadd_s32(u[6], u[9]);
        const P a4 = vrhadd_s32(u[9], u[12]);
        const P a5 = vrhadd_s32(u[12], u[15]);
        const P p = vadd_s32(a3, a5);
        const P b = vshl_n_s32(mulr2(vsub_s32(a1, p), k[2]), 1);
        const P q = vadd_s32(a1, vshr_n_s32(p, 1));
        const P t = mulr2(vadd_s32(a1, a3), k[0]);
        const P r = vsub_s32(a0, a4);
        const P d = vadd_s32(a0, vshr_n_s32(a4, 1));
        const P uu = mulr2(a2, k[0]);
        const P g = vshl_n_s32(mulr2(vadd_s32(q, t), k[1]), 1);
        const P h = vshl_n_s32(mulr2(vsub_s32(q, t), k[3]), 1);
        P *o = y + 6 * w;
        const P du = vadd_s32(d, uu), dm = vsub_s32(d, uu);
        o[0] = vadd_s32(du, g);
        o[1] = vadd_s32(r, b);
        o[2] = vadd_s32(dm, h);
        o[3] = vsub_s32(du, g);
        o[4] = vsub_s32(r, b);
        o[5] = vsub_s32(dm, h);
    }
    static const int8_t gi[6] = {5, 4, 3, 3, 4, 5}, hi[6] = {2, 1, 0, 0, 1, 2};
    const int32_t *R = st->imdct_win_lf_root[2];
    const int32_t *wp = st->imdct_win_lf_root[pk];
    P s[9];
    // Gathers value i of both stored halves into one vector. From here on stored is not read
    // again, which leaves it free to be overwritten at the end.
    for (int i = 0; i < 9; ++i) s[i] = vset_lane_s32(stored[9 + i], vdup_n_s32(stored[i]), 1);
    P o[18], z[6];
    for (int m = 0; m < 6; ++m) {
        // A previous type 1 left a bare transform that still needs its window; otherwise the
        // stored samples pass straight through. The remaining twelve outputs add overlapping
        // halves just as the scalar window step does.
        o[m] = pk == 1 ? vshl_n_s32(mulr2(s[8 - m], wp[18 + m]), 3) : s[8 - m];
        const P pm = s[m < 3 ? 2 - m : m - 3];
        o[6 + m] = vshl_n_s32(vadd_s32(mulr2(pm, wp[24 + m]), mulr2(y[gi[m]], R[m])), 3);
        o[12 + m] = vshl_n_s32(vadd_s32(mulr2(y[hi[m]], R[6 + m]), mulr2(y[6 + gi[m]], R[m])), 3);
        z[m] = vshl_n_s32(vadd_s32(mulr2(y[6 + hi[m]], R[6 + m]), mulr2(y[12 + gi[m]], R[m])), 3);
    }
    // Undoes the zip: four pairs {A, B} are split into four values for the first subband and four
    // for the second, 18 places further on.
    for (int i = 0; i < 16; i += 4) {
        const int32x4x2_t u =
            vuzpq_s32(vcombine_s32(o[i], o[i + 1]), vcombine_s32(o[i + 2], o[i + 3]));
        vst1q_s32(out + i, u.val[0]);
        vst1q_s32(out + 18 + i, u.val[1]);
    }
    {
        const int32x2x2_t u = vuzp_s32(o[16], o[17]);
        vst1_s32(out + 16, u.val[0]);
        vst1_s32(out + 34, u.val[1]);
    }
    // stored: y[12], y[13], y[14], then z[5] .. z[0].
    const P n[9] = {y[12], y[13], y[14], z[5], z[4], z[3], z[2], z[1], z[0]};
    // The reversed z puts z[0] at index 8, where the next granule looks for its output 0.
    for (int i = 0; i < 9; ++i) {
        stored[i] = vget_lane_s32(n[i], 0);
        stored[9 + i] = vget_lane_s32(n[i], 1);
    }
}

#endif
