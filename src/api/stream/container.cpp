// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The container around the audio frames: ID3v2 tags at the head and
// between joined files, APEv2 tags wherever a header marks them, ID3v1
// and footer-only APEv2 tags at the end, all taken out of the bytes the
// decoder sees; and the first frame's Xing/Info/VBRI data and LAME tag.
#include "api/stream/stream.h"

namespace stream {

namespace {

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

}  // namespace

// Size of the ID3v2 tag at p (header, body and footer), or 0 if none.
uint32_t id3v2_size(const uint8_t *p) {
    if (!match(p, "ID3", 3) || p[3] == 0xFF || p[4] == 0xFF) return 0;
    for (int i = 6; i < 10; ++i)
        if (p[i] & 0x80) return 0;  // the size is syncsafe
    const uint32_t body =
        (uint32_t(p[6]) << 21) | (uint32_t(p[7]) << 14) | (uint32_t(p[8]) << 7) | p[9];
    return 10 + body + ((p[5] & 0x10) ? 10 : 0);
}

namespace {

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

// Takes kept bytes [at, at + n) out of the stream: what the buffer holds
// is moved over, the rest is dropped from the input as it comes.
// Offset in the bytes written of kept offset k (at or after the latest
// tag taken out).
uint64_t written_offset(const Mp3dStream *s, uint64_t k) {
    uint64_t off = k + s->removed;
    if (s->removed_pending && k >= s->removed_at) off += s->removed_pending;
    return off;
}

// The host sees the tag's bytes: those in the buffer now, the rest as
// they are written (pass_tag).
void hand_tag(Mp3dStream *s, int32_t kind, uint32_t at, uint64_t n, uint32_t here) {
    if (!s->tag_sink) return;
    s->tag_kind = kind;
    s->tag_offset = written_offset(s, s->base + at);
    s->tag_size = n;
    s->tag_done = 0;
    pass_tag(s, s->buf + at, here);
}

void remove_bytes(Mp3dStream *s, uint32_t at, uint64_t n, int32_t kind) {
    const uint32_t limit = s->finished ? uint32_t(s->audio_end - s->base) : s->fill;
    const uint32_t here = uint32_t(umin64(n, limit - at));
    hand_tag(s, kind, at, n, here);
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
    walk_removed(s, kept_at, n);
}

}  // namespace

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
        remove_bytes(s, 0, n, MP3D_STREAM_TAG_ID3V2);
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
        remove_bytes(s, s->scan, n, MP3D_STREAM_TAG_APEV2);
    }
}

// The first frame's Xing/Info/LAME/VBRI data, as soon as the first frame
// and the header behind it are in (the search looks no further than the
// first 4 KiB and decides nothing on bytes not yet in, so that chunking
// changes nothing).
void read_head_frame(Mp3dStream *s) {
    if (s->head_done || s->at_start || s->skip_in) return;
    const uint32_t n = s->fill - s->pos;
    // Only bytes the APEv2 scan has been over are final.
    const bool final = s->finished || (s->flags & MP3D_STREAM_KEEP_TAGS);
    const uint32_t seen = final ? n : s->scan > s->pos ? umin(s->scan - s->pos, n) : 0;
    const uint32_t cap = s->finished ? umin(n, kHeadScan) : kHeadScan;
    uint32_t off = 0;
    Header h;
    const int found =
        first_frame_in(s->buf + s->pos, umin(seen, cap), cap, s->finished && cap == n, off, h);
    if (found < 0) return;
    s->head_done = true;
    memset(&s->x, 0, sizeof s->x);
    if (found) {
        s->frame_samples = h.samples;
        read_head(s->buf + s->pos, umin(seen, cap), off, h, s->x, s->info);
        s->x.frame_offset = s->base + s->pos + off;
    }
    if (s->frame_samples == 0) s->frame_samples = 1152;
    init_gapless(s);
}

// The Xing/Info/VBRI data and LAME tag of the frame at p (n bytes in view).
void read_xing(const uint8_t *p, uint32_t n, const Header &h, Xing &x) {
    memset(&x, 0, sizeof x);
    Mp3dStreamInfo scratch;
    memset(&scratch, 0, sizeof scratch);
    read_head(p, n, 0, h, x, scratch);
}

// Whether the frame at p (n bytes in view) is a Xing, Info or VBRI frame.
bool is_info_frame(const uint8_t *p, uint32_t n) {
    Header h;
    if (n < 4 || !parse_header(p, h)) return false;
    Xing x;
    read_xing(p, n, h, x);
    return x.present;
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
        remove_bytes(s, at, n, MP3D_STREAM_TAG_ID3V2);
        if (!s->finished) {
            scan_tags(s);
            limit = shown_end(s);
        }
    }
}

// A piece of the tag being handed to the host.
void pass_tag(Mp3dStream *s, const uint8_t *bytes, uint64_t n) {
    if (!s->tag_sink || n == 0) return;
    s->tag_sink(s->tag_context, s->tag_kind, s->tag_offset, s->tag_size, s->tag_done, bytes,
                size_t(n));
    s->tag_done += n;
}

// ID3v1 and a footer-only APEv2 tag, in either order, among the bytes the
// decoder has not been shown, at the end of the finished stream's kept
// bytes buf[0, end): returns where the audio ends.
uint32_t tail_tags(Mp3dStream *s, uint32_t end) {
    const uint32_t hidden = s->fill > kTailHold ? s->fill - kTailHold : 0;
    const uint32_t lo = hidden > s->pos ? hidden : s->pos;
    bool id3v1 = false, ape = false;
    for (int pass = 0; pass < 2; ++pass) {
        if (!id3v1 && end >= lo + 128 && s->base + end >= 128 &&
            match(s->buf + end - 128, "TAG", 3)) {
            id3v1 = true;
            end -= 128;
            s->info.flags |= MP3D_STREAM_HAS_ID3V1;
            hand_tag(s, MP3D_STREAM_TAG_ID3V1, end, 128, 128);
        }
        if (!ape && end >= lo + 32) {
            const uint32_t n = apev2_footer_size(s->buf + end - 32, s->base + end);
            if (n && n <= end - lo) {
                ape = true;
                end -= n;
                hand_tag(s, MP3D_STREAM_TAG_APEV2, end, n, n);
                s->info.flags |= MP3D_STREAM_HAS_APEV2;
                s->info.apev2_bytes += n;
            }
        }
    }
    return end;
}

}  // namespace stream
