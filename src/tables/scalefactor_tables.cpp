// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer III scale factor bit lengths and band groupings. Plain values of
// ISO/IEC 11172-3 (slen, the scfsi groups) and ISO/IEC 13818-3
// (nr_of_sfb_block); tests/unit/test_scalefactors.cpp checks them against
// tests/data/iso/small-tables.txt.
#include "tables/tables.h"

// slen1 for scalefac_compress 0..15, then slen2.
const int32_t slen[32] = {
    0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4,
    0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3,
};

// The four scfsi band groups (limits 0, 6, 11, 16, 21), then the short-block
// read ranges: bands 0..5 with slen1, 6..11 with slen2, end 12.
const int32_t sfbtable[8] = {0, 6, 11, 16, 21, 0, 6, 12};

// An MPEG-1 mixed block: short bands 3..5 with slen1, 6..11 with slen2.
const int32_t sfbtable_short_mixed_block[3] = {3, 6, 12};

// An MPEG-1 mixed block: long bands 0..7, all with slen1.
const int32_t sfbtable_long_mixed_block[2] = {0, 8};

// Scale factors per slen group, by row (0..2 plain, 3..5 intensity stereo in
// channel 1) and block kind (0 long, 1 pure short, 2 mixed).
const int32_t nr_of_sfb_block[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};
