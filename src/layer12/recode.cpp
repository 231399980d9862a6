// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer I/II subband samples (slot-major, Q28) to the synthesis layout
// (subband-major, Q23), so that all layers share one synthesis.
#include <string.h>

#include "fixed_point.h"
#include "layer12/layer12.h"

void MP2D_Recoder_MP2_To_MP3(int32_t *buffer, int32_t *scratch) {
    // Two subbands (36 outputs) per pass; the shift rounds toward minus
    // infinity, as the synthesis input is defined with it.
    for (int sb = 0; sb < 32; sb += 2) {
        int32_t *lo = scratch + 18 * sb, *hi = lo + 18;
        for (int t = 0; t < 18; ++t) {
            lo[t] = fx::asr(buffer[32 * t + sb], 5);
            hi[t] = fx::asr(buffer[32 * t + sb + 1], 5);
        }
    }
    memcpy(buffer, scratch, 576 * sizeof(int32_t));
}
