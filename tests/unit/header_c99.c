// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "mp3d.h"
/* The public header alone, as C99. */
int mp3d_header_c99_check(void) { return (int)sizeof(Mp3dSession); }
