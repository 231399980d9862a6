/*
 * Holds constant 16-bit tables of differing lengths and an array of pointers for picking one.
 */
#include "tables/tables.h"
const uint16_t htab1[32] = {}, htab2[34] = {}, htab3[34] = {}, htab4[48] = {}, htab5[38] = {},
               htab6[74] = {}, htab7[72] = {}, htab8[66] = {}, htab9[116] = {}, htab10[110] = {},
               htab11[98] = {}, htab12[382] = {}, htab13[330] = {}, htab14[384] = {},
               htab15[316] = {};
// An entry carries no length, so the reader must bound its index.
const uint16_t *const htab_for_select[32] = {};
