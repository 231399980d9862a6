// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The test data and the hash that locks the decoder's output: helpers that
// need no decoder, for the tests that link the library in other ways.
#ifndef MP3D_TEST_FILES_H
#define MP3D_TEST_FILES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace ts {

std::vector<uint8_t> read_file(const std::string &path);
std::string data_path(const std::string &name);  // tests/data/NAME

// 64-bit FNV-1a of the samples, as 16 hex digits.
std::string pcm_hash(const std::vector<int16_t> &pcm);

}  // namespace ts

#endif
