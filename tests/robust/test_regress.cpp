// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Inputs that the fuzz targets once broke the decoder with, replayed
// through the same checked host loop (fuzz_input.h). Each file under
// tests/data/regress/ is a stream followed by the 4 bytes that say how the
// host fed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fuzz_input.h"
#include "test_support.h"

TEST(Regress, FuzzFindingsStayFixed) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(MP3D_TEST_DATA) / "regress";
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".bin") files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const fs::path &p : files) {
        const std::vector<uint8_t> input = ts::read_file(p.string());
        EXPECT_EQ(fz::check_input(input.data(), input.size()), "") << p.filename();
    }
    printf("%zu inputs replayed\n", files.size());
    if (files.empty()) GTEST_SKIP() << "no inputs in " << dir;
}
