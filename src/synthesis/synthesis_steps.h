// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The matrixing of one group of time slots, written once over a lane type
// L: the scalar twin runs it on one slot (L::V = int32_t), the vector twins
// on four consecutive slots, one per lane. Every step is lane-wise, so the
// lanes give exactly the scalar bits as long as L's operations do:
//   L::qadd, L::qsub    clamped sum and difference
//   L::add, L::sub      wrapping sum and difference; L::dbl wrapping 2a
//   L::mulhr(a, k)      (a k + 2^30) >> 31 with a Q31 constant k, given as
//                       L::Konst (the word itself, or a prepared form of it)
//   L::half(a, b)       (a + b + 1) >> 1 from the exact sum
//   L::load(p)          slot values of one subband from p (stride 1)
//   L::store(p, v)      the slots' values to p, p + 1, ...
//   L::store2(p, a, b)  a and b interleaved: p[0] = a(t0), p[1] = b(t0), ...
// Internal header of the synthesis; not installed.
#ifndef MP3D_SYNTHESIS_STEPS_H
#define MP3D_SYNTHESIS_STEPS_H

#include <stdint.h>

#include "fixed_point.h"
#include "synthesis/synthesis.h"

namespace qmfs {

// One slot per pass, with the arithmetic of fixed_point.h: the scalar
// twin's lanes, and the base of the one-slot twins of other cores. Internal
// linkage, as the steps' instantiations: files built for other instruction
// sets include this header.
namespace {
struct ScalarLanes {
    using Konst = int32_t;
    using V = int32_t;
    static V qadd(V a, V b) { return fx::sat_add(a, b); }
    static V qsub(V a, V b) { return fx::sat_sub(a, b); }
    static V add(V a, V b) { return fx::add_w(a, b); }
    static V sub(V a, V b) { return fx::sub_w(a, b); }
    static V dbl(V a) { return fx::dbl_w(a); }
    static V mulhr(V a, Konst k) { return fx::mulhr(a, k); }
    static V half(V a, V b) { return fx::avg(a, b); }
    static V load(const int32_t *p) { return *p; }
    static void store(int32_t *p, V v) { *p = v; }
    static void store2(int32_t *p, V a, V b) {
        p[0] = a;
        p[1] = b;
    }
};
}  // namespace

template <class L>
struct Steps {
    using V = typename L::V;
    using Konst = typename L::Konst;

    // 8-point cosine transform; the constants are K[24..33].
    static inline void dct8(const V v[8], V Y[8], const Konst *K) {
        const V s07 = L::add(v[0], v[7]), s16 = L::add(v[1], v[6]);
        const V s25 = L::add(v[2], v[5]), s34 = L::add(v[3], v[4]);
        const V d07 = L::sub(v[0], v[7]), d16 = L::sub(v[1], v[6]);
        const V d25 = L::sub(v[2], v[5]), d34 = L::sub(v[3], v[4]);

        const V p = L::add(s07, s34), q = L::add(s16, s25);
        const V r = L::sub(s16, s25), u = L::sub(s07, s34);

        const V a1 = L::dbl(L::mulhr(L::half(d34, d07), K[24]));
        const V a2 = L::dbl(L::mulhr(L::half(d25, d16), K[25]));
        const V a3 = L::dbl(L::mulhr(d25, K[26]));
        const V a4 = L::dbl(L::mulhr(d34, K[27]));
        const V b1 = L::sub(a2, a3), b2 = L::sub(a1, a4);
        const V b3 = L::add(a1, L::mulhr(d07, K[28]));
        const V b4 = L::add(a2, L::mulhr(d16, K[29]));

        Y[0] = L::add(p, q);
        Y[4] = L::mulhr(L::sub(p, q), K[33]);
        const V z = L::dbl(L::mulhr(L::half(r, u), K[30]));
        Y[6] = L::sub(z, L::dbl(L::mulhr(r, K[31])));
        Y[2] = L::add(L::mulhr(u, K[32]), z);
        const V P = L::add(b3, b1), R = L::add(b4, b2);
        Y[3] = L::sub(b2, b4);
        Y[5] = L::sub(b3, b1);
        Y[1] = L::dbl(L::mulhr(L::half(P, R), K[33]));
        Y[7] = L::mulhr(L::sub(R, P), K[33]);
    }

    // Even outputs come straight from the even half; each odd output is the
    // doubled odd-half value minus the previous odd output (the recurrence
    // of the cosine sum), in increasing order.
    static inline void merge(const V *Yf, const V *Yg, V *out, int n) {
        for (int k = 0; k < n; ++k) out[2 * k] = Yf[k];
        out[1] = Yg[0];
        for (int k = 1; k < n; ++k) out[2 * k + 1] = L::sub(L::dbl(Yg[k]), out[2 * k - 1]);
    }

    // 16 -> 2 x 8: sums and rotated differences of mirrored pairs, clamped.
    static inline void split16(const V a[16], V f[8], V g[8], const Konst *K) {
        for (int m = 0; m < 16; m += 2) {
            const int i = m < 8 ? m : 15 - m;
            f[i] = L::qadd(a[m], a[15 - m]);
            g[i] = L::mulhr(L::qsub(a[m], a[15 - m]), K[16 + m / 2]);
        }
    }

    // Slots t0... of the granule (subband n at x + 18 n) to X[0..31], stored
    // into the history rows.
    static inline void slots(const int32_t *x, int32_t *history, int t0, const Konst *K) {
        V e[16], o[16];
        for (int m = 0; m < 32; m += 2) {
            const int i = m < 16 ? m : 31 - m;
            const V lo = L::load(x + 18 * m), hi = L::load(x + 18 * (31 - m));
            e[i] = L::qadd(lo, hi);
            o[i] = L::mulhr(L::qsub(lo, hi), K[m / 2]);
        }
        V f[8], g[8], Yf[8], Yg[8], E[16], O[16], X[32];
        split16(e, f, g, K);
        dct8(f, Yf, K);
        dct8(g, Yg, K);
        merge(Yf, Yg, E, 8);
        split16(o, f, g, K);
        dct8(f, Yf, K);
        dct8(g, Yg, K);
        merge(Yf, Yg, O, 8);
        merge(E, O, X, 16);

        L::store(history + 15 + t0, X[16]);
        L::store(history + kRow16 + 15 + t0, X[0]);
        for (int j = 1; j < 16; ++j)
            L::store2(history + row_offset(j) + 29 + 2 * t0, X[16 + j], X[16 - j]);
    }
};

}  // namespace qmfs

#endif
