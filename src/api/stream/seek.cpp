// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Seeking: the host moves its input to a frame's first byte, and the
// stream starts the decoder over there with the blocks numbered and
// trimmed as a decode from the start would number them.
#include "api/stream/stream.h"

using namespace stream;

extern "C" {

MP3D_API int32_t mp3d_stream_seek(Mp3dStream *s, uint64_t frame, uint64_t first_sample) {
    if (!s) return MP3D_ERR_ARGUMENT;
    const uint64_t bytes_in = s->info.bytes_in;
    clear_input(s);
    s->info.bytes_in = bytes_in;
    s->at_start = false;
    if (!s->head_done) {
        // Nothing was learnt of the stream's head: no trimming.
        s->head_done = true;
        memset(&s->x, 0, sizeof s->x);
    }
    init_gapless(s);
    s->audio_seen = true;  // the Xing frame lies before any audio frame
    s->seeking = true;
    s->seek_frame = frame;
    s->warmup = true;
    // The full decode's output begins with the Xing frame's block when it
    // is kept; that block is not decoded again.
    uint64_t skip = first_sample;
    if ((s->flags & MP3D_STREAM_KEEP_INFO_FRAME) && s->x.present) {
        const uint64_t extra = uint64_t(s->granules) * 576;
        skip = skip > extra ? skip - extra : 0;
    }
    s->first_sample = skip;
    start_decoder(s);
    return MP3D_OK;
}

}  // extern "C"
