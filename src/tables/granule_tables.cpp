#include "tables/tables.h"
const uint8_t aPackedScalefactorBands[7][26] = {};
