// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer I and Layer II decoding and the subband-to-granule recoding.
#ifndef MP3D_LAYER12_H
#define MP3D_LAYER12_H

#include "fixed_point.h"
#include "state.h"

// Layer II.
MP3D_EXTERN void MP2D_decode_init(Mp3dState *state);
MP3D_EXTERN void MP2D_decode_bitalloc(uint8_t *allocation, FrameParams *frame_params,
                                      Mp3dState *state);
MP3D_EXTERN void MP2D_decode_scale(uint8_t *scfsi, const uint8_t *allocation,
                                   uint8_t (*scalefactors)[64], FrameParams *frame_params,
                                   Mp3dState *state);
MP3D_EXTERN void MP2D_dequantize_sample(int32_t *const *slots, const uint8_t *allocation,
                                        const uint8_t *scalefactor_part, FrameParams *frame_params,
                                        Mp3dState *state);
MP3D_EXTERN int32_t MP2D_decode_frame(int16_t *pcm, Mp3dState *state);

// Layer II requantisation of one channel's call, in place on its buffer in
// the synthesis layout (subband sb, slot t at 18 sb + t): each value is a
// fraction C (s + D) before the multiply by C; the result is the sample at
// 2^23 = 1.0. Per subband the class constant c and the scale factor
// multipliers of slots 0..split - 1 and split..17 (split is even).
struct Layer2Factors {
    int32_t c[32], m_first[32], m_second[32];
    int32_t split;
};
// Scalar reference and vector twin (hidden, not exported).
void layer2_requantize_c(int32_t *samples, const Layer2Factors *factors);
#if defined(__x86_64__) && defined(__SSE2__)
void layer2_requantize_avx2(int32_t *samples, const Layer2Factors *factors);
#endif
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
void layer2_requantize_neon(int32_t *samples, const Layer2Factors *factors);
#endif
#if defined(MP3D_ARM_DSP)
void layer2_requantize_dsp(int32_t *samples, const Layer2Factors *factors);  // ARMv7E-M
#endif
#if defined(MP3D_ARM_V6M)
void layer2_requantize_v6m(int32_t *samples, const Layer2Factors *factors);  // ARMv6-M
#endif

// Layer I.
MP3D_EXTERN void mp1_decode_init(Mp3dState *state);
MP3D_EXTERN int32_t mp1_decode_frame_core(int32_t *const *frame_buffers, Mp3dState *state);
MP3D_EXTERN int32_t mp1_decode_frame(int16_t *pcm, Mp3dState *state);

// Recoding: slot order Q28 -> subband order Q23, in place via scratch.
MP3D_EXTERN void MP2D_Recoder_MP2_To_MP3(int32_t *buffer, int32_t *scratch);

#endif
