/*
 * Constant 32-bit coefficients, with the windows kept as four rows of 36.
 */
#include "tables/tables.h"
const int32_t Cs_Ca_tbl_lf[16] = {};
const int32_t idct_III_coeff[7] = {};
const int32_t coef_cos_long[9] = {};
const int32_t coef_cos_short[4] = {};
const int32_t imdct_win_lf_root[4][36] = {};
