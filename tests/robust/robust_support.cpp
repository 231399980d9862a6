// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "robust_support.h"

#include <string.h>

#include <algorithm>
#include <filesystem>

#include "state.h"
#include "test_support.h"

namespace rb {

// Copies the half-open range from audio_begin up to audio_end that find_tags reports, so the input
// stays unchanged and equal offsets give an empty vector.
std::vector<uint8_t> strip_tags(const std::vector<uint8_t> &bytes) {
    const host::TagInfo t = host::find_tags(bytes.data(), bytes.size());
    return std::vector<uint8_t>(bytes.begin() + long(t.audio_begin),
                                bytes.begin() + long(t.audio_end));
}

// Appends one stream made of the same silent frame 20 times over. As the callers' names show,
// version is 0 for MPEG-2, 1 for MPEG-1 and 2 for MPEG-2.5, the numbering family() uses too.
static void add_silent(std::vector<TestStream> &out, const char *name, int version, int layer,
                       int bitrate_index, int sf, int mode) {
    TestStream s{name, {}};
    for (int i = 0; i < 20; ++i) {
        const std::vector<uint8_t> f =
            anatomy::silent_frame(version, layer, bitrate_index, sf, mode);
        s.bytes.insert(s.bytes.end(), f.begin(), f.end());
    }
    out.push_back(std::move(s));
}

std::vector<TestStream> all_streams() {
    namespace fs = std::filesystem;
    std::vector<TestStream> out;
    std::error_code ec;
    const fs::path dir = MP3D_TEST_DATA;
    const std::vector<std::string> files = host::stream_files(dir.string());
    // With ec passed, a path that can't be made relative yields an empty name instead of an
    // exception.
    for (const std::string &p : files)
        out.push_back(TestStream{fs::relative(p, dir, ec).string(), ts::read_file(p)});
    add_silent(out, "silent-l3-mpeg1-stereo", 1, 3, 9, 0, 0);
    add_silent(out, "silent-l3-mpeg2-mono", 0, 3, 8, 1, 3);
    add_silent(out, "silent-l3-mpeg25-joint", 2, 3, 5, 2, 1);
    add_silent(out, "silent-l2-mpeg1-dual", 1, 2, 10, 1, 2);
    add_silent(out, "silent-l2-mpeg2-mono", 0, 2, 6, 0, 3);
    add_silent(out, "silent-l1-mpeg1-joint", 1, 1, 4, 2, 1);
    return out;
}

// The version indexes a table of three, so it must be 0 to 2: layer 3 with version 2 gives
// "l3-mpeg25".
std::string family(const anatomy::Header &h) {
    static const char *versions[3] = {"mpeg2", "mpeg1", "mpeg25"};
    return "l" + std::to_string(h.layer) + "-" + versions[h.version];
}

// Copies the contents of both blocks, but only the sizes of pcm and calls, as restore() relies on
// the run still holding the earlier entries.
Snapshot save(const host::Run &run) {
    Snapshot s;
    const Mp3dMemTable &t = run.dec.session.mem_table;
    const uint8_t *b0 = static_cast<const uint8_t *>(t.blocks[0].base);
    const uint8_t *b1 = static_cast<const uint8_t *>(t.blocks[1].base);
    s.block0.assign(b0, b0 + t.blocks[0].size);
    s.block1.assign(b1, b1 + t.blocks[1].size);
    s.session = run.dec.session;
    s.info = run.info;
    s.pos = run.pos;
    s.received = run.received;
    s.next_chunk = run.next_chunk;
    s.consumed = run.consumed;
    s.idle = run.idle;
    s.pcm_size = run.result.pcm.size();
    s.calls_size = run.result.calls.size();
    s.blocks = run.result.blocks;
    s.calls_made = run.result.calls_made;
    s.damaged = run.result.damaged;
    s.last_status = run.result.last_status;
    s.channels = run.result.channels;
    s.sampling_rate = run.result.sampling_rate;
    // Reads the decoder's own state through the session, which must therefore be initialised
    // before a save.
    s.frame_start = static_cast<const Mp3dState *>(run.dec.session.state)->frame_start == 1;
    return s;
}

void restore(host::Run &run, const Snapshot &s) {
    Mp3dMemTable &t = run.dec.session.mem_table;
    memcpy(t.blocks[0].base, s.block0.data(), s.block0.size());
    memcpy(t.blocks[1].base, s.block1.data(), s.block1.size());
    run.dec.session = s.session;
    run.info = s.info;
    run.pos = s.pos;
    // Without chunks the whole stream, at its present size, counts as received. With chunks the
    // saved count is capped: 5000 bytes saved against a stream now 3000 long gives 3000.
    run.received = run.feed.chunks.empty() ? run.size : std::min(s.received, run.size);
    run.next_chunk = s.next_chunk;
    run.consumed = s.consumed;
    run.idle = s.idle;
    // The snapshot doesn't hold this flag or guard_tripped; both are cleared so that the run
    // starts again unstopped.
    run.stopped = false;
    host::Result &r = run.result;
    // This only cuts back if the run has gone on since the snapshot; a shorter pcm would be padded
    // with zeros.
    r.pcm.resize(s.pcm_size);
    r.calls.resize(s.calls_size);
    r.blocks = s.blocks;
    r.calls_made = s.calls_made;
    r.damaged = s.damaged;
    r.last_status = s.last_status;
    r.channels = s.channels;
    r.sampling_rate = s.sampling_rate;
    r.guard_tripped = false;
}

}  // namespace rb
