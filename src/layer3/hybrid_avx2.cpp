// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// AVX2 twin of the long-block filterbank for two pairs of subbands at once:
// the SSE4.1 pair's arithmetic on eight lanes, the low four for subbands
// i, i+1 and the high four for i+2, i+3 (each four-lane step of the pair
// runs within its 128-bit half). Both pairs take the same windows. This
// file alone is compiled with -mavx2.
#include "layer3/hybrid_simd.h"

#if defined(MP3D_HAVE_SSE2)
#include <immintrin.h>

#include "layer3/hybrid_short_x86.h"
#include "layer3/hybrid_vec.h"
#include "layer3/hybrid_x86.h"

namespace {

// The rounding doubling multiply-high of the pair routines, without the
// saturation: they multiply only by the filterbank's tables, which never
// hold -2^31 (tests/checkasm checks them).
struct Four : Sse2 {
    static T mulr(T a, T c) {
        const T round = _mm_set1_epi64x(int64_t(1) << 30);
        const T p02 = _mm_add_epi64(_mm_mul_epi32(a, c), round);
        const T p13 =
            _mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(c, 32)), round);
        return _mm_blend_epi16(_mm_srli_epi64(p02, 31), _mm_slli_epi64(p13, 1), 0xCC);
    }
};

// Eight lanes: two four-lane values side by side, every operation per half.
struct Eight {
    using T = __m256i;
    static T join(__m128i lo, __m128i hi) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    }
    static T dup(int32_t c) { return _mm256_set1_epi32(c); }
    static T add(T a, T b) { return _mm256_add_epi32(a, b); }
    static T sub(T a, T b) { return _mm256_sub_epi32(a, b); }
    static T and_(T a, T b) { return _mm256_and_si256(a, b); }
    static T xor_(T a, T b) { return _mm256_xor_si256(a, b); }
    static T mulr(T a, T c) {
        const T round = _mm256_set1_epi64x(int64_t(1) << 30);
        const T p02 = _mm256_add_epi64(_mm256_mul_epi32(a, c), round);
        const T p13 = _mm256_add_epi64(
            _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(c, 32)), round);
        return _mm256_blend_epi32(_mm256_srli_epi64(p02, 31), _mm256_slli_epi64(p13, 1), 0xAA);
    }
    static T half(T a) {
        return _mm256_add_epi32(_mm256_srai_epi32(a, 1), _mm256_and_si256(a, _mm256_set1_epi32(1)));
    }
    static T shr1(T a) { return _mm256_srai_epi32(a, 1); }
    static T shl3(T a) { return _mm256_slli_epi32(a, 3); }
    static T rev(T a) { return _mm256_shuffle_epi32(a, _MM_SHUFFLE(0, 1, 2, 3)); }
    template <int N>
    static T ext(T a, T b) {
        return _mm256_alignr_epi8(b, a, 4 * N);
    }
    static T even_pairs(T a) { return _mm256_shuffle_epi32(a, _MM_SHUFFLE(2, 2, 0, 0)); }
    static T odd_pairs(T a) { return _mm256_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 1, 1)); }
    static void transpose(T a, T b, T c, T d, T &r0, T &r1, T &r2, T &r3) {
        const T ab0 = _mm256_unpacklo_epi32(a, b), ab1 = _mm256_unpackhi_epi32(a, b);
        const T cd0 = _mm256_unpacklo_epi32(c, d), cd1 = _mm256_unpackhi_epi32(c, d);
        r0 = _mm256_unpacklo_epi64(ab0, cd0);
        r1 = _mm256_unpackhi_epi64(ab0, cd0);
        r2 = _mm256_unpacklo_epi64(ab1, cd1);
        r3 = _mm256_unpackhi_epi64(ab1, cd1);
    }
    // Four values at p (low half) and at p + step (high half).
    static T load(const int32_t *p, int step) { return join(Sse2::load(p), Sse2::load(p + step)); }
    static void store(int32_t *p, int step, T v) {
        Sse2::store(p, _mm256_castsi256_si128(v));
        Sse2::store(p + step, _mm256_extracti128_si256(v, 1));
    }
    static void store2(int32_t *p, int step, T v) {
        Sse2::store2(p, _mm256_castsi256_si128(v));
        Sse2::store2(p + step, _mm256_extracti128_si256(v, 1));
    }
    // The same four (two) table values in both halves.
    static T both(const int32_t *p) { return _mm256_broadcastsi128_si256(Sse2::load(p)); }
    static T both2(const int32_t *p) { return _mm256_broadcastsi128_si256(Sse2::load2(p)); }
};

using T8 = Eight::T;

// Two short-block subbands, one per half, for hybrid_short_x86.h.
struct ShortOps8 : Eight {
    static T load2(const int32_t *p, int step) {
        return join(Sse2::load2(p), Sse2::load2(p + step));
    }
    static T table(const int32_t *p) { return both(p); }
    static T table2(const int32_t *p) { return both2(p); }
    static T avg(T a, T b) {
        return _mm256_sub_epi32(_mm256_or_si256(a, b),
                                _mm256_srai_epi32(_mm256_xor_si256(a, b), 1));
    }
    template <int B>
    static T shift(T v) {
        return _mm256_srli_si256(v, B);
    }
    static T lo32(T a, T b) { return _mm256_unpacklo_epi32(a, b); }
    static T hi32(T a, T b) { return _mm256_unpackhi_epi32(a, b); }
    static T lo64(T a, T b) { return _mm256_unpacklo_epi64(a, b); }
    template <int M>
    static T shuffle(T v) {
        return _mm256_shuffle_epi32(v, M);
    }
    static void store_34(int32_t *p, int step, T v) {
        p[3] = _mm256_extract_epi32(v, 1);
        p[4] = _mm256_cvtsi256_si32(v);
        p[step + 3] = _mm256_extract_epi32(v, 5);
        p[step + 4] = _mm256_extract_epi32(v, 4);
    }
};

// Window and overlap of subband s of both pairs (outputs 36 apart).
void window_overlap8(int32_t *out, const vec::Mirror<Eight> &t, const vec::Mirror<Eight> &p,
                     const int32_t *w_cur, const int32_t *w_prev) {
    for (int i = 0; i < 4; ++i)
        Eight::store(out + 4 * i, 36,
                     Eight::shl3(Eight::add(Eight::mulr(t.m[i], Eight::both(w_cur + 4 * i)),
                                            Eight::mulr(p.m[i], Eight::both(w_prev + 4 * i)))));
    Eight::store2(out + 16, 36,
                  Eight::shl3(Eight::add(Eight::mulr(t.m[4], Eight::both2(w_cur + 16)),
                                         Eight::mulr(p.m[4], Eight::both2(w_prev + 16)))));
}

// The nine stored values of one subband of each pair (18 apart).
vec::Mirror<Eight> stored_mirror8(const int32_t *p) {
    return vec::mirror<Eight>(Eight::load(p, 18), Eight::load(p + 4, 18),
                              _mm256_setr_epi32(p[8], 0, 0, 0, p[26], 0, 0, 0));
}

}  // namespace

void imdct_long_quad_avx2(int32_t *x, int32_t reduction_a, int32_t reduction_b, int32_t block_type,
                          int32_t prev_block_type, int32_t *stored, const Mp3dState *st) {
    using T = T8;
    // The butterflies of the four boundaries touch disjoint values, and
    // none of pair a's transform inputs but those it would have seen.
    if (reduction_a >= 1) vec::butterflies<Four>(x, st->Cs_Ca_tbl_lf);
    if (reduction_a >= 2) vec::butterflies<Four>(x + 18, st->Cs_Ca_tbl_lf);
    if (reduction_b >= 1) vec::butterflies<Four>(x + 36, st->Cs_Ca_tbl_lf);
    if (reduction_b >= 2) vec::butterflies<Four>(x + 54, st->Cs_Ca_tbl_lf);

    // As in the pair: y_k = half(x_k + x_(k-1)) within each subband, then
    // the odd values from 3 on take the one two below; pair a's 36 values
    // in y, pair b's in y + 36.
    alignas(32) int32_t y[72];
    const T zero = Eight::dup(0);
    T h[9];
    for (int i = 0; i < 9; ++i) {
        const T cur = Eight::load(x + 4 * i, 36);
        T prev = i == 0 ? Eight::ext<3>(zero, cur) : Eight::load(x + 4 * i - 1, 36);
        if (i == 4) prev = Eight::and_(prev, _mm256_setr_epi32(-1, -1, 0, -1, -1, -1, 0, -1));
        h[i] = Eight::half(Eight::add(cur, prev));
    }
    for (int i = 0; i < 9; ++i) {
        const T m = i == 0   ? _mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1)
                    : i == 4 ? _mm256_setr_epi32(0, -1, 0, 0, 0, -1, 0, 0)
                             : _mm256_setr_epi32(0, -1, 0, -1, 0, -1, 0, -1);
        const T below = i == 0 ? Eight::ext<2>(zero, h[0]) : Eight::ext<2>(h[i - 1], h[i]);
        Eight::store(y + 4 * i, 36, Eight::add(h[i], Eight::and_(below, m)));
    }
    T q[9], r[9];
    for (int j = 0; j < 9; ++j)
        q[j] = Eight::join(Sse2::combine2(y + 2 * j, y + 18 + 2 * j),
                           Sse2::combine2(y + 36 + 2 * j, y + 54 + 2 * j));
    vec::kernel9<Eight>(q, r, st->idct_III_coeff);

    const T odd = _mm256_setr_epi32(0, -1, 0, -1, 0, -1, 0, -1);
    T sd[12];
    for (int j = 0; j < 9; ++j) {
        const T o =
            Eight::shl3(Eight::mulr(Eight::odd_pairs(r[j]), Eight::dup(st->coef_cos_long[j])));
        sd[j] = Eight::add(Eight::even_pairs(r[j]), Eight::sub(Eight::xor_(o, odd), odd));
    }
    sd[9] = sd[10] = sd[11] = zero;
    T sa[3], da[3], sb[3], db[3];
    for (int g = 0; g < 3; ++g)
        Eight::transpose(sd[4 * g], sd[4 * g + 1], sd[4 * g + 2], sd[4 * g + 3], sa[g], da[g],
                         sb[g], db[g]);

    const int32_t *w_cur = st->imdct_win_lf_root[block_type];
    const int32_t *w_prev = st->imdct_win_lf_root[prev_block_type] + 18;
    const vec::Mirror<Eight> pa = stored_mirror8(stored), pb = stored_mirror8(stored + 9);
    window_overlap8(x, vec::mirror<Eight>(da[0], da[1], da[2]), pa, w_cur, w_prev);
    window_overlap8(x + 18, vec::mirror<Eight>(db[0], db[1], db[2]), pb, w_cur, w_prev);
    Eight::store(stored, 18, sa[0]);
    Eight::store(stored + 4, 18, sa[1]);
    stored[8] = _mm256_cvtsi256_si32(sa[2]);
    stored[26] = _mm256_extract_epi32(sa[2], 4);
    Eight::store(stored + 9, 18, sb[0]);
    Eight::store(stored + 13, 18, sb[1]);
    stored[17] = _mm256_cvtsi256_si32(sb[2]);
    stored[35] = _mm256_extract_epi32(sb[2], 4);
}

// Both subbands of a short-block pair at once.
void imdct_short_pair_avx2(const int32_t *x, int32_t *out, int32_t *stored, int32_t prev_block_type,
                           const Mp3dState *state) {
    ShortSubband<ShortOps8>::run(x, out, stored, prev_block_type, state);
}

#endif
