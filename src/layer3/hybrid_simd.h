// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Scalar references and vector twins of the filterbank's pair routines and
// of the stereo run loop. Hidden C++ functions: the exported routines of
// layer3.h forward to the twin chosen at build time.
#ifndef MP3D_HYBRID_SIMD_H
#define MP3D_HYBRID_SIMD_H

#include "fixed_point.h"
#include "simd_level.h"
#include "state.h"

void imdct_long_pair_c(int32_t *x, int32_t reduction_count, int32_t block_type,
                       int32_t prev_block_type, int32_t *stored, const Mp3dState *state);
void imdct_short_dct_c(const int32_t *x, int32_t *work, const Mp3dState *state);
void imdct_short_window_c(const int32_t *work, int32_t *out, int32_t *stored,
                          int32_t prev_block_type, const Mp3dState *state);
// Two short-block subbands: imdct_short_dct_c then imdct_short_window_c for
// each, x and out may be the same (in place).
void imdct_short_pair_c(const int32_t *x, int32_t *out, int32_t *stored, int32_t prev_block_type,
                        const Mp3dState *state);
// Two pairs of long-block subbands (i, i+1 at x, i+2, i+3 at x + 36) with
// the same windows, each with its own reduction count: two long pairs.
void imdct_long_quad_c(int32_t *x, int32_t reduction_a, int32_t reduction_b, int32_t block_type,
                       int32_t prev_block_type, int32_t *stored, const Mp3dState *state);
void imdct_overlap_pair_c(int32_t *out, int32_t *stored, int32_t prev_block_type,
                          const Mp3dState *state);
void stereo_apply_runs_c(int32_t *left, int32_t *right, const int32_t *runs, int32_t ms,
                         int32_t intensity, int32_t run_count, const int32_t *factor_table);

// The vector twins, same signatures, one suffix per instruction set.
#define MP3D_DECLARE_TWINS(sfx)                                                                   \
    void imdct_long_pair_##sfx(int32_t *x, int32_t reduction_count, int32_t block_type,           \
                               int32_t prev_block_type, int32_t *stored, const Mp3dState *state); \
    void imdct_overlap_pair_##sfx(int32_t *out, int32_t *stored, int32_t prev_block_type,         \
                                  const Mp3dState *state);                                        \
    void stereo_apply_runs_##sfx(int32_t *left, int32_t *right, const int32_t *runs, int32_t ms,  \
                                 int32_t intensity, int32_t run_count,                            \
                                 const int32_t *factor_table);

// A twin exists for this processor (the files are compiled by processor,
// with MP3D_SIMD on).
#if defined(MP3D_HAVE_NEON_TWINS)
#define MP3D_HAVE_NEON 1
MP3D_DECLARE_TWINS(neon)
// NEON only; the other builds run the scalar twin.
void imdct_short_pair_neon(const int32_t *x, int32_t *out, int32_t *stored, int32_t prev_block_type,
                           const Mp3dState *state);
#elif defined(MP3D_HAVE_X86_TWINS)
#define MP3D_HAVE_SSE2 1
MP3D_DECLARE_TWINS(sse2)
MP3D_DECLARE_TWINS(sse41)  // run when the decoder's SimdLevel has SSE4.1
void imdct_short_pair_sse41(const int32_t *x, int32_t *out, int32_t *stored,
                            int32_t prev_block_type, const Mp3dState *state);
// Run when the decoder's SimdLevel has AVX2.
void imdct_short_pair_avx2(const int32_t *x, int32_t *out, int32_t *stored, int32_t prev_block_type,
                           const Mp3dState *state);
void imdct_long_quad_avx2(int32_t *x, int32_t reduction_a, int32_t reduction_b, int32_t block_type,
                          int32_t prev_block_type, int32_t *stored, const Mp3dState *state);
#endif

// ARMv7E-M: the long-block pair and the overlap with the core's rounded
// product, whatever MP3D_SIMD says (they are its scalar code).
#if defined(MP3D_ARM_DSP)
void imdct_long_pair_dsp(int32_t *x, int32_t reduction_count, int32_t block_type,
                         int32_t prev_block_type, int32_t *stored, const Mp3dState *state);
void imdct_overlap_pair_dsp(int32_t *out, int32_t *stored, int32_t prev_block_type,
                            const Mp3dState *state);
void imdct_short_pair_dsp(const int32_t *x, int32_t *out, int32_t *stored, int32_t prev_block_type,
                          const Mp3dState *state);
#endif

// ARMv6-M: the same with the Thumb-1 rounded product.
#if defined(MP3D_ARM_V6M)
void imdct_long_pair_v6m(int32_t *x, int32_t reduction_count, int32_t block_type,
                         int32_t prev_block_type, int32_t *stored, const Mp3dState *state);
void imdct_overlap_pair_v6m(int32_t *out, int32_t *stored, int32_t prev_block_type,
                            const Mp3dState *state);
#endif

// The twin the decoder runs: MP3D_SIMD picks the vector one where it exists.
#if defined(MP3D_SIMD) && MP3D_SIMD && defined(MP3D_HAVE_NEON)
#define MP3D_TWIN(name) name##_neon
#elif defined(MP3D_SIMD) && MP3D_SIMD && defined(MP3D_HAVE_SSE2)
#define MP3D_TWIN(name) name##_sse2
#endif

#endif
