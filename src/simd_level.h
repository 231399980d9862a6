// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Which twins of the hot routines a decoder runs. The level is decided once,
// when the decoder is initialised, from the build and the processor, and is
// kept in the decoder's own state: the library has no writable globals, and
// the hot paths branch on it instead of calling through pointers.
#ifndef MP3D_SIMD_LEVEL_H
#define MP3D_SIMD_LEVEL_H

#include "state.h"

enum SimdLevel : uint8_t {
    SIMD_SCALAR = 0,  // the scalar references
    SIMD_BASE = 1,    // the build's own twins: NEON on ARM, SSE2 on x86-64
    SIMD_SSE41 = 2,   // x86-64 with SSE4.1: the signed 32 x 32 -> 64 multiply
    SIMD_AVX2 = 3,    // x86-64 with AVX2: the same on eight lanes
    SIMD_AVX512 = 4,  // x86-64 with AVX-512F and VL: AVX2's code with 32 registers
};

// The highest level this build can run on this processor: SIMD_SCALAR when
// the library is built with MP3D_SIMD off, SIMD_BASE on ARM; on x86-64 it
// asks the processor (and the system, for the AVX registers).
int32_t simd_detect_level(void);
// The compiled twins this processor can run (checkasm).
int32_t simd_cpu_level(void);

// Internal, for tests and comparisons (not exported): runs decoder d at
// `level`, or at the highest level below it that this build and processor
// have, after mp3d_decode_init. Returns the level now in effect, or -1
// when d has no state. Output is the same at every level.
int32_t mp3d_set_simd_level(Mp3dSession *d, int32_t level);

// The twins compiled into this build (the checkasm tests compare them all
// with the scalar references): none with MP3D_SIMD off, and never NEON on an
// M-profile core, whose compiler takes -mfpu=neon without having the unit.
#if defined(MP3D_SIMD) && defined(__x86_64__) && defined(__SSE2__)
#define MP3D_HAVE_X86_TWINS 1
#elif defined(MP3D_SIMD) && (defined(__ARM_NEON) || defined(__ARM_NEON__)) && \
    !(defined(__ARM_ARCH_PROFILE) && __ARM_ARCH_PROFILE == 'M')
#define MP3D_HAVE_NEON_TWINS 1
#endif

#endif
