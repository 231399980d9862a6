// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "stream_info.h"

#include <stdio.h>

#include <algorithm>
#include <sstream>
#include <utility>

#include <gtest/gtest.h>

namespace st {

namespace {

// The lines of a list under tests/data that are neither blank nor comments,
// with their line numbers.
std::vector<std::pair<int, std::string>> list_lines(const std::string &name) {
    std::vector<std::pair<int, std::string>> lines;
    const std::string path = ts::data_path(name);
    FILE *f = fopen(path.c_str(), "r");
    // A list that cannot be opened counts as a test failure here, because the empty result alone
    // would let a caller that loops over the entries pass without checking anything.
    if (!f) {
        ADD_FAILURE() << "cannot read " << path;
        return lines;
    }
    char buf[1024];
    int line_no = 0;
    while (fgets(buf, sizeof buf, f)) {
        ++line_no;
        std::string line(buf);
        // A `#` marks a comment only in the first column. Skipped lines have already been counted,
        // so the numbers match those in the file.
        if (line[0] == '#' || line.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        lines.emplace_back(line_no, line);
    }
    fclose(f);
    return lines;
}

}  // namespace

// A bad line fails the running test and is left out, while the lines after it are still read, so
// one run reports every bad line.
std::vector<Entry> manifest() {
    std::vector<Entry> out;
    for (const auto &l : list_lines("streams.txt")) {
        std::istringstream in(l.second);
        Entry e;
        std::string modes;
        if (!(in >> e.path >> e.layer >> e.version >> e.rate >> e.channels >> modes >> e.crc >>
              e.level >> e.blocks >> e.encoder)) {
            ADD_FAILURE() << "streams.txt line " << l.first << " is malformed: " << l.second;
            continue;
        }
        // The same codes that walk() derives from the header bits, so the two can be compared. An
        // unknown version becomes -1, which the range check below refuses.
        e.version_code = e.version == "1" ? 1 : e.version == "2" ? 0 : e.version == "2.5" ? 2 : -1;
        std::istringstream ms(modes);
        std::string m;
        while (std::getline(ms, m, ',')) e.modes.push_back(m);
        const bool ok = e.layer >= 1 && e.layer <= 3 && e.version_code >= 0 &&
                        (e.channels == 1 || e.channels == 2) && !e.modes.empty() &&
                        (e.crc == 0 || e.crc == 1) &&
                        (e.level == "normal" || e.level == "quiet" || e.level == "clip") &&
                        (e.blocks == "switch" || e.blocks == "-");
        if (!ok) {
            ADD_FAILURE() << "streams.txt line " << l.first << " has a field out of range: " << l.second;
            continue;
        }
        out.push_back(e);
    }
    return out;
}

// A list rather than a directory listing: readdir is unreliable under
// qemu-user on 64-bit hosts.
std::vector<std::string> conformance_names() {
    std::vector<std::string> names;
    for (const auto &l : list_lines("conformance/vectors.txt")) {
        std::istringstream in(l.second);
        std::string name;
        if (in >> name) names.push_back(name);
    }
    return names;
}

const char *mode_name(int mode) {
    static const char *const names[4] = {"stereo", "joint", "dual", "mono"};
    return mode >= 0 && mode < 4 ? names[mode] : "?";
}

// Picks the Layer II allocation table from the bit rate per channel, so `channels` must not be 0.
// For example, 192 kbit/s stereo is 96 per channel: table 1 at 44100 Hz, but table 0 at 48000 Hz.
int layer2_table(int version_code, int bitrate_kbps, int channels, int rate) {
    if (version_code == 0) return 4;
    const int per_channel = bitrate_kbps / channels;
    const int khz = rate / 1000;
    if ((khz == 48 && per_channel >= 56) || (per_channel >= 56 && per_channel <= 80)) return 0;
    // Only rates below 56 per channel get this far at 48 kHz, so 32 and 48 both give table 2.
    if (khz == 48) return per_channel <= 48 ? 2 : 3;
    if (per_channel >= 96) return 1;
    if (khz == 32) return 3;
    return per_channel <= 48 ? 2 : 3;
}

namespace {

// Most significant bit first, over a byte range; zeros past its end.
class Bits {
public:
    Bits(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    // Successive calls continue where the last one stopped: on the byte 0xA5, get(3) gives 5 (101)
    // and get(5) then gives 5 (00101).
    uint32_t get(int bits) {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i, ++pos_) {
            const size_t byte = pos_ / 8;
            const uint32_t bit = byte < n_ ? (p_[byte] >> (7 - pos_ % 8)) & 1u : 0u;
            v = (v << 1) | bit;
        }
        return v;
    }
private:
    const uint8_t *p_;
    size_t n_;
    size_t pos_ = 0;
};

// The block types of a Layer III frame's side information.
void read_side_info(const uint8_t *p, size_t n, Frame &fr) {
    Bits b(p, n);
    const bool mpeg1 = fr.version_code == 1;
    const int nch = fr.channels;
    if (mpeg1) {
        b.get(9);                       // main_data_begin
        b.get(nch == 1 ? 5 : 3);        // private bits
        b.get(4 * nch);                 // scfsi
    } else {
        b.get(8);
        b.get(nch == 1 ? 1 : 2);
    }
    for (int gr = 0; gr < (mpeg1 ? 2 : 1); ++gr)
        for (int ch = 0; ch < nch; ++ch) {
            b.get(12);                  // part2_3_length
            b.get(9);                   // big_values
            b.get(8);                   // global_gain
            b.get(mpeg1 ? 4 : 9);       // scalefac_compress
            // Both branches take 22 bits, so the fields after them sit at the same place either
            // way.
            if (b.get(1)) {             // window_switching_flag
                fr.block_type[gr][ch] = int(b.get(2));
                fr.mixed[gr][ch] = int(b.get(1));
                b.get(10);              // table_select[0..1]
                b.get(9);               // subblock_gain[0..2]
            } else {
                fr.block_type[gr][ch] = 0;
                b.get(15);              // table_select[0..2]
                b.get(7);               // region0_count, region1_count
            }
            if (mpeg1) b.get(1);        // preflag
            b.get(2);                   // scalefac_scale, count1table_select
        }
}

}  // namespace

// Steps from header to header by the computed frame length, without searching for a sync. At the
// first problem it sets `error` and stops. The frames before it are kept, and `end` is where the
// walk stopped.
Walk walk(const std::vector<uint8_t> &file) {
    Walk w;
    w.tags = host::find_tags(file.data(), file.size());
    size_t pos = w.tags.audio_begin;
    const size_t end = w.tags.audio_end;
    while (pos < end) {
        // The length test comes first, so that the header bytes are read only when all four lie
        // within the audio.
        if (end - pos < 4 || file[pos] != 0xFF || (file[pos + 1] & 0xE0) != 0xE0) {
            w.error = "no frame header at byte " + std::to_string(pos);
            break;
        }
        Frame fr;
        fr.offset = pos;
        fr.h = ts::parse_header(&file[pos]);
        const ts::HeaderFields &h = fr.h;
        // Reserved values and the free format (index 0) give no usable rate or length, so they are
        // refused before anything is computed from them.
        if (h.version_bits == 1 || h.layer_bits == 0 || h.bitrate_index == 0 ||
            h.bitrate_index == 15 || h.sampling_frequency == 3) {
            w.error = "unusable header at byte " + std::to_string(pos);
            break;
        }
        // The header counts layers backwards: bits 3, 2 and 1 mean Layer I, II and III.
        fr.layer = 4 - h.layer_bits;
        fr.version_code = h.version_bits == 3 ? 1 : h.version_bits == 2 ? 0 : 2;
        fr.rate = ts::header_rate_hz(h);
        fr.bitrate = ts::header_bitrate_kbps(h);
        fr.channels = h.mode == 3 ? 1 : 2;
        fr.length = ts::frame_bytes(h);
        if (fr.length > end - pos) {
            w.error = "frame at byte " + std::to_string(pos) + " runs past the audio";
            break;
        }
        // A protection bit of 0 means a 16-bit CRC follows the header, so the side information
        // starts at byte 6 instead of 4.
        const size_t body = 4 + (h.protection_bit ? 0 : 2);
        if (fr.layer == 3) read_side_info(&file[pos + body], fr.length - body, fr);
        if (fr.layer == 2) fr.alloc_table = layer2_table(fr.version_code, fr.bitrate, fr.channels, fr.rate);
        w.frames.push_back(fr);
        pos += fr.length;
    }
    w.end = pos;
    return w;
}

host::Result decode(const std::string &path, bool keep_trace, int32_t max_window) {
    const std::vector<uint8_t> data = ts::read_file(ts::data_path(path));
    host::Options opt;
    opt.keep_trace = keep_trace;
    opt.max_window = max_window;
    return host::decode_buffer(data.data(), data.size(), opt);
}

}  // namespace st
