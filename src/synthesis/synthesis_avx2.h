// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The AVX2 lane types of the synthesis (synthesis_avx2.cpp): the SSE4.1
// twin's arithmetic on eight lanes, eight slots per register in the
// transform and four per sum register in the windowing. Internal header;
// each including file is compiled for its own instruction set (AVX2, or
// AVX-512VL for the same code with 32 registers), so everything here has
// internal linkage.
#ifndef MP3D_SYNTHESIS_AVX2_H
#define MP3D_SYNTHESIS_AVX2_H

#include <immintrin.h>

#include "synthesis/synthesis_steps.h"
#include "synthesis/synthesis_x86.h"

namespace {

struct Avx2Lanes {
    using V = __m256i;
    using Konst = __m256i;  // the constant in every lane
    static V add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V dbl(V a) { return _mm256_add_epi32(a, a); }
    // Where the wrapped result s overflowed (sign bit of the flags set), the
    // limit on the side of a.
    static V clamp(V a, V s, V flags) {
        const V limit = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(INT32_MAX));
        return _mm256_castps_si256(_mm256_blendv_ps(
            _mm256_castsi256_ps(s), _mm256_castsi256_ps(limit), _mm256_castsi256_ps(flags)));
    }
    static V qadd(V a, V b) {
        const V s = _mm256_add_epi32(a, b);
        return clamp(a, s, _mm256_and_si256(_mm256_xor_si256(a, s), _mm256_xor_si256(b, s)));
    }
    static V qsub(V a, V b) {
        const V s = _mm256_sub_epi32(a, b);
        return clamp(a, s, _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(a, s)));
    }
    static V half(V a, V b) {
        return _mm256_sub_epi32(_mm256_or_si256(a, b),
                                _mm256_srai_epi32(_mm256_xor_si256(a, b), 1));
    }
    static V mulhr(V a, Konst k) {
        const V round = _mm256_set1_epi64x(int64_t(1) << 30);
        const V even = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(a, k), round), 31);
        const V odd = _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), k), round);
        return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 1), 0xAA);
    }
    static V load(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const V *>(p)); }
    static void store(int32_t *p, V v) { _mm256_storeu_si256(reinterpret_cast<V *>(p), v); }
    // unpack works within each 128-bit half: slots 0, 1, 4, 5 and 2, 3, 6, 7.
    static void store2(int32_t *p, V a, V b) {
        const V lo = _mm256_unpacklo_epi32(a, b), hi = _mm256_unpackhi_epi32(a, b);
        store(p, _mm256_permute2x128_si256(lo, hi, 0x20));
        store(p + 8, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
};

struct Avx2Window {
    using V = __m256i;
    static constexpr int kWords = 8;
    static V load(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const V *>(p)); }
    static V dup(int32_t c) { return _mm256_set1_epi32(c); }
    static V high(V v) { return _mm256_srli_epi64(v, 32); }
    static V mul(V v, V c) { return _mm256_mul_epi32(v, c); }
    static V add(V a, V b) { return _mm256_add_epi64(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi64(a, b); }
    static V set64(int64_t c) { return _mm256_set1_epi64x(c); }
    static void results(V a, V b, int16_t *out) {
        const V odd_words = _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7);
        const V ah = _mm256_permutevar8x32_epi32(_mm256_srai_epi32(a, 6), odd_words);
        const V bh = _mm256_permutevar8x32_epi32(_mm256_srai_epi32(b, 6), odd_words);
        const __m128i words =
            _mm_packs_epi32(_mm256_castsi256_si128(ah), _mm256_castsi256_si128(bh));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), words);
    }
};

inline void transform_avx(const int32_t *samples, int32_t *history, const int32_t *table) {
    __m256i K[34];
    for (int i = 0; i < 34; ++i) K[i] = _mm256_set1_epi32(table[i]);
    // Slots 10 to 15 are done twice: the last group stays inside the
    // granule and the rows, and the second pass writes the same values.
    static const int kGroups[] = {0, 8, 10};
    for (int t0 : kGroups) qmfs::Steps<Avx2Lanes>::slots(samples + t0, history, t0, K);
}

}  // namespace

#endif
