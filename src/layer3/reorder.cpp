#include "layer3/layer3.h"
void III_reorder(int32_t *, const GranuleChannelInfo *, FrameParams *, Mp3dState *) {}
