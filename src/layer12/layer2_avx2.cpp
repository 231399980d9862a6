// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// AVX2 twin of the Layer II requantisation: two subbands' 36 slots in eight
// lanes at a time, both rounded multiplies on all of them. This file alone
// of the Layer II code is compiled with -mavx2.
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
    // Two subbands (36 values) as four registers of eight and one of four:
    // slots 0..7 and 8..15 of the first, its 16..17 with 0..5 of the second,
    // the second's 6..13 and 14..17. Per lane the subband's class constant
    // and the multiplier of its slot; every boundary falls on an even lane.
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i split = _mm256_set1_epi32(f->split);
    // Lanes whose slot comes before the split, for slot = lane + k.
    auto first = [&](int32_t k) {
        return _mm256_cmpgt_epi32(split, _mm256_add_epi32(lane, _mm256_set1_epi32(k)));
    };
    const __m256i first0 = first(0), first1 = first(8), first3 = first(6), first4 = first(14);
    const __m256i own2 = _mm256_cmpgt_epi32(_mm256_set1_epi32(2), lane);  // lanes 0, 1
    // Lanes 0, 1: slots 16, 17 of the first subband; 2..7: 0..5 of the second.
    const __m256i first2 = _mm256_blendv_epi8(first(-2), first(16), own2);
    for (int32_t sb = 0; sb < 32; sb += 2, samples += 36) {
        const __m256i c0 = _mm256_set1_epi32(f->c[sb]), c1 = _mm256_set1_epi32(f->c[sb + 1]);
        const __m256i f0 = _mm256_set1_epi32(f->m_first[sb]);
        const __m256i s0 = _mm256_set1_epi32(f->m_second[sb]);
        const __m256i f1 = _mm256_set1_epi32(f->m_first[sb + 1]);
        const __m256i s1 = _mm256_set1_epi32(f->m_second[sb + 1]);
        const __m256i f01 = _mm256_blendv_epi8(f1, f0, own2),
                      s01 = _mm256_blendv_epi8(s1, s0, own2);
        __m256i *p = reinterpret_cast<__m256i *>(samples);
        const __m256i r0 =
            requantized(_mm256_loadu_si256(p), c0, _mm256_blendv_epi8(s0, f0, first0));
        const __m256i r1 =
            requantized(_mm256_loadu_si256(p + 1), c0, _mm256_blendv_epi8(s0, f0, first1));
        const __m256i r2 = requantized(_mm256_loadu_si256(p + 2), _mm256_blendv_epi8(c1, c0, own2),
                                       _mm256_blendv_epi8(s01, f01, first2));
        const __m256i r3 =
            requantized(_mm256_loadu_si256(p + 3), c1, _mm256_blendv_epi8(s1, f1, first3));
        __m128i *q = reinterpret_cast<__m128i *>(samples + 32);
        const __m128i r4 = requantized(_mm_loadu_si128(q), _mm256_castsi256_si128(c1),
                                       _mm256_castsi256_si128(_mm256_blendv_epi8(s1, f1, first4)));
        _mm256_storeu_si256(p, r0);
        _mm256_storeu_si256(p + 1, r1);
        _mm256_storeu_si256(p + 2, r2);
        _mm256_storeu_si256(p + 3, r3);
        _mm_storeu_si128(q, r4);
    }
}

#endif
