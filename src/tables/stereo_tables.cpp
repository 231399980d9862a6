/*
 * Constant tables for stereo decoding; the innermost dimension of LSF_k_val_table holds pairs.
 */
#include "tables/tables.h"
const int16_t sfBandIndex[9][110] = {};
const int32_t is_ratio_table[14] = {};
const int32_t LSF_k_val_table[2][31][2] = {};
