// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The synthesis for ARMv7E-M (Cortex-M4, M7, M33 with the DSP extension):
// the scalar steps with the core's saturating sums (qadd, qsub) and a
// rounded product in five instructions, and a window whose 64-bit sums stay
// in registers, one smlal per product. Same bits as the scalar twin.
#include "fixed_point.h"
#include "synthesis/synthesis.h"

#if defined(MP3D_ARM_DSP)
// The steps' loops unrolled: their indexes become constants, and the loop
// counters and index arithmetic (half the transform's instructions) go.
#pragma GCC optimize("unroll-loops")
#include "synthesis/synthesis_steps.h"

namespace {

struct DspLanes {
    using Konst = int32_t;
    using V = int32_t;
    static V qadd(V a, V b) {
        V r;
        __asm__("qadd %0, %1, %2" : "=r"(r) : "r"(a), "r"(b));
        return r;
    }
    static V qsub(V a, V b) {
        V r;
        __asm__("qsub %0, %1, %2" : "=r"(r) : "r"(a), "r"(b));
        return r;
    }
    static V add(V a, V b) { return fx::add_w(a, b); }
    static V sub(V a, V b) { return fx::sub_w(a, b); }
    static V dbl(V a) { return fx::dbl_w(a); }
    static V mulhr(V a, Konst k) { return fx::mulr_dsp(a, k); }
    // (a + b + 1) >> 1 of the exact sum: (a | b) - ((a ^ b) >> 1).
    static V half(V a, V b) { return fx::sub_w(a | b, fx::asr(a ^ b, 1)); }
    static V load(const int32_t *p) { return *p; }
    static void store(int32_t *p, V v) { *p = v; }
    static void store2(int32_t *p, V a, V b) {
        p[0] = a;
        p[1] = b;
    }
};

// narrow() of a window sum s is the saturated (s + 2^37 + 2^22) >> 38 (the
// two roundings fold into one offset): the sums start from that offset and
// a sample is the high word shifted by 6 and saturated.
#define QMFS_OFFSET_LO "#0x400000"
#define QMFS_OFFSET_HI "#32"

// Rows 1..15, step m (offsets in bytes): b, a of the slot at r + 16m; the
// words 2m, 2m + 1 and 14 - 2m, 15 - 2m of the window block.
#define QMFS_PAIR_STEP(ro, wo, wm)                  \
    "ldrd %[b], %[a], [%[r], #" #ro "]\n\t"         \
    "ldrd %[w0], %[w1], [%[w], #" #wo "]\n\t"       \
    "smlal %[ll], %[lh], %[w0], %[a]\n\t"           \
    "smlal %[ll], %[lh], %[w1], %[b]\n\t"           \
    "ldrd %[w0], %[w1], [%[w], #" #wm "]\n\t"       \
    "smlal %[pl], %[ph], %[w0], %[b]\n\t"           \
    "smlal %[nl], %[nh], %[w1], %[a]\n\t"

// Positions j and 32 - j: lo = sum w[2m] a + w[2m + 1] b, hi = sum
// w[14 - 2m] b - w[15 - 2m] a, the subtracted products in a sum of their own.
inline void window_pair(const int32_t *r, const int32_t *w, int16_t *lo_out, int16_t *hi_out) {
    int32_t ll, lh, pl, ph, nl, nh, a, b, w0, w1;
    __asm__(
        "mov %[ll], " QMFS_OFFSET_LO "\n\t"
        "mov %[lh], " QMFS_OFFSET_HI "\n\t"
        "mov %[pl], %[ll]\n\t"
        "mov %[ph], %[lh]\n\t"
        "mov %[nl], #0\n\t"
        "mov %[nh], #0\n\t"
        QMFS_PAIR_STEP(0, 0, 56)
        QMFS_PAIR_STEP(16, 8, 48)
        QMFS_PAIR_STEP(32, 16, 40)
        QMFS_PAIR_STEP(48, 24, 32)
        QMFS_PAIR_STEP(64, 32, 24)
        QMFS_PAIR_STEP(80, 40, 16)
        QMFS_PAIR_STEP(96, 48, 8)
        QMFS_PAIR_STEP(112, 56, 0)
        "subs %[pl], %[pl], %[nl]\n\t"
        "sbc %[ph], %[ph], %[nh]\n\t"
        "ssat %[lh], #16, %[lh], asr #6\n\t"
        "ssat %[ph], #16, %[ph], asr #6"
        : [ll] "=&r"(ll), [lh] "=&r"(lh), [pl] "=&r"(pl), [ph] "=&r"(ph), [nl] "=&r"(nl),
          [nh] "=&r"(nh), [a] "=&r"(a), [b] "=&r"(b), [w0] "=&r"(w0), [w1] "=&r"(w1)
        : [r] "r"(r), [w] "r"(w)
        : "cc", "memory");
    *lo_out = int16_t(lh);
    *hi_out = int16_t(ph);
}

// Row 0: 16 taps from the slot on, window words 0..15.
#define QMFS_ROW0_STEP(o)                           \
    "ldrd %[x0], %[x1], [%[r], #" #o "]\n\t"        \
    "ldrd %[w0], %[w1], [%[w], #" #o "]\n\t"        \
    "smlal %[sl], %[sh], %[w0], %[x0]\n\t"          \
    "smlal %[sl], %[sh], %[w1], %[x1]\n\t"

inline int16_t window_row0(const int32_t *r, const int32_t *w) {
    int32_t sl, sh, x0, x1, w0, w1;
    __asm__(
        "mov %[sl], " QMFS_OFFSET_LO "\n\t"
        "mov %[sh], " QMFS_OFFSET_HI "\n\t"
        QMFS_ROW0_STEP(0)
        QMFS_ROW0_STEP(8)
        QMFS_ROW0_STEP(16)
        QMFS_ROW0_STEP(24)
        QMFS_ROW0_STEP(32)
        QMFS_ROW0_STEP(40)
        QMFS_ROW0_STEP(48)
        QMFS_ROW0_STEP(56)
        "ssat %[sh], #16, %[sh], asr #6"
        : [sl] "=&r"(sl), [sh] "=&r"(sh), [x0] "=&r"(x0), [x1] "=&r"(x1), [w0] "=&r"(w0),
          [w1] "=&r"(w1)
        : [r] "r"(r), [w] "r"(w)
        : "cc", "memory");
    return int16_t(sh);
}

// Row 16: every other word from the slot on, window words 256..263.
#define QMFS_ROW16_STEP(ro, wo)                     \
    "ldr %[x0], [%[r], #" #ro "]\n\t"               \
    "ldr %[x1], [%[r], #" #ro " + 8]\n\t"           \
    "ldrd %[w0], %[w1], [%[w], #" #wo "]\n\t"       \
    "smlal %[sl], %[sh], %[w0], %[x0]\n\t"          \
    "smlal %[sl], %[sh], %[w1], %[x1]\n\t"

inline int16_t window_row16(const int32_t *r, const int32_t *w) {
    int32_t sl, sh, x0, x1, w0, w1;
    __asm__(
        "mov %[sl], " QMFS_OFFSET_LO "\n\t"
        "mov %[sh], " QMFS_OFFSET_HI "\n\t"
        QMFS_ROW16_STEP(0, 0)
        QMFS_ROW16_STEP(16, 8)
        QMFS_ROW16_STEP(32, 16)
        QMFS_ROW16_STEP(48, 24)
        "ssat %[sh], #16, %[sh], asr #6"
        : [sl] "=&r"(sl), [sh] "=&r"(sh), [x0] "=&r"(x0), [x1] "=&r"(x1), [w0] "=&r"(w0),
          [w1] "=&r"(w1)
        : [r] "r"(r), [w] "r"(w + 256)
        : "cc", "memory");
    return int16_t(sh);
}

}  // namespace

void qmfs_transform_dsp(const int32_t *samples, int32_t *history, const int32_t *table) {
    for (int t = 0; t < 18; ++t) qmfs::Steps<DspLanes>::slots(samples + t, history, t, table);
}

void qmfs_window_dsp(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    for (int t = 0; t < 18; ++t) {
        int16_t *out = pcm + 32 * t * nch;
        out[0] = window_row0(history + t, window);
        out[16 * nch] = window_row16(history + qmfs::kRow16 + t, window);
        const int32_t *r = history + 36 + 2 * t;
        for (int j = 1; j < 16; ++j, r += qmfs::kRowWords)
            window_pair(r, window + 16 * j, out + j * nch, out + (32 - j) * nch);
    }
    qmfs_move_history(history);
}

#endif
