#include "tables/tables.h"
const int32_t slen[32] = {};
const int32_t sfbtable[8] = {};
const int32_t sfbtable_short_mixed_block[3] = {};
const int32_t sfbtable_long_mixed_block[2] = {};
const int32_t nr_of_sfb_block[6][3][4] = {};
