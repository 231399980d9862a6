// NEON twin of the synthesis. The matrixing runs four consecutive slots in
// the four lanes; the windowing forms two slots' 64-bit sums per register
// and narrows with the saturating rounding shifts, which are the two
// roundings and clamps of the output exactly.
#include "synthesis/synthesis.h"

#if defined(MP3D_QMFS_NEON)

#include <arm_neon.h>
#include "synthesis/synthesis_steps.h"

namespace {

struct NeonLanes {
    using Konst = int32_t;
    using V = int32x4_t;
    static V qadd(V a, V b) { return vqaddq_s32(a, b); }
    static V qsub(V a, V b) { return vqsubq_s32(a, b); }
    static V add(V a, V b) { return vaddq_s32(a, b); }
    static V sub(V a, V b) { return vsubq_s32(a, b); }
    static V dbl(V a) { return vshlq_n_s32(a, 1); }
    // vqrdmulh is (2 a k + 2^31) >> 32 saturated: mulhr bit for bit.
    static V mulhr(V a, Konst k) { return vqrdmulhq_n_s32(a, k); }
    static V half(V a, V b) { return vrhaddq_s32(a, b); }
    static V load(const int32_t *p) { return vld1q_s32(p); }
    static void store(int32_t *p, V v) { vst1q_s32(p, v); }
    static void store2(int32_t *p, V a, V b) {
        int32x4x2_t ab = {{a, b}};
        vst2q_s32(p, ab);
    }
};

// (acc + 2^22) >> 23 clamped to 32 bits, then (v + 2^14) >> 15 clamped to
// 16 bits, for the four sums of two registers.
inline int16x4_t narrow4(int64x2_t lo, int64x2_t hi) {
    return vqrshrn_n_s32(vcombine_s32(vqrshrn_n_s64(lo, 23), vqrshrn_n_s64(hi, 23)), 15);
}

inline void store_pair(int16_t *p, int32_t step, int16x4_t v) {
    // lanes 0, 1: slots t, t + 1 of one position; lanes 2, 3: of another
    vst1_lane_s16(p, v, 0);
    vst1_lane_s16(p + step, v, 1);
}

}  // namespace

void qmfs_transform_neon(const int32_t *samples, int32_t *history, const int32_t *table) {
    // Slots 14 and 15 are done twice: the last group stays inside the
    // granule and the rows, and the second pass writes the same values.
    static const int kGroups[] = {0, 4, 8, 12, 14};
    for (int t0 : kGroups) qmfs::Steps<NeonLanes>::slots(samples + t0, history, t0, table);
}

void qmfs_window_neon(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    const int32_t slot_step = 32 * nch;
    // Row 0 (position 0) and row 16 (position 16): the two slots of a pair
    // are the two lanes of each tap's load.
    {
        const int32_t *row0 = history, *row16 = history + qmfs::kRow16;
        int32x2_t w0[8], w16[4];
        for (int i = 0; i < 8; ++i) w0[i] = vld1_s32(window + 2 * i);
        for (int i = 0; i < 4; ++i) w16[i] = vld1_s32(window + 256 + 2 * i);
        for (int t = 0; t < 18; t += 2) {
            int64x2_t p0 = vdupq_n_s64(0), p16 = vdupq_n_s64(0);
            for (int i = 0; i < 8; ++i) {
                p0 = vmlal_lane_s32(p0, vld1_s32(row0 + t + 2 * i), w0[i], 0);
                p0 = vmlal_lane_s32(p0, vld1_s32(row0 + t + 2 * i + 1), w0[i], 1);
            }
            for (int i = 0; i < 4; ++i) {
                p16 = vmlal_lane_s32(p16, vld1_s32(row16 + t + 4 * i), w16[i], 0);
                p16 = vmlal_lane_s32(p16, vld1_s32(row16 + t + 4 * i + 2), w16[i], 1);
            }
            const int16x4_t s = narrow4(p0, p16);
            int16_t *out = pcm + t * slot_step;
            store_pair(out, slot_step, s);
            store_pair(out + 16 * nch, slot_step, vext_s16(s, s, 2));
        }
    }
    // Rows 1..15: a deinterleaving load of four words gives b and a of two
    // consecutive slots at one tap pair; one block serves positions j and
    // 32 - j, the mirrored one in reverse order and with a negated.
    for (int j = 1; j < 16; ++j) {
        const int32_t *row = history + qmfs::row_offset(j);
        int32x2_t w[8];
        for (int i = 0; i < 8; ++i) w[i] = vld1_s32(window + 16 * j + 2 * i);
        for (int t = 0; t < 18; t += 2) {
            const int32_t *r = row + 2 * t;
            int64x2_t lo = vdupq_n_s64(0), hi = vdupq_n_s64(0);
            for (int m = 0; m < 8; ++m) {
                const int32x2x2_t ba = vld2_s32(r + 4 * m);  // val[0] b, val[1] a
                lo = vmlal_lane_s32(lo, ba.val[1], w[m], 0);
                lo = vmlal_lane_s32(lo, ba.val[0], w[m], 1);
                hi = vmlal_lane_s32(hi, ba.val[0], w[7 - m], 0);
                hi = vmlsl_lane_s32(hi, ba.val[1], w[7 - m], 1);
            }
            const int16x4_t s = narrow4(lo, hi);
            int16_t *out = pcm + t * slot_step;
            store_pair(out + j * nch, slot_step, s);
            store_pair(out + (32 - j) * nch, slot_step, vext_s16(s, s, 2));
        }
    }
    qmfs_move_history(history);
}

#endif
