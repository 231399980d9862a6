// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The streaming host loop (mp3d_stream.h): an input buffer in front of the
// decoder, the tag and Xing/LAME handling, the gapless trim, format changes
// and seeking. Everything lives in the host's memory block; nothing here
// allocates or calls the C library beyond memcpy, memmove and memset.
#include <string.h>

#include "frame/frame.h"
#include "mp3d_stream.h"
#include "state.h"
#include "tables/tables.h"

namespace {

// Input buffer. A decoder call reads at most a sync search (300 bytes), one
// frame (2881) and the next header's 8 bytes, so a window of 6144 bytes
// gives the same calls as the whole rest of the stream would, and it also
// holds a refused header's frame and the header after it (format changes).
constexpr uint32_t kBuffer = 16384;
constexpr uint32_t kCallWindow = 6144;
// Bytes kept from the decoder until the stream ends, so that ID3v1 and
// footer-only APEv2 tags that end the stream are never decoded as audio.
constexpr uint32_t kTailHold = 1024;
// What the first frame is looked for in (Xing/Info/LAME/VBRI data).
constexpr uint32_t kHeadScan = 4096;
constexpr uint32_t kMarker = 8;
constexpr int kIdleLimit = 64;
constexpr int kDecoderDelay = 529;
// End-trim samples per channel held back: LAME's padding is 12 bits.
constexpr uint32_t kHeldMax = 4096;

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
bool match(const uint8_t *p, const char *text, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != uint8_t(text[i])) return false;
    return true;
}

uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// ---------------------------------------------------------------------------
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

const int16_t kKbps[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}}};
const int32_t kRates[3] = {44100, 48000, 32000};

bool parse_header(const uint8_t *p, Header &h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int vbits = (p[1] >> 3) & 3, lbits = (p[1] >> 1) & 3;
    const int bi = p[2] >> 4, fi = (p[2] >> 2) & 3;
    if (vbits == 1 || lbits == 0 || bi == 0 || bi == 15 || fi == 3) return false;
    h.version = vbits == 3 ? 1 : vbits == 2 ? 0 : 2;
    h.layer = 4 - lbits;
    h.sf = fi;
    h.crc = (p[1] & 1) == 0;
    const bool mpeg1 = h.version == 1;
    const int32_t br = int32_t(kKbps[mpeg1][h.layer - 1][bi]) * 1000;
    h.rate = kRates[fi] >> (mpeg1 ? 0 : h.version == 0 ? 1 : 2);
    const int32_t pad = (p[2] >> 1) & 1;
    h.channels = (p[3] >> 6) == 3 ? 1 : 2;
    if (h.layer == 1) {
        h.length = uint32_t((12 * br / h.rate + pad) * 4);
        h.samples = 384;
    } else if (h.layer == 2 || mpeg1) {
        h.length = uint32_t(144 * br / h.rate + pad);
        h.samples = 1152;
    } else {
        h.length = uint32_t(72 * br / h.rate + pad);
        h.samples = 576;
    }
    return true;
}

bool same_kind(const Header &a, const Header &b) {
    return a.version == b.version && a.layer == b.layer && a.sf == b.sf;
}

// The first frame in data[0, n): the first header whose frame is followed
// by a header of the same kind, or ends within the data when it is all
// there is (`at_end`).
bool find_first_frame(const uint8_t *data, uint32_t n, bool at_end, uint32_t &offset, Header &h) {
    for (uint32_t i = 0; i + 4 <= n; ++i) {
        if (data[i] != 0xFF || !parse_header(data + i, h)) continue;
        const uint32_t next = i + h.length;
        Header h2;
        const bool followed = next + 4 <= n && parse_header(data + next, h2) && same_kind(h, h2);
        if (followed || (at_end && next <= n)) {
            offset = i;
            return true;
        }
    }
    return false;
}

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

void read_head(const uint8_t *data, uint32_t n, uint32_t offset, const Header &h, Xing &x,
               Mp3dStreamInfo &info) {
    const uint32_t flen = umin(h.length, n - offset);
    const uint8_t *f = data + offset;
    x.frame_length = h.length;
    // VBRI sits 32 bytes behind the header whatever the mode.
    if (h.layer == 3 && 36 + 18 <= flen && match(f + 36, "VBRI", 4)) {
        x.present = true;
        info.flags |= MP3D_STREAM_HAS_VBRI;
        info.bytes = be32(f + 36 + 10);
        info.frames = be32(f + 36 + 14);
        return;
    }
    if (h.layer != 3) return;
    // The tag sits behind the side information; encoders place it there
    // with or without room for the CRC word, so both places are looked at.
    const uint32_t side = h.version == 1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
    auto tag_at = [&](uint32_t at) {
        return at + 8 <= flen && (match(f + at, "Xing", 4) || match(f + at, "Info", 4));
    };
    uint32_t o = 4 + side;
    if (!tag_at(o) && !(h.crc && tag_at(o += 2))) return;
    x.present = true;
    info.flags |= f[o] == 'I' ? MP3D_STREAM_HAS_INFO : MP3D_STREAM_HAS_XING;
    const uint32_t flags = be32(f + o + 4);
    o += 8;
    auto field = [&](uint32_t bit, uint32_t len) {
        if (!(flags & bit)) return false;
        if (o + len > flen) {
            o = flen;
            return false;
        }
        o += len;
        return true;
    };
    if (field(1, 4)) {
        x.has_frames = true;
        x.frames = info.frames = be32(f + o - 4);
    }
    if (field(2, 4)) info.bytes = be32(f + o - 4);
    if (field(4, 100)) {
        memcpy(info.toc, f + o - 100, 100);
        info.flags |= MP3D_STREAM_HAS_TOC;
    }
    field(8, 4);  // quality
    if (o + 24 <= flen &&
        (match(f + o, "LAME", 4) || match(f + o, "Lavf", 4) || match(f + o, "Lavc", 4))) {
        x.lame = true;
        info.flags |= MP3D_STREAM_HAS_LAME;
        x.delay = info.delay = (f[o + 21] << 4) | (f[o + 22] >> 4);
        x.padding = info.padding = ((f[o + 22] & 0x0F) << 8) | f[o + 23];
    }
}

// Size of the ID3v2 tag at p (header, body and footer), or 0 if none.
uint32_t id3v2_size(const uint8_t *p) {
    if (!match(p, "ID3", 3) || p[3] == 0xFF || p[4] == 0xFF) return 0;
    for (int i = 6; i < 10; ++i)
        if (p[i] & 0x80) return 0;  // the size is syncsafe
    const uint32_t body =
        (uint32_t(p[6]) << 21) | (uint32_t(p[7]) << 14) | (uint32_t(p[8]) << 7) | p[9];
    return 10 + body + ((p[5] & 0x10) ? 10 : 0);
}

// Size of the APEv2 tag whose 32-byte footer is at f and ends `end` bytes
// into the stream (header included when flagged), or 0 if none.
uint32_t apev2_footer_size(const uint8_t *f, uint64_t end) {
    if (!match(f, "APETAGEX", 8)) return 0;
    const uint32_t size = le32(f + 12);  // items plus footer
    const uint32_t flags = le32(f + 20);
    const uint64_t total = uint64_t(size) + ((flags & 0x80000000u) ? 32 : 0);
    if (size < 32 || total > end) return 0;
    return uint32_t(total);
}

// An APEv2 header (flag bit 29): the size of the whole tag, or 0.
uint32_t apev2_header_size(const uint8_t *p) {
    if (!match(p, "APETAGEX", 8)) return 0;
    const uint32_t size = le32(p + 12), flags = le32(p + 20);
    if (!(flags & (1u << 29)) || size < 32 || size > (16u << 20)) return 0;
    return 32 + size;
}

inline bool has_samples(int32_t st) {
    return st == MP3D_OK || st == MP3D_WARN_SCALEFACTOR || st == MP3D_WARN_TRUNCATED;
}

// Reads bits of a frame held in p[0, n), as the decoder's frame reader
// does; `short_of` tells that they ran past the bytes held.
struct FrameBits {
    const uint8_t *p;
    uint32_t n, at = 0;
    bool short_of = false;
    uint32_t get(int bits) {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i, ++at) {
            if (at >= 8 * n) {
                short_of = true;
                return 0;
            }
            v = (v << 1) | ((p[at >> 3] >> (7 - (at & 7))) & 1u);
        }
        return v;
    }
};

// Bits the decoder reads of the Layer I or II frame at p (both calls of a
// Layer II frame), from the header on: the allocation decides how many
// samples follow. UINT32_MAX when the allocation is not all in p[0, n).
uint32_t layer12_bits(const uint8_t *p, uint32_t n, const Header &h) {
    FrameBits r{p, n};
    r.at = h.crc ? 48 : 32;
    const int mode = p[3] >> 6, ext = (p[3] >> 4) & 3, nch = mode == 3 ? 1 : 2;
    uint32_t samples = 0;  // bits of the codes of one slot (Layer I) or granule (II)
    if (h.layer == 1) {
        const int bound = mode == 1 ? 4 * ext + 4 : 32;
        int nb[2][32];
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < nch; ++ch) {
                if (sb >= bound && ch == 1) {
                    nb[1][sb] = nb[0][sb];
                    continue;
                }
                const int a = int(r.get(4));
                if (a == 15) return r.short_of ? UINT32_MAX : r.at;  // the call stops here
                nb[ch][sb] = a ? a + 1 : 0;
                samples += uint32_t(nb[ch][sb]);
            }
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < nch; ++ch) r.at += nb[ch][sb] ? 6 : 0;
        return r.short_of ? UINT32_MAX : r.at + 12 * samples;
    }
    const int bi = p[2] >> 4;
    const int table = int(layer2_table(h.version, bi, nch, h.sf));
    const int sblimit = int(MP2D_sblimit[table]);
    const int jsbound = mode == 1 ? int(MP2D_jsb_table[1][ext]) : sblimit;
    uint8_t alloc[64];
    int count = 0;
    static const uint8_t kGrouped[3] = {5, 7, 10};
    auto code_bits = [&](int sb, int a) {
        const int k = MP2D_alloc_table_array[layer2_alloc_row(table, sb) + a];
        return uint32_t(k < 3 ? kGrouped[k] : 3 * k);
    };
    for (int sb = 0; sb < jsbound; ++sb) {
        const int nbal = MP2D_alloc_table_array[layer2_alloc_row(table, sb)];
        for (int ch = 0; ch < nch; ++ch) {
            alloc[count] = uint8_t(r.get(nbal));
            if (alloc[count]) samples += code_bits(sb, alloc[count]);
            count++;
        }
    }
    for (int sb = jsbound; sb < sblimit; ++sb) {
        alloc[count] = alloc[count + 1] =
            uint8_t(r.get(MP2D_alloc_table_array[layer2_alloc_row(table, sb)]));
        if (alloc[count]) samples += code_bits(sb, alloc[count]);
        count += 2;
    }
    // Scale factor selection, then one to three scale factors each.
    const int entries_of = jsbound * nch + 2 * (sblimit - jsbound);
    static const uint8_t kScf[4] = {18, 12, 6, 12};
    uint32_t scf_bits = 0;
    for (int i = 0; i < entries_of; ++i)
        if (alloc[i]) scf_bits += kScf[r.get(2)];
    return r.short_of ? UINT32_MAX : r.at + scf_bits + 12 * samples;
}

}  // namespace

// ---------------------------------------------------------------------------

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

    // Decoding and trimming.
    bool seeking;  // numbering set from the seek target at the first call
    uint64_t seek_frame;
    uint64_t first_sample;   // output index of the first sample to hand out
    bool warmup;             // after a seek, until the first block
    uint32_t frame_samples;  // of the first frame; 0: unknown
    int locked_version, locked_layer, locked_rate;
    bool locked;
    Xing x;
    bool trim;
    int granules;
    int xing_dropped;
    bool audio_seen;
    uint64_t next;  // decoded index of the next audio block's first sample
    uint64_t begin, end, counted;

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

    int16_t block[576 * 2];
    int16_t held[kHeldMax * 2];
    uint8_t buf[kBuffer + kMarker];
    alignas(8) uint8_t block0[MP3D_BLOCK0_SIZE];
    uint8_t block1[MP3D_BLOCK1_SIZE];
};

namespace {

void start_decoder(Mp3dStream *s) {
    Mp3dSession &d = s->session;
    memset(&d, 0, sizeof d);
    mp3d_query_dec_mem(&d.mem_table);
    d.mem_table.blocks[0].base = s->block0;
    d.mem_table.blocks[1].base = s->block1;
    mp3d_decode_init(&d);
    s->locked = false;
    s->pinned = false;
}

void clear_input(Mp3dStream *s) {
    s->pos = s->fill = s->scan = 0;
    s->base = 0;
    s->skip_in = 0;
    s->removed = s->removed_pending = s->removed_at = 0;
    s->finished = s->ended = false;
    s->audio_end = 0;
    s->idle = 0;
    s->out = nullptr;
    s->out_left = 0;
    s->then_block = false;
    s->held_len = 0;
}

void init_gapless(Mp3dStream *s) {
    const bool want = !(s->flags & MP3D_STREAM_NO_GAPLESS);
    s->trim = want && s->x.lame;
    s->granules = s->frame_samples >= 1152 ? 2 : 1;
    s->xing_dropped = 0;
    s->audio_seen = false;
    s->next = 0;
    s->begin = 0;
    s->end = s->counted = UINT64_MAX;
    if (s->trim) {
        s->begin = uint64_t(s->x.delay) + kDecoderDelay;
        if (s->x.has_frames) {
            s->counted = uint64_t(s->x.frames) * s->frame_samples;
            s->end = s->counted + kDecoderDelay >= uint64_t(s->x.padding)
                         ? s->counted + kDecoderDelay - uint64_t(s->x.padding)
                         : 0;
        }
        s->end = umax64(s->end, s->begin);
    }
    Mp3dStreamInfo &in = s->info;
    if (s->x.has_frames || (in.flags & MP3D_STREAM_HAS_VBRI))
        in.duration =
            s->trim && s->x.has_frames ? s->end - s->begin : uint64_t(in.frames) * s->frame_samples;
}

// Takes kept bytes [at, at + n) out of the stream: what the buffer holds
// is moved over, the rest is dropped from the input as it comes.
void remove_bytes(Mp3dStream *s, uint32_t at, uint64_t n) {
    const uint32_t limit = s->finished ? uint32_t(s->audio_end - s->base) : s->fill;
    const uint32_t here = uint32_t(umin64(n, limit - at));
    memmove(s->buf + at, s->buf + at + here, s->fill - at - here);
    s->fill -= here;
    if (s->finished) {
        s->audio_end -= here;
    } else {
        s->skip_in = n - here;
    }
    if (s->scan > at) s->scan = s->scan - here > at ? s->scan - here : at;
    // Offsets in the written stream, for the trace.
    const uint64_t kept_at = s->base + at;
    if (s->removed_pending && kept_at != s->removed_at) {
        s->removed += s->removed_pending;
        s->removed_pending = 0;
    }
    s->removed_at = kept_at;
    s->removed_pending += n;
}

// Tags at the head: ID3v2, as many as follow one another.
void skip_head_tags(Mp3dStream *s) {
    while (s->at_start && s->skip_in == 0) {
        if (s->fill < 10) {
            if (s->finished) s->at_start = false;
            return;
        }
        const uint32_t n = id3v2_size(s->buf);
        if (n == 0) {
            s->at_start = false;
            return;
        }
        s->info.flags |= MP3D_STREAM_HAS_ID3V2;
        s->info.id3v2_count++;
        s->info.id3v2_bytes += n;
        remove_bytes(s, 0, n);
    }
}

// New bytes from buf[scan] on: an APEv2 tag with a header is taken out
// (one that ends the stream is then never decoded; one between joined
// files is no audio either).
void scan_tags(Mp3dStream *s) {
    while (s->skip_in == 0 && s->scan + 32 <= s->fill) {
        // memchr rather than a byte loop: the loop reloads s->scan after
        // every byte (the buffer's bytes may alias it), and this scan sees
        // every byte of the stream.
        const uint32_t last = s->fill - 31;
        const void *a = memchr(s->buf + s->scan, 'A', last - s->scan);
        if (!a) {
            s->scan = last;
            return;
        }
        s->scan = uint32_t(static_cast<const uint8_t *>(a) - s->buf);
        const uint32_t n = apev2_header_size(s->buf + s->scan);
        if (n == 0) {
            s->scan++;
            continue;
        }
        s->info.flags |= MP3D_STREAM_HAS_APEV2;
        s->info.apev2_bytes += n;
        remove_bytes(s, s->scan, n);
    }
}

// The first frame's Xing/Info/LAME/VBRI data, once enough of the stream
// is in (always the same bytes, so that chunking changes nothing).
void read_head_frame(Mp3dStream *s) {
    if (s->head_done || s->at_start || s->skip_in) return;
    // Past the bytes the APEv2 scan has been over.
    if (s->fill - s->pos < kHeadScan + 32 && !s->finished) return;
    s->head_done = true;
    const uint32_t n = s->fill - s->pos;
    const uint32_t scan = umin(n, kHeadScan);
    uint32_t off = 0;
    Header h;
    memset(&s->x, 0, sizeof s->x);
    if (find_first_frame(s->buf + s->pos, scan, s->finished && scan == n, off, h)) {
        s->frame_samples = h.samples;
        read_head(s->buf + s->pos, scan, off, h, s->x, s->info);
        s->x.frame_offset = s->base + s->pos + off;
    }
    if (s->frame_samples == 0) s->frame_samples = 1152;
    init_gapless(s);
}

void process_input(Mp3dStream *s) {
    if (s->flags & MP3D_STREAM_KEEP_TAGS) {
        s->at_start = false;
    } else {
        skip_head_tags(s);
        if (!s->at_start) scan_tags(s);
    }
    read_head_frame(s);
}

// Kept bytes the decoder may see before the stream has ended.
uint32_t shown_end(const Mp3dStream *s) {
    const uint32_t hold = (s->flags & MP3D_STREAM_KEEP_TAGS) ? 0 : kTailHold;
    if (s->at_start || !s->head_done) return 0;
    return s->fill > hold ? s->fill - hold : 0;
}

// ID3v2 tags right behind the frame at buf[pos] (files joined together):
// taken out before the frame's next-frame test could trip on them.
void skip_joined_tags(Mp3dStream *s, uint32_t limit) {
    Header h;
    if (s->pinned || s->pos + 4 > limit || !parse_header(s->buf + s->pos, h)) return;
    const uint32_t at = s->pos + h.length;
    while (s->skip_in == 0 && at + 10 <= (s->finished ? s->fill : limit)) {
        const uint32_t n = id3v2_size(s->buf + at);
        if (n == 0) return;
        s->info.flags |= MP3D_STREAM_HAS_ID3V2;
        s->info.id3v2_count++;
        s->info.id3v2_bytes += n;
        remove_bytes(s, at, n);
        if (!s->finished) {
            scan_tags(s);
            limit = shown_end(s);
        }
    }
}

// After a status 32: when the refused header starts frames of its own kind
// (its frame is followed by another such header), the stream has changed
// format (joined files) and the decoder starts over at that header.
bool restart_at_new_format(Mp3dStream *s, uint32_t at, uint32_t consumed, uint32_t avail_end) {
    if (!s->locked) return false;
    const uint32_t last = umin(at + consumed + 4, avail_end);
    for (uint32_t i = at; i + 4 <= last; ++i) {
        Header h;
        if (s->buf[i] != 0xFF || !parse_header(s->buf + i, h)) continue;
        if (h.version == s->locked_version && h.layer == s->locked_layer &&
            h.rate == s->locked_rate)
            continue;
        const uint32_t next = i + h.length;
        Header h2;
        const bool ends = s->finished && next == uint32_t(s->audio_end - s->base);
        if (!ends &&
            !(next + 4 <= avail_end && parse_header(s->buf + next, h2) && same_kind(h, h2)))
            continue;
        start_decoder(s);
        s->pos = i;
        // A file of its own: the end trim held back for the one before is
        // its padding after all, and this one's head is read anew.
        s->held_len = 0;
        s->head_done = false;
        s->frame_samples = 0;
        s->info.flags &= ~(MP3D_STREAM_HAS_XING | MP3D_STREAM_HAS_INFO | MP3D_STREAM_HAS_VBRI |
                           MP3D_STREAM_HAS_LAME | MP3D_STREAM_HAS_TOC);
        s->info.frames = s->info.bytes = 0;
        s->info.delay = s->info.padding = -1;
        s->info.duration = 0;
        s->first_sample = 0;
        s->warmup = false;
        return true;
    }
    return false;
}

// Which part of a non-Xing block is output: [b, e) now, [e, h) held back
// in case the stream goes on past its counted frames; `release`: the held
// samples come first.
void span(Mp3dStream *s, uint32_t &b, uint32_t &e, uint32_t &h, bool &release) {
    const uint64_t first = s->next;
    s->next += 576;
    release = false;
    if (!s->trim) {
        b = 0;
        e = h = 576;
    } else {
        if (first >= s->counted && s->end != UINT64_MAX) {
            s->end = UINT64_MAX;  // more frames than counted: no end to trim
            release = true;
        }
        auto clamp = [first](uint64_t v) {
            return uint32_t(v <= first ? 0 : umin64(v - first, 576));
        };
        b = clamp(s->begin);
        e = clamp(s->end);
        if (e < b) e = b;
        h = s->end == UINT64_MAX ? e : 576;
    }
    // After a seek: nothing before the sample asked for.
    if (s->first_sample) {
        const uint64_t lo = s->first_sample + s->begin;  // decoded index
        const uint32_t cut = lo <= first ? 0 : uint32_t(umin64(lo - first, 576));
        if (b < cut) b = cut;
        if (e < b) e = b;
        if (h < e) h = e;
    }
}

void keep_block(Mp3dStream *s, bool xing_block) {
    const int32_t ch = s->frame.channels == 1 ? 1 : 2;
    Mp3dStreamFormat f;
    f.sampling_rate = s->frame.sampling_rate;
    f.channels = ch;
    f.layer = s->frame.layer;
    f.version = s->frame.version;
    f.bitrate = s->frame.bitrate;
    if (xing_block) {
        if (s->flags & MP3D_STREAM_KEEP_INFO_FRAME) {
            s->out = s->block;
            s->out_left = 576 * uint32_t(ch);
            s->out_format = f;
        }
        return;
    }
    uint32_t b, e, h;
    bool release;
    span(s, b, e, h, release);
    if (release && s->held_len) {
        s->out = s->held;
        s->out_left = s->held_len;
        s->out_format = s->held_format;
        s->held_len = 0;
        s->then_block = e > b;
        s->block_from = b * uint32_t(ch);
        s->block_to = e * uint32_t(ch);
        s->block_format = f;
    } else if (e > b) {
        s->out = s->block + b * uint32_t(ch);
        s->out_left = (e - b) * uint32_t(ch);
        s->out_format = f;
    }
    if (h > e) {
        if (s->held_len && s->held_channels != ch) s->held_len = 0;  // stays one format
        const uint32_t n = umin((h - e) * uint32_t(ch), kHeldMax * 2 - s->held_len);
        memcpy(s->held + s->held_len, s->block + e * uint32_t(ch), n * sizeof(int16_t));
        s->held_len += n;
        s->held_channels = ch;
        s->held_format = f;
    }
}

// Whether the decoder's next call reads nothing at or past buf[limit],
// so that it gives what it would give with the whole stream in view. Sure
// only where the decoder's state says the call begins a frame whose sync
// search starts on buf[pos] (no frame half done, the bit count on a byte
// boundary after whole frames, the input not run dry), a header the lock
// takes stands there, and its frame, the 8 bytes of the next-frame test
// (which also cover the reader's fetch ahead) and, for Layer I and II, the
// bits the allocation asks for are held. A second Layer III granule reads
// no input (its frame was taken whole by the first call). Only with the
// tags handed to the decoder: otherwise the stream looks for tags behind
// the frame and keeps the end from the decoder.
bool reads_within(const Mp3dStream *s, uint32_t limit) {
    if (!(s->flags & MP3D_STREAM_KEEP_TAGS) || limit <= s->pos) return false;
    // (The first call after a seek may look at the window for the frame size.)
    if (s->seeking && s->frame_samples == 0) return false;
    const Mp3dState *d = static_cast<const Mp3dState *>(s->session.state);
    if (d->frame_start != 1) return false;
    if (d->granule_index > 0) return true;
    if (d->input_exhausted || (uint32_t(d->bs.bit_position) & 7u) != 0) return false;
    const uint32_t avail = limit - s->pos;
    const uint8_t *p = s->buf + s->pos;
    Header h;
    if (avail < 4 || !parse_header(p, h)) return false;
    if (d->stream_locked && (h.version != d->locked_version ||
                             h.sf != d->locked_sampling_frequency || h.layer != d->locked_layer))
        return false;  // refused: the stream then looks further for a new format
    uint32_t need = h.length;
    if (h.layer != 3) {
        const uint32_t bits = layer12_bits(p, avail, h);
        if (bits == UINT32_MAX) return false;
        if ((bits + 7) / 8 > need) need = (bits + 7) / 8;
    }
    return need + kMarker <= avail;
}

// One decoder call, if the stream holds enough for one. Returns false when
// more input is needed or the stream has ended.
bool step(Mp3dStream *s) {
    if (s->ended) return false;
    if (s->finished && s->pos >= s->fill) {
        s->ended = true;
        return false;
    }
    // The second call of a Layer II frame reads on from the first call's
    // window; any other call needs a full window until the stream ends,
    // or the bytes it is known to read.
    auto ready = [s](uint32_t limit) {
        return s->finished || s->pinned || (limit >= s->pos && limit - s->pos >= kCallWindow) ||
               reads_within(s, limit);
    };
    read_head_frame(s);  // after a restart at a new format
    uint32_t limit = s->finished ? s->fill : shown_end(s);
    if (!ready(limit)) return false;
    if (!(s->flags & MP3D_STREAM_KEEP_TAGS)) {
        skip_joined_tags(s, limit);
        limit = s->finished ? s->fill : shown_end(s);
        if (!ready(limit)) return false;
    }
    if (s->seeking) {
        s->seeking = false;
        if (s->frame_samples == 0) {
            uint32_t off;
            Header h;
            s->frame_samples =
                find_first_frame(s->buf + s->pos, limit - s->pos, s->finished, off, h) ? h.samples
                                                                                       : 1152;
            s->granules = s->frame_samples >= 1152 ? 2 : 1;
        }
        s->next = s->seek_frame * s->frame_samples;
    }
    const uint32_t at = s->pos;
    const uint32_t avail = limit > at ? limit - at : 0;
    Mp3dSession &d = s->session;
    d.input = s->buf + at;
    d.input_length = int16_t(umin(avail, MP3D_MAX_WINDOW));
    const int32_t st = mp3d_decode_frame(&d, &s->frame, s->block);
    int32_t c = d.consumed < 0 ? 0 : d.consumed;
    // A short final window can be consumed past its end (end of data).
    if (uint32_t(c) > s->fill - at) c = int32_t(s->fill - at);
    const uint64_t kept_at = s->base + at;
    uint64_t written_at = kept_at + s->removed;  // offset in the bytes written
    if (s->removed_pending && kept_at >= s->removed_at) written_at += s->removed_pending;
    Mp3dStreamInfo &in = s->info;
    in.last_status = st;
    s->pos = at + uint32_t(c);
    const uint64_t after = kept_at + uint32_t(c);
    const bool produced = has_samples(st);
    const bool in_marker = s->finished && kept_at >= s->audio_end;
    bool xing_block = false;
    if (produced) {
        // The Xing frame's blocks come first, from calls that read no
        // further than its end; a stream that fails on it yields none.
        if (s->x.present && !s->audio_seen && s->xing_dropped < s->granules &&
            after <= s->x.frame_offset + s->x.frame_length) {
            s->xing_dropped++;
            xing_block = true;
        } else {
            s->audio_seen = true;
        }
    }
    const bool within_xing =
        s->x.present && !s->audio_seen && after <= s->x.frame_offset + s->x.frame_length;
    // A header refused for its new format, where the stream starts over,
    // is no damage either.
    const bool restarted =
        st == MP3D_ERR_SAMPLE_RATE && restart_at_new_format(s, at, uint32_t(c), limit);
    if (!produced && st != MP3D_NO_OUTPUT && st != MP3D_END_OF_DATA && !in_marker && !within_xing &&
        !restarted)
        in.damaged++;
    if ((produced || st == MP3D_NO_OUTPUT) && c > 0 && !xing_block) in.frames_decoded++;
    if (st == MP3D_OK) {
        s->locked = true;
        s->locked_version = s->frame.version;
        s->locked_layer = s->frame.layer;
        s->locked_rate = s->frame.sampling_rate;
    }
    if (!restarted) s->pinned = produced && c == 0 && s->frame.layer == 2;
    if (s->warmup && !restarted) {
        // A Layer III frame whose main data lay before the seek point: its
        // blocks are missing, the numbering goes on behind them.
        if (produced) {
            s->warmup = false;
        } else if (st == MP3D_ERR_NOT_ENOUGH_DATA && c > 0) {
            // (The frame info is not filled in for this status.)
            Header h;
            if (at + 4 <= s->fill && parse_header(s->buf + at, h) && h.layer == 3)
                s->next += h.samples;
        }
    }
    if (produced) keep_block(s, xing_block);
    // Traced once the call is counted, so that the host may look at the
    // counters from the trace function.
    if (s->trace) s->trace(s->trace_context, st, d.consumed, &s->frame, written_at);
    if (st == MP3D_END_OF_DATA) {
        s->ended = true;
        return true;
    }
    s->idle = (c == 0 && !produced && !restarted) ? s->idle + 1 : 0;
    if (s->idle >= kIdleLimit) {
        in.flags |= MP3D_STREAM_STALLED;
        s->ended = true;
    }
    if (s->finished && s->pos >= s->fill) s->ended = true;
    return true;
}

// Makes room at the end of the buffer (never while a frame is pinned).
void compact(Mp3dStream *s) {
    if (s->pinned || s->pos == 0) return;
    memmove(s->buf, s->buf + s->pos, s->fill - s->pos);
    s->base += s->pos;
    s->fill -= s->pos;
    s->scan = s->scan > s->pos ? s->scan - s->pos : 0;
    s->pos = 0;
}

}  // namespace

extern "C" {

MP3D_API size_t mp3d_stream_mem_size(void) {
    return sizeof(Mp3dStream);
}

MP3D_API Mp3dStream *mp3d_stream_init(void *mem, size_t size, uint32_t flags) {
    if (!mem || size < sizeof(Mp3dStream) ||
        (reinterpret_cast<uintptr_t>(mem) & (alignof(Mp3dStream) - 1)) != 0)
        return nullptr;
    Mp3dMemTable t;
    if (mp3d_query_dec_mem(&t) != MP3D_OK || t.blocks[0].size > MP3D_BLOCK0_SIZE ||
        t.blocks[1].size > MP3D_BLOCK1_SIZE)
        return nullptr;  // cannot happen while mp3d.h's figures are right
    Mp3dStream *s = static_cast<Mp3dStream *>(mem);
    memset(s, 0, offsetof(Mp3dStream, held));
    s->flags = flags;
    mp3d_stream_reset(s);
    return s;
}

MP3D_API void mp3d_stream_reset(Mp3dStream *s) {
    if (!s) return;
    clear_input(s);
    memset(&s->info, 0, sizeof s->info);
    s->info.delay = s->info.padding = -1;
    memset(&s->format, 0, sizeof s->format);
    memset(&s->x, 0, sizeof s->x);
    s->have_format = false;
    s->at_start = true;
    s->head_done = false;
    s->seeking = s->warmup = false;
    s->first_sample = 0;
    s->frame_samples = 0;
    memset(&s->frame, 0, sizeof s->frame);
    // Zeroed so that a block the decoder did not write reads the same on
    // every build (as the reference loop's).
    memset(s->block, 0, sizeof s->block);
    init_gapless(s);
    start_decoder(s);
}

MP3D_API int32_t mp3d_stream_seek(Mp3dStream *s, uint64_t frame, uint64_t first_sample) {
    if (!s) return MP3D_ERR_ARGUMENT;
    const uint64_t bytes_in = s->info.bytes_in;
    clear_input(s);
    s->info.bytes_in = bytes_in;
    s->at_start = false;
    if (!s->head_done) {
        // Nothing was learnt of the stream's head: no trimming.
        s->head_done = true;
        memset(&s->x, 0, sizeof s->x);
    }
    init_gapless(s);
    s->audio_seen = true;  // the Xing frame lies before any audio frame
    s->seeking = true;
    s->seek_frame = frame;
    s->warmup = true;
    // The full decode's output begins with the Xing frame's block when it
    // is kept; that block is not decoded again.
    uint64_t skip = first_sample;
    if ((s->flags & MP3D_STREAM_KEEP_INFO_FRAME) && s->x.present) {
        const uint64_t extra = uint64_t(s->granules) * 576;
        skip = skip > extra ? skip - extra : 0;
    }
    s->first_sample = skip;
    start_decoder(s);
    return MP3D_OK;
}

MP3D_API size_t mp3d_stream_write(Mp3dStream *s, const uint8_t *data, size_t n) {
    if (!s || !data || s->finished) return 0;
    if (s->ended) {
        // The stream has ended early (the idle guard): nothing more is
        // decoded, and a host that writes on must not wait for room.
        s->info.bytes_in += n;
        return n;
    }
    size_t taken = 0;
    while (taken < n) {
        if (s->skip_in) {
            const uint64_t k = umin64(s->skip_in, n - taken);
            s->skip_in -= k;
            taken += size_t(k);
            if (s->skip_in == 0) process_input(s);
            continue;
        }
        if (s->fill == kBuffer) compact(s);
        const uint32_t room = kBuffer - s->fill;
        if (room == 0) break;
        const uint32_t k = uint32_t(n - taken < room ? n - taken : room);
        memcpy(s->buf + s->fill, data + taken, k);
        s->fill += k;
        taken += k;
        process_input(s);
    }
    s->info.bytes_in += taken;
    return taken;
}

MP3D_API void mp3d_stream_finish(Mp3dStream *s) {
    if (!s || s->finished) return;
    s->skip_in = 0;  // a tag cut short by the end is dropped whole
    s->finished = true;
    s->audio_end = s->base + s->fill;
    if (s->at_start) skip_head_tags(s);
    s->at_start = false;
    uint32_t end = s->fill;
    if (!(s->flags & MP3D_STREAM_KEEP_TAGS)) {
        // ID3v1 and a footer-only APEv2 tag, in either order, among the
        // bytes the decoder has not been shown.
        const uint32_t hidden = s->fill > kTailHold ? s->fill - kTailHold : 0;
        const uint32_t lo = hidden > s->pos ? hidden : s->pos;
        bool id3v1 = false, ape = false;
        for (int pass = 0; pass < 2; ++pass) {
            if (!id3v1 && end >= lo + 128 && s->base + end >= 128 &&
                match(s->buf + end - 128, "TAG", 3)) {
                id3v1 = true;
                end -= 128;
                s->info.flags |= MP3D_STREAM_HAS_ID3V1;
            }
            if (!ape && end >= lo + 32) {
                const uint32_t n = apev2_footer_size(s->buf + end - 32, s->base + end);
                if (n && n <= end - lo) {
                    ape = true;
                    end -= n;
                    s->info.flags |= MP3D_STREAM_HAS_APEV2;
                    s->info.apev2_bytes += n;
                }
            }
        }
    }
    s->audio_end = s->base + end;
    memset(s->buf + end, 0xFF, kMarker);
    s->fill = end + kMarker;
    if (s->scan > end) s->scan = end;
    read_head_frame(s);
}

MP3D_API int32_t mp3d_stream_read(Mp3dStream *s, int16_t *pcm, size_t max, size_t *written) {
    if (written) *written = 0;
    if (!s || !pcm || !written) return MP3D_ERR_ARGUMENT;
    for (;;) {
        if (s->out_left) {
            const Mp3dStreamFormat &f = s->out_format;
            if (!s->have_format || f.sampling_rate != s->format.sampling_rate ||
                f.channels != s->format.channels) {
                if (s->have_format) s->info.format_changes++;
                s->have_format = true;
                s->format = f;
                return MP3D_STREAM_NEW_FORMAT;
            }
            s->format.layer = f.layer;
            s->format.version = f.version;
            s->format.bitrate = f.bitrate;
            const uint32_t ch = uint32_t(f.channels);
            if (max < ch) return MP3D_ERR_ARGUMENT;
            const uint32_t n = uint32_t(umin64(s->out_left, max / ch * ch));
            memcpy(pcm, s->out, n * sizeof(int16_t));
            s->out += n;
            s->out_left -= n;
            *written = n;
            s->info.samples += n / ch;
            if (s->out_left == 0 && s->then_block) {
                s->then_block = false;
                s->out = s->block + s->block_from;
                s->out_left = s->block_to - s->block_from;
                s->out_format = s->block_format;
            }
            return MP3D_OK;
        }
        if (!step(s)) return s->ended ? MP3D_STREAM_END : MP3D_STREAM_NEED_INPUT;
    }
}

MP3D_API int32_t mp3d_stream_format(const Mp3dStream *s, Mp3dStreamFormat *format) {
    if (!s || !format) return MP3D_ERR_ARGUMENT;
    if (!s->have_format) return MP3D_STREAM_NEED_INPUT;
    *format = s->format;
    return MP3D_OK;
}

MP3D_API int32_t mp3d_stream_info(const Mp3dStream *s, Mp3dStreamInfo *info) {
    if (!s || !info) return MP3D_ERR_ARGUMENT;
    *info = s->info;
    if (s->head_done) info->flags |= MP3D_STREAM_HEAD_READ;
    return MP3D_OK;
}

MP3D_API void mp3d_stream_set_trace(Mp3dStream *s, Mp3dStreamTrace trace, void *context) {
    if (!s) return;
    s->trace = trace;
    s->trace_context = context;
}

}  // extern "C"
