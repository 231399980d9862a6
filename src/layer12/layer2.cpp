#include <string.h>
#include "layer12/layer12.h"
#include "tables/tables.h"
void MP2D_decode_init(Mp3dState *state) {
    state->MP2D_c = MP2D_c;
    state->MP2D_d = MP2D_d;
    state->MP2D_multiple = MP2D_multiple;
    state->frame_params->alloc_table_index = -1;
    state->frame_params->alloc_table = nullptr;
}
void MP2D_decode_bitalloc(uint8_t *, FrameParams *, Mp3dState *) {}
void MP2D_decode_scale(uint8_t *, const uint8_t *, uint8_t (*)[64], FrameParams *, Mp3dState *) {}
void MP2D_dequantize_sample(int32_t *const *, const uint8_t *, const uint8_t *, FrameParams *, Mp3dState *) {}
// Placeholder until the Layer II decoder lands: silence, two calls a frame.
int32_t MP2D_decode_frame(int16_t *pcm, Mp3dState *state) {
    state->frame_start = !state->frame_start;
    memset(pcm, 0, sizeof(int16_t) * 576 * size_t(state->channels));
    return 0;
}
