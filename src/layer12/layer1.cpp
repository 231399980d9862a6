#include <string.h>
#include "layer12/layer12.h"
void mp1_decode_init(Mp3dState *state) { state->frames_decoded = 0; }
int32_t mp1_decode_frame_core(int32_t *const *, Mp3dState *) { return 0; }
// Placeholder until the Layer I decoder lands: silence, phase pattern kept.
int32_t mp1_decode_frame(int16_t *pcm, Mp3dState *state) {
    if (state->frames_decoded % 3 == 0) {
        state->frame_status = MP3D_NO_OUTPUT;
        return 0;
    }
    memset(pcm, 0, sizeof(int16_t) * 576 * size_t(state->channels));
    return 0;
}
