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
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("unroll-loops")
#endif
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
    MP3D_ALWAYS_INLINE static V mulhr(V a, Konst k) { return fx::mulr_dsp(a, k); }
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

// Rows 1..15 of one slot, positions j and 32 - j from window block j:
//   lo = sum w[2m] a + w[2m + 1] b,   hi = sum w[14 - 2m] b - w[15 - 2m] a
// over m (b, a of delay 15 - 2m, 14 - 2m at r + 4m). Steps m and 7 - m
// share their four window words, so a block is read once; the subtracted
// products have a sum of their own. With the fourteen registers this needs
// it is a function of its own, in assembly:
//   r0  the slot's words of row 1      r1  window block 1
//   r2  position 1's sample            r3  the step between samples (bytes)
// and on the stack the two sample pointers, the step and the rows to go.
static_assert(qmfs::kRowWords * 4 == 272, "rows 68 words apart");
extern "C" void qmfs_window_rows_dsp(const int32_t *r, const int32_t *w, int16_t *lo,
                                     int32_t step);

#define QMFS_GROUP(wa, wb, ra, rb)                  \
    "ldrd r8, r9, [r1, #" #wa "]\n\t"              \
    "ldrd r10, r11, [r1, #" #wb "]\n\t"            \
    "ldrd r12, lr, [r0, #" #ra "]\n\t"             \
    "smlal r2, r3, r8, lr\n\t"                     \
    "smlal r2, r3, r9, r12\n\t"                    \
    "smlal r4, r5, r10, r12\n\t"                   \
    "smlal r6, r7, r11, lr\n\t"                    \
    "ldrd r12, lr, [r0, #" #rb "]\n\t"             \
    "smlal r2, r3, r10, lr\n\t"                    \
    "smlal r2, r3, r11, r12\n\t"                   \
    "smlal r4, r5, r8, r12\n\t"                    \
    "smlal r6, r7, r9, lr\n\t"

__asm__(
    "\t.section .text.qmfs_window_rows_dsp,\"ax\",%progbits\n"
    "\t.syntax unified\n"
    "\t.thumb\n"
    "\t.balign 4\n"
    "\t.global qmfs_window_rows_dsp\n"
    "\t.hidden qmfs_window_rows_dsp\n"
    "\t.type qmfs_window_rows_dsp, %function\n"
    "\t.thumb_func\n"
    "qmfs_window_rows_dsp:\n\t"
    "push {r4-r11, lr}\n\t"
    "sub sp, sp, #16\n\t"
    "rsb r12, r3, r3, lsl #4\n\t"  // position 31: 30 steps on
    "add r12, r2, r12, lsl #1\n\t"
    "mov lr, #15\n\t"
    "stm sp, {r2, r3, r12, lr}\n"
    "1:\n\t"
    // The sums start from narrow()'s offset; the subtracted one from the
    // first product.
    "mov r2, " QMFS_OFFSET_LO "\n\t"
    "mov r3, " QMFS_OFFSET_HI "\n\t"
    "mov r4, r2\n\t"
    "mov r5, r3\n\t"
    "ldrd r8, r9, [r1, #0]\n\t"
    "ldrd r10, r11, [r1, #56]\n\t"
    "ldrd r12, lr, [r0, #0]\n\t"
    "smlal r2, r3, r8, lr\n\t"
    "smlal r2, r3, r9, r12\n\t"
    "smlal r4, r5, r10, r12\n\t"
    "smull r6, r7, r11, lr\n\t"
    "ldrd r12, lr, [r0, #112]\n\t"
    "smlal r2, r3, r10, lr\n\t"
    "smlal r2, r3, r11, r12\n\t"
    "smlal r4, r5, r8, r12\n\t"
    "smlal r6, r7, r9, lr\n\t"
    QMFS_GROUP(8, 48, 16, 96)
    QMFS_GROUP(16, 40, 32, 80)
    QMFS_GROUP(24, 32, 48, 64)
    "subs r4, r4, r6\n\t"
    "sbc r5, r5, r7\n\t"
    "ssat r8, #16, r3, asr #6\n\t"
    "ssat r9, #16, r5, asr #6\n\t"
    "ldm sp, {r10, r11, r12, lr}\n\t"  // lo, step, hi, rows to go
    "strh r8, [r10]\n\t"
    "strh r9, [r12]\n\t"
    "add r10, r10, r11\n\t"
    "sub r12, r12, r11\n\t"
    "add r0, r0, #272\n\t"  // the next row: 68 words on
    "add r1, r1, #64\n\t"   // the next block
    "subs lr, lr, #1\n\t"
    "stm sp, {r10, r11, r12, lr}\n\t"
    "bne 1b\n\t"
    "add sp, sp, #16\n\t"
    "pop {r4-r11, pc}\n\t"
    ".size qmfs_window_rows_dsp, . - qmfs_window_rows_dsp\n\t"
    ".text\n");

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

// Steps::merge spelt out: even outputs from Yf, each odd one the doubled Yg
// value less the odd output before it.
template <int... k>
MP3D_ALWAYS_INLINE inline void merge(const int32_t *Yf, const int32_t *Yg, int32_t *out,
                                     std::integer_sequence<int, k...>) {
    ((out[2 * k] = Yf[k]), ...);
    out[1] = Yg[0];
    ((out[2 * k + 1] = k == 0 ? Yg[0] : DspLanes::sub(DspLanes::dbl(Yg[k]), out[2 * k - 1])), ...);
}

// 16 values to 16 transform outputs: split, two 8-point transforms, merge.
MP3D_ALWAYS_INLINE inline void half16(const int32_t *a, int32_t *out) {
    int32_t f[8], g[8], Yf[8], Yg[8];
    half_split(a, f, g, std::make_integer_sequence<int, 8>());
    Steps::dct8(f, Yf, kTransform);
    Steps::dct8(g, Yg, kTransform);
    merge(Yf, Yg, out, std::make_integer_sequence<int, 8>());
}

void slot(const int32_t *x, int32_t *history, int t) {
    int32_t e[16], o[16], E[16], O[16], X[32];
    first_split(x, e, o, std::make_integer_sequence<int, 16>());
    half16(e, E);
    half16(o, O);
    merge(E, O, X, std::make_integer_sequence<int, 16>());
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
        qmfs_window_rows_dsp(history + 36 + 2 * t, window + 16, out + nch,
                             int32_t(2 * nch));
    }
    qmfs_move_history(history);
}

#endif
