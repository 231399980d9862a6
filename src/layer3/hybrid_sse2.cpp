// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// SSE2 twins of the filterbank pair routines and the stereo run loop, for
// x86-64 hosts (development and CI). SSE2 has no signed 32x32 multiply, so
// mulr builds the signed product from the unsigned one.
#include "layer3/hybrid_simd.h"

#if defined(MP3D_HAVE_SSE2)
#include "layer3/hybrid_vec.h"
#include "layer3/hybrid_x86.h"

MP3D_DEFINE_TWINS(sse2, Sse2)

#endif
