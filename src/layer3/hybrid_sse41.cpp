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

#include "layer3/hybrid_short_x86.h"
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

// One short-block subband in four lanes, for hybrid_short_x86.h.
struct ShortOps : Sse2 {
    static T load(const int32_t *p, int) { return Sse2::load(p); }
    static T load2(const int32_t *p, int) { return Sse2::load2(p); }
    static void store(int32_t *p, int, T v) { Sse2::store(p, v); }
    static void store2(int32_t *p, int, T v) { Sse2::store2(p, v); }
    static T table(const int32_t *p) { return Sse2::load(p); }
    static T table2(const int32_t *p) { return Sse2::load2(p); }
    static T mulr(T a, T c) { return ByTable::mulr(a, c); }
    // (a + b + 1) >> 1 without the 33rd bit: (a | b) - ((a ^ b) >> 1).
    static T avg(T a, T b) {
        return _mm_sub_epi32(_mm_or_si128(a, b), _mm_srai_epi32(_mm_xor_si128(a, b), 1));
    }
    template <int B>
    static T shift(T v) {
        return _mm_srli_si128(v, B);
    }
    static T lo32(T a, T b) { return _mm_unpacklo_epi32(a, b); }
    static T hi32(T a, T b) { return _mm_unpackhi_epi32(a, b); }
    static T lo64(T a, T b) { return _mm_unpacklo_epi64(a, b); }
    template <int M>
    static T shuffle(T v) {
        return _mm_shuffle_epi32(v, M);
    }
    static void store_34(int32_t *p, int, T v) {
        p[3] = _mm_extract_epi32(v, 1);
        p[4] = _mm_cvtsi128_si32(v);
    }
};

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
        ShortSubband<ShortOps>::run(x + 18 * sb, out + 18 * sb, stored + 9 * sb, prev_block_type,
                                    state);
}

#endif
