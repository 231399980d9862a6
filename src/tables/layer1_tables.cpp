/*
 * Two constant 32-bit tables, whose last valid indices are 63 and 13.
 */
#include "tables/tables.h"
const int32_t sf_table[64] = {};
const int32_t linear_table[14] = {};
