// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Polyphase synthesis: one 32-point cosine transform per time slot into a
// sliding history of 32 values per slot, then a windowing that serves
// positions j and 32 - j from one window block (16 products per sample).
#include "synthesis/synthesis.h"

#include <stdlib.h>
#include <string.h>

#include "fixed_point.h"
#include "synthesis/synthesis_steps.h"

void qmfs_transform_c(const int32_t *samples, int32_t *history, const int32_t *table) {
    for (int t = 0; t < 18; ++t) qmfs::Steps<qmfs::ScalarLanes>::slots(samples + t, history, t, table);
}

void qmfs_window_c(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    const int32_t *row0 = history, *row16 = history + qmfs::kRow16;
    for (int t = 0; t < 18; ++t) {
        int16_t *out = pcm + 32 * t * nch;
        // Row 0 and row 16: the taps of slot t are the words from t on.
        int64_t acc = 0;
        for (int k = 0; k < 16; ++k) acc += int64_t(window[k]) * row0[t + k];
        out[0] = qmfs::narrow(acc);
        acc = 0;
        for (int m = 0; m < 8; ++m) acc += int64_t(window[256 + m]) * row16[t + 2 * m];
        out[16 * nch] = qmfs::narrow(acc);
        // Rows 1..15: b of delay 15 - 2m at word 2t + 4m, a of delay 14 - 2m
        // right after it. One block serves positions j and 32 - j, the
        // mirrored position taking it in reverse order of delay.
        for (int j = 1; j < 16; ++j) {
            const int32_t *r = history + qmfs::row_offset(j) + 2 * t;
            const int32_t *w = window + 16 * j;
            int64_t lo = 0, hi = 0;
            for (int m = 0; m < 8; ++m) {
                const int64_t b = r[4 * m], a = r[4 * m + 1];
                lo += w[2 * m] * a + w[2 * m + 1] * b;
                hi += w[14 - 2 * m] * b - w[15 - 2 * m] * a;
            }
            out[j * nch] = qmfs::narrow(lo);
            out[(32 - j) * nch] = qmfs::narrow(hi);
        }
    }
    qmfs_move_history(history);
}

// Keeps the last 15 slots (rows 0, 16) and the last 29 words (rows 1..15).
// Word 29 of rows 1..15 is written by the next matrixing before it is read.
void qmfs_move_history(int32_t *history) {
    memmove(history, history + 18, 15 * sizeof(int32_t));
    memmove(history + qmfs::kRow16, history + qmfs::kRow16 + 18, 15 * sizeof(int32_t));
    for (int j = 1; j < 16; ++j) {
        int32_t *row = history + qmfs::row_offset(j);
        memmove(row, row + 36, 29 * sizeof(int32_t));
    }
}

// Below SSE4.1 the build's own twin, if any; with MP3D_CHECK_SIMD the
// scalar twin runs on copies and any difference aborts.
#if defined(MP3D_QMFS_NEON)
#define QMFS_TWIN(name) name##_neon
#elif defined(MP3D_QMFS_SSE2)
#define QMFS_TWIN(name) name##_sse2
#endif

namespace {

#if defined(QMFS_TWIN)
constexpr int32_t kBuildLevel = SIMD_BASE;
#else
constexpr int32_t kBuildLevel = SIMD_SCALAR;
#endif

// `level` goes unread in a scalar build.
inline void transform_twin(const int32_t *samples, int32_t *history, const int32_t *table,
                           [[maybe_unused]] int32_t level) {
#if defined(MP3D_HAVE_X86_TWINS)
    if (level >= SIMD_AVX512) return qmfs_transform_avx512(samples, history, table);
    if (level >= SIMD_AVX2) return qmfs_transform_avx2(samples, history, table);
    if (level >= SIMD_SSE41) return qmfs_transform_sse41(samples, history, table);
#endif
#if defined(QMFS_TWIN)
    if (level >= SIMD_BASE) return QMFS_TWIN(qmfs_transform)(samples, history, table);
#endif
#if defined(MP3D_ARM_DSP)
    qmfs_transform_dsp(samples, history, table);
#elif defined(MP3D_ARM_V6M)
    qmfs_transform_v6m(samples, history, table);
#else
    qmfs_transform_c(samples, history, table);
#endif
}

inline void window_twin(int16_t *pcm_channel, int32_t *history, const int32_t *window, int32_t nch,
                        [[maybe_unused]] int32_t level) {
#if defined(MP3D_HAVE_X86_TWINS)
    if (level >= SIMD_AVX512) return qmfs_window_avx512(pcm_channel, history, window, nch);
    if (level >= SIMD_AVX2) return qmfs_window_avx2(pcm_channel, history, window, nch);
    if (level >= SIMD_SSE41) return qmfs_window_sse41(pcm_channel, history, window, nch);
#endif
#if defined(QMFS_TWIN)
    if (level >= SIMD_BASE) return QMFS_TWIN(qmfs_window)(pcm_channel, history, window, nch);
#endif
#if defined(MP3D_ARM_DSP)
    qmfs_window_dsp(pcm_channel, history, window, nch);
#elif defined(MP3D_ARM_V6M)
    qmfs_window_v6m(pcm_channel, history, window, nch);
#else
    qmfs_window_c(pcm_channel, history, window, nch);
#endif
}

inline void transform(const int32_t *samples, int32_t *history, const int32_t *table,
                      int32_t level) {
#if defined(MP3D_CHECK_SIMD)
    int32_t ref[qmfs::kHistoryWords];
    memcpy(ref, history, sizeof ref);
    qmfs_transform_c(samples, ref, table);
    transform_twin(samples, history, table, level);
    if (memcmp(ref, history, sizeof ref) != 0) abort();
#else
    transform_twin(samples, history, table, level);
#endif
}

inline void window(int16_t *pcm_channel, int32_t *history, const int32_t *window, int32_t nch,
                   int32_t level) {
#if defined(MP3D_CHECK_SIMD)
    int32_t ref_history[qmfs::kHistoryWords];
    int16_t ref_pcm[576];
    memcpy(ref_history, history, sizeof ref_history);
    qmfs_window_c(ref_pcm, ref_history, window, 1);
    window_twin(pcm_channel, history, window, nch, level);
    if (memcmp(ref_history, history, sizeof ref_history) != 0) abort();
    for (int i = 0; i < 576; ++i)
        if (pcm_channel[i * nch] != ref_pcm[i]) abort();
#else
    window_twin(pcm_channel, history, window, nch, level);
#endif
}

}  // namespace

void qmfs_window(int16_t *pcm_channel, int32_t *history, const int32_t *window_table, int32_t nch) {
    window(pcm_channel, history, window_table, nch, kBuildLevel);
}

void qmfs_matrix_at(const int32_t *samples, int16_t *pcm_channel, int32_t *history, int32_t nch,
                    const int32_t *table, int32_t level) {
    transform(samples, history, table, level);
    window(pcm_channel, history, table + qmfs::kWindowOffset, nch, level);
}

void qmfs_matrix(const int32_t *samples, int16_t *pcm_channel, int32_t *history, int32_t nch,
                 const int32_t *table) {
    qmfs_matrix_at(samples, pcm_channel, history, nch, table, kBuildLevel);
}

void qmfs_freq_invert_c(int32_t *samples) {
    for (int sb = 1; sb < 32; sb += 2)
        for (int t = 1; t < 18; t += 2) samples[18 * sb + t] = fx::neg_w(samples[18 * sb + t]);
}

void qmfs_freq_invert(int32_t *samples) {
#if defined(MP3D_QMFS_NEON)
    qmfs_freq_invert_neon(samples);
#else
    qmfs_freq_invert_c(samples);
#endif
}

void qmfs_granule(Mp3dState *state, int16_t *pcm, int32_t ch, int32_t nch) {
    int32_t *samples = state->spectrum[ch];
    qmfs_freq_invert(samples);
    qmfs_matrix_at(samples, pcm + ch, state->synthesis_state + qmfs::kHistoryWords * ch, nch,
                   state->armACMP3_DWindow, state->simd_level);
}

void MP2D_USE_MP3QMFS(int32_t *samples, int32_t *history, int16_t *pcm, int32_t ch, int32_t nch,
                      Mp3dState *state) {
    qmfs_matrix_at(samples, pcm + ch, history, nch, state->armACMP3_DWindow, state->simd_level);
}
