// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The long-block pair, the overlap and the short blocks for ARMv7E-M (Cortex-M4, M7, M33 with
// the DSP extension): the scalar routines with the core's rounded products,
// their loops unrolled. The constant tables are copies the compiler sees,
// so that each of their products takes the one- or two-instruction form its
// constant allows (fx::mulr_dsp); every window word but word 9 of a block's
// own window is below 2^30 in magnitude, a single smmulr. Same bits as the
// scalar twins.
#include "fixed_point.h"

#if defined(MP3D_ARM_DSP)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("unroll-loops")
#endif
#include "layer3/hybrid_long.h"
#include "layer3/hybrid_simd.h"

namespace {

// Copies of Cs_Ca_tbl_lf, idct_III_coeff, coef_cos_short and coef_cos_long
// (tables/hybrid_tables.cpp).
constexpr int32_t kCsCa[16] = {
    0x6DC25400, int32_t(0xBE250100), 0x70DCEC00, int32_t(0xC39E4980),
    0x798D6E80, int32_t(0xD7E33F80), 0x7DDD4080, int32_t(0xE8B71180),
    0x7F6D2080, int32_t(0xF3E4FE30), 0x7FE47E80, int32_t(0xFAC1A3C8),
    0x7FFCB280, int32_t(0xFE2EBDC6), 0x7FFFC680, int32_t(0xFF86C25D)};
constexpr int32_t kIdct[7] = {0x7847D909, 0x7E0E2E32, 0x2BC750E9,       0x5246DD48,
                              int32_t(0xE9C5E582), int32_t(0x9DF24175), 0x6ED9EBA1};
constexpr int32_t kCosShort[4] = {0x6ED9EBA1, 0x2120FB83, 0x2D413CCC, 0x7BA3751D};
constexpr int32_t kCosLong[9] = {0x0807D2B1, 0x08483EE0, 0x08D3B7CD, 0x09C42577, 0x0B504F33,
                                 0x0DF2943B, 0x12EDFB18, 0x1EE8DD47, 0x5BCA2A2B};

struct DspProducts {
    __attribute__((always_inline)) static int32_t mul(int32_t a, int32_t k) {
        return fx::mulr_dsp(a, k);
    }
    __attribute__((always_inline)) static int32_t mul_cur(int m, int32_t a, int32_t w) {
        return m == 9 ? fx::mulr_dsp(a, w) : fx::mulr_small_dsp(a, w);
    }
    __attribute__((always_inline)) static int32_t mul_prev(int32_t a, int32_t w) {
        return fx::mulr_small_dsp(a, w);
    }
    // (a + b + 1) >> 1 of the exact sum: (a | b) - ((a ^ b) >> 1).
    __attribute__((always_inline)) static int32_t avg(int32_t a, int32_t b) {
        return fx::sub_w(a | b, fx::asr(a ^ b, 1));
    }
    // (a + 1) >> 1: the bit shifted out is the carry, added back.
    __attribute__((always_inline)) static int32_t half(int32_t a) {
        int32_t r;
        __asm__("asrs %0, %1, #1\n\tadc %0, %0, #0" : "=r"(r) : "r"(a) : "cc");
        return r;
    }
    // Every loop spelt out: each index, and so each table word, a constant.
    template <int n, class F>
    __attribute__((always_inline)) static void each(F f) {
        each(f, std::make_integer_sequence<int, n>());
    }
    template <class F, int... i>
    __attribute__((always_inline)) static void each(F f, std::integer_sequence<int, i...>) {
        (f(std::integral_constant<int, i>()), ...);
    }
    static const int32_t *cs_ca(const Mp3dState *) { return kCsCa; }
    static const int32_t *idct(const Mp3dState *) { return kIdct; }
    static const int32_t *cos_long(const Mp3dState *) { return kCosLong; }
    static const int32_t *cos_short(const Mp3dState *) { return kCosShort; }
};

}  // namespace

void imdct_long_pair_dsp(int32_t *x, int32_t reduction_count, int32_t block_type,
                         int32_t prev_block_type, int32_t *stored, const Mp3dState *st) {
    long_pair_with<DspProducts>(x, reduction_count, block_type, prev_block_type, stored, st);
}

void imdct_short_pair_dsp(const int32_t *x, int32_t *out, int32_t *stored, int32_t prev_block_type,
                          const Mp3dState *st) {
    int32_t work[18];
    for (int sb = 0; sb < 2; ++sb) {
        short_dct_with<DspProducts>(x + 18 * sb, work, st);
        short_window_with<DspProducts>(work, out + 18 * sb, stored + 9 * sb, prev_block_type, st);
    }
}

void imdct_overlap_pair_dsp(int32_t *out, int32_t *stored, int32_t prev_block_type,
                            const Mp3dState *st) {
    overlap_pair_with<DspProducts>(out, stored, prev_block_type, st);
}
#endif
