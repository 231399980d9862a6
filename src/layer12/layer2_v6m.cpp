// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer II requantisation for ARMv6-M (Cortex-M0, M0+, M1): the scalar
// steps with the Thumb-1 rounded high product (fx::mulhi_r_v6m) in place of
// a library call per product. Same bits as layer2_requantize_c.
#include "fixed_point.h"

#if defined(MP3D_ARM_V6M)
#include "layer12/layer12.h"

namespace {

// 2 ((2 ((f C + 2^31) >> 32) M + 2^31) >> 32) >> 5.
inline int32_t requantized(int32_t f, int32_t c, int32_t m) {
    return fx::asr(fx::dbl_w(fx::mulhi_r_v6m(fx::dbl_w(fx::mulhi_r_v6m(f, c)), m)), 5);
}

}  // namespace

void layer2_requantize_v6m(int32_t *samples, const Layer2Factors *f) {
    const int32_t split = f->split;
    for (int32_t sb = 0; sb < 32; ++sb, samples += 18) {
        const int32_t c = f->c[sb];
        for (int32_t t = 0; t < 18; ++t)
            samples[t] = requantized(samples[t], c, t < split ? f->m_first[sb] : f->m_second[sb]);
    }
}
#endif
