// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// AVX2 twin of the Layer II requantisation: a subband's 18 slots as eight,
// eight and two lanes, both rounded multiplies on all of them. This file
// alone of the Layer II code is compiled with -mavx2.
#include "layer12/layer12.h"
#include "simd_level.h"

#if defined(MP3D_HAVE_X86_TWINS)

#include <immintrin.h>

namespace {

// (a m + 2^31) >> 32 on eight lanes. The lanes of each 64-bit pair share
// their multiplier (split is even), so the odd lanes' products can take the
// even lane's word of m.
inline __m256i mulhi_r(__m256i a, __m256i m) {
    const __m256i round = _mm256_set1_epi64x(int64_t(1) << 31);
    const __m256i even = _mm256_add_epi64(_mm256_mul_epi32(a, m), round);
    const __m256i odd = _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), m), round);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

inline __m128i mulhi_r(__m128i a, __m128i m) {
    const __m128i round = _mm_set1_epi64x(int64_t(1) << 31);
    const __m128i even = _mm_add_epi64(_mm_mul_epi32(a, m), round);
    const __m128i odd = _mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), m), round);
    return _mm_blend_epi32(_mm_srli_epi64(even, 32), odd, 0xA);
}

template <class V>
inline V requantized(V f, V c, V m) {
    V t = mulhi_r(f, c);
    if constexpr (sizeof(V) == 32) {
        t = _mm256_add_epi32(t, t);
        const V s = mulhi_r(t, m);
        return _mm256_srai_epi32(_mm256_add_epi32(s, s), 5);
    } else {
        t = _mm_add_epi32(t, t);
        const V s = mulhi_r(t, m);
        return _mm_srai_epi32(_mm_add_epi32(s, s), 5);
    }
}

}  // namespace

void layer2_requantize_avx2(int32_t *samples, const Layer2Factors *f) {
    // Lanes of slots 0..7, 8..15 and 16..17 that take the first multiplier.
    const __m256i split = _mm256_set1_epi32(f->split);
    const __m256i first0 = _mm256_cmpgt_epi32(split, _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i first1 =
        _mm256_cmpgt_epi32(split, _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15));
    for (int32_t sb = 0; sb < 32; ++sb, samples += 18) {
        const __m256i c = _mm256_set1_epi32(f->c[sb]);
        const __m256i m1 = _mm256_set1_epi32(f->m_first[sb]);
        const __m256i m2 = _mm256_set1_epi32(f->m_second[sb]);
        const __m256i ma = _mm256_blendv_epi8(m2, m1, first0);
        const __m256i mb = _mm256_blendv_epi8(m2, m1, first1);
        __m256i *p = reinterpret_cast<__m256i *>(samples);
        const __m256i a = requantized(_mm256_loadu_si256(p), c, ma);
        const __m256i b = requantized(_mm256_loadu_si256(p + 1), c, mb);
        // Slots 16 and 17 always take the second multiplier.
        __m128i *q = reinterpret_cast<__m128i *>(samples + 16);
        const __m128i tail =
            requantized(_mm_loadl_epi64(q), _mm256_castsi256_si128(c), _mm256_castsi256_si128(m2));
        _mm256_storeu_si256(p, a);
        _mm256_storeu_si256(p + 1, b);
        _mm_storel_epi64(q, tail);
    }
}

#endif
