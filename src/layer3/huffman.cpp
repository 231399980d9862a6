#include "layer3/layer3.h"
int32_t III_huffman_dequantize(int32_t *, Mp3dState *, const GranuleChannelInfo *, const int32_t *, int32_t, int32_t, const int32_t *, HuffmanResult *r) { r->bit_balance = 0; r->window_snapshot = 0; r->end_position = 0; return 0; }
int32_t III_linbits_value(HuffmanWindow *, int32_t, int32_t) { return 0; }
