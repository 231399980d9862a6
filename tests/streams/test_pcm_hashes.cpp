// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Locks mp3d's output, bit for bit, on every shipped stream: the hash of the
// samples (ts::pcm_hash) and their count must equal tests/data/pcm-hashes.txt.
// The output is defined to the last bit on every platform, so the same file
// holds for the native and the cross build.
//
// The same hashes hold at every SimdLevel this build and processor run
// (scalar, the build's own twins, SSE4.1, AVX2, AVX-512), forced per decoder.
//
// With MP3D_UPDATE_HASHES=1 in the environment the test rewrites the file
// from the current build instead (scripts/update-hashes does that).
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "simd_level.h"
#include "stream_info.h"

namespace {

struct Locked {
    std::string hash;
    size_t samples = 0;
};

std::vector<std::string> stream_paths() {
    std::vector<std::string> paths;
    for (const st::Entry &e : st::manifest()) paths.push_back(e.path);
    for (const std::string &n : st::conformance_names()) paths.push_back("conformance/" + n + ".bit");
    return paths;
}

std::map<std::string, Locked> read_hashes(const std::string &file) {
    std::map<std::string, Locked> m;
    FILE *f = fopen(file.c_str(), "r");
    if (!f) return m;
    char buf[512];
    while (fgets(buf, sizeof buf, f)) {
        if (buf[0] == '#') continue;
        std::istringstream in(buf);
        Locked l;
        std::string path;
        if (in >> l.hash >> l.samples >> path) m[path] = l;
    }
    fclose(f);
    return m;
}

// st::decode with the decoder forced to `level` after init.
host::Result decode_at_level(const std::string &path, int32_t level) {
    const std::vector<uint8_t> data = ts::read_file(ts::data_path(path));
    const host::Options opt;
    const std::vector<uint8_t> stream = host::prepare_stream(data.data(), data.size(), opt);
    host::Run run(stream.data(), stream.size(), opt, host::Feed());
    EXPECT_EQ(mp3d_set_simd_level(&run.dec.session, level), level);
    while (run.step()) {
    }
    return std::move(run.result);
}

TEST(PcmHashes, OutputMatchesLockedHashes) {
    const std::string file = ts::data_path("pcm-hashes.txt");
    const std::vector<std::string> paths = stream_paths();
    ASSERT_FALSE(paths.empty());
    const char *update = getenv("MP3D_UPDATE_HASHES");
    if (update && *update && *update != '0') {
        FILE *f = fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr) << "cannot write " << file;
        fprintf(f, "# mp3d's output per stream: hash of the samples (ts::pcm_hash), sample count,\n"
                   "# stream under tests/data. Written by scripts/update-hashes.\n");
        for (const std::string &p : paths) {
            const host::Result r = st::decode(p);
            fprintf(f, "%s %zu %s\n", ts::pcm_hash(r.pcm).c_str(), r.pcm.size(), p.c_str());
        }
        fclose(f);
        printf("rewrote %s (%zu streams)\n", file.c_str(), paths.size());
        return;
    }
    const std::map<std::string, Locked> locked = read_hashes(file);
    for (const std::string &p : paths) {
        SCOPED_TRACE(p);
        const auto it = locked.find(p);
        if (it == locked.end()) {
            ADD_FAILURE() << "no locked hash (run scripts/update-hashes)";
            continue;
        }
        const host::Result r = st::decode(p);
        EXPECT_EQ(r.pcm.size(), it->second.samples);
        EXPECT_EQ(ts::pcm_hash(r.pcm), it->second.hash);
    }
    for (const auto &l : locked) {
        const bool shipped = std::find(paths.begin(), paths.end(), l.first) != paths.end();
        EXPECT_TRUE(shipped) << l.first << " is locked but no longer shipped";
    }
}

// The default level is the test above; every level below it here.
TEST(PcmHashes, EveryTwinLevelGivesTheLockedHashes) {
    const std::map<std::string, Locked> locked = read_hashes(ts::data_path("pcm-hashes.txt"));
    ASSERT_FALSE(locked.empty());
    for (int32_t level = SIMD_SCALAR; level < simd_detect_level(); ++level) {
        for (const std::string &p : stream_paths()) {
            SCOPED_TRACE(p + " at level " + std::to_string(level));
            const auto it = locked.find(p);
            if (it == locked.end()) continue;  // reported by the test above
            const host::Result r = decode_at_level(p, level);
            EXPECT_EQ(r.pcm.size(), it->second.samples);
            EXPECT_EQ(ts::pcm_hash(r.pcm), it->second.hash);
        }
    }
}

}  // namespace
