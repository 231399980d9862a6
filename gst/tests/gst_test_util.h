// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// What the element's tests share: GStreamer set up with the build's plugin,
// the reference output (the reference host loop with the tool's gapless
// trim), WAV files as wavenc writes them.
#ifndef MP3D_GST_TEST_UTIL_H
#define MP3D_GST_TEST_UTIL_H

#include <gst/gst.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace gt {

// gst_init once, with the build's plugin folder on GST_PLUGIN_PATH unless
// the environment names one; false (with the reason) when mp3ddec is not
// found there, a failure of the build.
inline bool have_element(std::string *why) {
    static bool ok = [] {
        if (!getenv("GST_PLUGIN_PATH")) setenv("GST_PLUGIN_PATH", MP3D_GST_PLUGIN_DIR, 1);
        gst_init(nullptr, nullptr);
        GstElementFactory *f = gst_element_factory_find("mp3ddec");
        if (f) gst_object_unref(f);
        return f != nullptr;
    }();
    if (!ok && why) *why = std::string("mp3ddec not found in ") + getenv("GST_PLUGIN_PATH");
    return ok;
}

inline bool have_factory(const char *name) {
    GstElementFactory *f = gst_element_factory_find(name);
    if (f) gst_object_unref(f);
    return f != nullptr;
}

inline std::string quote(const std::string &s) {
    return "'" + s + "'";
}

// The library's own output for a file: the reference host loop with the
// gapless trim the tool made (ts::gapless_reference).
inline std::vector<int16_t> reference_output(const std::string &path) {
    return ts::gapless_reference(ts::read_file(path));
}

struct Wav {
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> pcm;
};
// The data chunk of a 16-bit PCM WAV file; channels 0 when unreadable.
inline Wav read_wav(const std::string &path) {
    Wav w;
    const std::vector<uint8_t> d = ts::read_file(path);
    auto u32 = [&](size_t i) {
        return uint32_t(d[i]) | uint32_t(d[i + 1]) << 8 | uint32_t(d[i + 2]) << 16 |
               uint32_t(d[i + 3]) << 24;
    };
    if (d.size() < 12 || d[0] != 'R' || d[8] != 'W') return w;
    for (size_t i = 12; i + 8 <= d.size();) {
        const uint32_t size = u32(i + 4);
        const size_t body = i + 8;
        if (body + size > d.size()) break;
        if (memcmp(&d[i], "fmt ", 4) == 0 && size >= 16) {
            w.channels = d[body + 2] | d[body + 3] << 8;
            w.rate = int(u32(body + 4));
        } else if (memcmp(&d[i], "data", 4) == 0) {
            w.pcm.resize(size / 2);
            for (size_t k = 0; k < w.pcm.size(); ++k)
                w.pcm[k] = int16_t(d[body + 2 * k] | d[body + 2 * k + 1] << 8);
            return w;
        }
        i = body + size + (size & 1);
    }
    w.channels = 0;
    return w;
}

// The first index where a and b differ, or -1 when they are equal.
inline long first_difference(const std::vector<int16_t> &a, const std::vector<int16_t> &b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return long(i);
    return a.size() == b.size() ? -1 : long(n);
}

}  // namespace gt

#endif
