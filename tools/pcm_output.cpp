// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The parts of the PCM output that need no sound-file library: names,
// formats and the streamed WAV header (the host loop's tests use them).
#include "pcm_output.h"

#include <string.h>
#include <strings.h>

namespace host {

// Builds WAV headers byte by byte in little-endian order, converts between mono and stereo, and
// maps paths and names to output formats. wav_header works out every size first, then moves one
// pointer through the chunks in order, so the size sum and the pointer steps must agree. The
// functions share no mutable state.
static void put16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
static void put32(uint8_t *p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

static void put64(uint8_t *p, uint64_t v) {
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

// The length depends only on the sample format and room, not on data_bytes, so a streaming header
// can later be overwritten in place by one with the real sizes.
std::vector<uint8_t> wav_header(int channels, int rate, SampleFormat sample, uint64_t data_bytes,
                                bool room) {
    const bool is_float = sample == SampleFormat::f32;
    const bool extensible = sample == SampleFormat::s24 || sample == SampleFormat::s32;
    const uint32_t bits = sample == SampleFormat::s16 ? 16 : sample == SampleFormat::s24 ? 24 : 32;
    const uint32_t frame = uint32_t(channels) * (bits / 8);
    const uint32_t fmt_size = extensible ? 40 : is_float ? 18 : 16;
    // Plain s16 gives 12 + 8 + 16 + 8 = 44 bytes, f32 gives 58, and s24 with room gives 104.
    const size_t size =
        12 + (room ? 36 : 0) + 8 + fmt_size + (is_float ? 12 : 0) + 8;  // RIFF ... "data" size
    std::vector<uint8_t> h(size, 0);
    const bool streaming = data_bytes == kWavStreaming;
    // The chunk is padded to an even length; the RIFF size counts the pad.
    const uint64_t riff = streaming ? 0 : size - 8 + data_bytes + (data_bytes & 1);
    // With a 44-byte header and 5 data bytes, riff is 36 + 5 + 1 = 42. RF64 needs the reserved
    // room for its 64-bit sizes; without it, sizes too large for 32 bits are written as
    // 0xFFFFFFFF.
    const bool rf64 = !streaming && room && riff > 0xFFFFFFFFu;
    const auto size32 = [](uint64_t v, bool known) {
        return known && v <= 0xFFFFFFFFu ? uint32_t(v) : 0xFFFFFFFFu;
    };
    // The test for a zero frame avoids a division by zero when channels is 0.
    const uint64_t samples = streaming || frame == 0 ? 0 : data_bytes / frame;
    uint8_t *p = h.data();
    memcpy(p, rf64 ? "RF64" : "RIFF", 4);
    put32(p + 4, rf64 ? 0xFFFFFFFFu : size32(riff, !streaming));
    memcpy(p + 8, "WAVE", 4);
    p += 12;
    if (room) {
        memcpy(p, rf64 ? "ds64" : "JUNK", 4);
        // Three 64-bit sizes and a 32-bit table count make 28 bytes, 36 with the chunk header.
        // JUNK leaves them zero.
        put32(p + 4, 28);
        if (rf64) {
            put64(p + 8, riff);
            put64(p + 16, data_bytes);
            put64(p + 24, samples);
            put32(p + 32, 0);  // no table of other chunk sizes
        }
        p += 36;
    }
    memcpy(p, "fmt ", 4);
    put32(p + 4, fmt_size);
    put16(p + 8, extensible ? 0xFFFE : is_float ? 3 : 1);
    put16(p + 10, uint32_t(channels));
    put32(p + 12, uint32_t(rate));
    // Bytes per second: 44100 Hz stereo s16 gives 44100 * 4 = 176400.
    put32(p + 16, uint32_t(rate) * frame);
    put16(p + 20, frame);
    put16(p + 22, bits);
    if (extensible) {
        static const uint8_t kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // The extension's length: 2 bytes of valid bits, 4 of channel mask and 16 of GUID.
        put16(p + 24, 22);
        put16(p + 26, bits);                   // valid bits: all
        put32(p + 28, channels == 1 ? 4 : 3);  // front centre; front left and right
        memcpy(p + 32, kPcmGuid, 16);
    }
    p += 8 + fmt_size;  // an 18-byte fmt ends with cbSize 0
    if (is_float) {
        memcpy(p, "fact", 4);
        put32(p + 4, 4);
        put32(p + 8, rf64 ? 0xFFFFFFFFu : size32(samples, !streaming));
        p += 12;
    }
    memcpy(p, "data", 4);
    // The pad byte is left out here, though the RIFF size counts it.
    put32(p + 4, rf64 ? 0xFFFFFFFFu : size32(data_bytes, !streaming));
    return h;
}

// Returns s itself when the counts match, else a pointer into mix that holds until mix next
// changes. Otherwise one side must be mono and the other stereo.
const int16_t *convert_channels(const int16_t *s, size_t frames, int channels, int out_channels,
                                std::vector<int16_t> &mix) {
    if (channels == out_channels) return s;
    mix.resize(frames * size_t(out_channels));
    for (size_t i = 0; i < frames; ++i) {
        const int16_t *f = s + i * size_t(channels);
        // The stereo sum is taken in int: 30000 + 30000 would overflow 16 bits, but halves to
        // 30000.
        if (channels == 1)
            mix[2 * i] = mix[2 * i + 1] = f[0];  // mono into both channels
        else
            mix[i] = int16_t((int(f[0]) + int(f[1])) >> 1);  // stereo down to mono
    }
    return mix.data();
}

// Control bytes become '?', so a name cannot steer the terminal; bytes from 0x80 up stay, which
// keeps UTF-8 intact.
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
    // Only the last path component counts: "out.d/song" and ".wav" have no extension and give WAV.
    // "song." has an empty one, which matches nothing, so format stays untouched.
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
    // Indexed by the enumerator's value, so the order must follow PcmFormat.
    static const char *const names[] = {"WAV", "raw PCM", "AIFF", "FLAC", "CAF"};
    return names[int(f)];
}

const char *sample_format_name(SampleFormat f) {
    static const char *const names[] = {"s16", "s24", "s32", "f32"};
    return names[int(f)];
}

bool parse_sample_format(const std::string &s, SampleFormat &f) {
    // The bound must match the number of names in sample_format_name. The comparison is
    // case-sensitive, and f is unchanged on failure.
    for (int i = 0; i < 4; ++i) {
        if (s == sample_format_name(SampleFormat(i))) {
            f = SampleFormat(i);
            return true;
        }
    }
    return false;
}

}  // namespace host
