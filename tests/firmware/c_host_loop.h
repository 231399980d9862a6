// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/* The host loop of host::decode_buffer in C, for the freestanding image and
 * for bench/footprint/stack_probe.c: decodes a whole stream (tags removed,
 * the end marker behind it) with an initialised session, the window capped
 * at MP3D_MAX_WINDOW, stopping at the end of data or after 64 idle calls.
 * With `hash` set the kept samples are hashed as ts::pcm_hash does. */
#ifndef MP3D_C_HOST_LOOP_H
#define MP3D_C_HOST_LOOP_H

#include <stdint.h>

#include "mp3d.h"

typedef struct CHostResult {
    uint64_t hash;
    uint32_t samples;
} CHostResult;

static inline CHostResult c_host_decode(Mp3dSession *s, const uint8_t *stream, uint32_t size,
                                        int16_t *pcm, int hash) {
    CHostResult r = {1469598103934665603ull, 0};
    uint32_t pos = 0;
    int idle = 0;
    while (pos < size) {
        Mp3dFrameInfo info;
        const uint32_t left = size - pos;
        s->input = stream + pos;
        s->input_length = (int16_t)(left < MP3D_MAX_WINDOW ? left : MP3D_MAX_WINDOW);
        const int32_t st = mp3d_decode_frame(s, &info, pcm);
        pos += (uint32_t)s->consumed;
        const int produced =
            st == MP3D_OK || st == MP3D_WARN_SCALEFACTOR || st == MP3D_WARN_TRUNCATED;
        if (produced) {
            for (int i = 0; hash && i < 576 * info.channels; ++i) {
                const uint16_t u = (uint16_t)pcm[i];
                r.hash = (r.hash ^ (u & 0xFF)) * 1099511628211ull;
                r.hash = (r.hash ^ (u >> 8)) * 1099511628211ull;
            }
            r.samples += 576u * (uint32_t)info.channels;
        }
        if (st == MP3D_END_OF_DATA) break;
        idle = (s->consumed == 0 && !produced) ? idle + 1 : 0;
        if (idle >= 64) break;
    }
    return r;
}

#endif
