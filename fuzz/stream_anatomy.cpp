// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "stream_anatomy.h"

namespace anatomy {

// kbit/s by [MPEG-1 ? 1 : 0][layer - 1][bitrate_index].
static const int kRates[2][3][15] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}}};
// MPEG-1 rates; parse_header halves them for version 0 and quarters them for version 2, so 44100
// also gives 22050 and 11025.
static const int kFs[3] = {44100, 48000, 32000};

// Reads four bytes unchecked, so the caller must have them. Fields are filled in along the way:
// after a false return *h may be partly overwritten.
bool parse_header(const uint8_t *p, Header *h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int vbits = (p[1] >> 3) & 3, lbits = (p[1] >> 1) & 3;
    if (vbits == 1 || lbits == 0) return false;
    h->version = vbits == 3 ? 1 : vbits == 2 ? 0 : 2;
    h->layer = 4 - lbits;
    h->crc = (p[1] & 1) == 0;
    h->bitrate_index = p[2] >> 4;
    h->sampling_frequency = (p[2] >> 2) & 3;
    h->padding = (p[2] >> 1) & 1;
    h->mode = p[3] >> 6;
    h->channels = h->mode == 3 ? 1 : 2;
    // Has to come before the lookups: index 15 and frequency 3 lie past the tables' ends, and
    // index 0 has no rate to compute a length from.
    if (h->bitrate_index == 0 || h->bitrate_index == 15 || h->sampling_frequency == 3) return false;
    const int m = h->version == 1 ? 1 : 0;
    const int kbps = h->kbps = kRates[m][h->layer - 1][h->bitrate_index];
    const int fs = kFs[h->sampling_frequency] >> (h->version == 1 ? 0 : h->version == 0 ? 1 : 2);
    if (h->layer == 1)
        h->length = size_t((12000 * kbps / fs + h->padding) * 4);
    else if (h->layer == 2 || h->version == 1)
        h->length = size_t(144000 * kbps / fs + h->padding);
    else
        h->length = size_t(72000 * kbps / fs + h->padding);
    return true;
}

// One to three stray bytes after a frame count as no header, so scan_frames drops that frame too.
static bool next_is_header(const uint8_t *data, size_t size, size_t at) {
    if (at >= size) return true;  // the stream's end
    if (at + 4 > size) return false;
    Header h;
    return parse_header(data + at, &h);
}

// No resynchronisation: the scan ends at the first frame that fails a test and returns those
// before it. `size` is the end offset in `data`, not a count from `from`.
std::vector<Frame> scan_frames(const uint8_t *data, size_t size, size_t from) {
    std::vector<Frame> frames;
    size_t pos = from;
    std::vector<std::pair<size_t, size_t>> areas;  // main-data areas of the frames so far
    while (pos + 4 <= size) {
        Frame f;
        if (!parse_header(data + pos, &f.h) || pos + f.h.length > size) break;
        if (!next_is_header(data, size, pos + f.h.length)) break;
        f.begin = pos;
        f.end = pos + f.h.length;
        f.side_begin = pos + 4 + (f.h.crc ? 2 : 0);
        f.side_end = f.side_begin;
        if (f.h.layer == 3) {
            const size_t si =
                f.h.version == 1 ? (f.h.channels == 1 ? 17 : 32) : (f.h.channels == 1 ? 9 : 17);
            f.side_end = f.side_begin + si;
            if (f.side_end > f.end) break;
            const uint8_t *s = data + f.side_begin;
            f.main_data_begin = f.h.version == 1 ? (s[0] << 1) | (s[1] >> 7) : s[0];
            // Walk back main_data_begin bytes through the earlier areas.
            size_t back = size_t(f.main_data_begin);
            f.data_start = f.side_end;
            for (size_t i = areas.size(); back > 0; --i) {
                if (i == 0) {
                    // Marks a frame whose main data starts before the first scanned frame; it is
                    // still returned.
                    f.data_start = SIZE_MAX;
                    break;
                }
                const size_t len = areas[i - 1].second - areas[i - 1].first;
                // With areas of 100 then 50 bytes and 120 to go back, the newer takes 50 and the
                // start lies 70 bytes before the older one's end.
                if (back <= len) {
                    f.data_start = areas[i - 1].second - back;
                    back = 0;
                } else {
                    back -= len;
                }
            }
            // Added after the walk, so a frame never counts its own area.
            areas.emplace_back(f.side_end, f.end);
        }
        frames.push_back(f);
        pos = f.end;
    }
    return frames;
}

std::vector<uint8_t> silent_frame(int version, int layer, int bitrate_index, int sampling_frequency,
                                  int mode) {
    const int vbits = version == 1 ? 3 : version == 0 ? 2 : 0;
    // The final 1 bit means no CRC, so none has to be computed.
    uint8_t hdr[4] = {0xFF, uint8_t(0xE0 | (vbits << 3) | ((4 - layer) << 1) | 1),
                      uint8_t((bitrate_index << 4) | (sampling_frequency << 2)),
                      uint8_t(mode << 6)};
    Header h;
    if (!parse_header(hdr, &h)) return {};
    std::vector<uint8_t> f(h.length, 0);
    for (int i = 0; i < 4; ++i) f[size_t(i)] = hdr[i];
    return f;
}

}  // namespace anatomy
