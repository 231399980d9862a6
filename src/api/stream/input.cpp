// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The input buffer and the decoder calls: bytes written go into the
// buffer (the container takes the tags out as they come), each decoder
// call gets a window that gives the same result as the whole rest of the
// stream would, its status is counted, and a refused header that starts
// frames of another format restarts the decoder there (joined files).
#include "api/stream/stream.h"

namespace stream {

void start_decoder(Mp3dStream *s) {
    Mp3dSession &d = s->session;
    memset(&d, 0, sizeof d);
    mp3d_query_dec_mem(&d.mem_table);
    d.mem_table.blocks[0].base = s->block0;
    d.mem_table.blocks[1].base = s->block1;
    mp3d_decode_init(&d);
    s->locked = false;
    s->pinned = false;
}

void clear_input(Mp3dStream *s) {
    s->pos = s->fill = s->scan = 0;
    s->base = 0;
    s->skip_in = 0;
    s->removed = s->removed_pending = s->removed_at = 0;
    s->finished = s->ended = false;
    s->audio_end = 0;
    s->idle = 0;
    s->junk = 0;
    s->xing_skip = 0;
    s->conceal = 0;
    s->out = nullptr;
    s->out_left = 0;
    s->then_block = false;
    s->held_len = 0;
}

// Kept bytes the decoder may see before the stream has ended.
uint32_t shown_end(const Mp3dStream *s) {
    const uint32_t hold = (s->flags & MP3D_STREAM_KEEP_TAGS) ? 0 : kTailHold;
    if (s->at_start || !s->head_done) return 0;
    return s->fill > hold ? s->fill - hold : 0;
}

namespace {

// The decoder starts over at buf[i], where a file of its own begins
// (joined files): the end trim held back for the one before is its padding
// after all, and this one's head is read anew.
void start_part(Mp3dStream *s, uint32_t i) {
    start_decoder(s);
    s->pos = i;
    s->held_len = 0;
    s->head_done = false;
    s->frame_samples = 0;
    s->info.flags &= ~(MP3D_STREAM_HAS_XING | MP3D_STREAM_HAS_INFO | MP3D_STREAM_HAS_VBRI |
                       MP3D_STREAM_HAS_LAME | MP3D_STREAM_HAS_TOC);
    s->info.frames = s->info.bytes = 0;
    s->info.delay = s->info.padding = -1;
    s->info.duration = 0;
    s->first_sample = 0;
    s->warmup = false;
}

// Statuses of calls that found a frame (its header and side information
// held), whether or not it decoded.
inline bool found_frame(int32_t st) {
    switch (st) {
        case MP3D_OK:
        case MP3D_WARN_SCALEFACTOR:
        case MP3D_WARN_TRUNCATED:
        case MP3D_NO_OUTPUT:
        case MP3D_ERR_HUFFMAN_TABLE:
        case MP3D_ERR_PART2_3_LENGTH:
        case MP3D_ERR_STEREO_BLOCK_TYPE:
        case MP3D_ERR_ALLOCATION:
        case MP3D_ERR_RESERVOIR:
            return true;
        default:
            return false;
    }
}

// Whether the header behind the frame of the block just decoded is of the
// block's output format (rate and channels), or the stream ends
// there: a format that does not hold for two frames is damage.
bool format_holds(const Mp3dStream *s) {
    uint32_t next = s->pos;
    Header h;
    if (s->pinned) {  // the first half of a Layer II frame: the frame is at pos
        if (next + 4 > s->fill || !parse_header(s->buf + next, h)) return false;
        next += h.length;
    }
    if (s->finished && s->base + next >= s->audio_end) return true;
    if (next + 4 > s->fill || !parse_header(s->buf + next, h)) return false;
    const Mp3dFrameInfo &f = s->frame;
    return h.rate == f.sampling_rate && h.channels == (f.channels == 1 ? 1 : 2);
}

void process_input(Mp3dStream *s) {
    if (s->flags & MP3D_STREAM_KEEP_TAGS) {
        s->at_start = false;
    } else {
        skip_head_tags(s);
        if (!s->at_start) scan_tags(s);
    }
    read_head_frame(s);
    walk(s);
}

// After a status 32: when the refused header starts frames of its own kind
// (its frame is followed by another such header), the stream has changed
// format (joined files) and the decoder starts over at that header.
bool restart_at_new_format(Mp3dStream *s, uint32_t at, uint32_t consumed, uint32_t avail_end) {
    if (!s->locked) return false;
    const uint32_t last = umin(at + consumed + 4, avail_end);
    for (uint32_t i = at; i + 4 <= last; ++i) {
        Header h;
        if (s->buf[i] != 0xFF || !parse_header(s->buf + i, h)) continue;
        if (h.version == s->locked_version && h.layer == s->locked_layer &&
            h.rate == s->locked_rate)
            continue;
        const uint32_t next = i + h.length;
        Header h2;
        const bool ends = s->finished && next == uint32_t(s->audio_end - s->base);
        if (!ends &&
            !(next + 4 <= avail_end && parse_header(s->buf + next, h2) && same_kind(h, h2)))
            continue;
        start_part(s, i);
        return true;
    }
    return false;
}

// Whether the decoder's next call reads nothing at or past buf[limit],
// so that it gives what it would give with the whole stream in view. Sure
// only where the decoder's state says the call begins a frame whose sync
// search starts on buf[pos] (no frame half done, the bit count on a byte
// boundary after whole frames, the input not run dry), a header the lock
// takes stands there, and its frame, the 8 bytes of the next-frame test
// (which also cover the reader's fetch ahead) and, for Layer I and II, the
// bits the allocation asks for are held. A second Layer III granule reads
// no input (its frame was taken whole by the first call). When the stream
// takes the tags out, a header must also stand behind the frame: no tag
// the stream could still find begins there.
bool reads_within(const Mp3dStream *s, uint32_t limit) {
    if (limit <= s->pos) return false;
    // (The first call after a seek may look at the window for the frame size.)
    if (s->seeking && s->frame_samples == 0) return false;
    const Mp3dState *d = static_cast<const Mp3dState *>(s->session.state);
    if (d->frame_start != 1) return false;
    if (d->granule_index > 0) return true;
    if (d->input_exhausted || (uint32_t(d->bs.bit_position) & 7u) != 0) return false;
    const uint32_t avail = limit - s->pos;
    const uint8_t *p = s->buf + s->pos;
    Header h;
    if (avail < 4 || !parse_header(p, h)) return false;
    if (d->stream_locked && (h.version != d->locked_version ||
                             h.sf != d->locked_sampling_frequency || h.layer != d->locked_layer))
        return false;  // refused: the stream then looks further for a new format
    uint32_t need = h.length;
    if (h.layer != 3) {
        const uint32_t bits = layer12_bits(p, avail, h);
        if (bits == UINT32_MAX) return false;
        if ((bits + 7) / 8 > need) need = (bits + 7) / 8;
    }
    if (need + kMarker > avail) return false;
    Header behind;
    return (s->flags & MP3D_STREAM_KEEP_TAGS) || parse_header(p + h.length, behind);
}

}  // namespace

// One decoder call, if the stream holds enough for one. Returns false when
// more input is needed or the stream has ended.
bool step(Mp3dStream *s) {
    if (s->ended) return false;
    if (s->finished && s->pos >= s->fill) {
        s->ended = true;
        return false;
    }
    // The second call of a Layer II frame reads on from the first call's
    // window; any other call needs a full window until the stream ends,
    // or the bytes it is known to read.
    auto ready = [s](uint32_t limit) {
        return s->finished || s->pinned || (limit >= s->pos && limit - s->pos >= kCallWindow) ||
               reads_within(s, limit);
    };
    if (s->conceal) {
        // The timeline: a block of silence in place of one the decoder
        // could not give, numbered and trimmed as it would have been.
        s->conceal--;
        s->info.concealed++;
        memset(s->block, 0, sizeof s->block);
        keep_block(s, false, true);
        return true;
    }
    read_head_frame(s);  // after a restart at a new format
    uint32_t limit = s->finished ? s->fill : shown_end(s);
    if (!ready(limit)) return false;
    if (!(s->flags & MP3D_STREAM_KEEP_TAGS)) {
        skip_joined_tags(s, limit);
        limit = s->finished ? s->fill : shown_end(s);
        if (!ready(limit)) return false;
    }
    if (s->seeking) {
        s->seeking = false;
        if (s->frame_samples == 0) {
            uint32_t off;
            Header h;
            s->frame_samples =
                find_first_frame(s->buf + s->pos, limit - s->pos, s->finished, off, h) ? h.samples
                                                                                       : 1152;
            s->granules = s->frame_samples >= 1152 ? 2 : 1;
        }
        s->next = s->seek_frame * s->frame_samples;
    }
    // A Xing/Info/VBRI frame where a frame begins, behind audio: another
    // file of the same format joined on. It starts a part of its own.
    {
        const Mp3dState *ds = static_cast<const Mp3dState *>(s->session.state);
        if (s->audio_seen && !every_block(s) && !s->pinned && ds->frame_start == 1 &&
            ds->granule_index == 0 && limit > s->pos &&
            is_info_frame(s->buf + s->pos, limit - s->pos)) {
            start_part(s, s->pos);
            s->junk = 0;
            return true;
        }
    }
    const uint32_t at = s->pos;
    const uint32_t avail = limit > at ? limit - at : 0;
    Mp3dSession &d = s->session;
    d.input = s->buf + at;
    d.input_length = int16_t(umin(avail, MP3D_MAX_WINDOW));
    const int32_t st = mp3d_decode_frame(&d, &s->frame, s->block);
    int32_t c = d.consumed < 0 ? 0 : d.consumed;
    // A short final window can be consumed past its end (end of data).
    if (uint32_t(c) > s->fill - at) c = int32_t(s->fill - at);
    const uint64_t kept_at = s->base + at;
    uint64_t written_at = kept_at + s->removed;  // offset in the bytes written
    if (s->removed_pending && kept_at >= s->removed_at) written_at += s->removed_pending;
    Mp3dStreamInfo &in = s->info;
    in.last_status = st;
    s->pos = at + uint32_t(c);
    const uint64_t after = kept_at + uint32_t(c);
    const bool produced = has_samples(st);
    const bool in_marker = s->finished && kept_at >= s->audio_end;
    bool xing_block = false;
    if (produced) {
        // The Xing frame's blocks come first, from calls that read no
        // further than its end; a stream that fails on it yields none.
        if (s->x.present && !s->audio_seen && s->xing_dropped < s->granules &&
            after <= s->x.frame_offset + s->x.frame_length) {
            s->xing_dropped++;
            xing_block = true;
        } else {
            s->audio_seen = true;
        }
    }
    const bool within_xing =
        s->x.present && !s->audio_seen && after <= s->x.frame_offset + s->x.frame_length;
    // A header refused for its new format, where the stream starts over,
    // is no damage either.
    const bool restarted =
        st == MP3D_ERR_SAMPLE_RATE && restart_at_new_format(s, at, uint32_t(c), limit);
    if (!produced && st != MP3D_NO_OUTPUT && st != MP3D_END_OF_DATA && !in_marker && !within_xing &&
        !restarted)
        in.damaged++;
    if ((produced || st == MP3D_NO_OUTPUT) && c > 0 && !xing_block) in.frames_decoded++;
    if (st == MP3D_OK) {
        s->locked = true;
        s->locked_version = s->frame.version;
        s->locked_layer = s->frame.layer;
        s->locked_rate = s->frame.sampling_rate;
    }
    if (!restarted) s->pinned = produced && c == 0 && s->frame.layer == 2;
    // The timeline: a frame whose header held but that gave no samples (or
    // a granule that failed) still takes its place, as silence, when its
    // format is the one being output (not for Layer I, whose blocks span
    // frames).
    bool concealed = false;
    if ((s->flags & MP3D_STREAM_TIMELINE) && !restarted && !in_marker && !within_xing &&
        s->frame.layer != 1 && s->proven_rate == s->frame.sampling_rate &&
        s->proven_channels == (s->frame.channels == 1 ? 1 : 2)) {
        Header h;
        if (st == MP3D_ERR_HUFFMAN_TABLE || st == MP3D_ERR_PART2_3_LENGTH ||
            st == MP3D_ERR_STEREO_BLOCK_TYPE || st == MP3D_ERR_RESERVOIR) {
            s->conceal = 1;
            concealed = true;
        } else if ((st == MP3D_ERR_NOT_ENOUGH_DATA && c > 0) || st == MP3D_ERR_NEXT_SYNC) {
            // The frame: at the call's start (no header behind it), or
            // behind bytes the sync search skipped, ending the bytes
            // consumed (its main data went to the reservoir).
            // (A refused next-frame test counts only right behind a frame,
            // where the index counts the frame too.)
            bool found = at + 4 <= s->fill && parse_header(s->buf + at, h) &&
                         (st != MP3D_ERR_NEXT_SYNC || kept_at == s->frame_end);
            if (!found || (st == MP3D_ERR_NOT_ENOUGH_DATA && h.length != uint32_t(c))) {
                found = false;
                for (uint32_t k = 1; st == MP3D_ERR_NOT_ENOUGH_DATA && k + 4 <= uint32_t(c); ++k)
                    if (s->buf[at + k] == 0xFF && parse_header(s->buf + at + k, h) &&
                        k + h.length == uint32_t(c)) {
                        found = true;
                        break;
                    }
            }
            if (found && h.layer != 1 && h.rate == s->frame.sampling_rate &&
                h.channels == s->proven_channels && h.layer == s->frame.layer) {
                s->conceal = h.layer == 3 && h.version != 1 ? 1 : 2;
                concealed = true;
            }
        }
    }
    if ((produced || concealed) && c > 0) s->frame_end = after;
    if (s->warmup && !restarted && !concealed) {
        // A Layer III frame whose main data lay before the seek point: its
        // blocks are missing, the numbering goes on behind them.
        if (produced) {
            s->warmup = false;
        } else if (st == MP3D_ERR_NOT_ENOUGH_DATA && c > 0) {
            // (The frame info is not filled in for this status.)
            Header h;
            if (at + 4 <= s->fill && parse_header(s->buf + at, h) && h.layer == 3)
                s->next += h.samples;
        }
    }
    if (produced) keep_block(s, xing_block, every_block(s) || format_holds(s));
    // The resync limits: bytes the decoder went through without finding a
    // frame, before the first one and between two.
    Header h37;
    const bool frame_found = found_frame(st) || (within_xing && after > s->x.frame_offset) ||
                             restarted ||
                             (st == MP3D_ERR_NOT_ENOUGH_DATA && c > 0 && at + 4 <= s->fill &&
                              parse_header(s->buf + at, h37) && h37.layer == 3);
    if (frame_found) {
        s->junk = 0;
        s->any_frame = true;
    } else if (!in_marker) {
        s->junk += uint32_t(c);
    }
    const bool keep_tags = (s->flags & MP3D_STREAM_KEEP_TAGS) != 0;
    if (!s->any_frame && !keep_tags && s->start_limit && s->junk >= s->start_limit) {
        in.flags |= MP3D_STREAM_NOT_MPEG;
        s->ended = true;
    } else if ((s->any_frame || keep_tags) && s->junk_limit && s->junk >= s->junk_limit) {
        in.flags |= MP3D_STREAM_TOO_MUCH_JUNK;
        s->ended = true;
    }
    // Traced once the call is counted, so that the host may look at the
    // counters from the trace function.
    if (s->trace) s->trace(s->trace_context, st, d.consumed, &s->frame, written_at);
    if (st == MP3D_END_OF_DATA || s->ended) {
        s->ended = true;
        return true;
    }
    s->idle = (c == 0 && !produced && !restarted) ? s->idle + 1 : 0;
    if (s->idle >= kIdleLimit) {
        in.flags |= MP3D_STREAM_STALLED;
        s->ended = true;
    }
    if (s->finished && s->pos >= s->fill) s->ended = true;
    return true;
}

namespace {

// Makes room at the end of the buffer (never while a frame is pinned).
// The header walk keeps what it has not been over.
void compact(Mp3dStream *s) {
    uint32_t k = s->pos;
    const Walk &w = s->w;
    if (w.on && !w.ended && w.at >= s->base && w.at - s->base < k) k = uint32_t(w.at - s->base);
    if (s->pinned || k == 0) return;
    memmove(s->buf, s->buf + k, s->fill - k);
    s->base += k;
    s->fill -= k;
    s->scan = s->scan > k ? s->scan - k : 0;
    s->pos -= k;
}

}  // namespace

}  // namespace stream

using namespace stream;

extern "C" {

MP3D_API size_t mp3d_stream_write(Mp3dStream *s, const uint8_t *data, size_t n) {
    if (!s || !data || s->finished) return 0;
    if (s->ended) {
        // The stream has ended early (the idle guard): nothing more is
        // decoded, and a host that writes on must not wait for room.
        s->info.bytes_in += n;
        return n;
    }
    size_t taken = 0;
    while (taken < n) {
        if (s->skip_in) {
            const uint64_t k = umin64(s->skip_in, n - taken);
            pass_tag(s, data + taken, k);
            s->skip_in -= k;
            taken += size_t(k);
            if (s->skip_in == 0) process_input(s);
            continue;
        }
        if (s->fill == kBuffer) compact(s);
        const uint32_t room = kBuffer - s->fill;
        if (room == 0) break;
        const uint32_t k = uint32_t(n - taken < room ? n - taken : room);
        memcpy(s->buf + s->fill, data + taken, k);
        s->fill += k;
        taken += k;
        process_input(s);
    }
    s->info.bytes_in += taken;
    return taken;
}

MP3D_API void mp3d_stream_finish(Mp3dStream *s) {
    if (!s || s->finished) return;
    s->skip_in = 0;  // a tag cut short by the end is dropped whole
    s->finished = true;
    s->audio_end = s->base + s->fill;
    if (s->at_start) skip_head_tags(s);
    s->at_start = false;
    uint32_t end = s->fill;
    if (!(s->flags & MP3D_STREAM_KEEP_TAGS)) end = tail_tags(s, end);
    s->audio_end = s->base + end;
    memset(s->buf + end, 0xFF, kMarker);
    s->fill = end + kMarker;
    if (s->scan > end) s->scan = end;
    read_head_frame(s);
    walk(s);
}

}  // extern "C"
