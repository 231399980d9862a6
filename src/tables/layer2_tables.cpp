// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer II dequantisation constants, by the decoder's quantisation class
// (0 to 16: 3, 5, 9, 7, 15, 31, ..., 65535 levels; classes 0 to 2 are the
// grouped ones) and the Layer II scale factor multipliers.
#include "tables/tables.h"

// The standard's C in Q30, truncated: 4/3, 8/5, 16/9, 8/7, then
// 2^k / (2^k - 1) for k = 4 .. 16. Class 14 (16384/16383) is stored one
// below its truncated value 1073807364.
const int32_t MP2D_c[17] = {
    1431655765, 1717986918, 1908874353, 1227133513, 1145324612, 1108378657,
    1090785345, 1082196484, 1077952576, 1075843080, 1074791425, 1074266368,
    1074004032, 1073872912, 1073807363, 1073774593, 1073758208,
};

// The standard's D in Q30: 1/2 for the grouped classes, then 2^(1 - k)
// for class k. Class 14 holds 131071, one below 2^17.
const int32_t MP2D_d[17] = {
    536870912, 536870912, 536870912, 268435456, 134217728, 67108864,
    33554432,  16777216,  8388608,   4194304,   2097152,   1048576,
    524288,    262144,    131071,    65536,     32768,
};

// Scale factor 2^(1 - i/3) in Q30, truncated toward zero. Index 0 (2.0)
// saturates to 2^31 - 1; indices 51, 54 and 60 are one below their exact
// powers of two; index 63 is not a valid scale factor and silences.
const int32_t MP2D_multiple[64] = {
    2147483647, 1704458900, 1352829926, 1073741824, 852229450, 676414963,
    536870912,  426114725,  338207481,  268435456,  213057362, 169103740,
    134217728,  106528681,  84551870,   67108864,   53264340,  42275935,
    33554432,   26632170,   21137967,   16777216,   13316085,  10568983,
    8388608,    6658042,    5284491,    4194304,    3329021,   2642245,
    2097152,    1664510,    1321122,    1048576,    832255,    660561,
    524288,     416127,     330280,     262144,     208063,    165140,
    131072,     104031,     82570,      65536,      52015,     41285,
    32768,      26007,      20642,      16383,      13003,     10321,
    8191,       6501,       5160,       4096,       3250,      2580,
    2047,       1625,       1290,       0,
};
