#include <string.h>
#include "layer3/layer3.h"
// Placeholder until the granule decoder lands: silence.
int32_t Mp3_Decode_Frame(int16_t *pcm, Mp3dState *state) {
    memset(pcm, 0, sizeof(int16_t) * 576 * size_t(state->channels));
    return 0;
}
