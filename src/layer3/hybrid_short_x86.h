// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The short-block subband of the x86-64 twins (imdct_short_dct_c then
// imdct_short_window_c), written once over an ops type S: SSE4.1 runs one
// subband in four lanes (lane w for window w), AVX2 two subbands side by
// side, one per 128-bit half, every step within its half. S gives
//   S::T                  the register
//   S::load(p, n)         4 words from p, and from p + n in the high half
//   S::load2(p, n)        2 words likewise, in the low words of each half
//   S::store(p, n, v), S::store2(p, n, v)   the reverse
//   S::table(p), S::table2(p)   4 or 2 words of a table, in every half
//   S::dup(c); add, sub, half, shr1, shl3, rev, avg; mulr (unsaturated)
//   S::transpose(a, b, c, d, r0..r3)   4 x 4 within each half
//   S::shift<B>(v)        each half right by B bytes
//   S::lo32, hi32, lo64   the unpack steps within each half
//   S::shuffle<M>(v)      the word shuffle M within each half
//   S::store_34(p, n, v)  words 1 and 0 of each half to p[3], p[4]
// Internal header; each including file is compiled for its own instruction
// set, so everything here has internal linkage.
#ifndef MP3D_HYBRID_SHORT_X86_H
#define MP3D_HYBRID_SHORT_X86_H

#include <stdint.h>

#include "state.h"

namespace {

template <class S>
struct ShortSubband {
    using T = typename S::T;

    // Six values of the short-block window, m = 0..3 in lo and 4, 5 in hi.
    struct Six {
        T lo, hi;
    };
    static Six table6(const int32_t *p) { return Six{S::table(p), S::table2(p + 4)}; }
    static Six mulr6(const Six &a, const Six &c) {
        return Six{S::mulr(a.lo, c.lo), S::mulr(a.hi, c.hi)};
    }
    // shl3(a c + b d), the window-and-overlap sum.
    static Six wsum6(const Six &a, const Six &c, const Six &b, const Six &d) {
        const Six p = mulr6(a, c), q = mulr6(b, d);
        return Six{S::shl3(S::add(p.lo, q.lo)), S::shl3(S::add(p.hi, q.hi))};
    }
    static void store6(int32_t *p, const Six &v) {
        S::store(p, 18, v.lo);
        S::store2(p + 4, 18, v.hi);
    }

    // Subbands at x (18 values apart), out and stored (9 values apart);
    // the three windows' transforms run side by side, lane w for window w.
    static void run(const int32_t *x, int32_t *out, int32_t *stored, int32_t pk,
                    const Mp3dState *st) {
        const int32_t *k = st->coef_cos_short;
        // Line j of window w at x[w + 3j]; the last load stays in the subband.
        T v[6];
        for (int j = 0; j < 5; ++j) v[j] = S::load(x + 3 * j, 18);
        v[5] = S::template shift<4>(S::load(x + 14, 18));
        const T a0 = S::half(v[0]), a1 = S::avg(v[0], v[1]), a2 = S::avg(v[1], v[2]);
        const T a3 = S::avg(v[2], v[3]), a4 = S::avg(v[3], v[4]), a5 = S::avg(v[4], v[5]);
        const T p = S::add(a3, a5);
        const T b0 = S::mulr(S::sub(a1, p), S::dup(k[2])), b = S::add(b0, b0);
        const T q = S::add(a1, S::shr1(p));
        const T t = S::mulr(S::add(a1, a3), S::dup(k[0]));
        const T r = S::sub(a0, a4), d = S::add(a0, S::shr1(a4));
        const T u = S::mulr(a2, S::dup(k[0]));
        const T g0 = S::mulr(S::add(q, t), S::dup(k[1]));
        const T h0 = S::mulr(S::sub(q, t), S::dup(k[3]));
        const T g = S::add(g0, g0), h = S::add(h0, h0);
        const T du = S::add(d, u), dmu = S::sub(d, u);
        // Values 0..3 of window w (C[w]) and 4, 5 (E[w], low lanes).
        T C[4], E[3];
        S::transpose(S::add(du, g), S::add(r, b), S::add(dmu, h), S::sub(du, g), C[0], C[1], C[2],
                     C[3]);
        const T y4 = S::sub(r, b), y5 = S::sub(dmu, h);
        E[0] = S::lo32(y4, y5);
        E[1] = S::template shift<8>(E[0]);
        E[2] = S::hi32(y4, y5);
        // First (G) and second (H) half of window w's 12-point transform:
        // values 5 4 3 3 4 5 and 2 1 0 0 1 2.
        auto G = [&](int w) {
            const T v2345 = S::lo64(S::template shift<8>(C[w]), E[w]);
            return Six{S::template shuffle<_MM_SHUFFLE(1, 1, 2, 3)>(v2345), E[w]};
        };
        auto H = [&](int w) {
            return Six{S::template shuffle<_MM_SHUFFLE(0, 0, 1, 2)>(C[w]),
                       S::template shift<4>(C[w])};
        };

        const int32_t *R = st->imdct_win_lf_root[2];
        const int32_t *wp = st->imdct_win_lf_root[pk];
        const Six r_g = table6(R), r_h = table6(R + 6);
        // A previous short block stored these samples already windowed; a
        // start block left its transform, which still takes its window.
        // stored 8 7 6 5 4 3, then 2 1 0 0 1 2.
        const T s0123 = S::load(stored, 9);
        Six o0{S::rev(S::load(stored + 5, 9)),
               S::template shuffle<_MM_SHUFFLE(0, 0, 0, 1)>(S::load2(stored + 3, 9))};
        if (pk == 1) {
            const Six m = mulr6(o0, table6(wp + 18));
            o0 = Six{S::shl3(m.lo), S::shl3(m.hi)};
        }
        const Six prev{S::template shuffle<_MM_SHUFFLE(0, 0, 1, 2)>(s0123),
                       S::template shift<4>(s0123)};
        const Six o6 = wsum6(prev, table6(wp + 24), G(0), r_g);
        const Six o12 = wsum6(H(0), r_h, G(1), r_g);
        const Six z = wsum6(H(1), r_h, G(2), r_g);
        store6(out, o0);
        store6(out + 6, o6);
        store6(out + 12, o12);
        // Window 2's values 0..2, then z 5 4 3 2 1 0.
        S::store(stored, 9, C[2]);
        S::store(stored + 5, 9, S::rev(z.lo));
        S::store_34(stored, 9, z.hi);
    }
};

}  // namespace

#endif
