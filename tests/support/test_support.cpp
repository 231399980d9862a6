// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "test_support.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "bitstream/bitstream.h"
#include "stream_info.h"

namespace ts {

// Builds MPEG audio frames bit by bit, measures how far two PCM signals differ, and produces a
// trimmed reference output from the host loop. Header fields pass through put_header into a
// BitWriter, and silent_frame pads the result to the length frame_bytes derives from the rate
// tables here. Both alignment searches score a lag with compare_at and differ in how they choose
// the lags to score in full.
void BitWriter::put(uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        if (bits_ % 8 == 0) out_.push_back(0);
        if ((value >> i) & 1) out_.back() |= uint8_t(0x80 >> (bits_ % 8));
        ++bits_;
    }
}

void BitWriter::put_bytes(const std::vector<uint8_t> &b) {
    for (uint8_t v : b) put(v, 8);
}

void BitWriter::align(uint32_t fill_bit) {
    while (bits_ % 8) put(fill_bit, 1);
}

void BitWriter::pad_to(size_t bytes, uint8_t fill) {
    align();
    while (out_.size() < bytes) put(fill, 8);
}

void put_header(BitWriter &w, const HeaderFields &h) {
    w.put(0x7FF, 11);
    w.put(uint32_t(h.version_bits), 2);
    w.put(uint32_t(h.layer_bits), 2);
    w.put(uint32_t(h.protection_bit), 1);
    w.put(uint32_t(h.bitrate_index), 4);
    w.put(uint32_t(h.sampling_frequency), 2);
    w.put(uint32_t(h.padding_bit), 1);
    w.put(uint32_t(h.private_bit), 1);
    w.put(uint32_t(h.mode), 2);
    w.put(uint32_t(h.mode_extension), 2);
    w.put(uint32_t(h.copyright), 1);
    w.put(uint32_t(h.original), 1);
    w.put(uint32_t(h.emphasis), 2);
}

int header_bitrate_kbps(const HeaderFields &h) {
    static const int l1[2][15] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                  {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}};
    static const int l2[2][15] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                  {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}};
    static const int l3[2][15] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                  {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    if (h.bitrate_index < 0 || h.bitrate_index > 14) return 0;
    const int m = h.version_bits == 3 ? 1 : 0;
    const int layer = 4 - h.layer_bits;
    if (layer == 1) return l1[m][h.bitrate_index];
    if (layer == 2) return l2[m][h.bitrate_index];
    return l3[m][h.bitrate_index];
}

int header_rate_hz(const HeaderFields &h) {
    static const int fs1[3] = {44100, 48000, 32000};
    if (h.sampling_frequency < 0 || h.sampling_frequency > 2) return 0;
    int fs = fs1[h.sampling_frequency];
    if (h.version_bits == 2) fs /= 2;
    if (h.version_bits == 0) fs /= 4;
    return fs;
}

// Needs sampling_frequency 0 to 2, as header_rate_hz returns 0 for 3 and is the divisor here. Bit
// rate index 0 leaves just the padding, so silent_frame then returns the bare 4-byte header.
size_t frame_bytes(const HeaderFields &h) {
    const bool mpeg1 = h.version_bits == 3;
    const int fs = header_rate_hz(h);
    const int kbps = header_bitrate_kbps(h);
    const int layer = 4 - h.layer_bits;
    if (layer == 1) return size_t((12000 * kbps / fs + h.padding_bit) * 4);
    if (layer == 2) return size_t(144000 * kbps / fs + h.padding_bit);
    // Layer III frames below MPEG-1 hold 576 samples, not 1152, hence the halved factor: 64 kbit/s
    // at 22050 Hz gives 208 bytes.
    return size_t((mpeg1 ? 144000 : 72000) * kbps / fs + h.padding_bit);
}

HeaderFields parse_header(const uint8_t *p) {
    // Four bytes must be readable at p. The shifts mirror the widths in put_header: FF FB 90 00
    // yields version_bits 3, layer_bits 1 and bitrate_index 9.
    const uint32_t w = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    HeaderFields h;
    h.version_bits = int((w >> 19) & 3);
    h.layer_bits = int((w >> 17) & 3);
    h.protection_bit = int((w >> 16) & 1);
    h.bitrate_index = int((w >> 12) & 15);
    h.sampling_frequency = int((w >> 10) & 3);
    h.padding_bit = int((w >> 9) & 1);
    h.private_bit = int((w >> 8) & 1);
    h.mode = int((w >> 6) & 3);
    h.mode_extension = int((w >> 4) & 3);
    h.copyright = int((w >> 3) & 1);
    h.original = int((w >> 2) & 1);
    h.emphasis = int(w & 3);
    return h;
}

std::vector<uint8_t> silent_frame(const HeaderFields &h) {
    BitWriter w;
    put_header(w, h);
    w.pad_to(frame_bytes(h));
    return w.bytes();
}

TestDecoder::TestDecoder() { dec.init(); }

void load_window(TestDecoder &d, const std::vector<uint8_t> &bytes) {
    bs_load_window(d.state(), bytes.data(), int32_t(bytes.size()));
}

std::vector<uint8_t> with_end_marker(std::vector<uint8_t> v) {
    v.insert(v.end(), host::kEndMarker, 0xFF);
    return v;
}

Comparison compare_at(const std::vector<int16_t> &a, const std::vector<int16_t> &b, long offset) {
    Comparison c;
    c.offset = offset;
    double sig = 0, err = 0;
    size_t n = 0;
    int maxd = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const long j = long(i) + offset;
        // Offset -4 skips the first four samples of a; once j passes the end of b it stays past,
        // so the loop can stop.
        if (j < 0) continue;
        if (size_t(j) >= b.size()) break;
        const int d = int(a[i]) - int(b[size_t(j)]);
        sig += double(b[size_t(j)]) * b[size_t(j)];
        err += double(d) * d;
        maxd = std::max(maxd, abs(d));
        ++n;
    }
    c.overlap = n;
    c.max_diff = maxd;
    c.rms = n ? sqrt(err / double(n)) : 0;
    // The signal power is b's, so the order of the arguments matters. Zero error includes an empty
    // overlap, so 200 dB means a match only when overlap is not 0.
    c.snr_db = err == 0 ? 200.0 : (sig == 0 ? -200.0 : 10 * log10(sig / err));
    return c;
}

Comparison compare_aligned(const std::vector<int16_t> &a, const std::vector<int16_t> &b,
                           int channels, long max_lag) {
    Comparison best;
    bool first = true;
    // channels must be positive for the lag to advance, and max_lag a multiple of it to pair left
    // with left: 4 and 2 try -4, -2, 0, 2, 4.
    for (long lag = -max_lag; lag <= max_lag; lag += channels) {
        Comparison c = compare_at(a, b, lag);
        // A few samples can match by chance, and an empty overlap scores 200 dB, so less than half
        // the shorter signal is rejected. If every lag is rejected, the default Comparison is
        // returned.
        if (c.overlap < std::min(a.size(), b.size()) / 2) continue;
        if (first || c.snr_db > best.snr_db) {
            best = c;
            first = false;
        }
    }
    return best;
}

Comparison compare_aligned_fast(const std::vector<int16_t> &a, const std::vector<int16_t> &b,
                                int channels, long max_lag, int candidates) {
    // Rank the lags by the error on about 256 frames spread over the
    // signal, then compare the best few in full. At the right lag two
    // decoders differ by a few LSB, at any other the error is of the order
    // of the signal, so the sparse ranking keeps the right lag near the top.
    const size_t ch = size_t(channels > 0 ? channels : 1);
    const size_t frames = std::min(a.size(), b.size()) / ch;
    // The stride is whole frames: 100000 stereo samples make 50000 frames, 50000 / 256 = 195, so
    // the step is 390 samples.
    const size_t stride = std::max<size_t>(1, frames / 256) * ch;
    std::vector<std::pair<double, long>> ranked;
    for (long lag = -max_lag; lag <= max_lag; lag += long(ch)) {
        const long lo = std::max(0L, -lag), hi = std::min(long(a.size()), long(b.size()) - lag);
        if (hi - lo < long(std::min(a.size(), b.size()) / 2)) continue;
        double err = 0;
        size_t n = 0;
        const long first = lo + long((ch - size_t(lo) % ch) % ch);  // frame-aligned start in a
        for (long i = first; i < hi; i += long(stride))
            for (size_t c = 0; c < ch && i + long(c) < hi; ++c) {
                const double d = double(a[size_t(i) + c]) - double(b[size_t(i + lag) + c]);
                err += d * d;
                ++n;
            }
        // The mean, not the sum, since the overlap differs from lag to lag.
        ranked.emplace_back(n ? err / double(n) : 0.0, lag);
    }
    if (ranked.empty()) return compare_at(a, b, 0);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const std::pair<double, long> &x, const std::pair<double, long> &y) {
                         return x.first < y.first;
                     });
    Comparison best;
    for (size_t k = 0; k < ranked.size() && k < size_t(std::max(1, candidates)); ++k) {
        const Comparison c = compare_at(a, b, ranked[k].second);
        if (k == 0 || c.snr_db > best.snr_db) best = c;
    }
    return best;
}

// The value is what system() returns, a wait status on POSIX, so compare it with 0 as have_program
// does: exit code 1 arrives as 256 on Linux.
int run(const std::string &cmd) {
    const int rc = system((cmd + " >/dev/null 2>&1").c_str());
    return rc;
}

bool have_program(const std::string &name) { return run("command -v " + name) == 0; }

std::vector<int16_t> read_pcm_file(const std::string &path) {
    std::vector<uint8_t> b = read_file(path);
    std::vector<int16_t> v(b.size() / 2);
    for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(b[2 * i] | (b[2 * i + 1] << 8));
    return v;
}

std::string temp_dir() {
    // mkdtemp writes the name into the template, so it must be a writable array. If it fails, the
    // result is the shared /tmp itself.
    char tmpl[] = "/tmp/mp3d-test-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

std::vector<int16_t> gapless_reference(const std::vector<uint8_t> &data) {
    host::Options opt;
    opt.keep_trace = true;
    const host::Result r = host::decode_buffer(data.data(), data.size(), opt);
    const std::vector<uint8_t> p = host::prepare_stream(data.data(), data.size(), opt);
    const size_t n = std::min<size_t>(p.size(), 65536);
    size_t off = 0;
    host::FrameHeaderInfo first;
    host::XingInfo xing;
    const bool have = host::find_first_frame(p.data(), n, n == p.size(), off, first);
    if (have) xing = host::read_xing(p.data(), n, off, first);
    host::Gapless trim(xing, have ? first.samples : 1152, true);
    std::vector<int16_t> out, held;
    size_t at = 0;  // the call's block in r.pcm
    for (const host::Call &c : r.calls) {
        if (!host::has_samples(c.status)) continue;
        const int ch = c.info.channels;
        const int16_t *pcm = r.pcm.data() + at;
        // Advances before the Xing check, because a skipped block still occupies 576 * ch values
        // in r.pcm; later blocks would otherwise be read from the wrong place.
        at += size_t(576 * ch);
        if (trim.is_xing_block(c.offset + size_t(std::max<int32_t>(c.consumed, 0)))) continue;
        int b, e, h;
        bool release;
        trim.span(b, e, h, release);
        // Held samples are older than this block, so they go out first. Then [b, e) is output and
        // [e, h) waits: 0, 500, 576 in stereo output 1000 values and hold 152.
        if (release) out.insert(out.end(), held.begin(), held.end());
        if (release) held.clear();
        out.insert(out.end(), pcm + b * ch, pcm + e * ch);
        held.insert(held.end(), pcm + e * ch, pcm + h * ch);
    }
    // Samples still held here are dropped, which is how the tail is trimmed.
    return out;
}

}  // namespace ts
