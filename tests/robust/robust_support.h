// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Streams and run snapshots for the robustness tests.
#ifndef MP3D_ROBUST_SUPPORT_H
#define MP3D_ROBUST_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host_loop.h"
#include "stream_anatomy.h"

namespace rb {

struct TestStream {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The streams of tests/data (its regress/ folder aside), sorted by name,
// then silent streams of every layer and version built here, so that no
// layer goes untested whatever tests/data holds.
std::vector<TestStream> all_streams();

// The audio of a stream without its tags.
std::vector<uint8_t> strip_tags(const std::vector<uint8_t> &bytes);

// Families whose damage behaves alike: layer and version.
std::string family(const anatomy::Header &h);

// Everything of a run needed to resume it later: the loop's position,
// the decoder's two blocks and session, the sizes of the results so far.
struct Snapshot {
    std::vector<uint8_t> block0, block1;
    Mp3dSession session{};
    Mp3dFrameInfo info{};
    size_t pos = 0, received = 0, next_chunk = 0;
    int32_t consumed = 0;
    int idle = 0;
    size_t pcm_size = 0, calls_size = 0, blocks = 0, calls_made = 0, damaged = 0;
    int32_t last_status = 0, channels = 0, sampling_rate = 0;
    bool frame_start = true;  // the next call begins a frame (reloads the window)
};
Snapshot save(const host::Run &run);
// Resumes `run` (the very run that was saved: the state refers to its own
// memory) at the snapshot, over run.stream / run.size as they are now; the
// results are cut back to the snapshot's sizes.
void restore(host::Run &run, const Snapshot &s);

}  // namespace rb

#endif
