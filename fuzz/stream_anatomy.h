// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Where the frames of a valid stream lie, read with a parser of its own
// (not the decoder's), so that fuzz targets can aim their damage at
// headers, side information and main data, and the robustness tests can
// tell which output blocks damage at a given byte may touch.
#ifndef MP3D_STREAM_ANATOMY_H
#define MP3D_STREAM_ANATOMY_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace anatomy {

struct Header {
    int version = 1;  // 1 MPEG-1, 0 MPEG-2, 2 MPEG-2.5
    int layer = 3;
    bool crc = false;
    int bitrate_index = 0;
    int sampling_frequency = 0;
    int padding = 0;
    int mode = 0;
    int channels = 2;
    int kbps = 0;
    size_t length = 0;  // frame length in bytes
};

// Parses a 4-byte header; false for anything the decoder refuses
// (free format, reserved values).
bool parse_header(const uint8_t *p, Header *h);

struct Frame {
    size_t begin = 0, end = 0;
    Header h;
    size_t side_begin = 0;  // after the header and CRC word
    size_t side_end = 0;    // Layer III: end of the side information; else side_begin
    int main_data_begin = 0;
    // Layer III: stream offset of the first byte of this frame's granule
    // data (main_data_begin bytes back through the earlier frames' main
    // data), or SIZE_MAX when it reaches before the first frame.
    size_t data_start = 0;
};

// The frames of a stream from offset `from` on, as long as each header is
// valid and the next one follows at the computed length (the last frame
// may be followed by anything).
std::vector<Frame> scan_frames(const uint8_t *data, size_t size, size_t from = 0);

// A valid frame of all zero bits after the header: silence in every layer.
std::vector<uint8_t> silent_frame(int version, int layer, int bitrate_index, int sampling_frequency,
                                  int mode);

}  // namespace anatomy

#endif
