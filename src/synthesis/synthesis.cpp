#include "synthesis/synthesis.h"
void qmfs_granule(Mp3dState *, int16_t *, int32_t, int32_t) {}
void MP2D_USE_MP3QMFS(int32_t *, int32_t *, int16_t *, int32_t, int32_t, Mp3dState *) {}
void qmfs_freq_invert(int32_t *) {}
void qmfs_matrix(const int32_t *, int16_t *, int32_t *, int32_t, const int32_t *) {}
void qmfs_window(int16_t *, int32_t *, const int32_t *, int32_t) {}
