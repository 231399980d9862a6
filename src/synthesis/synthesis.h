// Polyphase synthesis and PCM output, shared by all layers.
#ifndef MP3D_SYNTHESIS_H
#define MP3D_SYNTHESIS_H

#include "state.h"

MP3D_EXTERN void qmfs_granule(Mp3dState *state, int16_t *pcm, int32_t ch, int32_t nch);
MP3D_EXTERN void MP2D_USE_MP3QMFS(int32_t *samples, int32_t *history, int16_t *pcm, int32_t ch,
                                  int32_t nch, Mp3dState *state);
MP3D_EXTERN void qmfs_freq_invert(int32_t *samples);
MP3D_EXTERN void qmfs_matrix(const int32_t *samples, int16_t *pcm_channel, int32_t *history,
                             int32_t nch, const int32_t *table);
MP3D_EXTERN void qmfs_window(int16_t *pcm_channel, int32_t *history, const int32_t *window,
                             int32_t nch);

#endif
