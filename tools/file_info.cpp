// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "file_info.h"

#include <ctype.h>
#include <errno.h>
#include <string.h>
#include <taglib/apetag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfilestream.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "mp3d_stream.h"

namespace host {

const char *foreign_format(const uint8_t *d, size_t n) {
    auto is = [&](size_t at, const char *magic) {
        const size_t k = strlen(magic);
        return n >= at + k && memcmp(d + at, magic, k) == 0;
    };
    if (is(0, "RIFF") && is(8, "WAVE")) {
        // MPEG audio inside a WAVE file (format tags 0x50 and 0x55) is
        // still MPEG audio: the decoder finds its frames behind the header.
        if (is(12, "fmt ") && n >= 22 && (d[20] == 0x50 || d[20] == 0x55) && d[21] == 0)
            return nullptr;
        return "a RIFF/WAVE";
    }
    if (is(0, "RIFF")) return "a RIFF";
    if (is(0, "RF64") || is(0, "BW64")) return "an RF64/WAVE";
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"))) return "an AIFF";
    if (is(0, "fLaC")) return "a FLAC";
    if (is(0, "OggS")) return "an Ogg";
    if (is(0, "caff")) return "a CAF";
    if (is(4, "ftyp")) return "an MP4/M4A";
    if (is(0, "wvpk")) return "a WavPack";
    if (is(0, "MAC ")) return "a Monkey's Audio";
    if (is(0, "MPCK") || is(0, "MP+")) return "a Musepack";
    if (is(0, ".snd")) return "a Sun/NeXT audio";
    if (is(0, "#!AMR")) return "an AMR";
    if (is(0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11")) return "an ASF/WMA";
    if (is(0, "\x1A\x45\xDF\xA3")) return "a Matroska/WebM";
    if (is(0, "MThd")) return "a MIDI";
    return nullptr;
}

bool is_free_format_header(const uint8_t *p) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int vbits = (p[1] >> 3) & 3, lbits = (p[1] >> 1) & 3;
    return vbits != 1 && lbits != 0 && (p[2] >> 4) == 0 && ((p[2] >> 2) & 3) != 3;
}

bool free_format_run(const uint8_t *d, size_t n) {
    if (n < 4 || !is_free_format_header(d)) return false;
    const auto same = [d](const uint8_t *q) {
        return is_free_format_header(q) && q[1] == d[1] && ((q[2] ^ d[2]) & 0xFC) == 0;
    };
    // The frames of a free-format stream have one length, give or take
    // the padding slot: four headers in a row at that spacing. Noise holds
    // pairs of such headers often enough, runs of four practically never.
    const size_t slot = ((d[1] >> 1) & 3) == 3 ? 4 : 1;  // Layer I: 4 bytes
    const size_t stop = std::min(n - 4, size_t(8192));
    for (size_t len = 16; len <= stop; ++len) {
        if (!same(d + len)) continue;
        size_t at = len, run = 1;
        while (run < 3) {
            size_t next = 0;
            for (const size_t step : {len, len - slot, len + slot})
                if (at + step + 4 <= n && same(d + at + step)) {
                    next = at + step;
                    break;
                }
            if (!next) break;
            at = next;
            ++run;
        }
        if (run == 3) return true;
    }
    return false;
}

bool looks_free_format(const uint8_t *d, size_t n) {
    for (size_t i = 0; i + 4 <= n; ++i)
        if (free_format_run(d + i, n - i)) return true;
    return false;
}

namespace {

// Forward reads over a file or a pipe: a seekable source is read where
// asked, a pipe from its current position on (offsets never go back).
class Reader {
public:
    Reader(ByteSource &src, uint64_t end) : src_(src), end_(end) {}
    // n bytes at `off`, or null past the end (or on a read error: error()).
    const uint8_t *at(uint64_t off, size_t n) {
        if (off >= base_ && off + n <= base_ + buf_.size()) return buf_.data() + (off - base_);
        if (src_.seekable()) {
            if (off > end_ || n > end_ - off) return nullptr;
            const size_t k = size_t(std::min<uint64_t>(std::max<size_t>(n, kChunk), end_ - off));
            buf_.resize(k);
            if (!src_.read_at(off, buf_.data(), k)) {
                error_ = true;
                buf_.clear();
                return nullptr;
            }
            base_ = off;
            return buf_.data();
        }
        // A pipe: the last 64 KiB before `off` stay, for looking back.
        if (off < base_) return nullptr;
        const uint64_t keep = off > kChunk ? off - kChunk : 0;
        for (;;) {
            if (keep > base_ + kChunk || (keep > base_ && base_ + buf_.size() <= keep)) {
                const size_t drop = size_t(std::min<uint64_t>(keep - base_, buf_.size()));
                buf_.erase(buf_.begin(), buf_.begin() + long(drop));
                base_ += drop;
            }
            if (eof_ || base_ + buf_.size() >= off + n) break;
            const size_t old = buf_.size();
            buf_.resize(old + kChunk);
            const long k = src_.read(buf_.data() + old, kChunk);
            buf_.resize(old + size_t(std::max(k, 0L)));
            if (k < 0) error_ = true;
            if (k <= 0) eof_ = true;
        }
        if (off < base_ || off + n > base_ + buf_.size()) return nullptr;
        return buf_.data() + (off - base_);
    }
    bool error() const { return error_; }

private:
    static constexpr size_t kChunk = 1 << 16;
    ByteSource &src_;
    uint64_t end_;
    uint64_t base_ = 0;
    std::vector<uint8_t> buf_;
    bool eof_ = false, error_ = false;
};

uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool same_stream(const FrameHeaderInfo &a, const FrameHeaderInfo &b) {
    return a.version == b.version && a.layer == b.layer && a.sampling_rate == b.sampling_rate;
}

std::string utf8(const TagLib::String &s) {
    return s.toCString(true);
}

void read_tags(TagLib::IOStream &stream, FileFacts &f) {
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid()) return;
    if (const TagLib::Tag *t = file.tag()) {
        f.title = utf8(t->title());
        f.artist = utf8(t->artist());
        f.album = utf8(t->album());
        f.comment = utf8(t->comment());
        f.genre = utf8(t->genre());
        f.track = t->track();
        f.year = t->year();
    }
    // The year of a release time alone (TDRL, as some taggers write it),
    // where there is no recording time.
    if (!f.year && file.hasID3v2Tag()) {
        const TagLib::ID3v2::FrameList &l = file.ID3v2Tag()->frameList("TDRL");
        if (!l.isEmpty()) {
            const std::string t = utf8(l.front()->toString());
            if (t.size() >= 4 && std::all_of(t.begin(), t.begin() + 4,
                                             [](char c) { return isdigit((unsigned char)c) != 0; }))
                f.year = unsigned(std::stoul(t.substr(0, 4)));
        }
    }
    if (file.hasID3v2Tag() && !file.ID3v2Tag()->frameList("APIC").isEmpty()) f.picture = true;
    if (file.hasAPETag()) {
        for (const auto &item : file.APETag()->itemListMap())
            if (item.first.upper().startsWith("COVER ART")) f.picture = true;
    }
}

void read_tags(int fd, FileFacts &f) {
    const int dup_fd = dup(fd);  // the stream closes what it is given
    if (dup_fd < 0) return;
    TagLib::FileStream stream(dup_fd, true);
    if (stream.isOpen()) read_tags(stream, f);
}

}  // namespace

bool read_file_facts(ByteSource &src, int tag_fd, bool gapless, FileFacts &f) {
    uint64_t begin = 0, end = UINT64_MAX;
    if (src.seekable()) {
        f.tags = find_tags(src.size(), [&src](uint64_t off, uint8_t *d, size_t k) {
            return src.read_at(off, d, k);
        });
        begin = f.tags.audio_begin;
        end = f.tags.audio_end;
    }
    Reader r(src, end);
    if (!src.seekable()) {
        // Leading ID3v2 tags, read through; the fields of the first one
        // (of up to 16 MiB) are read from memory.
        for (;;) {
            const uint8_t *h = r.at(begin, 10);
            const size_t n = h ? id3v2_size(h, 10) : 0;
            if (n == 0) break;
            if (begin == 0 && n <= (16u << 20)) {
                if (const uint8_t *t = r.at(0, n)) {
                    TagLib::ByteVectorStream mem(
                        TagLib::ByteVector(reinterpret_cast<const char *>(t), unsigned(n)));
                    read_tags(mem, f);
                }
            }
            f.tags.id3v2_count++;
            f.tags.id3v2_bytes += n;
            begin += n;
        }
        f.tags.audio_begin = size_t(begin);
    }

    // The stream's scan walks the frame headers: its index (every frame,
    // at stride 1) gives each audio frame's offset, its parts the joined
    // files and their lengths as decoding writes them. Read here at those
    // offsets: each frame's header (bit rate, channels, length) and the
    // head frame of each part (its Xing/Info or VBRI frame, which the
    // stream leaves out).
    std::vector<uint64_t> mem(mp3d_stream_mem_size() / 8 + 1);
    Mp3dStream *s = mp3d_stream_init(mem.data(), mem.size() * 8,
                                     gapless ? MP3D_STREAM_TIMELINE
                                             : MP3D_STREAM_NO_GAPLESS | MP3D_STREAM_KEEP_INFO_FRAME);
    if (!s) return false;
    // Room for every frame: the shortest frame has 24 bytes. (From a pipe
    // the pages are only touched as the index fills.)
    const uint64_t slots = src.seekable() ? src.size() / 24 + 2 : uint64_t(1) << 24;
    std::unique_ptr<uint64_t, decltype(&free)> index(
        static_cast<uint64_t *>(calloc(size_t(slots), sizeof(uint64_t))), &free);
    if (!index || mp3d_stream_set_index(s, index.get(), uint32_t(slots)) != MP3D_OK) return false;
    struct Segment {
        FrameHeaderInfo h;
        XingInfo x;
        uint64_t offset = 0, head_length = 0;  // first audio frame; its head frame
        bool vbri = false;
    };
    std::vector<Segment> segs;
    uint64_t frames = 0, bitrate_sum = 0, in_frames = 0, done = 0;
    uint32_t parts_seen = 0;
    FrameHeaderInfo cur;
    uint64_t seg_frames = 0;  // frames of the current segment so far
    double before = 0;        // seconds of output in the segments before it
    // The head frame in front of a part's first audio frame, if any.
    auto read_part_head = [&](Segment &g) {
        for (uint64_t k = 16; k <= 8192 && k <= g.offset; ++k) {
            const uint8_t *p = r.at(g.offset - k, 4);
            FrameHeaderInfo h;
            if (!p || p[0] != 0xFF || !parse_frame_header(p, h) || uint64_t(h.length) != k)
                continue;
            const uint8_t *fr = r.at(g.offset - k, size_t(k));
            if (!fr) continue;
            const XingInfo x = read_xing(fr, size_t(k), 0, h);
            const bool vbri = !x.present && h.layer == 3 && h.length >= 36 + 18 &&
                              memcmp(fr + 36, "VBRI", 4) == 0;
            if (!x.present && !vbri) continue;
            g.x = x;
            g.vbri = vbri;
            g.head_length = k;
            if (vbri && segs.size() == 1) {
                f.vbri_bytes = be32(fr + 36 + 10);
                f.vbri_frames = be32(fr + 36 + 14);
            }
            return h;
        }
        return FrameHeaderInfo();
    };
    // What the scan has found since the last look.
    auto take_new = [&]() {
        uint32_t used = 0, stride = 0;
        mp3d_stream_index(s, &used, &stride);
        Mp3dStreamPart part{};
        for (; done < used; ++done) {
            const uint64_t at = index.get()[done];
            while (parts_seen < 4 && mp3d_stream_part(s, parts_seen, &part) == MP3D_OK &&
                   part.offset <= at) {
                ++parts_seen;
                Segment g;
                g.offset = part.offset;
                const FrameHeaderInfo head = read_part_head(segs.emplace_back(g));
                Segment &n = segs.back();
                const uint8_t *p = r.at(at, 4);
                if (!p || !parse_frame_header(p, n.h)) return false;
                if (segs.size() == 1) {
                    f.found = true;
                    f.first = n.head_length ? head : n.h;
                    f.xing = n.x;
                    f.vbri = n.vbri;
                } else {
                    Mp3dStreamPart prev{};
                    mp3d_stream_part(s, parts_seen - 2, &prev);
                    before += double(prev.samples) / prev.sampling_rate;
                    const Segment &l = segs[segs.size() - 2];
                    if (!same_stream(n.h, l.h) || n.h.channels != cur.channels)
                        f.changes.push_back(
                            FormatChange{before, n.h.sampling_rate, n.h.channels});
                }
                in_frames += n.head_length;
                seg_frames = 0;
                cur = n.h;
            }
            if (segs.empty()) return false;
            const uint8_t *p = r.at(at, 4);
            FrameHeaderInfo h;
            if (!p || !parse_frame_header(p, h)) return false;
            if (h.channels != cur.channels) {
                const Segment &g = segs.back();
                const uint64_t lead =
                    gapless && g.x.lame ? uint64_t(g.x.delay) + Gapless::kDecoderDelay : 0;
                const uint64_t in = seg_frames * uint64_t(g.h.samples);
                f.changes.push_back(
                    FormatChange{before + double(in > lead ? in - lead : 0) / g.h.sampling_rate,
                                 h.sampling_rate, h.channels});
            }
            cur = h;
            ++seg_frames;
            ++frames;
            bitrate_sum += uint64_t(h.bitrate);
            f.bitrate_min = frames == 1 ? h.bitrate : std::min(f.bitrate_min, h.bitrate);
            f.bitrate_max = std::max(f.bitrate_max, h.bitrate);
            in_frames += uint64_t(h.length);
        }
        return stride <= 1;
    };
    // Free format, and junk in front, as the decoding gives up on it: no
    // frame within the start limit.
    for (uint64_t pos = begin; pos < begin + MP3D_STREAM_START_LIMIT && !f.free_format; ++pos) {
        const uint8_t *p = r.at(pos, 4);
        if (!p) break;
        if (!is_free_format_header(p)) continue;
        size_t k = 16384;
        const uint8_t *q = nullptr;
        while (k > 4 && !(q = r.at(pos, k))) k /= 2;
        f.free_format = q && free_format_run(q, k);
    }
    uint64_t total = 0;
    bool ok = true;
    std::vector<uint8_t> buf(1 << 16);
    for (;;) {
        size_t k = buf.size();
        const uint8_t *p = nullptr;
        if (src.seekable()) {
            k = size_t(std::min<uint64_t>(k, src.size() - total));
            if (k && !src.read_at(total, buf.data(), k)) return false;
            p = buf.data();
        } else {
            while (k > 0 && !(p = r.at(total, k))) k /= 2;
            if (r.error()) return false;
        }
        if (k == 0) break;
        if (mp3d_stream_scan(s, p, k) != MP3D_OK) return false;
        total += k;
        if (ok) ok = take_new();
        if (r.error()) return false;
        // An endless pipe of junk.
        if (parts_seen == 0 && total > begin + MP3D_STREAM_START_LIMIT + buf.size()) break;
    }
    mp3d_stream_scan(s, nullptr, 0);
    if (ok) ok = take_new();
    Mp3dStreamPart part0{};
    if (ok && segs.empty() && mp3d_stream_part(s, 0, &part0) == MP3D_OK) {
        // A Xing/Info frame and no audio behind it.
        Segment g;
        g.offset = part0.offset;
        const FrameHeaderInfo head = read_part_head(segs.emplace_back(g));
        if (segs[0].head_length) {
            segs[0].h = head;
            f.found = true;
            f.first = head;
            f.xing = segs[0].x;
            f.vbri = segs[0].vbri;
            in_frames += segs[0].head_length;
        } else {
            segs.clear();
        }
    }
    if (r.error()) return false;
    if (!ok) return false;
    if (!src.seekable()) {
        f.tags.audio_end = size_t(total);
        end = total;
    }
    f.audio_bytes = end - begin;
    if (f.found && segs[0].offset - segs[0].head_length - begin >= MP3D_STREAM_START_LIMIT)
        f.found = false;
    if (!f.found) {
        f.not_mpeg = !f.free_format && f.audio_bytes >= MP3D_STREAM_START_LIMIT;
        return true;
    }
    f.junk_bytes = f.audio_bytes - std::min(f.audio_bytes, in_frames);
    const uint64_t first_offset = segs[0].offset - segs[0].head_length;
    bool use_tag_counts = false;
    if (src.seekable()) {
        // A frame count in the Xing/VBRI frame is taken as it stands
        // when the byte count there matches the file.
        const uint32_t tag_frames = f.xing.has_frames ? f.xing.frames : f.vbri_frames;
        const uint32_t tag_bytes = f.xing.has_bytes ? f.xing.bytes : f.vbri_bytes;
        const uint64_t have = end - first_offset;
        // (Joined files, a cut or junk at the end: the scan's counts.)
        use_tag_counts = tag_frames > 0 && tag_bytes > 0 &&
                         std::llabs(int64_t(have) - int64_t(tag_bytes)) <= 2 * int64_t(f.first.length);
    }
    const FrameHeaderInfo &h0 = f.first;
    if (use_tag_counts) {
        const uint32_t tag_frames = f.xing.has_frames ? f.xing.frames : f.vbri_frames;
        f.source = f.xing.present ? "Xing frame" : "VBRI frame";
        f.frames = tag_frames;
        // As the decoding trims (the gapless trim and the Layer I blocks).
        const uint64_t decoded = h0.layer == 1 ? uint64_t(tag_frames) * 384 / 576 * 576
                                               : uint64_t(tag_frames) * uint64_t(h0.samples);
        f.samples = decoded;
        if (gapless && f.xing.lame) {
            const uint64_t b = uint64_t(f.xing.delay) + Gapless::kDecoderDelay;
            const uint64_t counted = uint64_t(tag_frames) * uint64_t(h0.samples);
            const uint64_t pad = uint64_t(f.xing.padding);
            const uint64_t e = std::min(decoded, counted + Gapless::kDecoderDelay >= pad
                                                     ? counted + Gapless::kDecoderDelay - pad
                                                     : 0);
            f.samples = e > b ? e - b : 0;
        }
        f.duration = double(f.samples) / h0.sampling_rate;
        const double all = double(tag_frames) * h0.samples / h0.sampling_rate;
        const uint32_t tag_bytes = f.xing.has_bytes ? f.xing.bytes : f.vbri_bytes;
        f.bitrate = all > 0 ? double(tag_bytes) * 8 / all / 1000 : 0;
        f.bitrate_min = f.bitrate_max = 0;
        f.vbr = f.vbri || !f.xing.info;
    } else {
        f.source = "frame headers";
        f.frames = frames;
        // Later parts come out at the first one's rate (converted).
        double seconds = 0, at_first_rate = 0;
        Mp3dStreamPart part{};
        for (uint32_t i = 0; mp3d_stream_part(s, i, &part) == MP3D_OK; ++i) {
            seconds += double(part.samples) / part.sampling_rate;
            at_first_rate += double(part.samples) * h0.sampling_rate / part.sampling_rate;
        }
        f.samples = uint64_t(std::llround(at_first_rate));
        f.duration = seconds;
        f.bitrate = frames ? double(bitrate_sum) / double(frames) : 0;
        f.vbr = f.bitrate_min != f.bitrate_max;
    }
    if (src.seekable() && tag_fd >= 0) read_tags(tag_fd, f);
    return true;
}

}  // namespace host
