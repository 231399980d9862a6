// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Trimming: which samples of each decoded block are output. The encoder
// delay and padding a LAME tag gives (plus the decoder's own delay) are
// cut, the blocks at the end are held back until the stream shows whether
// more frames follow than the Xing frame counts, and after a seek nothing
// before the sample asked for is output.
#include "api/stream/stream.h"

namespace stream {

void init_gapless(Mp3dStream *s) {
    const bool want = !(s->flags & MP3D_STREAM_NO_GAPLESS);
    s->trim = want && s->x.lame;
    s->granules = s->frame_samples >= 1152 ? 2 : 1;
    s->xing_dropped = 0;
    s->audio_seen = false;
    s->next = 0;
    s->begin = 0;
    s->end = s->counted = UINT64_MAX;
    if (s->trim) {
        s->begin = uint64_t(s->x.delay) + kDecoderDelay;
        if (s->x.has_frames) {
            s->counted = uint64_t(s->x.frames) * s->frame_samples;
            s->end = s->counted + kDecoderDelay >= uint64_t(s->x.padding)
                         ? s->counted + kDecoderDelay - uint64_t(s->x.padding)
                         : 0;
        }
        s->end = umax64(s->end, s->begin);
    }
    Mp3dStreamInfo &in = s->info;
    if (s->x.has_frames || (in.flags & MP3D_STREAM_HAS_VBRI))
        in.duration =
            s->trim && s->x.has_frames ? s->end - s->begin : uint64_t(in.frames) * s->frame_samples;
}

namespace {

// Which part of a non-Xing block is output: [b, e) now, [e, h) held back
// in case the stream goes on past its counted frames; `release`: the held
// samples come first.
void span(Mp3dStream *s, uint32_t &b, uint32_t &e, uint32_t &h, bool &release) {
    const uint64_t first = s->next;
    s->next += 576;
    release = false;
    if (!s->trim) {
        b = 0;
        e = h = 576;
    } else {
        if (first >= s->counted && s->end != UINT64_MAX) {
            s->end = UINT64_MAX;  // more frames than counted: no end to trim
            release = true;
        }
        auto clamp = [first](uint64_t v) {
            return uint32_t(v <= first ? 0 : umin64(v - first, 576));
        };
        b = clamp(s->begin);
        e = clamp(s->end);
        if (e < b) e = b;
        h = s->end == UINT64_MAX ? e : 576;
    }
    // After a seek: nothing before the sample asked for.
    if (s->first_sample) {
        const uint64_t lo = s->first_sample + s->begin;  // decoded index
        const uint32_t cut = lo <= first ? 0 : uint32_t(umin64(lo - first, 576));
        if (b < cut) b = cut;
        if (e < b) e = b;
        if (h < e) h = e;
    }
}

}  // namespace

void keep_block(Mp3dStream *s, bool xing_block, bool holds) {
    const int32_t ch = s->frame.channels == 1 ? 1 : 2;
    Mp3dStreamFormat f;
    f.sampling_rate = s->frame.sampling_rate;
    f.channels = ch;
    f.layer = s->frame.layer;
    f.version = s->frame.version;
    f.bitrate = s->frame.bitrate;
    // A block of another format than the one output so far is output only
    // when the format holds beyond its frame; otherwise (a damaged header
    // that still chained) it is damage, and no new format is announced.
    const bool shown = !xing_block || (s->flags & MP3D_STREAM_KEEP_INFO_FRAME);
    if (shown && (f.sampling_rate != s->proven_rate || ch != s->proven_channels)) {
        if (!holds) {
            s->info.damaged++;
            if (!xing_block) s->next += 576;  // its samples keep their place
            return;
        }
        s->proven_rate = f.sampling_rate;
        s->proven_channels = ch;
    }
    if (xing_block) {
        if (s->flags & MP3D_STREAM_KEEP_INFO_FRAME) {
            const uint32_t cut = umin(s->xing_skip, 576);  // after a seek into them
            s->xing_skip -= cut;
            s->out = s->block + cut * uint32_t(ch);
            s->out_left = (576 - cut) * uint32_t(ch);
            s->out_format = f;
        }
        return;
    }
    uint32_t b, e, h;
    bool release;
    span(s, b, e, h, release);
    if (release && s->held_len) {
        s->out = s->held;
        s->out_left = s->held_len;
        s->out_format = s->held_format;
        s->held_len = 0;
        s->then_block = e > b;
        s->block_from = b * uint32_t(ch);
        s->block_to = e * uint32_t(ch);
        s->block_format = f;
    } else if (e > b) {
        s->out = s->block + b * uint32_t(ch);
        s->out_left = (e - b) * uint32_t(ch);
        s->out_format = f;
    }
    if (h > e) {
        if (s->held_len && s->held_channels != ch) s->held_len = 0;  // stays one format
        const uint32_t n = umin((h - e) * uint32_t(ch), kHeldMax * 2 - s->held_len);
        memcpy(s->held + s->held_len, s->block + e * uint32_t(ch), n * sizeof(int16_t));
        s->held_len += n;
        s->held_channels = ch;
        s->held_format = f;
    }
}

}  // namespace stream
