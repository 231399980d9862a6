// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The long-block pair and the overlap for ARMv6-M (Cortex-M0, M0+, M1): the
// scalar routines with the Thumb-1 rounded product (fx::mulr_v6m) in place
// of a library call per product. Same bits as the scalar twins.
#include "fixed_point.h"

#if defined(MP3D_ARM_V6M)
// Built for speed in every build, as the synthesis twin (its loops kept:
// unrolled they cost 1.6 KB for 1 % of the instructions).
#pragma GCC optimize("O2")
#include "layer3/hybrid_long.h"
#include "layer3/hybrid_simd.h"

namespace {

// Inline whatever the build's level: a call costs more than the product.
struct V6mProducts {
    __attribute__((always_inline)) static int32_t mul(int32_t a, int32_t k) {
        return fx::mulr_v6m(a, k);
    }
    __attribute__((always_inline)) static int32_t mul_cur(int, int32_t a, int32_t w) {
        return fx::mulr_v6m(a, w);
    }
    __attribute__((always_inline)) static int32_t mul_prev(int32_t a, int32_t w) {
        return fx::mulr_v6m(a, w);
    }
    __attribute__((always_inline)) static int32_t half(int32_t a) { return fx::half(a); }
    template <int n, class F>
    static void each(F f) {
        for (int i = 0; i < n; ++i) f(i);
    }
    static const int32_t *cs_ca(const Mp3dState *st) { return st->Cs_Ca_tbl_lf; }
    static const int32_t *idct(const Mp3dState *st) { return st->idct_III_coeff; }
    static const int32_t *cos_long(const Mp3dState *st) { return st->coef_cos_long; }
};

}  // namespace

void imdct_long_pair_v6m(int32_t *x, int32_t reduction_count, int32_t block_type,
                         int32_t prev_block_type, int32_t *stored, const Mp3dState *st) {
    long_pair_with<V6mProducts>(x, reduction_count, block_type, prev_block_type, stored, st);
}

void imdct_overlap_pair_v6m(int32_t *out, int32_t *stored, int32_t prev_block_type,
                            const Mp3dState *st) {
    overlap_pair_with<V6mProducts>(out, stored, prev_block_type, st);
}
#endif
