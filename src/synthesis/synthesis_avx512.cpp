// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// AVX-512 twin of the synthesis, for x86-64 processors with AVX-512F and
// AVX-512VL (the decoder asks at init): the AVX2 twin's arithmetic on
// sixteen lanes, sixteen slots per register in the transform (the rest on
// AVX2's eight) and eight per sum register in the windowing (the shared
// code of synthesis_x86.h). This file alone is compiled with -mavx512f
// -mavx512vl.
#include "synthesis/synthesis.h"

#if defined(MP3D_HAVE_X86_TWINS)

// GCC 12's AVX-512 intrinsics start from an undefined register and warn
// about it once inlined (the whole register is written before use).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "synthesis/synthesis_avx2.h"

namespace {

// The matrixing's lane operations on sixteen slots (synthesis_steps.h).
struct Avx512Lanes {
    using V = __m512i;
    using Konst = __m512i;  // the constant in every lane
    static V add(V a, V b) { return _mm512_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm512_sub_epi32(a, b); }
    static V dbl(V a) { return _mm512_add_epi32(a, a); }
    // Where the wrapped result s overflowed (sign bit of the flags set), the
    // limit on the side of a.
    static V clamp(V a, V s, V flags) {
        const V limit = _mm512_xor_si512(_mm512_srai_epi32(a, 31), _mm512_set1_epi32(INT32_MAX));
        return _mm512_mask_blend_epi32(_mm512_cmplt_epi32_mask(flags, _mm512_setzero_si512()), s,
                                       limit);
    }
    static V qadd(V a, V b) {
        const V s = _mm512_add_epi32(a, b);
        return clamp(a, s, _mm512_and_si512(_mm512_xor_si512(a, s), _mm512_xor_si512(b, s)));
    }
    static V qsub(V a, V b) {
        const V s = _mm512_sub_epi32(a, b);
        return clamp(a, s, _mm512_and_si512(_mm512_xor_si512(a, b), _mm512_xor_si512(a, s)));
    }
    static V half(V a, V b) {
        return _mm512_sub_epi32(_mm512_or_si512(a, b),
                                _mm512_srai_epi32(_mm512_xor_si512(a, b), 1));
    }
    static V mulhr(V a, Konst k) {
        const V round = _mm512_set1_epi64(int64_t(1) << 30);
        const V even = _mm512_srli_epi64(_mm512_add_epi64(_mm512_mul_epi32(a, k), round), 31);
        const V odd = _mm512_add_epi64(_mm512_mul_epi32(_mm512_srli_epi64(a, 32), k), round);
        return _mm512_mask_blend_epi32(0xAAAA, even, _mm512_slli_epi64(odd, 1));
    }
    static V load(const int32_t *p) { return _mm512_loadu_si512(p); }
    static void store(int32_t *p, V v) { _mm512_storeu_si512(p, v); }
    // unpack works within each 128-bit quarter; the 64-bit pairs are then
    // put back in slot order.
    static void store2(int32_t *p, V a, V b) {
        const V lo = _mm512_unpacklo_epi32(a, b), hi = _mm512_unpackhi_epi32(a, b);
        store(p, _mm512_permutex2var_epi64(lo, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), hi));
        store(p + 16,
              _mm512_permutex2var_epi64(lo, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), hi));
    }
};

struct Avx512Window {
    using V = __m512i;
    static constexpr int kWords = 16;
    static V load(const int32_t *p) { return _mm512_loadu_si512(p); }
    static V dup(int32_t c) { return _mm512_set1_epi32(c); }
    static V high(V v) { return _mm512_srli_epi64(v, 32); }
    static V mul(V v, V c) { return _mm512_mul_epi32(v, c); }
    static V add(V a, V b) { return _mm512_add_epi64(a, b); }
    static V sub(V a, V b) { return _mm512_sub_epi64(a, b); }
    static V set64(int64_t c) { return _mm512_set1_epi64(c); }
    // floor(sum / 2^38) per lane, narrowed to 16 bits with saturation: the
    // same as taking the high word shifted by 6 and packing it.
    static void results(V a, V b, int16_t *out) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                         _mm512_cvtsepi64_epi16(_mm512_srai_epi64(a, 38)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8),
                         _mm512_cvtsepi64_epi16(_mm512_srai_epi64(b, 38)));
    }
};

}  // namespace

void qmfs_transform_avx512(const int32_t *samples, int32_t *history, const int32_t *table) {
    __m512i K[34];
    __m256i K8[34];
    for (int i = 0; i < 34; ++i) {
        K[i] = _mm512_set1_epi32(table[i]);
        K8[i] = _mm512_castsi512_si256(K[i]);
    }
    // Slots 0..15 on sixteen lanes, then 10..17 on eight (AVX2's lanes):
    // slots 10 to 15 are done twice, staying inside the granule and the
    // rows, and the second group writes the same values again.
    qmfs::Steps<Avx512Lanes>::slots(samples, history, 0, K);
    qmfs::Steps<Avx2Lanes>::slots(samples + 10, history, 10, K8);
}

void qmfs_window_avx512(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    window_x86<Avx512Window>(pcm, history, window, nch);
}

#endif
