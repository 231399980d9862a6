/*
 * One constant table of six rows, each with 13 signed 16-bit entries.
 */
#include "tables/tables.h"
const int16_t sfBandIndex_s[6][13] = {};
