// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Times and words as the tool prints and reads them.
#ifndef MP3D_TOOL_TEXT_H
#define MP3D_TOOL_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace tool {

// "1:02", "1:02.500", "1:01:02": hours only when there are any.
std::string format_time(double seconds, bool millis);
// "90", "90.5", "1:30.5" or "1:01:30.250": seconds; false for anything else.
bool parse_time(const std::string &text, double &seconds);
// What a decoder error status means, in words for the summary.
const char *status_words(int32_t status);
// Display columns of a UTF-8 string, near enough: one per character.
size_t columns(const std::string &s);
// The last `cols` columns of s, at a character boundary.
std::string tail_columns(const std::string &s, size_t cols);

}  // namespace tool

#endif
