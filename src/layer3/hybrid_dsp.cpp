// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The long-block pair and the overlap for ARMv7E-M (Cortex-M4, M7, M33 with
// the DSP extension): the scalar routines with the core's five-instruction
// rounded product, their loops unrolled so that the mirrored indexes of the
// window step are constants. Same bits as the scalar twins.
#include "fixed_point.h"

#if defined(MP3D_ARM_DSP)
#pragma GCC optimize("unroll-loops")
#include "layer3/hybrid_long.h"
#include "layer3/hybrid_simd.h"

void imdct_long_pair_dsp(int32_t *x, int32_t reduction_count, int32_t block_type,
                         int32_t prev_block_type, int32_t *stored, const Mp3dState *st) {
    long_pair_with<fx::mulr_dsp>(x, reduction_count, block_type, prev_block_type, stored, st);
}

void imdct_overlap_pair_dsp(int32_t *out, int32_t *stored, int32_t prev_block_type,
                            const Mp3dState *st) {
    overlap_pair_with<fx::mulr_dsp>(out, stored, prev_block_type, st);
}
#endif
