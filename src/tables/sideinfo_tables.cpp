// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "tables/tables.h"

// Per group (MPEG-1; MPEG-2 and 2.5): bits of main_data_begin, private bits
// for one and for two channels, granules per frame.
const int32_t index_array_III_get_side_info[8] = {9, 5, 3, 2, 8, 1, 2, 1};
