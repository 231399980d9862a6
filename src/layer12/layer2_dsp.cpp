// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer II requantisation for ARMv7E-M (Cortex-M4, M7, M33 with the DSP
// extension): per subband the two runs of slots, each with its multiplier
// held, the rounded high products smmulr and the recoding one sbfx. Same
// bits as layer2_requantize_c.
#include "fixed_point.h"

#if defined(MP3D_ARM_DSP)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("unroll-loops")
#endif
#include "layer12/layer12.h"

namespace {

// t = 2 ((f C + 2^31) >> 32); 2 ((t M + 2^31) >> 32) >> 5, i.e. its bits
// 4..30 sign-extended from bit 30.
__attribute__((always_inline)) inline int32_t requantized(int32_t f, int32_t c, int32_t m) {
    return fx::asr(fx::dbl_w(fx::mulhi_r(fx::dbl_w(fx::mulhi_r(f, c)), m)), 5);
}

__attribute__((always_inline)) inline void run(int32_t *s, int32_t n, int32_t c, int32_t m) {
    for (int32_t t = 0; t < n; t += 2) {
        s[t] = requantized(s[t], c, m);
        s[t + 1] = requantized(s[t + 1], c, m);
    }
}

}  // namespace

void layer2_requantize_dsp(int32_t *samples, const Layer2Factors *f) {
    const int32_t split = f->split;
    for (int32_t sb = 0; sb < 32; ++sb, samples += 18) {
        run(samples, split, f->c[sb], f->m_first[sb]);
        run(samples + split, 18 - split, f->c[sb], f->m_second[sb]);
    }
}
#endif
