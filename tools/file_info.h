// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// What `mp3d info` says of a file without decoding it: the frame count and
// duration from the Xing or VBRI frame or from a walk over the frame
// headers, and the tags through TagLib. Also the tests that tell a file
// that is not MPEG audio from a damaged one.
#ifndef MP3D_FILE_INFO_H
#define MP3D_FILE_INFO_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host_loop.h"
#include "stream_info.h"

namespace host {

// The kind of file that `data` (the first bytes after any ID3v2 tags)
// begins, when it is a known container that is not MPEG audio, with its
// article: "a RIFF/WAVE", "a FLAC", "an Ogg", ...; null otherwise (also for a WAVE file that holds
// MPEG audio, which the decoder reads through).
const char *foreign_format(const uint8_t *data, size_t n);

// A free-format frame header at p: sync, layer, version and sampling rate
// valid, bitrate_index 0.
bool is_free_format_header(const uint8_t *p);
// Whether a free-format stream starts at `data`: four headers of one
// stream in a row, a frame length (at most 8 KiB) apart.
bool free_format_run(const uint8_t *data, size_t n);
// Whether such a stream starts anywhere in `data`.
bool looks_free_format(const uint8_t *data, size_t n);

struct FormatChange {
    double time;  // seconds into the stream
    int sampling_rate, channels;
};

struct FileFacts {
    bool found = false;  // some MPEG audio frame
    FrameHeaderInfo first;
    XingInfo xing;
    bool vbri = false;
    uint32_t vbri_frames = 0, vbri_bytes = 0;
    // How the numbers below were had: "Xing frame", "VBRI frame" or
    // "frame headers".
    const char *source = "";
    uint64_t frames = 0;                   // audio frames (the Xing/VBRI frame not counted)
    uint64_t samples = 0;                  // per channel, as decoding writes them (gapless)
    double duration = 0;                   // seconds
    double bitrate = 0;                    // average, kbit/s
    int bitrate_min = 0, bitrate_max = 0;  // 0: not known (no header walk)
    bool vbr = false;
    uint64_t junk_bytes = 0;  // header walk: bytes outside frames
    std::vector<FormatChange> changes;
    bool free_format = false;
    bool not_mpeg = false;  // no frame within the stream's start limit: the walk gave up
    TagInfo tags;
    uint64_t audio_bytes = 0;
    // Tag fields (UTF-8), from ID3v2, APEv2 and ID3v1 in that order.
    std::string title, artist, album, comment, genre;
    unsigned track = 0, year = 0;
    bool picture = false;
};

// Reads `src`; the tag fields come from `tag_fd` (-1: none), the same file,
// when it is seekable. `gapless`: the sample count as trimmed by the LAME
// tag. False with errno set on a read error.
bool read_file_facts(ByteSource &src, int tag_fd, bool gapless, FileFacts &f);


}  // namespace host

#endif
