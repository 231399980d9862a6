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

    // The walk. A header is taken when it continues the stream, or when
    // the next one follows it (or the audio ends there). A header of
    // another version, layer or sampling rate starts a segment: decoding
    // starts over there, as for a file of its own (its Xing frame and LAME
    // tag apply to it); a change of the channel count alone does not.
    struct Segment {
        FrameHeaderInfo h;
        XingInfo x;
        uint64_t frames = 0;
    };
    std::vector<Segment> segs;
    uint64_t pos = begin;
    bool synced = false;
    FrameHeaderInfo cur;
    uint64_t frames = 0;
    uint64_t bitrate_sum = 0;
    bool xing_checked = false, use_tag_counts = false;
    uint64_t first_offset = 0;
    double before = 0;  // seconds of output in the segments before this one
    // Seconds of output a segment gives: the gapless trim and the Layer I
    // blocks applied.
    auto seg_samples = [gapless](const Segment &g) {
        // Layer I frames come out in blocks of 576 samples, 1.5 frames
        // each: the part of the last frame beyond the last whole block is
        // not output.
        const uint64_t decoded =
            g.h.layer == 1 ? g.frames * 384 / 576 * 576 : g.frames * uint64_t(g.h.samples);
        if (!gapless || !g.x.lame) return decoded;
        // As the decoding trims: delay plus the decoder's 529 samples at
        // the start, the padding less those 529 at the end of the counted
        // frames (unless the stream goes on beyond them).
        const uint64_t b = uint64_t(g.x.delay) + Gapless::kDecoderDelay;
        uint64_t e = decoded;
        if (g.x.has_frames && g.frames <= g.x.frames) {
            const uint64_t counted = uint64_t(g.x.frames) * uint64_t(g.h.samples);
            const uint64_t pad = uint64_t(g.x.padding);
            e = std::min(e, counted + Gapless::kDecoderDelay >= pad
                                ? counted + Gapless::kDecoderDelay - pad
                                : 0);
        }
        return e > b ? e - b : 0;
    };
    auto read_head_frame = [&](uint64_t at, const FrameHeaderInfo &h, XingInfo &x, bool &vbri) {
        const uint8_t *fr = r.at(at, size_t(h.length));
        if (!fr) return;
        x = read_xing(fr, size_t(h.length), 0, h);
        if (!x.present && h.layer == 3 && h.length >= 36 + 18 && memcmp(fr + 36, "VBRI", 4) == 0) {
            vbri = true;
            f.vbri_bytes = be32(fr + 36 + 10);
            f.vbri_frames = be32(fr + 36 + 14);
        }
    };
    for (;;) {
        const uint8_t *p = r.at(pos, 4);
        if (!p) break;
        FrameHeaderInfo h;
        bool take = false;
        if (p[0] == 0xFF && parse_frame_header(p, h)) {
            if (synced && same_stream(h, cur)) {
                take = true;
            } else {
                const uint8_t *q = r.at(pos + uint64_t(h.length), 4);
                FrameHeaderInfo h2;
                // The last frame: whole, and nothing behind it.
                take = q ? parse_frame_header(q, h2) && same_stream(h, h2)
                         : r.at(pos + uint64_t(h.length), 1) == nullptr &&
                               r.at(pos, size_t(h.length)) != nullptr;
            }
        } else if (!f.found && is_free_format_header(p)) {
            const uint64_t left = r.at(pos + 16384, 1) ? 16384 : 0;
            const uint8_t *q = left ? r.at(pos, size_t(left)) : nullptr;
            if (q) {
                f.free_format = free_format_run(q, size_t(left)) || f.free_format;
            } else {
                // Near the end: what is left of the audio.
                size_t k = 16384;
                while (k > 4 && !(q = r.at(pos, k))) k /= 2;
                f.free_format = (q && free_format_run(q, k)) || f.free_format;
            }
        }
        if (!take) {
            ++pos;
            ++f.junk_bytes;
            synced = false;
            // As the stream gives up on junk in front (an endless pipe of it too).
            if (!f.found && !f.free_format && f.junk_bytes >= MP3D_STREAM_START_LIMIT) {
                f.not_mpeg = true;
                break;
            }
            continue;
        }
        // A Xing/Info frame behind audio of the same kind: another file
        // joined on, a segment of its own as the decoding makes it.
        bool joined_head = false;
        if (!segs.empty() && same_stream(h, cur)) {
            const uint8_t *fr = r.at(pos, size_t(h.length));
            joined_head = fr && read_xing(fr, size_t(h.length), 0, h).present;
        }
        if (segs.empty() || !same_stream(h, cur) || joined_head) {
            // A new segment, beginning with its head frame.
            if (!segs.empty()) {
                before += double(seg_samples(segs.back())) / segs.back().h.sampling_rate;
                if (!same_stream(h, cur) || h.channels != cur.channels)
                    f.changes.push_back(FormatChange{before, h.sampling_rate, h.channels});
            }
            segs.push_back(Segment{h, XingInfo(), 0});
            bool vbri = false;
            read_head_frame(pos, h, segs.back().x, vbri);
            if (!f.found) {
                f.found = true;
                f.first = h;
                f.xing = segs.back().x;
                f.vbri = vbri;
                first_offset = pos;
            }
            if (segs.back().x.present || vbri) {
                // The Xing/VBRI frame carries no audio.
                pos += uint64_t(h.length);
                cur = h;
                synced = true;
                continue;
            }
        } else if (h.channels != cur.channels) {
            const Segment &g = segs.back();
            const uint64_t lead =
                gapless && g.x.lame ? uint64_t(g.x.delay) + Gapless::kDecoderDelay : 0;
            const uint64_t in = g.frames * uint64_t(g.h.samples);
            f.changes.push_back(
                FormatChange{before + double(in > lead ? in - lead : 0) / g.h.sampling_rate,
                             h.sampling_rate, h.channels});
        }
        if (!xing_checked && src.seekable()) {
            xing_checked = true;
            // A frame count in the Xing/VBRI frame is taken as it stands
            // when the byte count there matches the file: no walk.
            const uint32_t tag_frames = f.xing.has_frames ? f.xing.frames : f.vbri_frames;
            const uint32_t tag_bytes = f.xing.has_bytes ? f.xing.bytes : f.vbri_bytes;
            const uint64_t have = end - first_offset;
            // (Joined files, a cut or junk at the end: walk.)
            if (tag_frames > 0 && tag_bytes > 0 &&
                std::llabs(int64_t(have) - int64_t(tag_bytes)) <= 2 * int64_t(f.first.length))
                use_tag_counts = true;
            if (use_tag_counts) break;
        }
        cur = h;
        synced = true;
        ++frames;
        ++segs.back().frames;
        bitrate_sum += uint64_t(h.bitrate);
        f.bitrate_min = frames == 1 ? h.bitrate : std::min(f.bitrate_min, h.bitrate);
        f.bitrate_max = std::max(f.bitrate_max, h.bitrate);
        pos += uint64_t(h.length);
    }
    if (r.error()) return false;
    if (!src.seekable()) {
        f.tags.audio_end = size_t(pos);
        end = pos;
    }
    f.audio_bytes = end - begin;
    if (!f.found) return true;

    const FrameHeaderInfo &h0 = f.first;
    if (use_tag_counts) {
        const uint32_t tag_frames = f.xing.has_frames ? f.xing.frames : f.vbri_frames;
        f.source = f.xing.present ? "Xing frame" : "VBRI frame";
        f.frames = tag_frames;
        Segment g{h0, f.xing, tag_frames};
        f.samples = seg_samples(g);
        f.duration = double(f.samples) / h0.sampling_rate;
        const double all = double(tag_frames) * h0.samples / h0.sampling_rate;
        const uint32_t tag_bytes = f.xing.has_bytes ? f.xing.bytes : f.vbri_bytes;
        f.bitrate = all > 0 ? double(tag_bytes) * 8 / all / 1000 : 0;
        f.bitrate_min = f.bitrate_max = 0;
        f.vbr = f.vbri || !f.xing.info;
    } else {
        f.source = "frame headers";
        f.frames = frames;
        // Later segments come out at the first one's rate (converted).
        double seconds = 0, at_first_rate = 0;
        for (const Segment &g : segs) {
            const uint64_t n = seg_samples(g);
            seconds += double(n) / g.h.sampling_rate;
            at_first_rate += double(n) * h0.sampling_rate / g.h.sampling_rate;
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
