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
#pragma GCC optimize("unroll-loops", "peel-loops")
#include "synthesis/synthesis_steps.h"

#include <utility>

namespace {

// At -Os gcc keeps these one-instruction helpers as calls.
#define MP3D_ALWAYS_INLINE __attribute__((always_inline))

struct DspLanes {
    using Konst = int32_t;
    using V = int32_t;
    MP3D_ALWAYS_INLINE static V qadd(V a, V b) {
        V r;
        __asm__("qadd %0, %1, %2" : "=r"(r) : "r"(a), "r"(b));
        return r;
    }
    MP3D_ALWAYS_INLINE static V qsub(V a, V b) {
        V r;
        __asm__("qsub %0, %1, %2" : "=r"(r) : "r"(a), "r"(b));
        return r;
    }
    MP3D_ALWAYS_INLINE static V add(V a, V b) { return fx::add_w(a, b); }
    MP3D_ALWAYS_INLINE static V sub(V a, V b) { return fx::sub_w(a, b); }
    MP3D_ALWAYS_INLINE static V dbl(V a) { return fx::dbl_w(a); }
    // With k known to the compiler the product is one or two instructions:
    // for |k| < 2^30, (2ak + 2^31) >> 32 is smmulr(a, 2k); for larger k the
    // doubled word wraps by 2^32 (k2 = 2k -+ 2^32) and the high word is off
    // by exactly a: smmlar(a, k2, a) for k >= 2^30, smmulr(a, k2) - a for
    // k < -2^30. Otherwise (and for -2^31, where mulr clamps) mulr_dsp.
    MP3D_ALWAYS_INLINE static V mulhr(V a, Konst k) {
        if (__builtin_constant_p(k) && k != INT32_MIN) {
            const int32_t k2 = int32_t(uint32_t(k) << 1);
            V r;
            if (k >= -(1 << 30) && k < (1 << 30)) {
                __asm__("smmulr %0, %1, %2" : "=r"(r) : "r"(a), "r"(k2));
            } else if (k > 0) {
                __asm__("smmlar %0, %1, %2, %1" : "=r"(r) : "r"(a), "r"(k2));
            } else {
                __asm__("smmulr %0, %1, %2" : "=r"(r) : "r"(a), "r"(k2));
                r = fx::sub_w(r, a);
            }
            return r;
        }
        return fx::mulr_dsp(a, k);
    }
    // (a + b + 1) >> 1 of the exact sum: (a | b) - ((a ^ b) >> 1).
    MP3D_ALWAYS_INLINE static V half(V a, V b) { return fx::sub_w(a | b, fx::asr(a ^ b, 1)); }
    MP3D_ALWAYS_INLINE static V load(const int32_t *p) { return *p; }
    MP3D_ALWAYS_INLINE static void store(int32_t *p, V v) { *p = v; }
    MP3D_ALWAYS_INLINE static void store2(int32_t *p, V a, V b) {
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

// The transform constants (the first words of the window table, which is
// the only table the transform is given) as constants the compiler sees, so
// that each product takes the form its constant allows.
constexpr int32_t kTransform[34] = {
    int32_t(0x7FD8878D), int32_t(0x7C29FBEE), int32_t(0x73B5EBD0), int32_t(0x66CF811F),
    int32_t(0x55F5A4D2), int32_t(0x41CE1E64), int32_t(0x2B1F34EB), int32_t(0x12C8106E),
    int32_t(0xF9B82684), int32_t(0xE0E60685), int32_t(0xC945DFED), int32_t(0xB3C0200D),
    int32_t(0xA1288377), int32_t(0x9235F2EC), int32_t(0x877B7BED), int32_t(0x8162AA04),
    int32_t(0x7F62368F), int32_t(0x70E2CBC6), int32_t(0x5133CC94), int32_t(0x25280C5D),
    int32_t(0xF3742CA2), int32_t(0xC3A94590), int32_t(0x9D0DFE54), int32_t(0x8582FAA5),
    int32_t(0x6A6D98A2), int32_t(0x7D8A5F3F), int32_t(0x4B418BBE), int32_t(0x58C542C5),
    int32_t(0xDCAF5444), int32_t(0x9B6E58FD), int32_t(0x30FBC54D), int32_t(0x539EBA45),
    int32_t(0x4545E9EF), int32_t(0x5A827999)};

namespace {

using Steps = qmfs::Steps<DspLanes>;

// Steps::slots with its two splitting loops spelt out step by step, so
// that every constant index (and so every constant) is the compiler's.
template <int m>
MP3D_ALWAYS_INLINE inline void first_step(const int32_t *x, int32_t *e, int32_t *o) {
    constexpr int i = m < 16 ? m : 31 - m;
    const int32_t lo = x[18 * m], hi = x[18 * (31 - m)];
    e[i] = DspLanes::qadd(lo, hi);
    o[i] = DspLanes::mulhr(DspLanes::qsub(lo, hi), kTransform[m / 2]);
}

template <int m>
MP3D_ALWAYS_INLINE inline void split_step(const int32_t *a, int32_t *f, int32_t *g) {
    constexpr int i = m < 8 ? m : 15 - m;
    f[i] = DspLanes::qadd(a[m], a[15 - m]);
    g[i] = DspLanes::mulhr(DspLanes::qsub(a[m], a[15 - m]), kTransform[16 + m / 2]);
}

template <int... n>
MP3D_ALWAYS_INLINE inline void first_split(const int32_t *x, int32_t *e, int32_t *o,
                                           std::integer_sequence<int, n...>) {
    (first_step<2 * n>(x, e, o), ...);
}

template <int... n>
MP3D_ALWAYS_INLINE inline void half_split(const int32_t *a, int32_t *f, int32_t *g,
                                          std::integer_sequence<int, n...>) {
    (split_step<2 * n>(a, f, g), ...);
}

// 16 values to 16 transform outputs: split, two 8-point transforms, merge.
MP3D_ALWAYS_INLINE inline void half16(const int32_t *a, int32_t *out) {
    int32_t f[8], g[8], Yf[8], Yg[8];
    half_split(a, f, g, std::make_integer_sequence<int, 8>());
    Steps::dct8(f, Yf, kTransform);
    Steps::dct8(g, Yg, kTransform);
    Steps::merge(Yf, Yg, out, 8);
}

void slot(const int32_t *x, int32_t *history, int t) {
    int32_t e[16], o[16], E[16], O[16], X[32];
    first_split(x, e, o, std::make_integer_sequence<int, 16>());
    half16(e, E);
    half16(o, O);
    Steps::merge(E, O, X, 16);
    history[15 + t] = X[16];
    history[qmfs::kRow16 + 15 + t] = X[0];
    for (int j = 1; j < 16; ++j) {
        int32_t *p = history + qmfs::row_offset(j) + 29 + 2 * t;
        p[0] = X[16 + j];
        p[1] = X[16 - j];
    }
}

}  // namespace

void qmfs_transform_dsp(const int32_t *samples, int32_t *history, const int32_t *table) {
    (void)table;
    for (int t = 0; t < 18; ++t) slot(samples + t, history, t);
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
