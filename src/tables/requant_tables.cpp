/*
 * Constant lookup tables of mixed widths; the two-dimensional one has four rows of 16.
 */
#include "tables/tables.h"
const uint32_t pow43_large_table[116] = {};
const uint32_t pow43_small_table[4][16] = {};
const uint32_t pow2_quarter_table[4] = {};
const int32_t linbits_table[16] = {};
const uint8_t count1a_lookup[32] = {};
