// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Reading the plain reference tables under tests/data/iso: whitespace-
// separated integer columns, '#' comment lines skipped.
#ifndef MP3D_TEST_ISO_DATA_H
#define MP3D_TEST_ISO_DATA_H

#include <stdio.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace ts {

// The first `columns` integers of every data line (at most 3).
inline std::vector<std::vector<long>> read_columns(const std::string &name, int columns) {
    std::vector<uint8_t> bytes = read_file(data_path(name));
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::vector<long>> rows;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || line[0] == '#') continue;
        long v[3];
        if (sscanf(line.c_str(), "%ld %ld %ld", &v[0], &v[1], &v[2]) < columns) continue;
        rows.emplace_back(v, v + columns);
    }
    return rows;
}

}  // namespace ts

#endif
