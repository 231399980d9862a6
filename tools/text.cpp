// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "text.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>

#include "mp3d.h"

namespace tool {

// Rounding to whole milliseconds comes before the split into fields, so a carry reaches them all:
// 59.9996 becomes 60000 ms and prints as 1:00.000. Without `millis` the fraction is cut off, so
// 59.9 gives 0:59.
std::string format_time(double s, bool millis) {
    if (s < 0) s = 0;
    const long long ms = (long long)(s * 1000 + 0.5);
    const long long h = ms / 3600000, m = ms / 60000 % 60, sec = ms / 1000 % 60;
    char b[64];
    if (h > 0)
        snprintf(b, sizeof b, "%lld:%02lld:%02lld", h, m, sec);
    else
        snprintf(b, sizeof b, "%lld:%02lld", m, sec);
    std::string r = b;
    if (millis) {
        snprintf(b, sizeof b, ".%03lld", ms % 1000);
        r += b;
    }
    return r;
}

// Takes one to three fields split at colons; `seconds` is written only on success.
bool parse_time(const std::string &t, double &seconds) {
    double total = 0;
    size_t at = 0;
    int parts = 0;
    while (true) {
        const size_t colon = t.find(':', at);
        const std::string part =
            t.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        // Letting only digits and one point through keeps signs, exponents and "inf" from strtod.
        // The empty check refuses "1::2" and a trailing colon.
        if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos ||
            std::count(part.begin(), part.end(), '.') > 1 || part == ".")
            return false;
        const bool last = colon == std::string::npos;
        if (!last && part.find('.') != std::string::npos) return false;
        const double v = strtod(part.c_str(), nullptr);
        // The first field has no upper bound: "90:00" passes, "1:60" does not.
        if (parts > 0 && v >= 60) return false;  // minutes and seconds below 60 after a colon
        // "1:02:03.5" runs 1, 62, 3723.5.
        total = total * 60 + v;
        if (++parts > 3) return false;
        if (last) break;
        at = colon + 1;
    }
    // A long enough run of digits overflows to infinity.
    if (!std::isfinite(total)) return false;
    seconds = total;
    return true;
}

// StreamRun::damaged_text keys its counts by these words, so statuses sharing a text, as under
// `default`, are reported as one sum.
const char *status_words(int32_t st) {
    // clang-format off
    switch (st) {
        case MP3D_ERR_LAYER: return "bad layer";
        case MP3D_ERR_SAMPLE_RATE: return "bad or changed sampling rate";
        case MP3D_ERR_BITRATE: return "bad bit rate";
        case MP3D_ERR_BLOCK_TYPE: return "bad block type";
        case MP3D_ERR_SYNC: return "lost sync";
        case MP3D_ERR_NOT_ENOUGH_DATA: return "missing data";
        case MP3D_ERR_RESERVOIR: return "bad reservoir data";
        case MP3D_ERR_HUFFMAN_TABLE: return "bad Huffman table";
        case MP3D_ERR_VERSION: return "bad version";
        case MP3D_WARN_SCALEFACTOR: return "bad scale factor";
        case MP3D_ERR_BIG_VALUES: return "too many spectral values";
        case MP3D_ERR_SCFSI: return "bad scale factor sharing";
        case MP3D_ERR_PART2_3_LENGTH: return "scale factors too long";
        case MP3D_ERR_STEREO_BLOCK_TYPE: return "mismatched stereo blocks";
        case MP3D_ERR_NEXT_SYNC: return "no next frame";
        case MP3D_WARN_TRUNCATED: return "truncated frame";
        case MP3D_ERR_ALLOCATION: return "bad bit allocation";
        default: return "other damage";
    }
    // clang-format on
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx); a double-width character
// still counts as one.
size_t columns(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Walking back, a column counts only at a character's first byte, so the cut never splits a UTF-8
// sequence. A shorter string comes back whole.
std::string tail_columns(const std::string &s, size_t cols) {
    size_t i = s.size(), n = 0;
    while (i > 0 && n < cols) {
        --i;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
    }
    return s.substr(i);
}

}  // namespace tool
