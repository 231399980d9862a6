// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Polyphase synthesis and PCM output, shared by all layers.
#ifndef MP3D_SYNTHESIS_H
#define MP3D_SYNTHESIS_H

#include "fixed_point.h"
#include "simd_level.h"
#include "state.h"

MP3D_EXTERN void qmfs_granule(Mp3dState *state, int16_t *pcm, int32_t ch, int32_t nch);
MP3D_EXTERN void MP2D_USE_MP3QMFS(int32_t *samples, int32_t *history, int16_t *pcm, int32_t ch,
                                  int32_t nch, Mp3dState *state);
MP3D_EXTERN void qmfs_freq_invert(int32_t *samples);
MP3D_EXTERN void qmfs_matrix(const int32_t *samples, int16_t *pcm_channel, int32_t *history,
                             int32_t nch, const int32_t *table);
MP3D_EXTERN void qmfs_window(int16_t *pcm_channel, int32_t *history, const int32_t *window,
                             int32_t nch);

// Layout of one channel's history (1092 words): rows 0 and 16 hold X[16]
// and X[0], one word per slot (15 earlier slots, then the granule's 18);
// rows 1..15 hold X[16 + j] and X[16 - j] interleaved (29 earlier words,
// then a(t), b(t) at 29 + 2t, 30 + 2t). The rest of each row is spare.
namespace qmfs {
constexpr int kHistoryWords = 1092;
constexpr int kRow16 = 1056;       // rows 0 and 16: 36 words each
constexpr int kRowWords = 68;      // rows 1..15
constexpr int kWindowOffset = 36;  // window words within armACMP3_DWindow
// Internal linkage (as narrow below): files built for other instruction sets
// include this header, and no out-of-line copy of theirs may be shared.
static inline int row_offset(int j) {
    return j == 0 ? 0 : j == 16 ? kRow16 : 36 + kRowWords * (j - 1);
}

// The two roundings from the 64-bit window sum to a sample: first to Q30
// of the standard's output (clamped to 32 bits), then to 16 bits. Rounding
// twice is what the output is defined with; a single rounding of acc / 2^38
// differs when the first one carries.
static inline int16_t narrow(int64_t acc) {
    int64_t v = (acc + (int64_t(1) << 22)) >> 23;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    int64_t s = (v + (1 << 14)) >> 15;
    if (s > 32767) s = 32767;
    if (s < -32768) s = -32768;
    return int16_t(s);
}
}  // namespace qmfs

// Scalar references and their vector twins (hidden, not exported). The
// transform matrixes the 18 slots of a granule into the history; the window
// produces the 576 samples and moves the history on.
void qmfs_transform_c(const int32_t *samples, int32_t *history, const int32_t *table);
void qmfs_window_c(int16_t *pcm_channel, int32_t *history, const int32_t *window, int32_t nch);
// Negates the odd slots of the odd subbands (the twin is NEON's only).
void qmfs_freq_invert_c(int32_t *samples);
// The history move at the end of every window twin.
void qmfs_move_history(int32_t *history);

#if defined(MP3D_ARM_V6M)
void qmfs_transform_v6m(const int32_t *samples, int32_t *history, const int32_t *table);
void qmfs_window_v6m(int16_t *pcm_channel, int32_t *history, const int32_t *window, int32_t nch);
#endif

#if defined(MP3D_ARM_DSP)
void qmfs_transform_dsp(const int32_t *samples, int32_t *history, const int32_t *table);
void qmfs_window_dsp(int16_t *pcm_channel, int32_t *history, const int32_t *window, int32_t nch);
#endif

// The vector twin is chosen when the library is built: NEON on ARM, SSE2 on
// x86-64, none with MP3D_SIMD off. Both give the scalar twin's bits.
#if defined(MP3D_HAVE_NEON_TWINS)
#define MP3D_QMFS_NEON 1
void qmfs_transform_neon(const int32_t *samples, int32_t *history, const int32_t *table);
void qmfs_window_neon(int16_t *pcm_channel, int32_t *history, const int32_t *window, int32_t nch);
void qmfs_freq_invert_neon(int32_t *samples);
#elif defined(MP3D_HAVE_X86_TWINS)
#define MP3D_QMFS_SSE2 1
#endif

// On x86-64 every twin is compiled with MP3D_SIMD on (checkasm compares them
// all), each file for its own instruction set; the decoder runs SSE4.1, AVX2
// and AVX-512 when its SimdLevel says the processor has them.
#if defined(MP3D_HAVE_X86_TWINS)
void qmfs_transform_sse2(const int32_t *samples, int32_t *history, const int32_t *table);
void qmfs_window_sse2(int16_t *pcm_channel, int32_t *history, const int32_t *window, int32_t nch);
void qmfs_transform_sse41(const int32_t *samples, int32_t *history, const int32_t *table);
void qmfs_window_sse41(int16_t *pcm_channel, int32_t *history, const int32_t *window, int32_t nch);
void qmfs_transform_avx2(const int32_t *samples, int32_t *history, const int32_t *table);
void qmfs_window_avx2(int16_t *pcm_channel, int32_t *history, const int32_t *window, int32_t nch);
void qmfs_transform_avx512(const int32_t *samples, int32_t *history, const int32_t *table);
void qmfs_window_avx512(int16_t *pcm_channel, int32_t *history, const int32_t *window, int32_t nch);
#endif

// The matrixing and windowing of one granule with the twins of `level`.
void qmfs_matrix_at(const int32_t *samples, int16_t *pcm_channel, int32_t *history, int32_t nch,
                    const int32_t *table, int32_t level);

#endif
