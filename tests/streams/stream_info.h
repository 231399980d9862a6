// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// What the stream tests know about the shipped streams, found without the
// decoder: the manifest tests/data/streams.txt, and a walk over the frames
// of a stream with an independent header and side-information reader.
#ifndef MP3D_STREAM_INFO_H
#define MP3D_STREAM_INFO_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host_loop.h"
#include "test_support.h"

namespace st {

// One line of the manifest.
struct Entry {
    std::string path;                // under tests/data
    int layer = 0;
    std::string version;             // "1", "2" or "2.5"
    int version_code = -1;           // as the decoder reports it: 1, 0, 2
    int rate = 0;
    int channels = 0;
    std::vector<std::string> modes;  // of the frames, the first header's first
    int crc = 0;
    std::string level;               // normal, quiet, clip
    std::string blocks;              // switch or -
    std::string encoder;
};
// Reads tests/data/streams.txt; fails the current test on a malformed line.
std::vector<Entry> manifest();

// The conformance streams listed in tests/data/conformance/vectors.txt:
// names NAME of NAME.bit and NAME.pcm there.
std::vector<std::string> conformance_names();

struct Frame {
    size_t offset = 0;               // in the file
    size_t length = 0;
    ts::HeaderFields h;
    int layer = 0;
    int version_code = -1;           // 1 MPEG-1, 0 MPEG-2, 2 MPEG-2.5
    int rate = 0;
    int bitrate = 0;                 // kbit/s
    int channels = 0;
    // Layer III: block_type of each granule and channel (-1: not used),
    // 0 also for granules without window switching.
    int block_type[2][2] = {{-1, -1}, {-1, -1}};
    int mixed[2][2] = {{0, 0}, {0, 0}};
    // Layer II: the allocation table the header selects (0 to 4).
    int alloc_table = -1;
};

struct Walk {
    host::TagInfo tags;
    std::vector<Frame> frames;
    size_t end = 0;                  // where the walk stopped
    std::string error;               // empty when the frames fill the audio exactly
};
// Walks the frames from the first byte after the leading tags to the start
// of the trailing ones; every frame must begin where the last one ended.
Walk walk(const std::vector<uint8_t> &file);

const char *mode_name(int mode);  // stereo, joint, dual, mono
// The Layer II allocation table for a header, by the rule of the table
// choice (per-channel bit rate and sampling rate; MPEG-2 always table 4).
int layer2_table(int version_code, int bitrate_kbps, int channels, int rate);

// Decodes a file of tests/data through the host loop.
host::Result decode(const std::string &path, bool keep_trace = false,
                    int32_t max_window = MP3D_MAX_WINDOW);

}  // namespace st

#endif
