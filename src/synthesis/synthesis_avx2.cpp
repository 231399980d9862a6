// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// AVX2 twin of the synthesis, for x86-64 processors that have it (the
// decoder asks at init); the lane types are in synthesis_avx2.h. This file
// alone is compiled with -mavx2.
#include "synthesis/synthesis.h"

#if defined(MP3D_HAVE_X86_TWINS)

#include "synthesis/synthesis_avx2.h"

void qmfs_transform_avx2(const int32_t *samples, int32_t *history, const int32_t *table) {
    transform_avx(samples, history, table);
}

void qmfs_window_avx2(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    window_x86<Avx2Window>(pcm, history, window, nch);
}

#endif
