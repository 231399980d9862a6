// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Seeking, length and position. The host moves its input to a frame's
// first byte (given by the frame index, or estimated from the Xing TOC or
// the bit rate), and the stream starts the decoder there, early enough
// for the decoder's histories, with the blocks numbered and trimmed as a
// decode from the start would number them; the scan call walks a whole
// stream's headers without decoding, for the index and the exact length.
#include "api/stream/stream.h"

using namespace stream;

namespace {

// The decoder starts over at audio frame `frame` of the current part,
// whose head (s->x, frame_samples) is set; output from sample
// `first_sample` of the part on.
void seek_to(Mp3dStream *s, uint64_t frame, uint64_t first_sample) {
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
    // The walk has not seen what the host writes now.
    s->w.on = false;
}

// Output samples of the parts before part p.
uint64_t part_start(const Mp3dStream *s, uint32_t p) {
    uint64_t n = 0;
    for (uint32_t i = 0; i < p; ++i) n += part_length(s, s->w.part_of[i]);
    return n;
}

// Frames of decoding before the one that holds the first sample wanted:
// the filter histories, the Layer III main data reservoir (up to 511 bytes
// back, more frames where they are short) and Layer I's 1.5-frame blocks.
uint64_t pre_roll(const Part &p) {
    if (p.layer == 1) return 3;
    if (p.layer == 2) return 2;
    const uint32_t len = p.length > 4 ? p.length : 4;
    const uint64_t for_reservoir = (1024 + len - 1) / len + 2;
    return for_reservoir > 10 ? for_reservoir : 10;
}

}  // namespace

extern "C" {

MP3D_API int32_t mp3d_stream_seek(Mp3dStream *s, uint64_t frame, uint64_t first_sample) {
    if (!s) return MP3D_ERR_ARGUMENT;
    seek_to(s, frame, first_sample);
    s->position = first_sample;
    return MP3D_OK;
}

MP3D_API int32_t mp3d_stream_set_index(Mp3dStream *s, uint64_t *entries, uint32_t capacity) {
    if (!s || (!entries && capacity)) return MP3D_ERR_ARGUMENT;
    if (s->info.bytes_in || s->scanning) return MP3D_ERR_ARGUMENT;  // only before the first byte
    s->w.index = entries;
    s->w.capacity = capacity;
    s->w.used = 0;
    s->w.stride = 1;
    return MP3D_OK;
}

MP3D_API int32_t mp3d_stream_index(const Mp3dStream *s, uint32_t *entries, uint32_t *stride) {
    if (!s || !entries || !stride) return MP3D_ERR_ARGUMENT;
    *entries = s->w.used;
    *stride = s->w.stride;
    return MP3D_OK;
}

MP3D_API int32_t mp3d_stream_scan(Mp3dStream *s, const uint8_t *data, size_t n) {
    if (!s || (!data && n)) return MP3D_ERR_ARGUMENT;
    if (!s->scanning && (s->info.bytes_in || !s->w.on)) return MP3D_ERR_ARGUMENT;
    if (n == 0) {
        // The end: the walk is finished, and the stream is made ready to
        // decode from the first byte, the index and length kept.
        s->scanning = true;
        mp3d_stream_finish(s);
        const Walk w = s->w;
        mp3d_stream_reset(s);
        s->w = w;
        s->w.on = false;
        s->scanning = false;
        return MP3D_OK;
    }
    s->scanning = true;
    size_t taken = 0;
    while (taken < n) {
        // Nothing is decoded: what the walk has been over makes room.
        const Walk &w = s->w;
        if (w.at >= s->base && w.at - s->base <= s->fill) s->pos = uint32_t(w.at - s->base);
        const size_t k = mp3d_stream_write(s, data + taken, n - taken);
        if (k == 0) {
            // Only a walk that waits for bytes it cannot have (a frame
            // longer than the buffer) stops here: it goes on past them.
            s->w.at = s->base + s->fill;
            s->w.synced = false;
            s->pos = s->fill;
        }
        taken += k;
    }
    return MP3D_OK;
}

MP3D_API int32_t mp3d_stream_length(const Mp3dStream *s, uint64_t file_bytes, uint64_t *samples) {
    if (samples) *samples = 0;
    if (!s || !samples) return MP3D_ERR_ARGUMENT;
    const Walk &w = s->w;
    if (w.ended) {
        *samples = part_start(s, w.parts);
        return MP3D_OK;
    }
    if (w.parts == 0) return MP3D_STREAM_NEED_INPUT;
    const Part &first = w.part_of[0];
    if (w.parts == 1 && first.x.has_frames) {
        // The Xing/VBRI frame count.
        Part p = first;
        p.frames = first.x.frames;
        *samples = part_length(s, p);
        return MP3D_OK;
    }
    // From the bytes left at the frames' average length so far.
    const Part &last = w.part_of[w.parts - 1];
    Part p = last;
    const uint64_t walked = walked_offset(s);
    const uint64_t avg = last.frames > 1 && walked > last.audio_offset
                             ? (walked - last.audio_offset) / last.frames
                             : last.length;
    if (file_bytes > walked && avg) p.frames += (file_bytes - walked) / avg;
    *samples = part_start(s, w.parts - 1) + part_length(s, p);
    return MP3D_STREAM_ESTIMATE;
}

MP3D_API int32_t mp3d_stream_part(const Mp3dStream *s, uint32_t index, Mp3dStreamPart *part) {
    if (part) memset(part, 0, sizeof *part);
    if (!s || !part) return MP3D_ERR_ARGUMENT;
    const Walk &w = s->w;
    if (index >= w.parts) return MP3D_STREAM_NEED_INPUT;
    const Part &p = w.part_of[index];
    part->first_sample = part_start(s, index);
    part->samples = w.ended || index + 1 < w.parts ? part_length(s, p) : 0;
    part->offset = p.audio_offset;
    part->sampling_rate = p.rate;
    part->channels = p.channels;
    part->layer = p.layer;
    part->version = p.version;
    return MP3D_OK;
}

MP3D_API int32_t mp3d_stream_position(const Mp3dStream *s, uint64_t *sample) {
    if (sample) *sample = 0;
    if (!s || !sample) return MP3D_ERR_ARGUMENT;
    *sample = s->position;
    return MP3D_OK;
}

MP3D_API int32_t mp3d_stream_seek_sample(Mp3dStream *s, uint64_t sample, uint64_t file_bytes,
                                         uint64_t *offset) {
    if (offset) *offset = 0;
    if (!s || !offset) return MP3D_ERR_ARGUMENT;
    const Walk &w = s->w;
    if (w.parts == 0) return MP3D_STREAM_NEED_INPUT;
    // The part that holds the sample (past the end: the last one's end).
    uint32_t pi = 0;
    uint64_t start = 0;
    for (; pi + 1 < w.parts; ++pi) {
        const uint64_t len = part_length(s, w.part_of[pi]);
        if (sample < start + len) break;
        start += len;
    }
    const Part &p = w.part_of[pi];
    const bool complete = w.ended || pi + 1 < w.parts;
    const uint64_t local = sample - start;
    // Its decoded sample: behind the kept Xing block and the trimmed delay.
    const bool trim = !(s->flags & MP3D_STREAM_NO_GAPLESS) && p.x.lame;
    const uint64_t xing_blocks = (s->flags & MP3D_STREAM_KEEP_INFO_FRAME) && p.x.present
                                     ? (p.samples >= 1152 ? 2 : 1) * 576
                                     : 0;
    const uint64_t t = (local > xing_blocks ? local - xing_blocks : 0) +
                       (trim ? uint64_t(p.x.delay) + kDecoderDelay : 0);
    const uint64_t per_frame = p.layer == 1 ? 384 : p.samples;
    const uint64_t target = t / per_frame;
    const uint64_t roll = pre_roll(p);
    uint64_t want = target > roll ? target - roll : 0;
    if (p.layer == 1) want -= want % 3;
    // The latest frame at or before `want` whose offset is known: an index
    // entry within the part, or the part's first audio frame.
    uint64_t frame = 0, at = p.audio_offset;
    const uint64_t g0 = p.first_frame, g_end = p.first_frame + p.frames;
    if (w.index && w.used) {
        uint64_t i = (g0 + want) / w.stride;
        if (i >= w.used) i = w.used - 1;
        for (;; --i) {
            const uint64_t g = i * w.stride;
            if (g >= g0 && g <= g0 + want && g < g_end && (p.layer != 1 || (g - g0) % 3 == 0)) {
                frame = g - g0;
                at = w.index[i];
                break;
            }
            if (i == 0 || g < g0) break;
        }
    }
    int32_t result = MP3D_OK;
    if (!complete && target >= p.frames) {
        // Not walked yet: from the Xing TOC, or at the average frame length.
        result = MP3D_STREAM_ESTIMATE;
        const Xing &x = p.x;
        if (pi == 0 && x.has_frames && x.frames && (s->info.flags & MP3D_STREAM_HAS_TOC) &&
            s->info.bytes) {
            const uint64_t pct = umin64(want * 100 / x.frames, 99);
            frame = pct * x.frames / 100;
            at = p.audio_offset - x.frame_length + uint64_t(s->info.toc[pct]) * s->info.bytes / 256;
        } else {
            const uint64_t walked = p.frames ? walked_offset(s) : p.audio_offset;
            const uint64_t avg =
                p.frames > 1 ? (walked - p.audio_offset) / p.frames : uint64_t(p.length);
            frame = want;
            at = p.audio_offset + want * avg;
            if (file_bytes && at >= file_bytes) at = file_bytes > avg ? file_bytes - avg : 0;
        }
    }
    // The part's head, for the trim and the numbering; its format, which
    // the walk has seen hold (and the timeline conceals in).
    s->proven_rate = s->frame.sampling_rate = p.rate;
    s->proven_channels = s->frame.channels = p.channels;
    s->frame.layer = p.layer;
    s->frame.version = p.version;
    s->x = p.x;
    s->frame_samples = p.samples;
    s->head_done = true;
    if (local < xing_blocks) {
        // Into the kept blocks of the Xing frame: from that frame on.
        seek_to(s, 0, xing_blocks);
        s->audio_seen = false;
        s->x.frame_offset = 0;
        s->xing_skip = uint32_t(local);
        at = p.audio_offset - p.x.frame_length;
        result = MP3D_OK;
    } else {
        seek_to(s, frame, local);
    }
    s->position = sample;
    *offset = at;
    return result;
}

}  // extern "C"
