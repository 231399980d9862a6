// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The header walk: over the bytes as they come in (tags taken out), from
// frame header to frame header without decoding, it counts the audio
// frames, finds the parts of joined files (a new rate, layer or version,
// or a Xing/Info frame behind audio) with their Xing/LAME heads, and fills
// the frame index in the host's memory: the written offset of every
// stride-th frame, the stride doubling when the memory is full. Length
// and seeking (seek.cpp) are reckoned from it.
#include "api/stream/stream.h"

namespace stream {

namespace {

// Written offset (in the bytes the host wrote or scanned) of kept offset k
// at or after the walk's position.
uint64_t written(const Walk &w, uint64_t k) {
    uint64_t off = w.file_base + k + w.removed_before;
    for (uint32_t i = 0; i < w.removals; ++i)
        if (w.removed_at[i] <= k) off += w.removed_n[i];
    return off;
}

// Tags the walk has passed no longer move what lies ahead of it.
void fold_removals(Walk &w) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < w.removals; ++i) {
        if (w.removed_at[i] <= w.at) {
            w.removed_before += w.removed_n[i];
        } else {
            w.removed_at[kept] = w.removed_at[i];
            w.removed_n[kept++] = w.removed_n[i];
        }
    }
    w.removals = kept;
}

void count_frame(Walk &w, uint64_t kept_at, uint32_t length) {
    const uint64_t f = w.frames++;
    if (w.parts) {
        Part &part = w.part_of[w.part];
        if (part.frames++ == 0) part.length = length;
    }
    if (!w.append || !w.index || w.capacity == 0) return;
    if (f != uint64_t(w.used) * w.stride) return;
    if (w.used == w.capacity) {
        // Full: every other entry goes, the stride doubles.
        for (uint32_t i = 0; 2 * i < w.capacity; ++i) w.index[i] = w.index[2 * i];
        w.used = (w.capacity + 1) / 2;
        w.stride *= 2;
        if (f != uint64_t(w.used) * w.stride) return;
    }
    w.index[w.used++] = written(w, kept_at);
}

// A part begins with the frame at p (kept offset `at`, `n` bytes in
// view). Returns whether that frame is its head (no audio).
bool new_part(Walk &w, const Header &h, const uint8_t *p, uint32_t n, uint64_t at) {
    w.kind = h;
    Xing x;
    read_xing(p, umin(n, h.length), h, x);
    if (w.parts == kMaxParts) return x.present;  // counted on in the last one
    Part &part = w.part_of[w.parts];
    part.first_frame = w.frames;
    part.frames = 0;
    part.samples = h.samples;
    part.length = h.length;
    part.rate = h.rate;
    part.channels = h.channels;
    part.version = h.version;
    part.layer = h.layer;
    part.x = x;
    part.audio_offset = written(w, x.present ? at + h.length : at);
    w.part = w.parts++;
    return x.present;
}

}  // namespace

void walk_reset(Mp3dStream *s) {
    Walk &w = s->w;
    uint64_t *index = w.index;
    const uint32_t capacity = w.capacity;
    memset(&w, 0, sizeof w);
    w.index = index;
    w.capacity = capacity;
    w.stride = 1;
    w.on = w.append = true;
}

void walk_removed(Mp3dStream *s, uint64_t kept_at, uint64_t n) {
    Walk &w = s->w;
    if (!w.on) return;
    if (w.at > kept_at) w.at -= umin64(n, w.at - kept_at);
    fold_removals(w);
    if (w.removals == kRemovalLog) {  // (not met with real tags)
        w.removed_before += w.removed_n[0];
        for (uint32_t i = 1; i < w.removals; ++i) {
            w.removed_at[i - 1] = w.removed_at[i];
            w.removed_n[i - 1] = w.removed_n[i];
        }
        w.removals--;
    }
    w.removed_at[w.removals] = kept_at;
    w.removed_n[w.removals++] = n;
}

// Walks over the kept bytes that are final: those the APEv2 scan has been
// over, all of them once the stream has ended.
void walk(Mp3dStream *s) {
    Walk &w = s->w;
    if (!w.on || w.ended || s->at_start || s->skip_in) return;
    const bool end = s->finished;
    const uint64_t lim =
        end ? s->audio_end
            : s->base + ((s->flags & MP3D_STREAM_KEEP_TAGS) ? s->fill : umin(s->fill, s->scan));
    if (w.at < s->base) {  // passed by unseen (cannot happen while the buffer waits for it)
        w.at = s->base;
        w.synced = false;
        w.append = false;
    }
    for (;;) {
        if (w.at + 4 > lim) {
            if (end) w.ended = true;
            return;
        }
        const uint8_t *p = s->buf + (w.at - s->base);
        const uint32_t avail = uint32_t(lim - w.at);
        Header h;
        if (w.synced) {
            // ID3v2 tags between joined files.
            if (p[0] == 'I') {
                if (avail < 10 && !end) return;
                const uint32_t n = avail >= 10 ? id3v2_size(p) : 0;
                if (n) {
                    w.at += n;
                    continue;
                }
            }
            if (parse_header(p, h) && same_kind(h, w.kind)) {
                if (avail < umin(h.length, 192) && !end) return;  // the Xing/LAME bytes
                if (!every_block(s) && is_info_frame(p, umin(avail, h.length))) {
                    new_part(w, h, p, avail, w.at);
                } else {
                    count_frame(w, w.at, h.length);
                }
                w.at += h.length;
                fold_removals(w);
                continue;
            }
            w.synced = false;
        }
        // Lost: the next header whose frame is followed by a header of its
        // kind (or ends the stream).
        uint64_t j = w.at;
        for (;; ++j) {
            if (j + 4 > lim) {
                w.at = j;
                if (end) w.ended = true;
                return;
            }
            const uint8_t *q = s->buf + (j - s->base);
            if (q[0] != 0xFF || !parse_header(q, h)) continue;
            const uint64_t next = j + h.length;
            Header h2;
            bool ok;
            if (next + 4 <= lim) {
                ok = parse_header(s->buf + (next - s->base), h2) && same_kind(h, h2);
            } else if (end) {
                ok = next <= lim;
            } else {
                w.at = j;  // its successor is not in yet
                return;
            }
            if (ok) break;
        }
        w.at = j;
        w.synced = true;
        fold_removals(w);
        p = s->buf + (j - s->base);
        if (w.parts == 0 || !same_kind(h, w.kind)) {
            if (new_part(w, h, p, uint32_t(lim - j), j)) w.at += h.length;
        }
    }
}

uint64_t walked_offset(const Mp3dStream *s) {
    return written(s->w, s->w.at);
}

// Samples a part gives, as the stream trims them.
uint64_t part_length(const Mp3dStream *s, const Part &p) {
    const uint64_t decoded =
        p.layer == 1 ? p.frames * 384 / 576 * 576 : p.frames * uint64_t(p.samples);
    const uint64_t xing_blocks = (s->flags & MP3D_STREAM_KEEP_INFO_FRAME) && p.x.present
                                     ? (p.samples >= 1152 ? 2 : 1) * 576
                                     : 0;
    if ((s->flags & MP3D_STREAM_NO_GAPLESS) || !p.x.lame) return decoded + xing_blocks;
    const uint64_t begin = uint64_t(p.x.delay) + kDecoderDelay;
    uint64_t end = decoded;
    if (p.x.has_frames && p.frames <= p.x.frames) {
        const uint64_t counted = uint64_t(p.x.frames) * p.samples;
        const uint64_t cut = counted + kDecoderDelay >= uint64_t(p.x.padding)
                                 ? counted + kDecoderDelay - uint64_t(p.x.padding)
                                 : 0;
        end = umin64(end, cut);
    }
    return (end > begin ? end - begin : 0) + xing_blocks;
}

}  // namespace stream
