// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Arithmetic primitives shared by scalar code, vector code and tests.
// Each rounding rule has one name here and one result everywhere.
#ifndef MP3D_FIXED_POINT_H
#define MP3D_FIXED_POINT_H

#include <stdint.h>

// ARMv7E-M (Cortex-M4, M7, M33 with the DSP extension): the hot routines
// have twins of their own (`*_dsp`) for the core's single-cycle 32 x 32 -> 64
// multiply-accumulate and saturating instructions; on those cores they are
// the decoder's routines, whatever the vector setting, and the scalar twins
// remain the reference they are checked against.
#if defined(__ARM_FEATURE_DSP) && defined(__ARM_ARCH_PROFILE) && __ARM_ARCH_PROFILE == 'M'
#define MP3D_ARM_DSP 1
#endif

// ARMv6-M (Cortex-M0, M0+, M1): a 32 x 32 -> 32 multiply only; the hot
// routines have twins (`*_v6m`) that form their 64-bit products from
// 16-bit halves inline instead of calling the library's 64-bit multiply.
#if defined(__ARM_ARCH_6M__)
#define MP3D_ARM_V6M 1
#endif

namespace fx {

// Sums, differences and shifts wrap modulo 2^32 by design; going through
// unsigned keeps that defined.
inline int32_t add_w(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}
inline int32_t sub_w(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) - uint32_t(b));
}
inline int32_t neg_w(int32_t a) {
    return int32_t(0u - uint32_t(a));
}
inline int32_t shl_w(int32_t a, unsigned s) {
    return int32_t(uint32_t(a) << s);
}
inline int32_t dbl_w(int32_t a) {
    return int32_t(uint32_t(a) << 1);
}

inline int32_t sat32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

// Doubled, rounded high word, saturated: (2ac + 2^31) >> 32. The same bits
// as NEON vqrdmulh, so the vector code maps lane for lane.
inline int32_t mulr(int32_t a, int32_t c) {
    const int64_t p = int64_t(a) * c;
    if (p == (int64_t(1) << 62)) return INT32_MAX;  // only -2^31 * -2^31
    return int32_t((2 * p + (int64_t(1) << 31)) >> 32);
}

#if defined(MP3D_ARM_DSP)
// mulr on ARMv7E-M. With c known to the compiler it is one or two
// instructions: for |c| < 2^30, (2ac + 2^31) >> 32 is smmulr(a, 2c); for
// larger c the doubled word wraps by 2^32 and the high word is off by
// exactly a: smmlar(a, 2c, a) for c >= 2^30, smmulr(a, 2c) - a for
// c < -2^30. Otherwise five: bits 31..62 of the rounded product, the high
// word doubled by qadd (only -2^31 x -2^31 reaches 2^31 there, and qadd
// clamps it to INT32_MAX as mulr does).
__attribute__((always_inline)) inline int32_t mulr_dsp(int32_t a, int32_t c) {
    int32_t lo, hi;
    if (__builtin_constant_p(c) && c != INT32_MIN) {
        const int32_t c2 = int32_t(uint32_t(c) << 1);
        if (c >= -(1 << 30) && c < (1 << 30)) {
            __asm__("smmulr %0, %1, %2" : "=r"(hi) : "r"(a), "r"(c2));
        } else if (c > 0) {
            __asm__("smmlar %0, %1, %2, %1" : "=r"(hi) : "r"(a), "r"(c2));
        } else {
            __asm__("smmulr %0, %1, %2" : "=r"(hi) : "r"(a), "r"(c2));
            hi = sub_w(hi, a);
        }
        return hi;
    }
    __asm__(
        "smull %0, %1, %2, %3\n\t"
        "adds %0, %0, #0x40000000\n\t"
        "adc %1, %1, #0\n\t"
        "qadd %1, %1, %1\n\t"
        "orr %1, %1, %0, lsr #31"
        : "=&r"(lo), "=&r"(hi)
        : "r"(a), "r"(c)
        : "cc");
    return hi;
}

// mulr(a, c) for a c (known or not) with |c| < 2^30: smmulr(a, 2c).
__attribute__((always_inline)) inline int32_t mulr_small_dsp(int32_t a, int32_t c) {
    int32_t r;
    __asm__("smmulr %0, %1, %2" : "=r"(r) : "r"(a), "r"(shl_w(c, 1)));
    return r;
}
#endif

#if defined(MP3D_ARM_V6M)
// The 64-bit product a c + 2^(16 + R) in Thumb-1 (a: high word, lo: low
// word): the four 16 x 16 products of the halves (a = ah 2^16 + al, al
// unsigned), the rounding term added to ah cl as 2^R (for R = 14 or 15 the
// sum cannot overflow), each middle product added in with its carry.
#define MP3D_V6M_PRODUCT(R)                   \
    ".syntax unified\n\t"                     \
    "uxth %[al], %[a]\n\t"                    \
    "asrs %[a], %[a], #16\n\t"                \
    "uxth %[cl], %[c]\n\t"                    \
    "asrs %[c], %[c], #16\n\t"                \
    "movs %[lo], %[al]\n\t"                   \
    "muls %[lo], %[cl], %[lo]\n\t"            \
    "muls %[cl], %[a], %[cl]\n\t"             \
    "muls %[a], %[c], %[a]\n\t"               \
    "muls %[al], %[c], %[al]\n\t"             \
    "movs %[t], #1\n\t"                       \
    "lsls %[t], %[t], #" #R "\n\t"            \
    "adds %[cl], %[cl], %[t]\n\t"             \
    "lsls %[t], %[cl], #16\n\t"               \
    "asrs %[cl], %[cl], #16\n\t"              \
    "adds %[lo], %[lo], %[t]\n\t"             \
    "adcs %[a], %[cl]\n\t"                    \
    "lsls %[t], %[al], #16\n\t"               \
    "asrs %[al], %[al], #16\n\t"              \
    "adds %[lo], %[lo], %[t]\n\t"             \
    "adcs %[a], %[al]\n\t"
#define MP3D_V6M_OPERANDS                                                           \
    : [a] "+l"(a), [c] "+l"(c), [al] "=&l"(al), [cl] "=&l"(cl), [lo] "=&l"(lo), \
      [t] "=&l"(t)                                                                 \
    :                                                                              \
    : "cc"

// mulr: the high word of a c + 2^30 doubled, with bit 31 of the low word.
// Only -2^31 x -2^31 overflows the doubling, to INT32_MAX as mulr.
__attribute__((always_inline)) inline int32_t mulr_v6m(int32_t a, int32_t c) {
    int32_t al, cl, lo, t;
    __asm__(MP3D_V6M_PRODUCT(14)
            "adds %[a], %[a], %[a]\n\t"
            "bvc 1f\n\t"
            "movs %[a], #0\n\t"
            "mvns %[a], %[a]\n\t"
            "lsrs %[a], %[a], #1\n\t"
            "movs %[lo], #0\n"
            "1:\n\t"
            "lsrs %[lo], %[lo], #31\n\t"
            "orrs %[a], %[lo]\n\t"
            ".syntax divided"
            MP3D_V6M_OPERANDS);
    return a;
}

// mulhi_r: the high word of a c + 2^31.
__attribute__((always_inline)) inline int32_t mulhi_r_v6m(int32_t a, int32_t c) {
    int32_t al, cl, lo, t;
    __asm__(MP3D_V6M_PRODUCT(15) ".syntax divided" MP3D_V6M_OPERANDS);
    return a;
}
#endif

// Rounded product with a Q31 constant: (ak + 2^30) >> 31, clamped.
// Equal to mulr; kept under the synthesis' own name.
inline int32_t mulhr(int32_t a, int32_t k) {
    return mulr(a, k);
}

// (a + 1) >> 1 and (a + b + 1) >> 1 from the exact 33-bit sum.
inline int32_t half(int32_t a) {
    return int32_t((int64_t(a) + 1) >> 1);
}
inline int32_t avg(int32_t a, int32_t b) {
    return int32_t((int64_t(a) + b + 1) >> 1);
}

inline int32_t sat_add(int32_t a, int32_t b) {
    return sat32(int64_t(a) + b);
}
inline int32_t sat_sub(int32_t a, int32_t b) {
    return sat32(int64_t(a) - b);
}

// Rounded high word: (ab + 2^31) >> 32, one instruction on ARM.
inline int32_t mulhi_r(int32_t a, int32_t b) {
#if defined(__arm__) && defined(__ARM_FEATURE_DSP)
    int32_t r;
    __asm__("smmulr %0, %1, %2" : "=r"(r) : "r"(a), "r"(b));
    return r;
#else
    return int32_t((int64_t(a) * b + (int64_t(1) << 31)) >> 32);
#endif
}

// Arithmetic right shift of a signed value (implementation-defined before
// C++20, arithmetic on every compiler this builds with).
inline int32_t asr(int32_t a, unsigned s) {
    return a >> s;
}

}  // namespace fx

#endif
