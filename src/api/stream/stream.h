// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The stream's record and what its files share: the buffer sizes, the
// frame header as the stream reads it, the Xing/LAME head, and the calls
// one file makes into another. Everything lives in the host's memory
// block; nothing here allocates or calls the C library beyond memcpy,
// memmove, memset and memchr.
#ifndef MP3D_API_STREAM_STREAM_H
#define MP3D_API_STREAM_STREAM_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "mp3d_stream.h"
#include "state.h"

namespace stream {

// Input buffer. A decoder call reads at most a sync search (300 bytes), one
// frame (2881) and the next header's 8 bytes, so a window of 6144 bytes
// gives the same calls as the whole rest of the stream would, and it also
// holds a refused header's frame and the header after it (format changes).
// The buffer's size is set at build time (MP3D_STREAM_INPUT_SIZE).
constexpr uint32_t kBuffer = MP3D_STREAM_INPUT_SIZE;
constexpr uint32_t kCallWindow = 6144;
// Bytes kept from the decoder until the stream ends, so that ID3v1 and
// footer-only APEv2 tags that end the stream are never decoded as audio.
constexpr uint32_t kTailHold = 1024;
static_assert(kBuffer >= kCallWindow + kTailHold,
              "MP3D_STREAM_INPUT_SIZE must hold a call's window and the held tail (7168 bytes)");
// What the first frame is looked for in (Xing/Info/LAME/VBRI data).
constexpr uint32_t kHeadScan = 4096;
constexpr uint32_t kMarker = 8;
constexpr int kIdleLimit = 64;
constexpr int kDecoderDelay = 529;
// End-trim samples per channel held back (MP3D_STREAM_HELD_SAMPLES): LAME's
// padding is 12 bits, 4096 holds any.
constexpr uint32_t kHeldMax = MP3D_STREAM_HELD_SAMPLES;
static_assert(kHeldMax >= 576 && kHeldMax <= 65536, "MP3D_STREAM_HELD_SAMPLES: 576 to 65536");

inline uint32_t umin(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}
inline uint64_t umin64(uint64_t a, uint64_t b) {
    return a < b ? a : b;
}
inline uint64_t umax64(uint64_t a, uint64_t b) {
    return a > b ? a : b;
}

// The C library is left to memcpy, memmove and memset (freestanding builds).
inline bool match(const uint8_t *p, const char *text, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != uint8_t(text[i])) return false;
    return true;
}

inline uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline bool has_samples(int32_t st) {
    return st == MP3D_OK || st == MP3D_WARN_SCALEFACTOR || st == MP3D_WARN_TRUNCATED;
}

// Frame headers, as far as the stream needs them: the decoder's own
// acceptance rules (reserved fields and free format refused).

struct Header {
    int version;  // 1 MPEG-1, 0 MPEG-2, 2 MPEG-2.5
    int layer;
    int sf;  // sampling_frequency index
    int rate;
    int channels;
    bool crc;
    uint32_t length;   // bytes
    uint32_t samples;  // per channel: 384, 1152 or 576
};

// The Xing/Info or VBRI frame at the head of the stream, and the LAME tag.
struct Xing {
    bool present;  // a Xing, Info or VBRI frame heads the stream
    bool lame;
    bool has_frames;
    uint64_t frame_offset;  // kept-stream offset
    uint32_t frame_length;
    uint32_t frames;
    int32_t delay, padding;
};

// The frame index and the parts of the stream (files joined together), as
// the header walk finds them (index.cpp).
constexpr uint32_t kMaxParts = 4;
constexpr uint32_t kRemovalLog = 4;

struct Part {
    uint64_t first_frame;   // number of its first audio frame (all parts counted)
    uint64_t audio_offset;  // written offset of that frame
    uint64_t frames;        // audio frames walked over
    uint32_t samples;       // per frame and channel
    uint32_t length;        // bytes of its first audio frame
    int32_t rate, channels, layer, version;
    Xing x;                 // its head (Xing/Info/VBRI frame, LAME tag)
};

struct Walk {
    bool on;      // follows the bytes (it has seen every frame so far)
    bool ended;   // has seen the end of the stream: the counts are final
    bool synced;  // w.at is where a frame of `kind` begins
    bool append;  // frames it walks over extend the index
    uint64_t at;  // kept offset of the next header it looks at
    uint64_t file_base;  // written offset of kept offset 0 less the tags taken out
    Header kind;
    uint64_t frames;  // audio frames walked over, all parts
    uint32_t parts, part;  // parts found; the one being walked
    Part part_of[kMaxParts];
    uint64_t *index;  // host memory: index[i] = written offset of frame i * stride
    uint32_t capacity, used, stride;
    // Tags taken out ahead of the walk: kept offset and bytes, and the
    // bytes of those it has passed.
    uint64_t removed_at[kRemovalLog], removed_n[kRemovalLog];
    uint32_t removals;
    uint64_t removed_before;
};

}  // namespace stream

struct Mp3dStream {
    uint32_t flags;
    Mp3dStreamTrace trace;
    void *trace_context;
    Mp3dSession session;
    Mp3dFrameInfo frame;
    Mp3dStreamInfo info;
    Mp3dStreamFormat format;
    bool have_format;

    // Input: buf[0, fill) holds kept-stream bytes (tags taken out) from
    // offset `base` on; the next window starts at buf[pos].
    uint32_t pos, fill;
    uint64_t base;
    uint32_t scan;        // APEv2 headers looked for before buf[scan]
    uint64_t skip_in;     // bytes of a tag still to drop from the input
    uint64_t removed;     // tag bytes taken out before the kept offset removed_at
    uint64_t removed_at;  // (for the trace's offsets in the written stream)
    uint64_t removed_pending;
    bool at_start;  // ID3v2 tags may still begin the stream
    bool head_done;
    bool finished;
    bool ended;
    uint64_t audio_end;  // kept offset where the end marker begins (finished)
    bool pinned;         // a Layer II frame's second call is due: buf stays put
    int idle;
    // The resync limits (kept across resets) and the bytes the decoder has
    // consumed since it last found a frame.
    uint32_t start_limit, junk_limit;
    uint64_t junk;
    bool any_frame;  // a frame was found since init or reset

    // Decoding and trimming.
    bool seeking;  // numbering set from the seek target at the first call
    uint64_t seek_frame;
    uint64_t first_sample;   // output index of the first sample to hand out
    bool warmup;             // after a seek, until the first block
    uint32_t frame_samples;  // of the first frame; 0: unknown
    int locked_version, locked_layer, locked_rate;
    bool locked;
    stream::Xing x;
    bool trim;
    int granules;
    int xing_dropped;
    bool audio_seen;
    uint64_t next;  // decoded index of the next audio block's first sample
    uint64_t begin, end, counted;
    // The format of the blocks last output: another one must first be
    // confirmed by the header behind its first frame.
    int32_t proven_rate, proven_channels;

    // Output: a region of samples waiting to be read, then maybe another.
    const int16_t *out;
    uint32_t out_left;  // samples (all channels)
    Mp3dStreamFormat out_format;
    bool then_block;  // the block's span follows the released held samples
    uint32_t block_from, block_to;
    Mp3dStreamFormat block_format;
    uint32_t held_len;  // samples (all channels) in held
    int32_t held_channels;
    Mp3dStreamFormat held_format;

    // Tags handed to the host as they pass: the one being dropped from
    // the input.
    Mp3dStreamTagSink tag_sink;
    void *tag_context;
    int32_t tag_kind;
    uint64_t tag_offset, tag_size, tag_done;

    // Header walk, index, length and position.
    stream::Walk w;
    bool scanning;        // bytes come from mp3d_stream_scan: nothing is decoded
    uint32_t xing_skip;   // samples of kept Xing blocks not to output (a seek into them)
    uint32_t conceal;     // silent blocks still to give (the timeline)
    uint64_t frame_end;   // kept offset where the latest frame taken ended
    uint64_t position;    // output sample the next read gives (all parts)

    int16_t block[576 * 2];
    int16_t held[stream::kHeldMax * 2];
    uint8_t buf[stream::kBuffer + stream::kMarker];
    alignas(8) uint8_t block0[MP3D_BLOCK0_SIZE];
    uint8_t block1[MP3D_BLOCK1_SIZE];
};

namespace stream {

// Every block the decoder produced, as the reference loop gives them: no
// part starts at a Xing/Info frame behind audio, no format is held back.
inline bool every_block(const Mp3dStream *s) {
    const uint32_t all = MP3D_STREAM_NO_GAPLESS | MP3D_STREAM_KEEP_INFO_FRAME;
    return (s->flags & all) == all;
}

// Frame headers (headers.cpp).
bool parse_header(const uint8_t *p, Header &h);
bool same_kind(const Header &a, const Header &b);
bool find_first_frame(const uint8_t *data, uint32_t n, bool at_end, uint32_t &offset, Header &h);
int first_frame_in(const uint8_t *data, uint32_t n, uint32_t cap, bool at_end, uint32_t &offset,
                   Header &h);
uint32_t layer12_bits(const uint8_t *p, uint32_t n, const Header &h);

// The container: tags and the Xing/LAME head (container.cpp).
void skip_head_tags(Mp3dStream *s);
void scan_tags(Mp3dStream *s);
void skip_joined_tags(Mp3dStream *s, uint32_t limit);
uint32_t tail_tags(Mp3dStream *s, uint32_t end);
void pass_tag(Mp3dStream *s, const uint8_t *bytes, uint64_t n);
void read_head_frame(Mp3dStream *s);
bool is_info_frame(const uint8_t *p, uint32_t n);
uint32_t id3v2_size(const uint8_t *p);
void read_xing(const uint8_t *p, uint32_t n, const Header &h, Xing &x);

// The input buffer and the decoder calls (input.cpp).
void start_decoder(Mp3dStream *s);
void clear_input(Mp3dStream *s);
uint32_t shown_end(const Mp3dStream *s);
bool step(Mp3dStream *s);

// The header walk and the index (index.cpp).
void walk(Mp3dStream *s);
void walk_removed(Mp3dStream *s, uint64_t kept_at, uint64_t n);
void walk_reset(Mp3dStream *s);
uint64_t part_length(const Mp3dStream *s, const Part &p);
uint64_t walked_offset(const Mp3dStream *s);  // written offset the walk stands at

// Trimming (trim.cpp).
void init_gapless(Mp3dStream *s);
void keep_block(Mp3dStream *s, bool xing_block, bool holds);

}  // namespace stream

#endif
