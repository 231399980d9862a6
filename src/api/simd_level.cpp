// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The processor test behind SimdLevel.
#include "simd_level.h"

#if defined(MP3D_HAVE_X86_TWINS)
#include <cpuid.h>

namespace {

// AVX2 needs the processor's flag and the system's consent to keep the
// 256-bit registers (XCR0 bits 1 and 2, readable when OSXSAVE is set);
// AVX-512 also the mask and upper registers' (bits 5, 6 and 7).
uint32_t enabled_registers() {
    uint32_t lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return lo;
}

int32_t x86_level() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return SIMD_BASE;
    const bool sse41 = c & bit_SSE4_1;
    const uint32_t xcr0 = (c & bit_OSXSAVE) ? enabled_registers() : 0;
    const bool avx = (c & bit_AVX) && (xcr0 & 6u) == 6u;
    unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
    // The AVX2 twins also use the fused multiply-add (every processor with
    // AVX2 but a few early ones has it).
    const bool avx2 =
        avx && (c & bit_FMA) && __get_cpuid_count(7, 0, &a7, &b7, &c7, &d7) && (b7 & bit_AVX2);
    const bool avx512 =
        avx2 && (xcr0 & 0xE0u) == 0xE0u && (b7 & bit_AVX512F) && (b7 & bit_AVX512VL);
    if (avx512 && sse41) return SIMD_AVX512;
    if (avx2 && sse41) return SIMD_AVX2;
    return sse41 ? SIMD_SSE41 : SIMD_BASE;
}

}  // namespace
#endif

int32_t simd_cpu_level(void) {
#if defined(MP3D_HAVE_X86_TWINS)
    return x86_level();
#elif defined(MP3D_HAVE_NEON_TWINS)
    return SIMD_BASE;
#else
    return SIMD_SCALAR;
#endif
}

int32_t simd_detect_level(void) {
#if defined(MP3D_SIMD)
    return simd_cpu_level();
#else
    return SIMD_SCALAR;
#endif
}

int32_t mp3d_set_simd_level(Mp3dSession *d, int32_t level) {
    if (!d || !d->state) return -1;
    const int32_t best = simd_detect_level();
    const int32_t chosen = level < SIMD_SCALAR ? int32_t(SIMD_SCALAR) : level > best ? best : level;
    static_cast<Mp3dState *>(d->state)->simd_level = uint8_t(chosen);
    return chosen;
}
