// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The SSE2 lanes of the filterbank twins (hybrid_vec.h), shared by the SSE2
// and SSE4.1 files. Internal header; each including file is compiled for
// its own instruction set, so everything here has internal linkage.
#ifndef MP3D_HYBRID_X86_H
#define MP3D_HYBRID_X86_H

#include <emmintrin.h>
#include <stdint.h>

namespace {

struct Sse2 {
    using T = __m128i;
    static T load(const int32_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    static void store(int32_t *p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    static T load2(const int32_t *p) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    }
    static void store2(int32_t *p, T v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v); }
    static T load1(const int32_t *p) { return _mm_cvtsi32_si128(p[0]); }
    static T combine2(const int32_t *lo, const int32_t *hi) {
        return _mm_unpacklo_epi64(load2(lo), load2(hi));
    }
    static void load_deinterleave(const int32_t *p, T &even, T &odd) {
        const T a = _mm_shuffle_epi32(load(p), _MM_SHUFFLE(3, 1, 2, 0));      // p0 p2 p1 p3
        const T b = _mm_shuffle_epi32(load(p + 4), _MM_SHUFFLE(3, 1, 2, 0));  // p4 p6 p5 p7
        even = _mm_unpacklo_epi64(a, b);
        odd = _mm_unpackhi_epi64(a, b);
    }
    static int32_t lane0(T v) { return _mm_cvtsi128_si32(v); }
    static T dup(int32_t c) { return _mm_set1_epi32(c); }
    static T mask(int32_t a, int32_t b, int32_t c, int32_t d) { return _mm_setr_epi32(a, b, c, d); }
    static T add(T a, T b) { return _mm_add_epi32(a, b); }
    static T sub(T a, T b) { return _mm_sub_epi32(a, b); }
    static T and_(T a, T b) { return _mm_and_si128(a, b); }
    static T xor_(T a, T b) { return _mm_xor_si128(a, b); }
    // (a c + 2^30) >> 31 from the exact product: the unsigned 64-bit
    // products of lanes 0, 2 and 1, 3, each corrected to the signed one by
    // subtracting (a < 0 ? c : 0) + (c < 0 ? a : 0) from its high word. The
    // only value that lands on 0x80000000 is the saturating -2^31 x -2^31.
    static T mulr(T a, T c) {
        const T corr = _mm_add_epi32(_mm_and_si128(_mm_srai_epi32(a, 31), c),
                                     _mm_and_si128(_mm_srai_epi32(c, 31), a));
        const T round = _mm_set_epi32(0, 1 << 30, 0, 1 << 30);
        const T p02 = _mm_sub_epi64(_mm_mul_epu32(a, c), _mm_slli_epi64(corr, 32));
        const T p13 = _mm_sub_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(c, 32)),
                                    _mm_and_si128(corr, _mm_set_epi32(-1, 0, -1, 0)));
        const T r02 = _mm_srli_epi64(_mm_add_epi64(p02, round), 31);
        const T r13 = _mm_slli_epi64(_mm_add_epi64(p13, round), 1);
        const T r = _mm_or_si128(_mm_and_si128(r02, _mm_set_epi32(0, -1, 0, -1)),
                                 _mm_and_si128(r13, _mm_set_epi32(-1, 0, -1, 0)));
        return _mm_xor_si128(r, _mm_cmpeq_epi32(r, _mm_set1_epi32(INT32_MIN)));
    }
    static T half(T a) {
        return _mm_add_epi32(_mm_srai_epi32(a, 1), _mm_and_si128(a, _mm_set1_epi32(1)));
    }
    static T shr1(T a) { return _mm_srai_epi32(a, 1); }
    static T shl3(T a) { return _mm_slli_epi32(a, 3); }
    static T rev(T a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(0, 1, 2, 3)); }
    template <int N>
    static T ext(T a, T b) {
        return _mm_or_si128(_mm_srli_si128(a, 4 * N), _mm_slli_si128(b, 16 - 4 * N));
    }
    static T even_pairs(T a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 2, 0, 0)); }
    static T odd_pairs(T a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 1, 1)); }
    static void transpose(T a, T b, T c, T d, T &r0, T &r1, T &r2, T &r3) {
        const T ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
        const T cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
        r0 = _mm_unpacklo_epi64(ab0, cd0);
        r1 = _mm_unpackhi_epi64(ab0, cd0);
        r2 = _mm_unpacklo_epi64(ab1, cd1);
        r3 = _mm_unpackhi_epi64(ab1, cd1);
    }
};

}  // namespace

#endif
