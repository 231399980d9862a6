// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// SSE4.1 twin of the synthesis, for x86-64 processors that have it (the
// decoder asks at init). pmuldq gives the signed 32 x 32 -> 64 products of
// two lanes, so neither the transform nor the windowing needs the offset
// values of the SSE2 twin. This file alone is compiled with -msse4.1.
#include "synthesis/synthesis.h"

#if defined(MP3D_HAVE_X86_TWINS)

#include <smmintrin.h>

#include "synthesis/synthesis_steps.h"
#include "synthesis/synthesis_x86.h"

namespace {

struct Sse41Lanes : Sse2Ops {
    using Konst = __m128i;  // the constant in every lane
    // Bits 31..62 of the 64-bit a k + 2^30 are the rounded product: shifted
    // down in the even lanes, up into the high word in the odd ones. The
    // clamp of mulhr is only reached with k = -2^31, which no constant is.
    static V mulhr(V a, Konst k) {
        const V round = _mm_set1_epi64x(int64_t(1) << 30);
        const V even = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epi32(a, k), round), 31);
        const V odd = _mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), k), round);
        return _mm_blend_epi16(even, _mm_slli_epi64(odd, 1), 0xCC);
    }
};

struct Sse41Window {
    using V = __m128i;
    static constexpr int kWords = 4;
    static V load(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const V *>(p)); }
    static V dup(int32_t c) { return _mm_set1_epi32(c); }
    static V high(V v) { return _mm_srli_epi64(v, 32); }
    static V mul(V v, V c) { return _mm_mul_epi32(v, c); }
    static V add(V a, V b) { return _mm_add_epi64(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi64(a, b); }
    static V set64(int64_t c) { return _mm_set1_epi64x(c); }
    static void results(V a, V b, int16_t *out) {
        const V ah = _mm_srai_epi32(a, 6), bh = _mm_srai_epi32(b, 6);
        const V words = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(ah), _mm_castsi128_ps(bh), _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storel_epi64(reinterpret_cast<V *>(out), _mm_packs_epi32(words, words));
    }
};

}  // namespace

void qmfs_transform_sse41(const int32_t *samples, int32_t *history, const int32_t *table) {
    __m128i K[34];
    for (int i = 0; i < 34; ++i) K[i] = _mm_set1_epi32(table[i]);
    // Slots 14 and 15 are done twice: the last group stays inside the
    // granule and the rows, and the second pass writes the same values.
    static const int kGroups[] = {0, 4, 8, 12, 14};
    for (int t0 : kGroups) qmfs::Steps<Sse41Lanes>::slots(samples + t0, history, t0, K);
}

void qmfs_window_sse41(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    window_x86<Sse41Window>(pcm, history, window, nch);
}

#endif
