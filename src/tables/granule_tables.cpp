// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Scalefactor band widths of the granule driver, in pairs of spectral lines.
// Row layout: byte 0 the common width of long bands 0-5, bytes 1-15 long
// bands 6-20 (band 21 is what remains of 288), byte 16 the common width of
// short bands 0-2, bytes 17-25 short bands 3-11 (band 12 is what remains of
// 96). Built from the standard's band boundaries; a unit test rebuilds it.
#include "tables/tables.h"

const uint8_t aPackedScalefactorBands[7][26] = {
    // MPEG-2.5 11.025 and 12 kHz, MPEG-2 16 kHz
    {3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 19, 23, 26, 30, 34, 29, 2, 3, 4, 5, 6, 7, 9, 12, 15, 20},
    // MPEG-2.5 8 kHz
    {6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 38, 45, 1, 1, 1, 1, 4, 6, 8, 10, 12, 14, 18, 1, 1, 1},
    // MPEG-2 22.05 kHz
    {3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 19, 23, 26, 30, 34, 29, 2, 3, 3, 4, 5, 7, 9, 13, 16, 21},
    // MPEG-2 24 kHz
    {3, 4, 5, 6, 7, 8, 9, 11, 13, 16, 19, 23, 27, 31, 35, 38, 2, 3, 4, 5, 6, 7, 9, 12, 16, 22},
    // MPEG-1 44.1 kHz
    {2, 3, 3, 4, 4, 5, 6, 8, 10, 12, 14, 17, 21, 25, 27, 38, 2, 2, 3, 4, 5, 6, 7, 9, 11, 15},
    // MPEG-1 48 kHz
    {2, 3, 3, 3, 4, 5, 6, 8, 9, 11, 14, 17, 20, 23, 27, 27, 2, 2, 3, 3, 5, 6, 7, 8, 10, 13},
    // MPEG-1 32 kHz
    {2, 3, 3, 4, 5, 6, 8, 10, 12, 15, 19, 23, 28, 34, 42, 51, 2, 2, 3, 4, 6, 8, 10, 13, 17, 21},
};
