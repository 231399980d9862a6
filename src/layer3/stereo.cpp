#include "layer3/layer3.h"
void III_stereo(int32_t *, ScalefactorStore *, const GranuleChannelInfo *, Mp3dState *) {}
void set_intensity_illpos(ScalefactorStore *, const GranuleChannelInfo *, Mp3dState *) {}
void copy_scale_fac_short_test(const ScalefactorStore *, int16_t *, int32_t, int32_t, int32_t) {}
void stereo_apply_runs(int32_t *, int32_t *, const int32_t *, int32_t, int32_t, int32_t, const int32_t *) {}
