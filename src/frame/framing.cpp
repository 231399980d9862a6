// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Frame start (header, CRC word, Layer III side information and main data
// into the reservoir) and frame end (skip to the frame's last byte,
// compact the reservoir).
#include "bitstream/bitstream.h"
#include "frame/frame.h"
#include "layer3/layer3.h"

// Bit rate of the current Layer II frame in kbit/s. MPEG-2.5 Layer II takes
// the LSF rates so that its frames end where the next-frame test found the
// next header.
static int32_t layer2_kbps(const Mp3dState *s) {
    const FrameHeader &h = s->header;
    return s->MP2D_bitrate[h.version == 2 ? 0 : h.version][h.bitrate_index];
}

int32_t frame_bitrate_kbps(const Mp3dState *s) {
    const FrameHeader &h = s->header;
    switch (h.layer) {
        case 1:
            return s->MP1D_bitrate[h.version][h.bitrate_index];
        case 2:
            return layer2_kbps(s);
        default:
            return s->bitrate[h.version][h.bitrate_index];
    }
}

bool frame_state_valid(const Mp3dState *s) {
    const FrameHeader &h = s->header;
    if (h.version < 0 || h.version > 2 || h.layer < 1 || h.layer > 3 || h.bitrate_index < 1 ||
        h.bitrate_index > 14 || h.sampling_frequency < 0 || h.sampling_frequency > 2 ||
        h.padding_bit < 0 || h.padding_bit > 1 || h.mode < 0 || h.mode > 3 ||
        h.mode_extension < 0 || h.mode_extension > 3)
        return false;
    if (h.layer != 2) return true;
    const FrameParams *fp = s->frame_params;
    if (fp->channels < 1 || fp->channels > 2 || fp->sblimit < 0 || fp->sblimit > 32 ||
        fp->jsbound < 0 || fp->jsbound > 32 || fp->alloc_table != s->layer2_alloc_rows)
        return false;
    // Rows start at most at the zero row (96) and allocations take at most
    // 4 bits, so that a row's entry stays inside MP2D_alloc_table_array.
    for (int32_t sb = 0; sb < 32; ++sb)
        if (s->layer2_alloc_rows[sb] > 96) return false;
    for (int32_t n = 0; n < 64; ++n) {
        if (s->layer2_allocation[n] > 15) return false;
        for (int32_t p = 0; p < 3; ++p)
            if (s->layer2_scalefactors[p][n] > 63) return false;
    }
    return true;
}

int32_t main_data_slots(Mp3dState *s) {
    const FrameHeader &h = s->header;
    const int32_t channels = s->frame_params->channels;
    int32_t L = 144000 * s->bitrate[h.version][h.bitrate_index] /
                s->s_freq[h.version][h.sampling_frequency];
    if (h.version == 1)
        L -= channels == 1 ? 17 : 32;
    else
        L = L / 2 - (channels == 1 ? 9 : 17);
    if (h.padding_bit) L += 1;
    L -= 4;
    if (h.error_protection) L -= 2;
    return L;
}

int32_t Mp3_Decode_Info(Mp3dState *s) {
    s->frame_start_bit = s->bs.bit_position;
    int32_t status = decode_info(s);
    if (status) {
        HandleError(s);
        return status;
    }
    hdr_to_frps(s);
    const FrameHeader &h = s->header;
    s->granules_per_frame = h.version == 1 ? 2 : 1;
    if (h.error_protection) getbits1(16, s);  // the CRC word, not verified
    if (h.layer == 3) {
        status = III_get_side_info(&s->side_info, s);
        if (status) {
            HandleError(s);
            return status;
        }
        MainDataReservoir &r = s->res;
        const int32_t n = main_data_slots(s);
        hputbuf(n, s);
        hinitbuf(s);
        int32_t rbytes = r.bits_read >> 3;
        const uint32_t frac = uint32_t(r.bits_read) & 7u;
        if (frac) {
            hgetbits(int32_t(8 - frac), s);
            rbytes += 1;
        }
        const int32_t d = int32_t(r.stored_bytes) - rbytes - int32_t(s->side_info.main_data_begin);
        if (rbytes > 2048) {
            r.stored_bytes = int16_t(r.stored_bytes - 2048);
            rewindNbytes(2048, s);
        }
        r.stored_bytes = int16_t(r.stored_bytes + n);
        if (d < 0) {
            hwrapbuf(s);
            return MP3D_ERR_NOT_ENOUGH_DATA;
        }
        hskipbytes(d, s);
    }
    s->channels = s->frame_params->channels;
    return MP3D_OK;
}

// Skip what the decoder left of the frame (ancillary data) and compact the
// reservoir.
static int32_t frame_end(Mp3dState *s, int32_t length) {
    int32_t skip = int32_t(8u * uint32_t(length) -
                           (uint32_t(s->bs.bit_position) - uint32_t(s->frame_start_bit)));
    while (skip > 0) {
        const int32_t n = skip > 16 ? 16 : skip;
        getbits1(n, s);
        skip -= n;
    }
    if (hwrapbuf(s)) {
        HandleError(s);
        return MP3D_ERR_RESERVOIR;
    }
    return MP3D_OK;
}

static int32_t frame_fs(const Mp3dState *s) {
    return s->s_freq[s->header.version][s->header.sampling_frequency];
}

int32_t Mp1_Decode_End(Mp3dState *s) {
    const FrameHeader &h = s->header;
    const int32_t length =
        4 * (12000 * s->MP1D_bitrate[h.version][h.bitrate_index] / frame_fs(s) + h.padding_bit);
    return frame_end(s, length);
}

int32_t Mp2_Decode_End(Mp3dState *s) {
    const int32_t length = 144000 * layer2_kbps(s) / frame_fs(s) + s->header.padding_bit;
    return frame_end(s, length);
}

int32_t Mp3_Decode_End(Mp3dState *s) {
    const FrameHeader &h = s->header;
    const int32_t k = h.version == 1 ? 144000 : 72000;
    const int32_t length = k * s->bitrate[h.version][h.bitrate_index] / frame_fs(s) + h.padding_bit;
    const int32_t status = frame_end(s, length);
    s->granule_index = 0;
    return status;
}
