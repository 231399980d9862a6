// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The stream's life and its output: the memory it needs, init and reset,
// reading the samples out, and what it tells of itself (format, counters,
// the trace).
#include "api/stream/stream.h"

using namespace stream;

extern "C" {

// Sets up a stream in memory the host supplies, then hands out decoded samples on demand.
// mp3d_stream_init comes first and ends by running the reset, which can later be called alone to
// begin another stream. mp3d_stream_read drives the decoding: it empties the waiting output region
// and calls step only when nothing is left there.
static_assert(sizeof(Mp3dStream) <= MP3D_STREAM_MEM_SIZE,
              "MP3D_STREAM_MEM_SIZE (mp3d_stream.h) must cover the stream's record");

MP3D_API size_t mp3d_stream_mem_size(void) {
    return sizeof(Mp3dStream);
}

MP3D_API Mp3dStream *mp3d_stream_init(void *mem, size_t size, uint32_t flags) {
    // The mask test works because an alignment is a power of two. All refusals come before the
    // first write to mem.
    if (!mem || size < sizeof(Mp3dStream) ||
        (reinterpret_cast<uintptr_t>(mem) & (alignof(Mp3dStream) - 1)) != 0)
        return nullptr;
    Mp3dMemTable t;
    if (mp3d_query_dec_mem(&t) != MP3D_OK || t.blocks[0].size > MP3D_BLOCK0_SIZE ||
        t.blocks[1].size > MP3D_BLOCK1_SIZE)
        return nullptr;  // cannot happen while mp3d.h's figures are right
    Mp3dStream *s = static_cast<Mp3dStream *>(mem);
    // Clears everything before held, including the trace and tag sink, so both must be set after
    // init. The large buffers behind that point keep their old bytes.
    memset(s, 0, offsetof(Mp3dStream, held));
    s->flags = flags;
    s->start_limit = MP3D_STREAM_START_LIMIT;
    s->junk_limit = MP3D_STREAM_JUNK_LIMIT;
    mp3d_stream_reset(s);
    return s;
}

// The flags, limits, tag sink and trace are not touched here and carry over to the next stream.
MP3D_API void mp3d_stream_reset(Mp3dStream *s) {
    if (!s) return;
    clear_input(s);
    memset(&s->info, 0, sizeof s->info);
    s->info.delay = s->info.padding = -1;
    memset(&s->format, 0, sizeof s->format);
    memset(&s->x, 0, sizeof s->x);
    s->have_format = false;
    s->any_frame = false;
    s->proven_rate = s->proven_channels = 0;
    s->at_start = true;
    s->head_done = false;
    s->seeking = s->warmup = false;
    s->first_sample = 0;
    s->frame_samples = 0;
    memset(&s->frame, 0, sizeof s->frame);
    // Zeroed so that a block the decoder did not write reads the same on
    // every build (as the reference loop's).
    memset(s->block, 0, sizeof s->block);
    // Reads x, frame_samples and info, so it must follow their clearing; a stale LAME tag would
    // otherwise trim the new stream.
    init_gapless(s);
    start_decoder(s);
    walk_reset(s);
    s->scanning = false;
    s->position = 0;
}

MP3D_API int32_t mp3d_stream_read(Mp3dStream *s, int16_t *pcm, size_t max, size_t *written) {
    if (written) *written = 0;
    if (!s || !pcm || !written) return MP3D_ERR_ARGUMENT;
    if (s->scanning) return MP3D_STREAM_NEED_INPUT;  // nothing is decoded during a scan
    for (;;) {
        if (s->out_left) {
            const Mp3dStreamFormat &f = s->out_format;
            // A change of rate or channels is reported before any sample is taken: the region
            // stays whole and the next call copies from it. The first format is not counted as a
            // change.
            if (!s->have_format || f.sampling_rate != s->format.sampling_rate ||
                f.channels != s->format.channels) {
                if (s->have_format) s->info.format_changes++;
                s->have_format = true;
                s->format = f;
                return MP3D_STREAM_NEW_FORMAT;
            }
            s->format.layer = f.layer;
            s->format.version = f.version;
            s->format.bitrate = f.bitrate;
            const uint32_t ch = uint32_t(f.channels);
            if (max < ch) return MP3D_ERR_ARGUMENT;
            // Copies whole groups of channels only. With stereo, 1152 values waiting and max 1001,
            // n is 1000: 500 per channel are counted and 152 values stay for the next call.
            const uint32_t n = uint32_t(umin64(s->out_left, max / ch * ch));
            memcpy(pcm, s->out, n * sizeof(int16_t));
            s->out += n;
            s->out_left -= n;
            *written = n;
            s->info.samples += n / ch;
            s->position += n / ch;
            // Released held samples go out before the block that released them. The block may have
            // another format, which the next read then checks.
            if (s->out_left == 0 && s->then_block) {
                s->then_block = false;
                s->out = s->block + s->block_from;
                s->out_left = s->block_to - s->block_from;
                s->out_format = s->block_format;
            }
            return MP3D_OK;
        }
        // A step may succeed without giving output, as when a block is trimmed away, hence the
        // loop.
        if (!step(s)) return s->ended ? MP3D_STREAM_END : MP3D_STREAM_NEED_INPUT;
    }
}

MP3D_API int32_t mp3d_stream_format(const Mp3dStream *s, Mp3dStreamFormat *format) {
    if (!s || !format) return MP3D_ERR_ARGUMENT;
    if (!s->have_format) return MP3D_STREAM_NEED_INPUT;
    *format = s->format;
    return MP3D_OK;
}

MP3D_API int32_t mp3d_stream_info(const Mp3dStream *s, Mp3dStreamInfo *info) {
    if (!s || !info) return MP3D_ERR_ARGUMENT;
    *info = s->info;
    if (s->head_done) info->flags |= MP3D_STREAM_HEAD_READ;
    return MP3D_OK;
}

MP3D_API int32_t mp3d_stream_set_limits(Mp3dStream *s, uint32_t start_bytes,
                                        uint32_t junk_bytes) {
    if (!s) return MP3D_ERR_ARGUMENT;
    s->start_limit = start_bytes;
    s->junk_limit = junk_bytes;
    return MP3D_OK;
}

MP3D_API void mp3d_stream_set_tag_sink(Mp3dStream *s, Mp3dStreamTagSink sink, void *context) {
    if (!s) return;
    s->tag_sink = sink;
    s->tag_context = context;
}

MP3D_API void mp3d_stream_set_trace(Mp3dStream *s, Mp3dStreamTrace trace, void *context) {
    if (!s) return;
    s->trace = trace;
    s->trace_context = context;
}

}  // extern "C"
