// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Frame header tables: sampling frequencies, bit rates per layer, the rates
// of the frame-length computation, and the Layer II allocation tables in
// packed form.
#include "tables/tables.h"

// [version][sampling_frequency] in Hz; version 0 MPEG-2, 1 MPEG-1, 2 MPEG-2.5.
const int32_t s_freq[3][4] = {
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
    {11025, 12000, 8000, 0},
};

// [version][bitrate_index] in kbit/s. Row 1 MPEG-1, rows 0 and 2 the LSF rates.
const int16_t MP1D_bitrate[3][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
};

// Row 2 (MPEG-2.5 Layer II, which no standard defines) holds the MPEG-1
// Layer III rates; the decoder measures such frames with the LSF row.
const int16_t MP2D_bitrate[3][15] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
};

const int16_t bitrate[3][15] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};

// Bit rates in bit/s for the frame length: MPEG-1 Layer I, II, III, LSF
// Layer I, LSF Layers II and III; then the three MPEG-1 frequencies.
const uint32_t frame_length_rates[78] = {
    0, 32000, 64000, 96000, 128000, 160000, 192000, 224000, 256000, 288000, 320000, 352000,
    384000, 416000, 448000,
    0, 32000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000,
    256000, 320000, 384000,
    0, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000,
    224000, 256000, 320000,
    0, 32000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000, 176000,
    192000, 224000, 256000,
    0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000,
    144000, 160000,
    44100, 48000, 32000,
};

// Subbands with allocation, by allocation table.
const int32_t MP2D_sblimit[5] = {27, 30, 8, 12, 30};

// First joint-stereo subband by layer (I, II, III) and mode_extension.
const int32_t MP2D_jsb_table[3][4] = {
    {4, 8, 12, 16},
    {4, 8, 12, 16},
    {0, 4, 8, 16},
};

// Allocation rows: nbal, then the quantisation class of each allocation
// value 1 .. 2^nbal - 1. Offsets 0, 16, 32, 40, 44, 60, 68, 84, 92, 96.
const uint8_t MP2D_alloc_table_array[112] = {
    /*  0 */ 4, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
    /* 16 */ 4, 0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16,
    /* 32 */ 3, 0, 1, 3, 2, 4, 5, 16,
    /* 40 */ 2, 0, 1, 16,
    /* 44 */ 4, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    /* 60 */ 3, 0, 1, 2, 4, 5, 6, 7,
    /* 68 */ 4, 0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
    /* 84 */ 3, 0, 1, 2, 4, 5, 6, 7,
    /* 92 */ 2, 0, 1, 2,
    /* 96: subbands without allocation */
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// Per table: the end subbands of four groups, then each group's row offset.
const uint8_t MP2D_alloc_count_index[5][8] = {
    {3, 11, 23, 27, 0, 16, 32, 40},   // 11172-3 Table 3-B.2a
    {3, 11, 23, 30, 0, 16, 32, 40},   // Table 3-B.2b
    {2, 8, 8, 8, 44, 60, 60, 60},     // Table 3-B.2c
    {2, 12, 12, 12, 44, 60, 60, 60},  // Table 3-B.2d
    {4, 11, 30, 30, 68, 84, 92, 92},  // 13818-3 Table B.1
};
