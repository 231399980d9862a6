/*
 * Defines one constant array of 300 signed 32-bit words, indexed 0 to 299.
 */
#include "tables/tables.h"
const int32_t armACMP3_DWindow[300] = {};
