#include "layer3/layer3.h"
int32_t III_get_scale_factors(ScalefactorStore *, SideInfo *, int32_t, int32_t, Mp3dState *, int32_t *) { return 0; }
int32_t III_get_LSF_scale_factors(ScalefactorStore *, SideInfo *, int32_t, int32_t, Mp3dState *, int32_t *) { return 0; }
void III_get_LSF_scale_data(SideInfo *, int32_t, int32_t, Mp3dState *) {}
void fill_scale_factors_short(int16_t (*)[13], int32_t, const int32_t *, Mp3dState *, int32_t *) {}
