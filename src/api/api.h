// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Initialisation internals.
#ifndef MP3D_API_INTERNAL_H
#define MP3D_API_INTERNAL_H

#include "state.h"

MP3D_EXTERN void MP3D_init_tables(Mp3dState *state);
MP3D_EXTERN int32_t MP3D_init_huffman(uint8_t *area_start, int32_t bytes_left_in_block,
                                      Mp3dSession *decoder, Mp3dState *state);
MP3D_EXTERN int32_t Mp3_Decode_Init(Mp3dState *state);
// Out-of-line copy of the Layer III multiply for hosts and tests.
MP3D_EXTERN int32_t mulr(int32_t a, int32_t c);

#endif
