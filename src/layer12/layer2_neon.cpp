// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// NEON twin of the Layer II requantisation: a subband's 18 slots as four
// registers of four and one pair, each lane with its slot's multiplier. The rounded high word (a m + 2^31) >> 32
// is the exact 64-bit product narrowed by a rounding shift (vrshrn), so the
// lanes give layer2_requantize_c's bits; the doublings wrap as its do.
#include "layer12/layer12.h"
#include "simd_level.h"

#if defined(MP3D_HAVE_NEON_TWINS)

#include <arm_neon.h>

namespace {

inline int32x4_t mulhi_r(int32x4_t a, int32x4_t m) {
    const int64x2_t lo = vmull_s32(vget_low_s32(a), vget_low_s32(m));
#if defined(__aarch64__)
    return vrshrn_high_n_s64(vrshrn_n_s64(lo, 32), vmull_high_s32(a, m), 32);
#else
    const int64x2_t hi = vmull_s32(vget_high_s32(a), vget_high_s32(m));
    return vcombine_s32(vrshrn_n_s64(lo, 32), vrshrn_n_s64(hi, 32));
#endif
}

inline int32x4_t requantized(int32x4_t f, int32x4_t c, int32x4_t m) {
    const int32x4_t t = vshlq_n_s32(mulhi_r(f, c), 1);
    return vshrq_n_s32(vshlq_n_s32(mulhi_r(t, m), 1), 5);
}

inline int32x2_t requantized(int32x2_t f, int32x2_t c, int32x2_t m) {
    const int32x2_t t = vshl_n_s32(vrshrn_n_s64(vmull_s32(f, c), 32), 1);
    return vshr_n_s32(vshl_n_s32(vrshrn_n_s64(vmull_s32(t, m), 32), 1), 5);
}

}  // namespace

void layer2_requantize_neon(int32_t *samples, const Layer2Factors *f) {
    // The lanes of slots 0..3, 4..7, 8..11, 12..15 and 16..17 that take the
    // first multiplier (slot < split).
    const int32x4_t split = vdupq_n_s32(f->split);
    const int32_t slot[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const uint32x4_t k0 = vcltq_s32(vld1q_s32(slot), split);
    const uint32x4_t k1 = vcltq_s32(vld1q_s32(slot + 4), split);
    const uint32x4_t k2 = vcltq_s32(vld1q_s32(slot + 8), split);
    const uint32x4_t k3 = vcltq_s32(vld1q_s32(slot + 12), split);
    const uint32x2_t k4 = vclt_s32(vadd_s32(vld1_s32(slot), vdup_n_s32(16)), vget_low_s32(split));
    for (int32_t sb = 0; sb < 32; ++sb, samples += 18) {
        const int32x4_t c = vdupq_n_s32(f->c[sb]);
        const int32x4_t m1 = vdupq_n_s32(f->m_first[sb]), m2 = vdupq_n_s32(f->m_second[sb]);
        vst1q_s32(samples, requantized(vld1q_s32(samples), c, vbslq_s32(k0, m1, m2)));
        vst1q_s32(samples + 4, requantized(vld1q_s32(samples + 4), c, vbslq_s32(k1, m1, m2)));
        vst1q_s32(samples + 8, requantized(vld1q_s32(samples + 8), c, vbslq_s32(k2, m1, m2)));
        vst1q_s32(samples + 12, requantized(vld1q_s32(samples + 12), c, vbslq_s32(k3, m1, m2)));
        vst1_s32(samples + 16, requantized(vld1_s32(samples + 16), vget_low_s32(c),
                                           vbsl_s32(k4, vget_low_s32(m1), vget_low_s32(m2))));
    }
}

#endif
