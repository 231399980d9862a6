// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Sync search, header parsing and validation, the next-frame test, the
// Layer II allocation table choice and the stream reset.
#include <string.h>

#include "bitstream/bitstream.h"
#include "frame/frame.h"
#include "tables/tables.h"

// Moves to a byte boundary, reads width bits, then shifts in one byte at a time, so only
// byte-aligned syncs are found. Gives up with 0 after more than 300 extra bytes or at the end of
// input; on success the reader stands just past the sync bits.
int32_t seek_sync(uint32_t sync, int32_t width, Mp3dState *s) {
    // Before the first header (and after a refused free-format one) the
    // search is quiet: skipped bytes count as part of the frame.
    const bool quiet = s->header.bitrate_index == 0;
    const uint32_t mask = (1u << width) - 1;
    const uint32_t misalign = uint32_t(s->bs.bit_position) & 7u;
    if (misalign) getbits1(int32_t(8 - misalign), s);
    uint32_t value = getbits1(width, s);
    if ((value & mask) != sync && !quiet) s->sync_lost = 1;
    int32_t i = 0;
    while ((value & mask) != sync && !s->bs.end_of_input) {
        value = (value << 8) | getbits1(8, s);
        if (++i > 300) return 0;
    }
    // Only the position count goes back, by the bytes skipped, so that frame_end, which measures
    // from frame_start_bit, doesn't take them for part of the frame.
    if (!quiet) s->bs.bit_position = int32_t(uint32_t(s->bs.bit_position) - 8u * uint32_t(i));
    return s->bs.end_of_input == 0;
}

// Has to run right after the padding bit, as the 23 below counts the header bits read so far: 11 +
// 2 + 2 + 1 + 4 + 2 + 1.
int32_t check_frame_slot(FrameHeader *h, Mp3dState *s) {
    const uint32_t row = h->version == 1 ? uint32_t(h->layer - 1) : 3u + uint32_t(h->layer / 2);
    const uint32_t rate = frame_length_rates[row * 15 + uint32_t(h->bitrate_index)];
    uint32_t fs = frame_length_rates[75 + h->sampling_frequency];
    if (h->version == 0) fs >>= 1;
    if (h->version == 2) fs >>= 2;
    const uint32_t pad = uint32_t(h->padding_bit);
    uint32_t length;
    if (h->layer == 1)
        length = (12 * rate / fs + pad) * 4;
    else if (h->layer == 2 || h->version == 1)
        length = 144 * rate / fs + pad;
    else
        length = 72 * rate / fs + pad;
    // The cursor is ahead of the frame's start by the header bits read plus those still cached.
    // With 9 cached bits that is 32 / 8 = 4 bytes, so a 417-byte frame has its successor at cursor
    // + 413.
    const uint32_t next = length - uint32_t(s->bs.cache_bits + 23) / 8;
    if (int64_t(s->bs.bytes_available) < int64_t(next) + 8) return MP3D_ERR_NOT_ENOUGH_DATA;
    const uint8_t *p = s->bs.cursor + next;
    if (p[0] == 0xFF && (p[1] & 0xE0) == 0xE0) return MP3D_OK;
    return MP3D_ERR_NEXT_SYNC;
}

// A refused header that repeats the previous refused one's version,
// sampling frequency and layer counts on; any other starts the count anew.
// Three in a row are a stream, not damage: the lock is let go, and the
// next call that decodes locks to them.
static void count_lock_refusal(const FrameHeader *h, Mp3dState *s) {
    if (s->lock_refusals > 0 && h->version == s->refused_version &&
        h->sampling_frequency == s->refused_sampling_frequency && h->layer == s->refused_layer) {
        s->lock_refusals++;
    } else {
        s->refused_version = h->version;
        s->refused_sampling_frequency = h->sampling_frequency;
        s->refused_layer = h->layer;
        s->lock_refusals = 1;
    }
    // The third refused header still returns its error; only later ones find the lock open.
    if (s->lock_refusals == 3) {
        s->stream_locked = 0;
        s->lock_refusals = 0;
    }
}

int32_t get_frame_params(FrameHeader *h, Mp3dState *s) {
    if (!seek_sync(0x7FF, 11, s)) return MP3D_ERR_SYNC;
    switch (getbits1(2, s)) {
        case 0: h->version = 2; break;
        case 2: h->version = 0; break;
        case 3: h->version = 1; break;
        default: HandleError(s); return MP3D_ERR_VERSION;
    }
    // Bits 3, 2, 1 give layers 1, 2, 3; bits 0 give 4, which is refused.
    h->layer = int16_t(4 - int32_t(getbits1(2, s)));
    if (h->layer == 4) return MP3D_ERR_LAYER;
    h->error_protection = int16_t(1 - int32_t(getbits1(1, s)));
    h->bitrate_index = int16_t(getbits1(4, s));
    // A refused index stays in the header, and a 0 makes the next seek_sync quiet.
    if (h->bitrate_index == 15 || h->bitrate_index == 0) return MP3D_ERR_BITRATE;
    h->sampling_frequency = int16_t(getbits1(2, s));
    if (h->sampling_frequency == 3) return MP3D_ERR_SAMPLE_RATE;
    h->padding_bit = int16_t(getbits1(1, s));
    if (s->stream_locked &&
        (h->version != s->locked_version || h->sampling_frequency != s->locked_sampling_frequency ||
         h->layer != s->locked_layer)) {
        count_lock_refusal(h, s);
        return MP3D_ERR_SAMPLE_RATE;
    }
    // A header that passes the lock test ends the run, so refusals on either side of it don't add
    // up.
    s->lock_refusals = 0;
    return check_frame_slot(h, s);
}

int32_t decode_info(Mp3dState *s) {
    FrameHeader *h = &s->header;
    const int32_t status = get_frame_params(h, s);
    if (status) return status;
    h->private_bit = int16_t(getbits1(1, s));
    h->mode = int16_t(getbits1(2, s));
    h->mode_extension = int16_t(getbits1(2, s));
    h->copyright = int16_t(getbits1(1, s));
    h->original_home = int16_t(getbits1(1, s));
    h->emphasis = int16_t(getbits1(2, s));
    if (h->layer == 2) {
        FrameParams *fp = s->frame_params;
        fp->stereo_mode = h->mode;
        // Set before MP2D_pick_table, which divides the bit rate by it.
        fp->channels = h->mode == 3 ? 1 : 2;
        fp->sblimit = int16_t(MP2D_pick_table(s));
        // Outside joint stereo the bound equals sblimit, so no subband below the limit is shared.
        fp->jsbound = h->mode == 1 ? int16_t(s->MP2D_jsb_table[1][h->mode_extension]) : fp->sblimit;
    }
    return MP3D_OK;
}

void hdr_to_frps(Mp3dState *s) { s->frame_params->channels = s->header.mode == 3 ? 1 : 2; }

// Leaves the header and the stream lock as they are. The result is 0 whatever happened, so callers
// return their own status.
int32_t HandleError(Mp3dState *s) {
    memset(s->overlap_buffer, 0, 2304);
    memset(s->res.buffer, 0, layout::kReservoirSize);
    MainDataReservoir &r = s->res;
    r.cache = 0;
    r.cache_bits = 0;
    r.read_index = 0;
    r.fill_index = 0;
    r.bits_read = 0;
    r.stored_bytes = 0;
    s->frame_start_bit = 0;
    bs_reset(s);
    s->granule_index = 0;
    // Also restarts Layer I's three-frame cycle, which is chosen by frames_decoded % 3.
    s->frames_decoded = 0;
    s->frame_start = 1;
    return 0;
}

int32_t layer2_table(int32_t version, int32_t bitrate_index, int32_t channels,
                     int32_t sampling_frequency) {
    // MPEG-2.5 Layer II is defined by no standard; it is read as the LSF
    // Layer II it extends (table 4, LSF frame lengths).
    if (version != 1) return 4;
    // The choice goes by the rate per channel: 192 kbit/s in stereo counts as 96, which gives
    // table 1 at 44.1 kHz but table 0 at 48 kHz.
    const int32_t rate = MP2D_bitrate[1][bitrate_index] / channels;
    const int32_t fs = s_freq[version][sampling_frequency] / 1000;
    if ((fs == 48 && rate >= 56) || (rate >= 56 && rate <= 80)) return 0;
    if (fs == 48) return rate <= 48 ? 2 : 3;
    if (rate >= 96) return 1;
    if (fs == 32) return 3;
    return rate <= 48 ? 2 : 3;
}

uint8_t layer2_alloc_row(int32_t table, int32_t sb) {
    // The first four entries are exclusive upper subband bounds, the next four the rows that go
    // with them. With a first bound of 3, subband 2 takes the first row and subband 3 moves on to
    // the next bound.
    const uint8_t *idx = MP2D_alloc_count_index[table];
    for (int32_t j = 0; j < 4; ++j)
        if (idx[j] > sb) return idx[4 + j];
    return 96;  // the zero row
}

int32_t MP2D_pick_table(Mp3dState *s) {
    const FrameHeader &h = s->header;
    FrameParams *fp = s->frame_params;
    const int32_t table =
        layer2_table(h.version, h.bitrate_index, fp->channels, h.sampling_frequency);
    // Same table as before: the rows and sblimit still hold. This relies on the caller having
    // stored the earlier result in fp->sblimit, as decode_info does.
    if (table == fp->alloc_table_index) return fp->sblimit;
    MP2D_initialize_alloc_table(s, table);
    fp->alloc_table = s->layer2_alloc_rows;
    fp->alloc_table_index = int16_t(table);
    return s->MP2D_sblimit[table];
}

void MP2D_initialize_alloc_table(Mp3dState *s, int32_t table) {
    // Fills all 32 rows, whatever the table's sblimit, since frame_state_valid checks every one.
    for (int32_t sb = 0; sb < 32; ++sb) s->layer2_alloc_rows[sb] = layer2_alloc_row(table, sb);
}
