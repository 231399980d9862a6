// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The long-block pair, the overlap and the short blocks of the hybrid
// filterbank, written once over a product policy P: hybrid.cpp makes the
// scalar twins with fx::mulr throughout, hybrid_dsp.cpp the ARMv7E-M ones
// (the same bits), each file with its own optimisation. P gives
//   P::mul(a, k)             mulr(a, k), any k
//   P::mul_cur(m, a, w)      mulr(a, w) for word m of the block's window
//   P::mul_prev(a, w)        mulr(a, w) for a window word below 2^30 in
//                            magnitude: the previous block's second half,
//                            the short window (and so every word but 9 of
//                            a long block's own)
//   P::half(a)               fx::half(a), (a + 1) >> 1
//   P::avg(a, b)             fx::avg(a, b), short blocks only
//   P::cos_short(st)         the short blocks' constants
//   P::each<n>(f)            f(i) for i = 0..n-1: a loop, or spelt out with
//                            each i a constant (std::integral_constant)
//   P::cs_ca(st), P::idct(st), P::cos_long(st)  the constant tables
// Internal header of the filterbank; everything here has internal linkage.
#ifndef MP3D_HYBRID_LONG_H
#define MP3D_HYBRID_LONG_H

#include <string.h>

#include <utility>

#include "fixed_point.h"
#include "state.h"

namespace {

using fx::add_w;
using fx::asr;
using fx::shl_w;
using fx::sub_w;

// Butterflies on the boundary between the subband at x and the next one.
// Values 8 and 9 of each subband take no part. Spelt out butterfly by
// butterfly, each with its constants.
template <class P, int k>
__attribute__((always_inline)) static inline void alias_butterfly(int32_t *x, const int32_t *cs_ca) {
    const int32_t u = x[17 - k], d = x[18 + k];
    const int32_t cs = cs_ca[2 * k], ca = cs_ca[2 * k + 1];
    x[17 - k] = sub_w(P::mul(u, cs), P::mul(d, ca));
    x[18 + k] = add_w(P::mul(u, ca), P::mul(d, cs));
}

template <class P, int... k>
__attribute__((always_inline)) static inline void alias_butterflies(int32_t *x, const int32_t *cs_ca,
                                     std::integer_sequence<int, k...>) {
    (alias_butterfly<P, k>(x, cs_ca), ...);
}

template <class P>
static void alias_butterflies(int32_t *x, const Mp3dState *st) {
    alias_butterflies<P>(x, P::cs_ca(st), std::make_integer_sequence<int, 8>());
}

// The 9-point kernel shared by the even and odd halves of the 36-point
// transform.
template <class P>
static void kernel9(const int32_t *q, int32_t *r, const Mp3dState *st) {
    const int32_t *c = P::idct(st);
    const int32_t h = add_w(q[0], asr(q[6], 1));
    const int32_t d = sub_w(q[0], q[6]);
    const int32_t a = sub_w(sub_w(q[2], q[4]), q[8]);
    const int32_t b = sub_w(sub_w(q[1], q[5]), q[7]);
    const int32_t t2 = P::mul(add_w(q[2], q[8]), c[0]);
    const int32_t t4 = P::mul(add_w(q[1], q[5]), c[1]);
    const int32_t t12 = P::mul(sub_w(q[7], q[5]), c[2]);
    const int32_t t14 = P::mul(add_w(q[1], q[7]), c[3]);
    const int32_t t9 = P::mul(add_w(q[2], q[4]), c[4]);
    const int32_t t15 = P::mul(sub_w(q[8], q[4]), c[5]);
    const int32_t bb = P::mul(b, c[6]);
    const int32_t t10 = P::mul(q[3], c[6]);
    const int32_t s0 = add_w(add_w(t15, t2), h);
    const int32_t s6 = add_w(add_w(t12, t4), t10);
    const int32_t d1 = add_w(d, asr(a, 1));
    const int32_t s9 = sub_w(add_w(h, t9), t15);
    const int32_t s4 = sub_w(add_w(t12, t14), t10);
    const int32_t s2 = sub_w(sub_w(h, t2), t9);
    const int32_t s3 = sub_w(sub_w(t4, t14), t10);
    r[0] = add_w(s0, s6);
    r[1] = add_w(d1, bb);
    r[2] = add_w(s9, s4);
    r[3] = add_w(s2, s3);
    r[4] = sub_w(d, a);
    r[5] = sub_w(s2, s3);
    r[6] = sub_w(s9, s4);
    r[7] = sub_w(d1, bb);
    r[8] = sub_w(s0, s6);
}

// 36-point transform of one subband: S (kept for the next granule) and D
// (the first half, mirrored by the window step).
template <class P>
static void long_transform(const int32_t *in, int32_t *S, int32_t *D, const Mp3dState *st) {
    int32_t x[18];
    x[0] = P::half(in[0]);
    P::template each<17>([&](auto i) __attribute__((always_inline)) {
        const int k = i + 1;
        x[k] = P::half(add_w(in[k], in[k - 1]));
    });
    int32_t e[9], o[9];
    e[0] = x[0];
    o[0] = x[1];
    P::template each<8>([&](auto i) __attribute__((always_inline)) {
        const int j = i + 1;
        e[j] = x[2 * j];
        o[j] = add_w(x[2 * j + 1], x[2 * j - 1]);
    });
    int32_t re[9], ro[9];
    kernel9<P>(e, re, st);
    kernel9<P>(o, ro, st);
    const int32_t *cos_long = P::cos_long(st);
    P::template each<9>([&](auto j) __attribute__((always_inline)) {
        const int32_t oj = shl_w(P::mul(ro[j], cos_long[j]), 3);
        S[j] = add_w(re[j], oj);
        D[j] = sub_w(re[j], oj);
    });
}

// Value m (0-17) of a half stored as nine values v0..v8 meaning
// (v8, v7, ..., v0, v0, v1, ..., v8).
__attribute__((always_inline)) static inline int32_t mirrored(const int32_t *v, int m) {
    return m < 9 ? v[8 - m] : v[m - 9];
}

template <class P>
static void long_pair_with(int32_t *x, int32_t reduction_count, int32_t block_type,
                           int32_t prev_block_type, int32_t *stored, const Mp3dState *st) {
    if (reduction_count >= 1) alias_butterflies<P>(x, st);
    if (reduction_count >= 2) alias_butterflies<P>(x + 18, st);
    const int32_t *w_cur = st->imdct_win_lf_root[block_type];
    const int32_t *w_prev = st->imdct_win_lf_root[prev_block_type] + 18;
    for (int sb = 0; sb < 2; ++sb) {
        int32_t S[9], D[9];
        long_transform<P>(x + 18 * sb, S, D, st);
        int32_t *p = stored + 9 * sb;
        int32_t *out = x + 18 * sb;
        P::template each<18>([&](auto m) __attribute__((always_inline)) {
            out[m] = shl_w(add_w(P::mul_cur(m, mirrored(D, m), w_cur[m]),
                                 P::mul_prev(mirrored(p, m), w_prev[m])),
                           3);
        });
        memcpy(p, S, sizeof S);
    }
}

template <class P>
static void overlap_pair_with(int32_t *out, int32_t *stored, int32_t prev_block_type,
                              const Mp3dState *st) {
    const int32_t *wp = st->imdct_win_lf_root[prev_block_type] + 18;
    for (int sb = 0; sb < 2; ++sb) {
        const int32_t *v = stored + 9 * sb;
        int32_t *o = out + 18 * sb;
        P::template each<18>([&](auto m) __attribute__((always_inline)) {
            o[m] = shl_w(P::mul_prev(mirrored(v, m), wp[m]), 3);
        });
    }
    memset(stored, 0, 18 * sizeof(int32_t));
}

// The three 6-point transforms of a short-block subband (the halves of the
// 12-point ones) into work, and their windowing and overlap.
template <class P>
static void short_dct_with(const int32_t *x, int32_t *work, const Mp3dState *st) {
    const int32_t *k = P::cos_short(st);
    P::template each<3>([&](auto w) __attribute__((always_inline)) {
        const int32_t *v = x + w;  // line k of this window at v[3k]
        const int32_t a0 = P::half(v[0]);
        const int32_t a1 = P::avg(v[0], v[3]);
        const int32_t a2 = P::avg(v[3], v[6]);
        const int32_t a3 = P::avg(v[6], v[9]);
        const int32_t a4 = P::avg(v[9], v[12]);
        const int32_t a5 = P::avg(v[12], v[15]);
        const int32_t p = add_w(a3, a5);
        const int32_t b = fx::dbl_w(P::mul(sub_w(a1, p), k[2]));
        const int32_t q = add_w(a1, asr(p, 1));
        const int32_t t = P::mul(add_w(a1, a3), k[0]);
        const int32_t r = sub_w(a0, a4);
        const int32_t d = add_w(a0, asr(a4, 1));
        const int32_t u = P::mul(a2, k[0]);
        const int32_t g = fx::dbl_w(P::mul(add_w(q, t), k[1]));
        const int32_t h = fx::dbl_w(P::mul(sub_w(q, t), k[3]));
        int32_t *y = work + 6 * w;
        y[0] = add_w(add_w(d, u), g);
        y[1] = add_w(r, b);
        y[2] = add_w(sub_w(d, u), h);
        y[3] = sub_w(add_w(d, u), g);
        y[4] = sub_w(r, b);
        y[5] = sub_w(sub_w(d, u), h);
    });
}

// First (G) and second (H) half of window w's 12-point transform.
static inline int32_t short_g(const int32_t *y, int w, int m) {
    static const int8_t idx[6] = {5, 4, 3, 3, 4, 5};
    return y[6 * w + idx[m]];
}
static inline int32_t short_h(const int32_t *y, int w, int m) {
    static const int8_t idx[6] = {2, 1, 0, 0, 1, 2};
    return y[6 * w + idx[m]];
}

template <class P>
static void short_window_with(const int32_t *y, int32_t *out, int32_t *stored,
                              int32_t prev_block_type, const Mp3dState *st) {
    const int32_t *R = st->imdct_win_lf_root[2];
    const int32_t *wp = st->imdct_win_lf_root[prev_block_type];
    int32_t o[18], z[6];
    P::template each<6>([&](auto m) __attribute__((always_inline)) {
        // A previous short block stored these samples already windowed; a
        // start block left its transform, which still takes its window.
        o[m] = prev_block_type == 1 ? shl_w(P::mul_prev(stored[8 - m], wp[18 + m]), 3)
                                    : stored[8 - m];
        const int32_t pm = stored[m < 3 ? 2 - m : m - 3];
        o[6 + m] =
            shl_w(add_w(P::mul_prev(pm, wp[24 + m]), P::mul_prev(short_g(y, 0, m), R[m])), 3);
        o[12 + m] = shl_w(add_w(P::mul_prev(short_h(y, 0, m), R[6 + m]),
                                P::mul_prev(short_g(y, 1, m), R[m])),
                          3);
        z[m] = shl_w(add_w(P::mul_prev(short_h(y, 1, m), R[6 + m]),
                           P::mul_prev(short_g(y, 2, m), R[m])),
                     3);
    });
    memcpy(out, o, sizeof o);
    stored[0] = y[12];
    stored[1] = y[13];
    stored[2] = y[14];
    for (int m = 0; m < 6; ++m) stored[3 + m] = z[5 - m];
}


}  // namespace

#endif
