// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Short-block reordering: bitstream order (band, window, line) to the
// filterbank's order (line, window), in place, one band at a time.
#include <string.h>

#include "layer3/layer3.h"

#include <stdlib.h>
#include <string.h>

#include "simd_level.h"

void III_reorder(int32_t *spectrum, const GranuleChannelInfo *gci, FrameParams *frame_params,
                 Mp3dState *state) {
    if (!gci->window_switching_flag || gci->block_type != 2) return;
    const FrameHeader *h = frame_params->header;
    const int32_t key = 3 * h->version + h->sampling_frequency;
    const int16_t *row = state->sfBandIndex_s[key >> 1];
    int32_t w[13];
    for (int b = 0; b < 13; ++b) w[b] = (key & 1) ? (row[b] & 0xFF) : ((row[b] & 0xFF00) >> 8);

    int32_t band = 0, p = 0;
    if (gci->mixed_block_flag) {
        // The long bands in front stay where they are.
        band = 3;
        p = 3 * (w[0] + w[1] + w[2]);
    }
    // Each band through the scratch: a block copy, then one pass that
    // interleaves the three windows.
    int32_t *scratch = state->granule_scratch;
#if defined(MP3D_HAVE_NEON_TWINS)
    if (state->simd_level >= SIMD_BASE) {
#if defined(MP3D_CHECK_SIMD)
        int32_t ref[576];
        memcpy(ref, spectrum, sizeof ref);
        reorder_bands_c(ref, w, band, p, scratch);
        reorder_bands_neon(spectrum, w, band, p, scratch);
        if (memcmp(ref, spectrum, sizeof ref) != 0) abort();
#else
        reorder_bands_neon(spectrum, w, band, p, scratch);
#endif
        return;
    }
#endif
    reorder_bands_c(spectrum, w, band, p, scratch);
}

void reorder_bands_c(int32_t *spectrum, const int32_t *w, int32_t band, int32_t p,
                     int32_t *scratch) {
    for (; band < 13; ++band) {
        const int32_t n = w[band];
        int32_t *x = spectrum + p;
        memcpy(scratch, x, size_t(3 * n) * sizeof(int32_t));
        const int32_t *w0 = scratch, *w1 = scratch + n, *w2 = scratch + 2 * n;
        for (int32_t m = 0; m < n; ++m, x += 3) {
            x[0] = w0[m];
            x[1] = w1[m];
            x[2] = w2[m];
        }
        p += 3 * n;
    }
}
