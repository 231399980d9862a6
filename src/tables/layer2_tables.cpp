#include "tables/tables.h"
const int32_t MP2D_c[17] = {};
const int32_t MP2D_d[17] = {};
const int32_t MP2D_multiple[64] = {};
