// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// What the tool reads from the stream beside the decoder: the first frame's
// header (mode, CRC), its Xing/Info and LAME data, and the gapless trim that
// follows from them.
#ifndef MP3D_STREAM_INFO_H
#define MP3D_STREAM_INFO_H

#include <stddef.h>
#include <stdint.h>

namespace host {

struct FrameHeaderInfo {
    int version = 0;        // 1 MPEG-1, 0 MPEG-2, 2 MPEG-2.5, as the decoder codes it
    int layer = 0;          // 1, 2, 3
    bool crc = false;       // protection_bit 0
    int bitrate = 0;        // kbit/s
    int sampling_rate = 0;  // Hz
    int padding = 0;
    int mode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int channels = 0;
    int length = 0;   // bytes
    int samples = 0;  // per channel: 384, 1152 or 576
};
// Parses the four header bytes at p; false for anything the decoder
// refuses (reserved fields, free format).
bool parse_frame_header(const uint8_t *p, FrameHeaderInfo &h);
const char *mode_name(int mode);
const char *version_name(int version);  // "MPEG-1", "MPEG-2", "MPEG-2.5"

struct XingInfo {
    bool present = false;  // a Xing or Info frame heads the stream
    bool info = false;     // "Info" (CBR) rather than "Xing"
    uint64_t frame_offset = 0;
    uint32_t frame_length = 0;
    bool has_frames = false, has_bytes = false, has_toc = false, has_quality = false;
    uint32_t frames = 0;  // audio frames after this one
    uint32_t bytes = 0;
    uint32_t quality = 0;
    bool lame = false;  // a LAME tag follows (LAME, or libavcodec's writer)
    char encoder[10] = {};
    int delay = 0;    // encoder delay, samples
    int padding = 0;  // samples of padding at the end
};

// The first frame in `data` (the stream's first window): the first header
// whose frame is followed by another header or by the end of `data` (when
// `at_end`). False when there is none.
bool find_first_frame(const uint8_t *data, size_t n, bool at_end, size_t &offset,
                      FrameHeaderInfo &h);
// Reads the Xing/Info and LAME data of the frame at data[offset].
XingInfo read_xing(const uint8_t *data, size_t n, size_t offset, const FrameHeaderInfo &h);

// Which samples of the decoded blocks belong to the track. The Xing/Info
// frame carries no audio: its blocks are left out. With a LAME tag, the
// encoder delay plus the decoder's 529 samples are cut at the start, and
// the padding less those 529 at the end of the frames the Xing frame
// counts. The samples of that end cut are only held back: should the
// stream go on beyond its counted frames (files joined together), they are
// audio after all and are written before the next block.
class Gapless {
public:
    static constexpr int kDecoderDelay = 529;
    Gapless() = default;
    Gapless(const XingInfo &x, int frame_samples, bool trim);
    // For a call that produced a block, given the stream offset after the
    // call: true when the block belongs to the Xing/Info frame.
    bool is_xing_block(uint64_t position_after);
    // A call that read no further than the Xing frame's end, before any
    // audio: a refusal there is no damage to the audio.
    bool within_xing(uint64_t position_after) const {
        return x_.present && !audio_seen_ && position_after <= x_.frame_offset + x_.frame_length;
    }
    // For the next non-Xing block: write [begin, end) of it, and hold
    // [end, hold_end) back. `release`: first write what was held.
    void span(int &begin, int &end, int &hold_end, bool &release);
    bool trimming() const { return trim_; }

private:
    XingInfo x_;
    bool trim_ = false;
    int granules_ = 1;
    int dropped_ = 0;
    bool audio_seen_ = false;
    uint64_t next_ = 0;  // index of the next block's first sample
    uint64_t begin_ = 0, end_ = UINT64_MAX, counted_ = UINT64_MAX;
};

}  // namespace host

#endif
