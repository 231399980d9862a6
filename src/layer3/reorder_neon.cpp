// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// NEON twin of the short-band reordering: windows 0 and 1 of a band go to
// the scratch, then one interleaving store (vst3) writes four lines of all
// three windows at a time, window 2 read in place (each store lands below
// every later read of it, as in the scalar twin).
#include "layer3/layer3.h"
#include "simd_level.h"

#if defined(MP3D_HAVE_NEON_TWINS)

#include <arm_neon.h>

void reorder_bands_neon(int32_t *spectrum, const int32_t *w, int32_t band, int32_t p,
                        int32_t *scratch) {
    for (; band < 13; ++band) {
        const int32_t n = w[band];
        int32_t *x = spectrum + p;
        p += 3 * n;
        if (n & 1) {  // no table has an odd width; the scalar steps keep it exact
            for (int32_t m = 0; m < 2 * n; ++m) scratch[m] = x[m];
            for (int32_t m = 0; m < n; ++m) {
                x[3 * m] = scratch[m];
                x[3 * m + 1] = scratch[n + m];
                x[3 * m + 2] = x[2 * n + m];
            }
            continue;
        }
        int32_t i = 0;
        for (; i + 4 <= 2 * n; i += 4) vst1q_s32(scratch + i, vld1q_s32(x + i));
        if (i < 2 * n) vst1_s32(scratch + i, vld1_s32(x + i));
        const int32_t *s0 = scratch, *s1 = scratch + n, *s2 = x + 2 * n;
        int32_t m = 0;
        for (; m + 4 <= n; m += 4) {
            const int32x4x3_t v = {{vld1q_s32(s0 + m), vld1q_s32(s1 + m), vld1q_s32(s2 + m)}};
            vst3q_s32(x + 3 * m, v);
        }
        if (m < n) {
            const int32x2x3_t v = {{vld1_s32(s0 + m), vld1_s32(s1 + m), vld1_s32(s2 + m)}};
            vst3_s32(x + 3 * m, v);
        }
    }
}

#endif
