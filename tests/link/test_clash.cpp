// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Every locked stream decodes to its locked hash in a host that defines
// globals under the library's internal names, and the library neither
// calls the host's functions of those names nor changes its data.
#include <gtest/gtest.h>
#include <stdio.h>

#include <sstream>
#include <string>

#include "host_loop.h"
#include "test_files.h"

extern "C" int clash_calls;
extern "C" int bitrate;
extern "C" int slen[2];

namespace {

TEST(SymbolClash, HostNamesDoNotReachTheDecoder) {
    FILE *f = fopen(ts::data_path("pcm-hashes.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[512];
    int streams = 0;
    while (fgets(line, sizeof line, f)) {
        if (line[0] == '#') continue;
        std::istringstream in(line);
        std::string hash, path;
        size_t samples = 0;
        if (!(in >> hash >> samples >> path)) continue;
        SCOPED_TRACE(path);
        const std::vector<uint8_t> data = ts::read_file(ts::data_path(path));
        ASSERT_FALSE(data.empty());
        const host::Result r = host::decode_buffer(data.data(), data.size());
        EXPECT_EQ(r.pcm.size(), samples);
        EXPECT_EQ(ts::pcm_hash(r.pcm), hash);
        ++streams;
    }
    fclose(f);
    EXPECT_GT(streams, 0);
    EXPECT_EQ(clash_calls, 0);
    EXPECT_EQ(bitrate, 128);
    EXPECT_EQ(slen[0], 7);
}

}  // namespace
