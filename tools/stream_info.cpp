// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "stream_info.h"

#include <string.h>

#include <algorithm>

namespace host {

// kbit/s by [MPEG-1?][layer - 1][bitrate_index]; MPEG-2 and 2.5 share a row.
static const int16_t kBitrates[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}}};
static const int32_t kRates[3] = {44100, 48000, 32000};

// Reads four bytes at p, which the caller must have available. h is written only once the checks
// pass. Example: FF FB 90 64 gives MPEG-1, layer 3, no CRC, index 9 = 128 kbit/s, 44100 Hz, joint
// stereo, and a length of 144 * 128000 / 44100 = 417 bytes.
bool parse_frame_header(const uint8_t *p, FrameHeaderInfo &h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int vbits = (p[1] >> 3) & 3, lbits = (p[1] >> 1) & 3;
    const int bi = p[2] >> 4, fi = (p[2] >> 2) & 3;
    // These tests also keep the table lookups in range and the bitrate above zero: lbits 0 would
    // become layer 4, and fi 3 would index past kRates. Free-format frames (bi 0) are refused
    // because their length cannot be worked out from the header.
    if (vbits == 1 || lbits == 0 || bi == 0 || bi == 15 || fi == 3) return false;
    h.version = vbits == 3 ? 1 : vbits == 2 ? 0 : 2;
    h.layer = 4 - lbits;
    h.crc = (p[1] & 1) == 0;
    const bool mpeg1 = h.version == 1;
    h.bitrate = kBitrates[mpeg1][h.layer - 1][bi];
    // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it: 44100 becomes 22050 or 11025.
    h.sampling_rate = kRates[fi] >> (mpeg1 ? 0 : h.version == 0 ? 1 : 2);
    h.padding = (p[2] >> 1) & 1;
    h.mode = p[3] >> 6;
    h.channels = h.mode == 3 ? 1 : 2;
    const int br = h.bitrate * 1000;
    if (h.layer == 1) {
        // Layer 1 counts in slots of four bytes, so the division must round down, and padding be
        // added, before the multiplication.
        h.length = (12 * br / h.sampling_rate + h.padding) * 4;
        h.samples = 384;
    } else if (h.layer == 2 || mpeg1) {
        h.length = 144 * br / h.sampling_rate + h.padding;
        h.samples = 1152;
    } else {
        h.length = 72 * br / h.sampling_rate + h.padding;
        h.samples = 576;
    }
    return true;
}

const char *mode_name(int mode) {
    static const char *const names[4] = {"stereo", "joint stereo", "dual channel", "mono"};
    return names[mode & 3];
}

const char *version_name(int version) {
    return version == 1 ? "MPEG-1" : version == 0 ? "MPEG-2" : "MPEG-2.5";
}

// Sync bits can turn up by chance, so a header counts only if a matching one follows at the
// distance its length gives. With at_end, a last frame that fits within n needs no follower.
// Rejected candidates also write to h, so it means something only when true is returned.
bool find_first_frame(const uint8_t *data, size_t n, bool at_end, size_t &offset,
                      FrameHeaderInfo &h) {
    for (size_t i = 0; i + 4 <= n; ++i) {
        if (data[i] != 0xFF || !parse_frame_header(data + i, h)) continue;
        const size_t next = i + size_t(h.length);
        FrameHeaderInfo h2;
        // Bitrate, padding and channel mode are not compared, as they may change from frame to
        // frame.
        const bool followed = next + 4 <= n && parse_frame_header(data + next, h2) &&
                              h2.version == h.version && h2.layer == h.layer &&
                              h2.sampling_rate == h.sampling_rate;
        if (followed || (at_end && next <= n)) {
            offset = i;
            return true;
        }
    }
    return false;
}

static uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// offset must not exceed n, or n - offset wraps. Reads stay within flen, the part of the frame
// that is in the buffer, so a cut-off frame yields fewer fields.
XingInfo read_xing(const uint8_t *data, size_t n, size_t offset, const FrameHeaderInfo &h) {
    XingInfo x;
    if (h.layer != 3) return x;
    const size_t flen = std::min(size_t(h.length), n - offset);
    const uint8_t *f = data + offset;
    // The tag sits behind the side information; encoders place it there
    // with or without room for the CRC word, so both places are looked at.
    const size_t side = h.version == 1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
    auto tag_at = [&](size_t at) {
        return at + 8 <= flen && (memcmp(f + at, "Xing", 4) == 0 || memcmp(f + at, "Info", 4) == 0);
    };
    size_t o = 4 + side;
    // o moves on by 2 only when the first place has no tag and the frame has a CRC. For MPEG-1
    // stereo the places are 36 and 38.
    if (!tag_at(o) && !(h.crc && tag_at(o += 2))) return x;
    x.present = true;
    x.info = f[o] == 'I';
    x.frame_offset = offset;
    x.frame_length = uint32_t(h.length);
    const uint32_t flags = be32(f + o + 4);
    o += 8;
    // Optional fields are packed without gaps: an absent one takes no space, so the calls below
    // must keep their order. A field that does not fit moves o to flen, which makes the later
    // fields and the encoder check fail too.
    auto field = [&](uint32_t bit, bool &has, uint32_t *value, size_t len) {
        if (!(flags & bit)) return;
        if (o + len > flen) {
            o = flen;
            return;
        }
        has = true;
        if (value) *value = be32(f + o);
        o += len;
    };
    field(1, x.has_frames, &x.frames, 4);
    field(2, x.has_bytes, &x.bytes, 4);
    field(4, x.has_toc, nullptr, 100);
    field(8, x.has_quality, &x.quality, 4);
    if (o + 24 <= flen && (memcmp(f + o, "LAME", 4) == 0 || memcmp(f + o, "Lavf", 4) == 0 ||
                           memcmp(f + o, "Lavc", 4) == 0)) {
        x.lame = true;
        for (int i = 0; i < 9; ++i) {
            const uint8_t c = f[o + size_t(i)];
            x.encoder[i] = (c >= 0x20 && c < 0x7F) ? char(c) : ' ';
        }
        size_t len = 9;
        while (len > 0 && x.encoder[len - 1] == ' ') --len;
        x.encoder[len] = 0;
        // Two 12-bit numbers share three bytes: 24 04 50 gives delay 0x240 = 576 and padding 0x450
        // = 1104.
        x.delay = (f[o + 21] << 4) | (f[o + 22] >> 4);
        x.padding = ((f[o + 22] & 0x0F) << 8) | f[o + 23];
    }
    return x;
}

// Positions count samples per channel from the start of the decoded output. Trimming needs the
// encoder's delay and padding, hence x.lame. Blocks are 576 samples, so a frame of 1152 makes two,
// and one of 384 still counts as one.
Gapless::Gapless(const XingInfo &x, int frame_samples, bool trim)
    : x_(x), trim_(trim && x.lame), granules_(std::max(1, frame_samples / 576)) {
    if (trim_) {
        begin_ = uint64_t(x.delay) + kDecoderDelay;
        if (x.has_frames) {
            counted_ = uint64_t(x.frames) * uint64_t(frame_samples);
            // Compared before subtracting, since the unsigned difference would wrap when padding
            // is the larger. The max below then keeps the end from falling before begin_.
            end_ = counted_ + kDecoderDelay >= uint64_t(x.padding)
                       ? counted_ + kDecoderDelay - uint64_t(x.padding)
                       : 0;
        }
        end_ = std::max(end_, begin_);
    }
}

// Drops at most granules_ blocks. The first block refused sets audio_seen_, so no later block can
// be taken for the Xing frame's.
bool Gapless::is_xing_block(uint64_t position_after) {
    // The Xing frame's blocks come first, from calls that read no further
    // than its end; a stream that fails on it yields none.
    if (x_.present && !audio_seen_ && dropped_ < granules_ &&
        position_after <= x_.frame_offset + x_.frame_length) {
        ++dropped_;
        return true;
    }
    audio_seen_ = true;
    return false;
}

// Call once per block, in order, because next_ moves on by 576 each time. begin and end are
// offsets within the block. Samples from end to hold_end are those the frame count would cut;
// release turns true once, when a block starts at or past counted_ and shows that count too low.
void Gapless::span(int &begin, int &end, int &hold_end, bool &release) {
    const uint64_t first = next_;
    next_ += 576;
    release = false;
    if (!trim_) {
        begin = 0;
        end = hold_end = 576;
        return;
    }
    if (first >= counted_ && end_ != UINT64_MAX) {
        end_ = UINT64_MAX;  // more frames than counted: no end to trim
        release = true;
    }
    auto clamp = [first](uint64_t v) {
        // The minimum is taken in 64 bits, so the cast to int cannot overflow. With begin_ at
        // 1105, successive blocks get begin 576 (all cut), 529 and 0.
        return int(v <= first ? 0 : std::min<uint64_t>(v - first, 576));
    };
    begin = clamp(begin_);
    end = std::max(begin, clamp(end_));
    hold_end = end_ == UINT64_MAX ? end : 576;
}

}  // namespace host
