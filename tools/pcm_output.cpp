// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The parts of the PCM output that need no sound-file library: names,
// formats and the streamed WAV header (the host loop's tests use them).
#include "pcm_output.h"

#include <string.h>
#include <strings.h>

namespace host {

static void put16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
static void put32(uint8_t *p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

void wav_header(uint8_t h[44], int channels, int rate, uint64_t data_bytes, int bits,
                bool is_float) {
    const uint32_t data = data_bytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : uint32_t(data_bytes);
    const uint32_t riff = data == 0xFFFFFFFFu ? 0xFFFFFFFFu : 36 + data;
    const uint32_t frame = uint32_t(channels) * uint32_t(bits / 8);
    memcpy(h, "RIFF", 4);
    put32(h + 4, riff);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, is_float ? 3 : 1);  // IEEE float or PCM
    put16(h + 22, uint32_t(channels));
    put32(h + 24, uint32_t(rate));
    put32(h + 28, uint32_t(rate) * frame);
    put16(h + 32, frame);
    put16(h + 34, uint32_t(bits));
    memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

std::string display_name(const std::string &path) {
    std::string s = path;
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return s;
}

bool format_for_name(const std::string &path, PcmFormat &format) {
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        format = PcmFormat::wav;
        return true;
    }
    const char *ext = base.c_str() + dot + 1;
    static const struct {
        const char *ext;
        PcmFormat format;
    } kKnown[] = {{"wav", PcmFormat::wav},   {"aif", PcmFormat::aiff}, {"aiff", PcmFormat::aiff},
                  {"flac", PcmFormat::flac}, {"caf", PcmFormat::caf},  {"raw", PcmFormat::raw},
                  {"pcm", PcmFormat::raw}};
    for (const auto &k : kKnown) {
        if (strcasecmp(ext, k.ext) == 0) {
            format = k.format;
            return true;
        }
    }
    return false;
}

const char *format_name(PcmFormat f) {
    static const char *const names[] = {"WAV", "raw PCM", "AIFF", "FLAC", "CAF"};
    return names[int(f)];
}

const char *sample_format_name(SampleFormat f) {
    static const char *const names[] = {"s16", "s24", "s32", "f32"};
    return names[int(f)];
}

bool parse_sample_format(const std::string &s, SampleFormat &f) {
    for (int i = 0; i < 4; ++i) {
        if (s == sample_format_name(SampleFormat(i))) {
            f = SampleFormat(i);
            return true;
        }
    }
    return false;
}

}  // namespace host
