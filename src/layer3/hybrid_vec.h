// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The four-lane bodies of the vector twins, written once over a lane type
// V (hybrid_neon.cpp and hybrid_sse2.cpp supply it). V::T holds four
// signed 32-bit lanes; every operation matches its fixed_point.h rule lane
// for lane (mulr is the rounding doubling multiply-high, sums wrap), so the
// results are those of the scalar references bit for bit.
//
// The 36-point transform runs the even and odd 9-point kernels of both
// subbands side by side: lanes (even a, odd a, even b, odd b).
#ifndef MP3D_HYBRID_VEC_H
#define MP3D_HYBRID_VEC_H

#include <string.h>

#include "state.h"

namespace vec {

template <class V> struct Mirror {
    typename V::T m[5];  // (v8 .. v0, v0 .. v8) in four-lane pieces; m[4] holds 2
};

// The mirrored half (v8, v7, ..., v0, v0, v1, ..., v8) of nine values given
// as v0-3, v4-7 and v8 (in lane 0, other lanes 0).
template <class V>
inline Mirror<V> mirror(typename V::T v03, typename V::T v47, typename V::T v8) {
    Mirror<V> r;
    r.m[0] = V::rev(V::template ext<1>(v47, v8));     // v8 v7 v6 v5
    r.m[1] = V::rev(V::template ext<1>(v03, v47));    // v4 v3 v2 v1
    r.m[2] = V::template ext<3>(V::rev(v03), v03);    // v0 v0 v1 v2
    r.m[3] = V::template ext<3>(v03, v47);            // v3 v4 v5 v6
    r.m[4] = V::template ext<3>(v47, v8);             // v7 v8 -  -
    return r;
}

// Window and overlap of one subband: out m = (T_m W_cur[m] + P_m W_prev[m]) << 3.
template <class V>
inline void window_overlap(int32_t *out, const Mirror<V> &t, const Mirror<V> &p,
                           const int32_t *w_cur, const int32_t *w_prev) {
    for (int i = 0; i < 4; ++i)
        V::store(out + 4 * i,
                 V::shl3(V::add(V::mulr(t.m[i], V::load(w_cur + 4 * i)),
                                V::mulr(p.m[i], V::load(w_prev + 4 * i)))));
    V::store2(out + 16, V::shl3(V::add(V::mulr(t.m[4], V::load2(w_cur + 16)),
                                       V::mulr(p.m[4], V::load2(w_prev + 16)))));
}

template <class V> inline Mirror<V> stored_mirror(const int32_t *p) {
    return mirror<V>(V::load(p), V::load(p + 4), V::load1(p + 8));
}

template <class V> inline void butterflies(int32_t *x, const int32_t *cs_ca) {
    for (int g = 0; g < 2; ++g) {
        typename V::T cs, ca;
        V::load_deinterleave(cs_ca + 8 * g, cs, ca);
        const typename V::T u = V::rev(V::load(x + 14 - 4 * g));  // x[17 - k]
        const typename V::T d = V::load(x + 18 + 4 * g);          // x[18 + k]
        V::store(x + 14 - 4 * g, V::rev(V::sub(V::mulr(u, cs), V::mulr(d, ca))));
        V::store(x + 18 + 4 * g, V::add(V::mulr(u, ca), V::mulr(d, cs)));
    }
}

template <class V>
inline void kernel9(const typename V::T *q, typename V::T *r, const int32_t *c) {
    using T = typename V::T;
    const T h = V::add(q[0], V::shr1(q[6]));
    const T d = V::sub(q[0], q[6]);
    const T a = V::sub(V::sub(q[2], q[4]), q[8]);
    const T b = V::sub(V::sub(q[1], q[5]), q[7]);
    const T t2 = V::mulr(V::add(q[2], q[8]), V::dup(c[0]));
    const T t4 = V::mulr(V::add(q[1], q[5]), V::dup(c[1]));
    const T t12 = V::mulr(V::sub(q[7], q[5]), V::dup(c[2]));
    const T t14 = V::mulr(V::add(q[1], q[7]), V::dup(c[3]));
    const T t9 = V::mulr(V::add(q[2], q[4]), V::dup(c[4]));
    const T t15 = V::mulr(V::sub(q[8], q[4]), V::dup(c[5]));
    const T bb = V::mulr(b, V::dup(c[6]));
    const T t10 = V::mulr(q[3], V::dup(c[6]));
    const T s0 = V::add(V::add(t15, t2), h);
    const T s6 = V::add(V::add(t12, t4), t10);
    const T d1 = V::add(d, V::shr1(a));
    const T s9 = V::sub(V::add(h, t9), t15);
    const T s4 = V::sub(V::add(t12, t14), t10);
    const T s2 = V::sub(V::sub(h, t2), t9);
    const T s3 = V::sub(V::sub(t4, t14), t10);
    r[0] = V::add(s0, s6);
    r[1] = V::add(d1, bb);
    r[2] = V::add(s9, s4);
    r[3] = V::add(s2, s3);
    r[4] = V::sub(d, a);
    r[5] = V::sub(s2, s3);
    r[6] = V::sub(s9, s4);
    r[7] = V::sub(d1, bb);
    r[8] = V::sub(s0, s6);
}

template <class V>
inline void long_pair(int32_t *x, int32_t reduction_count, int32_t block_type,
                      int32_t prev_block_type, int32_t *stored, const Mp3dState *st) {
    using T = typename V::T;
    if (reduction_count >= 1) butterflies<V>(x, st->Cs_Ca_tbl_lf);
    if (reduction_count >= 2) butterflies<V>(x + 18, st->Cs_Ca_tbl_lf);

    // Both subbands as 36 values: y_k = half(x_k + x_(k-1)) within each
    // subband, then the odd values from 3 on take the one two below.
    alignas(16) int32_t y[36];
    const T zero = V::dup(0);
    T h[9];
    for (int i = 0; i < 9; ++i) {
        const T cur = V::load(x + 4 * i);
        T prev = i == 0 ? V::template ext<3>(zero, cur) : V::load(x + 4 * i - 1);
        if (i == 4) prev = V::and_(prev, V::mask(-1, -1, 0, -1));  // x[18] starts subband b
        h[i] = V::half(V::add(cur, prev));
    }
    for (int i = 0; i < 9; ++i) {
        // Which odd lanes take y_(k-2): in-subband index 3 or more.
        const T m = i == 0 ? V::mask(0, 0, 0, -1) : i == 4 ? V::mask(0, -1, 0, 0)
                                                           : V::mask(0, -1, 0, -1);
        const T below = i == 0 ? V::template ext<2>(zero, h[0]) : V::template ext<2>(h[i - 1], h[i]);
        V::store(y + 4 * i, V::add(h[i], V::and_(below, m)));
    }
    T q[9], r[9];
    for (int j = 0; j < 9; ++j) q[j] = V::combine2(y + 2 * j, y + 18 + 2 * j);
    kernel9<V>(q, r, st->idct_III_coeff);

    // Lanes (S_a, D_a, S_b, D_b) per j, then regrouped by value.
    const T odd = V::mask(0, -1, 0, -1);
    T sd[12];
    for (int j = 0; j < 9; ++j) {
        const T o = V::shl3(V::mulr(V::odd_pairs(r[j]), V::dup(st->coef_cos_long[j])));
        sd[j] = V::add(V::even_pairs(r[j]), V::sub(V::xor_(o, odd), odd));  // e + o, e - o
    }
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
    V::store(stored, sa[0]);
    V::store(stored + 4, sa[1]);
    stored[8] = V::lane0(sa[2]);
    V::store(stored + 9, sb[0]);
    V::store(stored + 13, sb[1]);
    stored[17] = V::lane0(sb[2]);
}

template <class V>
inline void overlap_pair(int32_t *out, int32_t *stored, int32_t prev_block_type,
                         const Mp3dState *st) {
    const int32_t *wp = st->imdct_win_lf_root[prev_block_type] + 18;
    for (int sb = 0; sb < 2; ++sb) {
        const Mirror<V> p = stored_mirror<V>(stored + 9 * sb);
        int32_t *o = out + 18 * sb;
        for (int i = 0; i < 4; ++i)
            V::store(o + 4 * i, V::shl3(V::mulr(p.m[i], V::load(wp + 4 * i))));
        V::store2(o + 16, V::shl3(V::mulr(p.m[4], V::load2(wp + 16))));
    }
    memset(stored, 0, 18 * sizeof(int32_t));
}

// Sum and difference over [first, last]; every run has an even length.
template <class V> inline void ms_span(int32_t *l, int32_t *r, int32_t first, int32_t last) {
    int32_t i = first;
    for (; i + 3 <= last; i += 4) {
        const typename V::T a = V::load(l + i), b = V::load(r + i);
        V::store(l + i, V::add(a, b));
        V::store(r + i, V::sub(a, b));
    }
    if (i < last) {
        const typename V::T a = V::load2(l + i), b = V::load2(r + i);
        V::store2(l + i, V::add(a, b));
        V::store2(r + i, V::sub(a, b));
    }
}

template <class V>
inline void stereo_runs(int32_t *left, int32_t *right, const int32_t *runs, int32_t ms,
                        int32_t intensity, int32_t run_count, const int32_t *factors) {
    using T = typename V::T;
    if (!intensity) {
        if (ms) ms_span<V>(left, right, 0, 575);
        return;
    }
    const T inv_sqrt2 = V::dup(0x5A82799A);
    for (int32_t n = 0; n < run_count; ++n) {
        const int32_t first = runs[3 * n], last = runs[3 * n + 1], pos = runs[3 * n + 2];
        if (pos == 31) {
            if (ms) ms_span<V>(left, right, first, last);
            continue;
        }
        const T kl = V::dup(factors[2 * pos]), kr = V::dup(factors[2 * pos + 1]);
        int32_t i = first;
        auto one = [&](T l, T &ol, T &orr) {
            ol = V::mulr(l, kl);
            orr = V::mulr(l, kr);
            if (ms) {
                ol = V::mulr(V::add(ol, ol), inv_sqrt2);
                orr = V::mulr(V::add(orr, orr), inv_sqrt2);
            }
        };
        T a, b;
        for (; i + 3 <= last; i += 4) {
            one(V::load(left + i), a, b);
            V::store(left + i, a);
            V::store(right + i, b);
        }
        if (i < last) {
            one(V::load2(left + i), a, b);
            V::store2(left + i, a);
            V::store2(right + i, b);
        }
    }
}

}  // namespace vec

// The exported-by-suffix twins of one instruction set over its lane type.
#define MP3D_DEFINE_TWINS(sfx, V)                                                              \
    void imdct_long_pair_##sfx(int32_t *x, int32_t reduction_count, int32_t block_type,        \
                               int32_t prev_block_type, int32_t *stored,                       \
                               const Mp3dState *state) {                                       \
        vec::long_pair<V>(x, reduction_count, block_type, prev_block_type, stored, state);     \
    }                                                                                          \
    void imdct_overlap_pair_##sfx(int32_t *out, int32_t *stored, int32_t prev_block_type,      \
                                  const Mp3dState *state) {                                    \
        vec::overlap_pair<V>(out, stored, prev_block_type, state);                             \
    }                                                                                          \
    void stereo_apply_runs_##sfx(int32_t *left, int32_t *right, const int32_t *runs,          \
                                 int32_t ms, int32_t intensity, int32_t run_count,            \
                                 const int32_t *factor_table) {                                \
        vec::stereo_runs<V>(left, right, runs, ms, intensity, run_count, factor_table);        \
    }

#endif
