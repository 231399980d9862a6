// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The per-call driver: window load, header step, dispatch to the layer
// decoder, frame end, accounting, clean-up after failures, stream lock.
#include <string.h>

#include "bitstream/bitstream.h"
#include "frame/frame.h"
#include "layer12/layer12.h"
#include "layer3/layer3.h"

static void clear_histories(Mp3dState *s) {
    memset(s->synthesis_state, 0, 2 * layout::kSynthesisWords * sizeof(int32_t));
    memset(s->overlap_buffer, 0, 2304);
}

int32_t mp3d_decode_frame(Mp3dSession *d, Mp3dFrameInfo *info, int16_t *pcm) {
    if (!d || !info || !pcm) return MP3D_ERR_ARGUMENT;
    // A session is decoded only in the block 0 that an init succeeded in:
    // not one that is zeroed, whose init failed, or whose block 0 the host
    // took away since.
    Mp3dState *s = static_cast<Mp3dState *>(d->state);
    if (!s || d->state != d->mem_table.blocks[0].base || s->ready != kReady)
        return MP3D_ERR_ARGUMENT;

    if (s->frame_start == 1) {
        d->consumed = 0;
        bs_load_window(s, d->input, d->input_length);
    } else {
        d->consumed = 0;
        bs_follow_window(s, d->input, d->input_length);
    }
    int32_t status = 0, result = 0;
    if (s->granule_index == 0 && s->frame_start == 1) {
        s->frame_status = 0;
        status = Mp3_Decode_Info(s);
    } else if (!frame_state_valid(s)) {
        // What the header step stored is read again here, unchecked by it.
        // The next Layer II header chooses its allocation table afresh.
        HandleError(s);
        s->frame_params->alloc_table_index = -1;
        status = MP3D_ERR_SYNC;
    }
    const FrameHeader &h = s->header;
    if (status == 0) {
        info->bitrate = frame_bitrate_kbps(s);
        info->sampling_rate = s->s_freq[h.version][h.sampling_frequency];
        info->channels = s->channels;
        info->frame_samples = 576 * s->granules_per_frame;
        info->layer = h.layer;
        info->version = h.version;
    }

    bool second_half_pending = false;
    if (s->input_exhausted) {
        if (status != MP3D_ERR_NOT_ENOUGH_DATA) status = MP3D_END_OF_DATA;
    } else if (status == 0) {
        switch (h.layer) {
            case 1:
                result = mp1_decode_frame(pcm, s);
                s->frames_decoded++;
                status = Mp1_Decode_End(s);
                break;
            case 2:
                result = MP2D_decode_frame(pcm, s);
                s->frames_decoded++;
                if (s->frame_start == 0)
                    second_half_pending = true;
                else
                    status = Mp2_Decode_End(s);
                break;
            default:
                result = Mp3_Decode_Frame(pcm, s);
                s->granule_index++;
                if (s->granule_index == s->granules_per_frame) {
                    s->frames_decoded++;
                    status = Mp3_Decode_End(s);
                }
                break;
        }
    }

    if (!second_half_pending && s->frame_start == 1) {
        int32_t n = int32_t(s->bs.cursor - d->input);
        if (s->bs.cache_bits > 0) n -= s->bs.cache_bits / 8;
        // Past the end of the window the cache fills with zero bytes that
        // were never fetched from it.
        if (n < 0) n = 0;
        n = int16_t(n);
        if (n <= MP3D_MIN_WINDOW) {
            d->consumed = int16_t(n);
            int32_t left = d->input_length - n;
            if (left < 0) {
                left = 0;
                status = MP3D_END_OF_DATA;
            }
            info->bytes_left = left;
        } else {
            d->consumed = MP3D_MIN_WINDOW;
            info->bytes_left = d->input_length - MP3D_MIN_WINDOW;
            s->input_exhausted = 0;
            status = MP3D_ERR_SYNC;
        }
    }

    if (status != 0 || result != 0 || s->sync_lost) {
        clear_histories(s);
        s->sync_lost = 0;
        // A call that wrote no samples says so even when a lost sync made
        // it clear the histories; otherwise the host would keep a block
        // that was never written.
        if (status == 0 && result == 0 && s->frame_status == MP3D_NO_OUTPUT)
            status = MP3D_NO_OUTPUT;
    } else {
        status = s->frame_status;
    }
    if (status) return status;
    if (result) return result;
    if (!s->stream_locked) {
        s->locked_version = h.version;
        s->locked_sampling_frequency = h.sampling_frequency;
        s->locked_layer = h.layer;
        s->stream_locked = 1;
    }
    return MP3D_OK;
}
