// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "test_files.h"

#include <stdio.h>

namespace ts {

// Loads whole files, builds paths under MP3D_TEST_DATA and reduces PCM to 16 hex digits; a file
// that cannot be opened reads as empty.
std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> v;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return v;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

std::string data_path(const std::string &name) {
    return std::string(MP3D_TEST_DATA) + "/" + name;
}

std::string pcm_hash(const std::vector<int16_t> &pcm) {
    uint64_t h = 1469598103934665603ull;
    for (int16_t s : pcm) {
        const uint16_t u = uint16_t(s);
        // Low byte first, whatever the host's byte order; the unsigned copy keeps sign bits out of
        // the shift, so -1 feeds 0xFF twice.
        h = (h ^ (u & 0xFF)) * 1099511628211ull;
        h = (h ^ (u >> 8)) * 1099511628211ull;
    }
    char buf[17];
    snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

}  // namespace ts
