// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Structure-aware target: the fuzz input is a recipe that picks one of a
// few valid streams and damages it where decoders are most exposed: bits
// of headers, side information and main data flipped, bytes set, dropped
// or inserted, Layer III granules set to the largest part2_3_length and
// big_values and the longest codes, frames dropped, repeated, swapped,
// spliced in from another stream, the stream cut off. The damaged stream then runs through the
// same checked host loop as fuzz_host, with the recipe's feed parameters.
//
// Recipe: byte 0 picks the stream, bytes 1-4 are the feed parameters
// (fuzz_input.h), then up to 16 operations of 4 bytes each.
//
// The valid streams come from MP3D_FUZZ_STREAMS (a directory, searched
// recursively; default: the project's tests/data), cut to their first
// frames, plus a few silent streams built here so that every layer and
// version is present. MP3D_FUZZ_EXPORT=FILE writes each damaged stream
// with its parameter bytes to FILE: that is how a finding becomes a
// regression input for tests/data/regress/, independent of the stream set.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host_loop.h"
#include "stream_anatomy.h"

namespace {

struct Frame {
    std::vector<uint8_t> bytes;
    size_t side_begin = 4, side_end = 4;  // relative to the frame
    anatomy::Header h;
};
using Stream = std::vector<Frame>;

// Short streams keep the executions fast; a few frames are enough to
// reach every path of the reservoir and the resynchronisation.
constexpr size_t kMaxFrames = 24;
constexpr size_t kMaxBytes = 6 * 1024;

std::vector<Stream> g_streams;

Stream to_frames(const std::vector<uint8_t> &data) {
    const host::TagInfo t = host::find_tags(data.data(), data.size());
    Stream s;
    size_t bytes = 0;
    for (const anatomy::Frame &f : anatomy::scan_frames(data.data(), t.audio_end, t.audio_begin)) {
        if (s.size() == kMaxFrames || bytes + (f.end - f.begin) > kMaxBytes) break;
        Frame fr;
        fr.bytes.assign(data.begin() + long(f.begin), data.begin() + long(f.end));
        fr.side_begin = f.side_begin - f.begin;
        fr.side_end = f.side_end - f.begin;
        fr.h = f.h;
        bytes += fr.bytes.size();
        s.push_back(std::move(fr));
    }
    return s;
}

void add_silent(int version, int layer, int bitrate_index, int sf, int mode) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 12; ++i) {
        const std::vector<uint8_t> f =
            anatomy::silent_frame(version, layer, bitrate_index, sf, mode);
        data.insert(data.end(), f.begin(), f.end());
    }
    Stream s = to_frames(data);
    if (s.size() >= 2) g_streams.push_back(std::move(s));
}

void load_streams() {
    const char *env = getenv("MP3D_FUZZ_STREAMS");
    const std::vector<std::string> files = host::stream_files(env ? env : MP3D_FUZZ_STREAM_DIR);
    for (const std::string &p : files) {
        FILE *f = fopen(p.c_str(), "rb");
        if (!f) continue;
        std::vector<uint8_t> data(64 * 1024);
        data.resize(fread(data.data(), 1, data.size(), f));
        fclose(f);
        Stream s = to_frames(data);
        if (s.size() >= 2) g_streams.push_back(std::move(s));
    }
    add_silent(1, 3, 9, 0, 0);   // MPEG-1 Layer III stereo 44.1 kHz
    add_silent(0, 3, 8, 1, 3);   // MPEG-2 Layer III mono 24 kHz
    add_silent(2, 3, 5, 2, 1);   // MPEG-2.5 Layer III joint stereo 8 kHz
    add_silent(1, 2, 10, 1, 2);  // MPEG-1 Layer II dual channel 48 kHz
    add_silent(0, 2, 6, 0, 3);   // MPEG-2 Layer II mono 22.05 kHz
    add_silent(1, 1, 4, 2, 1);   // MPEG-1 Layer I joint stereo 32 kHz
}

// Region [begin, end) of a frame that an operation aims at.
void flip_bit(Frame &f, size_t begin, size_t end, uint32_t sel) {
    if (end > f.bytes.size()) end = f.bytes.size();
    if (begin >= end) return;
    const size_t bit = sel % ((end - begin) * 8);
    f.bytes[begin + bit / 8] ^= uint8_t(0x80 >> (bit % 8));
}

size_t side_end_of(const Frame &f) {
    // Layer I and II have no side information; aim at the allocation bits.
    // Earlier operations may have shortened the frame.
    const size_t e = f.side_end > f.side_begin ? f.side_end : f.side_begin + 32;
    return std::min(f.bytes.size(), e);
}

void put_bits(Frame &f, size_t bit, uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i, ++bit) {
        if (bit / 8 >= f.bytes.size()) return;
        const uint8_t m = uint8_t(0x80 >> (bit % 8));
        if ((value >> i) & 1)
            f.bytes[bit / 8] |= m;
        else
            f.bytes[bit / 8] &= uint8_t(~m);
    }
}

// A Layer III granule of one channel at the limits the side information
// checks let through: part2_3_length near 4095, big_values near 288, the
// Huffman tables with the longest escape codes. Over damaged main data its
// decoding runs far past the granule's bits.
void extreme_granule(Frame &f, uint8_t which, uint8_t v) {
    if (f.h.layer != 3 || f.side_end <= f.side_begin) return;
    const bool mpeg1 = f.h.version == 1;
    const int nch = f.h.channels;
    const size_t records = size_t(nch * (mpeg1 ? 2 : 1));
    const size_t r = which % records;
    const size_t head = mpeg1 ? 9 + (nch == 1 ? 5 : 3) + 4 * size_t(nch) : 8 + size_t(nch);
    const size_t length = mpeg1 ? 59 : 63;
    size_t bit = f.side_begin * 8 + head + r * length;
    put_bits(f, bit, 4095 - (v & 0x3F), 12);
    put_bits(f, bit + 12, 288 - (v >> 6), 9);
    put_bits(f, bit + 21, 255 - (v & 7), 8);
    bit += 29 + (mpeg1 ? 4 : 9);
    put_bits(f, bit, 0, 1);  // no window switching: three table selections
    for (int t = 0; t < 3; ++t) put_bits(f, bit + 1 + 5 * size_t(t), 16 + ((v + 3u * t) & 15), 5);
    put_bits(f, bit + 16, 15, 4);
    put_bits(f, bit + 20, 7, 3);
}

void apply(Stream &s, const uint8_t *op) {
    if (s.empty()) return;
    const size_t j = op[1] % s.size();
    Frame &f = s[j];
    const size_t len = f.bytes.size();
    const uint32_t sel = (uint32_t(op[2]) << 8) | op[3];
    const size_t at = len ? (size_t(op[2]) * len) / 256 : 0;
    switch (op[0] % 13) {
        case 0:
            flip_bit(f, 0, 4, op[2]);
            break;
        case 1:
            flip_bit(f, f.side_begin, side_end_of(f), sel);
            break;
        case 2:
            flip_bit(f, side_end_of(f), len, sel);
            break;
        case 3: {
            const size_t e = side_end_of(f);
            if (e > f.side_begin) f.bytes[f.side_begin + op[2] % (e - f.side_begin)] = op[3];
            break;
        }
        case 4: {
            const size_t n = std::min<size_t>(1 + op[3] % 16, len - at);
            if (n) memset(f.bytes.data() + at, (op[3] & 0x80) ? 0xFF : 0x00, n);
            break;
        }
        case 5:
            s.erase(s.begin() + long(j));
            break;
        case 6:
            s.insert(s.begin() + long(j), Frame(f));
            break;
        case 7:
            std::swap(s[j], s[op[2] % s.size()]);
            break;
        case 8: {
            const Stream &o = g_streams[op[2] % g_streams.size()];
            s.insert(s.begin() + long(j), o[op[3] % o.size()]);
            break;
        }
        case 9: {
            const size_t n = std::min<size_t>(1 + op[3] % 64, len - at);
            f.bytes.erase(f.bytes.begin() + long(at), f.bytes.begin() + long(at + n));
            break;
        }
        case 10: {
            // Garbage that now and then looks like a sync word.
            std::vector<uint8_t> g(1 + op[3] % 32);
            uint32_t x = op[3] * 2654435761u + op[2];
            for (uint8_t &b : g) {
                x = x * 1103515245u + 12345u;
                b = uint8_t(x >> 24);
                if ((x & 0x70000) == 0) b = 0xFF;
            }
            f.bytes.insert(f.bytes.begin() + long(at), g.begin(), g.end());
            break;
        }
        case 11:
            extreme_granule(f, op[2], op[3]);
            break;
        default:
            f.bytes.resize(len ? sel % len : 0);
            s.resize(j + 1);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    load_streams();
    fprintf(stderr, "mp3d fuzz_mutate: %zu base streams\n", g_streams.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const size_t head = 1 + fz::kParamBytes;
    Stream s = g_streams[size ? data[0] % g_streams.size() : 0];
    if (size >= head)
        for (size_t i = head; i + 4 <= size && i < head + 16 * 4; i += 4) apply(s, data + i);

    std::vector<uint8_t> input;
    for (const Frame &f : s) input.insert(input.end(), f.bytes.begin(), f.bytes.end());
    if (size >= head)
        input.insert(input.end(), data + 1, data + head);
    else {
        const std::vector<uint8_t> p = fz::default_param_bytes();
        input.insert(input.end(), p.begin(), p.end());
    }
    if (const char *out = getenv("MP3D_FUZZ_EXPORT")) {
        if (FILE *f = fopen(out, "wb")) {
            fwrite(input.data(), 1, input.size(), f);
            fclose(f);
        }
    }
    const std::string failure = fz::check_input(input.data(), input.size());
    if (!failure.empty()) {
        fprintf(stderr, "mp3d: %s\n", failure.c_str());
        abort();
    }
    return 0;
}
