// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// SSE4.1 twins of the filterbank pair routines (long, short and overlap)
// and the stereo run loop, for
// x86-64 processors that have it (the decoder asks at init): the SSE2 lanes
// with pmuldq's signed products in mulr. This file alone is compiled with
// -msse4.1.
#include "layer3/hybrid_simd.h"

#if defined(MP3D_HAVE_SSE2)
#include <smmintrin.h>

#include "layer3/hybrid_vec.h"
#include "layer3/hybrid_x86.h"

namespace {

struct Sse41 : Sse2 {
    // (a c + 2^30) >> 31 from the signed 64-bit products of lanes 0, 2 and
    // 1, 3: bits 31..62 shifted down, or up into the high word. The only
    // value that lands on 0x80000000 is the saturating -2^31 x -2^31.
    static T mulr(T a, T c) {
        const T r = Unsaturated::mulr(a, c);
        return _mm_xor_si128(r, _mm_cmpeq_epi32(r, _mm_set1_epi32(INT32_MIN)));
    }
    // The same without the saturation, for a multiplier that is never
    // -2^31: the filterbank's tables (windows, butterfly and cosine
    // constants; tests/checkasm checks them). The pair routines multiply
    // by nothing else, the stereo loop by any factor table.
    struct Unsaturated : Sse2 {
        static T mulr(T a, T c) {
            const T round = _mm_set1_epi64x(int64_t(1) << 30);
            const T p02 = _mm_add_epi64(_mm_mul_epi32(a, c), round);
            const T p13 =
                _mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(c, 32)), round);
            return _mm_blend_epi16(_mm_srli_epi64(p02, 31), _mm_slli_epi64(p13, 1), 0xCC);
        }
    };
};
using ByTable = Sse41::Unsaturated;

// Six values of the short-block window, m = 0..3 in lo and 4, 5 in hi.
struct Six {
    __m128i lo, hi;
};

inline Six load6_at(const int32_t *p) {
    return Six{Sse2::load(p), Sse2::load2(p + 4)};
}
inline Six mulr6(const Six &a, const Six &c) {
    return Six{ByTable::mulr(a.lo, c.lo), ByTable::mulr(a.hi, c.hi)};
}
// shl3(a c + b d), the window-and-overlap sum.
inline Six wsum6(const Six &a, const Six &c, const Six &b, const Six &d) {
    const Six p = mulr6(a, c), q = mulr6(b, d);
    return Six{Sse2::shl3(Sse2::add(p.lo, q.lo)), Sse2::shl3(Sse2::add(p.hi, q.hi))};
}
inline void store6(int32_t *p, const Six &v) {
    Sse2::store(p, v.lo);
    Sse2::store2(p + 4, v.hi);
}

// (a + b + 1) >> 1 without the 33rd bit: (a | b) - ((a ^ b) >> 1).
inline __m128i avg(__m128i a, __m128i b) {
    return _mm_sub_epi32(_mm_or_si128(a, b), _mm_srai_epi32(_mm_xor_si128(a, b), 1));
}

// One subband of imdct_short_dct_c then imdct_short_window_c; the three
// windows' transforms run side by side, lane w for window w.
void short_subband(const int32_t *x, int32_t *out, int32_t *stored, int32_t pk,
                   const Mp3dState *st) {
    using T = __m128i;
    const int32_t *k = st->coef_cos_short;
    // Line j of window w at x[w + 3j]; the last load stays in the subband.
    T v[6];
    for (int j = 0; j < 5; ++j) v[j] = Sse2::load(x + 3 * j);
    v[5] = _mm_srli_si128(Sse2::load(x + 14), 4);
    const T a0 = Sse2::half(v[0]), a1 = avg(v[0], v[1]), a2 = avg(v[1], v[2]);
    const T a3 = avg(v[2], v[3]), a4 = avg(v[3], v[4]), a5 = avg(v[4], v[5]);
    const T p = Sse2::add(a3, a5);
    const T b0 = ByTable::mulr(Sse2::sub(a1, p), Sse2::dup(k[2])), b = Sse2::add(b0, b0);
    const T q = Sse2::add(a1, Sse2::shr1(p));
    const T t = ByTable::mulr(Sse2::add(a1, a3), Sse2::dup(k[0]));
    const T r = Sse2::sub(a0, a4), d = Sse2::add(a0, Sse2::shr1(a4));
    const T u = ByTable::mulr(a2, Sse2::dup(k[0]));
    const T g0 = ByTable::mulr(Sse2::add(q, t), Sse2::dup(k[1]));
    const T h0 = ByTable::mulr(Sse2::sub(q, t), Sse2::dup(k[3]));
    const T g = Sse2::add(g0, g0), h = Sse2::add(h0, h0);
    const T du = Sse2::add(d, u), dmu = Sse2::sub(d, u);
    // Values 0..3 of window w (C[w]) and 4, 5 (E[w], low lanes).
    T C[4], E[3];
    Sse2::transpose(Sse2::add(du, g), Sse2::add(r, b), Sse2::add(dmu, h), Sse2::sub(du, g), C[0],
                    C[1], C[2], C[3]);
    const T y4 = Sse2::sub(r, b), y5 = Sse2::sub(dmu, h);
    E[0] = _mm_unpacklo_epi32(y4, y5);
    E[1] = _mm_srli_si128(E[0], 8);
    E[2] = _mm_unpackhi_epi32(y4, y5);
    // First (G) and second (H) half of window w's 12-point transform:
    // values 5 4 3 3 4 5 and 2 1 0 0 1 2.
    auto G = [&](int w) {
        const T v2345 = _mm_unpacklo_epi64(_mm_srli_si128(C[w], 8), E[w]);
        return Six{_mm_shuffle_epi32(v2345, _MM_SHUFFLE(1, 1, 2, 3)), E[w]};
    };
    auto H = [&](int w) {
        return Six{_mm_shuffle_epi32(C[w], _MM_SHUFFLE(0, 0, 1, 2)), _mm_srli_si128(C[w], 4)};
    };

    const int32_t *R = st->imdct_win_lf_root[2];
    const int32_t *wp = st->imdct_win_lf_root[pk];
    const Six r_g = load6_at(R), r_h = load6_at(R + 6);
    // A previous short block stored these samples already windowed; a
    // start block left its transform, which still takes its window.
    // stored 8 7 6 5 4 3, then 2 1 0 0 1 2.
    const T s0123 = Sse2::load(stored);
    Six o0{Sse2::rev(Sse2::load(stored + 5)),
           _mm_shuffle_epi32(Sse2::load2(stored + 3), _MM_SHUFFLE(0, 0, 0, 1))};
    if (pk == 1) {
        const Six m = mulr6(o0, load6_at(wp + 18));
        o0 = Six{Sse2::shl3(m.lo), Sse2::shl3(m.hi)};
    }
    const Six prev{_mm_shuffle_epi32(s0123, _MM_SHUFFLE(0, 0, 1, 2)), _mm_srli_si128(s0123, 4)};
    const Six o6 = wsum6(prev, load6_at(wp + 24), G(0), r_g);
    const Six o12 = wsum6(H(0), r_h, G(1), r_g);
    const Six z = wsum6(H(1), r_h, G(2), r_g);
    store6(out, o0);
    store6(out + 6, o6);
    store6(out + 12, o12);
    // Window 2's values 0..2, then z 5 4 3 2 1 0.
    Sse2::store(stored, C[2]);
    Sse2::store(stored + 5, Sse2::rev(z.lo));
    stored[3] = _mm_extract_epi32(z.hi, 1);
    stored[4] = _mm_cvtsi128_si32(z.hi);
}

}  // namespace

void imdct_long_pair_sse41(int32_t *x, int32_t reduction_count, int32_t block_type,
                           int32_t prev_block_type, int32_t *stored, const Mp3dState *state) {
    vec::long_pair<ByTable>(x, reduction_count, block_type, prev_block_type, stored, state);
}

void imdct_overlap_pair_sse41(int32_t *out, int32_t *stored, int32_t prev_block_type,
                              const Mp3dState *state) {
    vec::overlap_pair<ByTable>(out, stored, prev_block_type, state);
}

void stereo_apply_runs_sse41(int32_t *left, int32_t *right, const int32_t *runs, int32_t ms,
                             int32_t intensity, int32_t run_count, const int32_t *factor_table) {
    vec::stereo_runs<Sse41>(left, right, runs, ms, intensity, run_count, factor_table);
}

void imdct_short_pair_sse41(const int32_t *x, int32_t *out, int32_t *stored,
                            int32_t prev_block_type, const Mp3dState *state) {
    for (int sb = 0; sb < 2; ++sb)
        short_subband(x + 18 * sb, out + 18 * sb, stored + 9 * sb, prev_block_type, state);
}

#endif
