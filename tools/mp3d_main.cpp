// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// mp3d: decodes MPEG audio streams to sound files or raw PCM with the mp3d
// library, or describes them. Decoding goes through the reference host loop
// (host_loop.h), read in chunks so that memory stays bounded; `info` reads
// the frame headers and tags without decoding.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <soxr.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "file_info.h"
#include "host_loop.h"
#include "mp3d_stream.h"
#include "pcm_output.h"
#include "stream_info.h"

#ifndef MP3D_TOOL_VERSION
#define MP3D_TOOL_VERSION "unknown"
#endif

namespace {

const char kHelp[] =
    "Usage: mp3d decode INPUT... [-o OUTPUT | -d DIR] [--type TYPE] [--format FORMAT]\n"
    "                   [--start TIME] [--duration TIME] [--mono | --channel left|right]\n"
    "                   [--no-convert] [--no-gapless] [--trace FILE] [-q]\n"
    "       mp3d info INPUT... [--json] [--decode]\n"
    "       mp3d --help | --version\n"
    "\n"
    "Decodes MPEG-1, MPEG-2 and MPEG-2.5 audio (Layers I, II, III) with the mp3d\n"
    "fixed-point decoder. INPUT is a file or '-' for standard input.\n"
    "\n"
    "decode options:\n"
    "  -o, --output OUTPUT  the output file for one INPUT; its extension names the\n"
    "                       type: .wav (RF64 past 4 GiB), .aif/.aiff, .flac, .caf,\n"
    "                       .raw/.pcm (little-endian, interleaved); '-' is standard\n"
    "                       output (raw, or WAV with --type wav)\n"
    "  -d, --dir DIR        where the outputs go (made if missing; default: the current\n"
    "                       directory), each named after its INPUT with the type's extension\n"
    "      --type TYPE      wav, aiff, flac, caf or raw: the type of every output\n"
    "                       (default: by OUTPUT's extension, else wav)\n"
    "      --wav, --raw     --type wav, --type raw\n"
    "      --format FORMAT  samples: s16 (default), s24, s32 or f32\n"
    "      --start TIME     begin at TIME (seconds, or m:ss.fff), sample-exact\n"
    "      --duration TIME  write at most TIME\n"
    "      --mono           mix the channels down to one\n"
    "      --channel left|right  write one channel\n"
    "      --no-convert     stop at a change of sampling rate or channels (exit 1)\n"
    "                       instead of converting what follows to the first format\n"
    "      --no-gapless     keep every block the decoder produced: no Xing/Info frame\n"
    "                       removal, no encoder delay or padding trimmed\n"
    "      --trace FILE     one line per decoder call: call status consumed rate channels\n"
    "                       frame_samples bitrate layer version\n"
    "  -q, --quiet          no progress line and no summary, only errors\n"
    "\n"
    "info options:\n"
    "      --json           one JSON object per INPUT, one per line (keys in mp3d(1))\n"
    "      --decode         decode too: the exact duration and the damaged frames\n"
    "\n"
    "Exit status: 0 success (damaged frames are decoded around and counted),\n"
    "1 failure of any INPUT (unreadable, not MPEG audio, unwritable output), 2 usage error.\n";

int usage_error(const std::string &msg) {
    fprintf(stderr, "mp3d: %s (try 'mp3d --help')\n", msg.c_str());
    return 2;
}

// An empty message: a closed pipe downstream, which ends the run quietly.
void complain(const std::string &msg) {
    if (!msg.empty()) fprintf(stderr, "mp3d: %s\n", msg.c_str());
}

std::string format_time(double s, bool millis) {
    if (s < 0) s = 0;
    const long long ms = (long long)(s * 1000 + 0.5);
    const long long h = ms / 3600000, m = ms / 60000 % 60, sec = ms / 1000 % 60;
    char b[64];
    if (h > 0)
        snprintf(b, sizeof b, "%lld:%02lld:%02lld", h, m, sec);
    else
        snprintf(b, sizeof b, "%lld:%02lld", m, sec);
    std::string r = b;
    if (millis) {
        snprintf(b, sizeof b, ".%03lld", ms % 1000);
        r += b;
    }
    return r;
}

// What the decoder's error statuses mean, in words for the summary.
const char *status_words(int32_t st) {
    // clang-format off
    switch (st) {
        case MP3D_ERR_LAYER: return "bad layer";
        case MP3D_ERR_SAMPLE_RATE: return "bad or changed sampling rate";
        case MP3D_ERR_BITRATE: return "bad bit rate";
        case MP3D_ERR_BLOCK_TYPE: return "bad block type";
        case MP3D_ERR_SYNC: return "lost sync";
        case MP3D_ERR_NOT_ENOUGH_DATA: return "missing data";
        case MP3D_ERR_RESERVOIR: return "bad reservoir data";
        case MP3D_ERR_HUFFMAN_TABLE: return "bad Huffman table";
        case MP3D_ERR_VERSION: return "bad version";
        case MP3D_WARN_SCALEFACTOR: return "bad scale factor";
        case MP3D_ERR_BIG_VALUES: return "too many spectral values";
        case MP3D_ERR_SCFSI: return "bad scale factor sharing";
        case MP3D_ERR_PART2_3_LENGTH: return "scale factors too long";
        case MP3D_ERR_STEREO_BLOCK_TYPE: return "mismatched stereo blocks";
        case MP3D_ERR_NEXT_SYNC: return "no next frame";
        case MP3D_WARN_TRUNCATED: return "truncated frame";
        case MP3D_ERR_ALLOCATION: return "bad bit allocation";
        default: return "other damage";
    }
    // clang-format on
}

// JSON string: control characters escaped, and bytes that are not UTF-8
// (a file name may hold any) each as U+FFFD.
std::string json_string(const std::string &s) {
    std::string r = "\"";
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                r += '\\';
                r += char(c);
            } else if (c < 0x20 || c == 0x7F) {
                char b[8];
                snprintf(b, sizeof b, "\\u%04x", c);
                r += b;
            } else {
                r += char(c);
            }
            ++i;
            continue;
        }
        // The length of a well-formed sequence at i, or 0.
        size_t len = 0;
        uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            r.append(s, i, len);
            i += len;
        } else {
            r += "\\ufffd";
            ++i;
        }
    }
    return r + "\"";
}

// A view of an input: the name for messages and its descriptor.
struct Input {
    int fd = -1;
    std::string name;
    ~Input() {
        if (fd > STDIN_FILENO) close(fd);
    }
    bool open(const std::string &path, std::string &err) {
        if (path == "-") {
            fd = STDIN_FILENO;
            name = "standard input";
        } else {
            name = host::display_name(path);
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                err = name + ": " + strerror(errno);
                return false;
            }
        }
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            err = name + ": " + strerror(EISDIR);
            return false;
        }
        return true;
    }
};

// Display columns of a UTF-8 string, near enough: one per character.
size_t columns(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The last `cols` columns of s, at a character boundary.
std::string tail_columns(const std::string &s, size_t cols) {
    size_t i = s.size(), n = 0;
    while (i > 0 && n < cols) {
        --i;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
    }
    return s.substr(i);
}

// A progress line on a terminal, a few times a second, never wider than
// the terminal: the name is shortened from the left to fit.
class Progress {
public:
    Progress(bool on, std::string name) : on_(on), name_(std::move(name)) {
        start_ = std::chrono::steady_clock::now();
        last_ = start_ - std::chrono::seconds(1);  // the first update shows
    }
    void set_duration(double d) { duration_ = d; }
    void update(double position) {
        if (!on_ || ++calls_ % 64) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        std::string info = "  " + format_time(position, false);
        if (duration_ > 0 && position <= duration_ + 1)
            info += " / " + format_time(duration_, false);
        char b[48];
        snprintf(b, sizeof b, "  %.1fx", elapsed > 0 ? position / elapsed : 0.0);
        info += b;
        struct winsize ws;
        size_t width = 80;
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
        // One column stays free: a line that fills the last one wraps on
        // some terminals.
        const size_t room = width > 1 ? width - 1 : 0;
        std::string line;
        if (columns(info) + columns(name_) <= room) {
            line = name_ + info;
        } else if (columns(info) + 4 <= room) {
            line = "..." + tail_columns(name_, room - columns(info) - 3) + info;
        } else {
            line = tail_columns(info, room);
        }
        fputs(("\r" + line + "\033[K").c_str(), stderr);
        shown_ = true;
    }
    void clear() {
        if (shown_) fputs("\r\033[K", stderr);
        shown_ = false;
    }

private:
    bool on_;
    std::string name_;
    double duration_ = 0;
    unsigned calls_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

// A stream is taken for MPEG audio when the frames decoded cover at least
// this share of its bytes (1/kShare): a file of another kind yields a few
// false frames among thousands of refusals.
constexpr uint64_t kShare = 32;

// What is written of the stream: which channels, from which sample, how
// many, and what a change of format mid-stream becomes.
struct Selection {
    bool gapless = true;
    enum Channels { all, mono, left, right } channels = all;
    bool have_start = false, have_duration = false;
    double start = 0, duration = 0;  // seconds
    bool convert = true;             // false: stop at a change of format
};

// Resamples one stretch of the stream (a format after a change) to the
// output's rate with libsoxr at its high quality.
class Resampler {
public:
    ~Resampler() { close(); }
    bool open(double from, double to, int channels, std::string &err) {
        close();
        // No dither: it is random, and the same input must give the same
        // output on every run.
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        io.flags |= SOXR_NO_DITHER;
        const soxr_quality_spec_t qs = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t e = nullptr;
        s_ = soxr_create(from, to, unsigned(channels), &e, &io, &qs, nullptr);
        if (!s_ || e) {
            err = std::string("resampler: ") + (e ? e : "cannot start");
            close();
            return false;
        }
        channels_ = channels;
        ratio_ = to / from;
        return true;
    }
    bool active() const { return s_ != nullptr; }
    // Resampled samples of `frames` input frames (null: the end, drain).
    const int16_t *process(const int16_t *in, size_t frames, size_t &out_frames) {
        const size_t room = size_t(double(frames) * ratio_) + 1024;
        buf_.resize(room * size_t(channels_));
        size_t idone = 0, odone = 0;
        out_frames = 0;
        if (in) {
            soxr_process(s_, in, frames, &idone, buf_.data(), room, &odone);
            out_frames = odone;
            return buf_.data();
        }
        // Drain: what the filter still holds.
        std::vector<int16_t> all;
        for (;;) {
            odone = 0;
            soxr_process(s_, nullptr, 0, nullptr, buf_.data(), room, &odone);
            if (odone == 0) break;
            all.insert(all.end(), buf_.begin(), buf_.begin() + long(odone * size_t(channels_)));
        }
        buf_ = std::move(all);
        out_frames = buf_.size() / size_t(channels_);
        return buf_.data();
    }
    void close() {
        if (s_) soxr_delete(s_);
        s_ = nullptr;
    }

private:
    soxr_t s_ = nullptr;
    int channels_ = 0;
    double ratio_ = 1;
    std::vector<int16_t> buf_;
};

// One decode of an INPUT through mp3d_stream, with what the tool keeps of
// it. The output, the trace and the progress line are optional.
class StreamRun {
public:
    Selection sel;
    host::PcmOutput *out = nullptr;
    FILE *trace = nullptr;
    std::string trace_name;
    Progress *progress = nullptr;
    std::string name;  // the input, for messages

    // Results.
    const char *foreign = nullptr;  // a known file type that is not MPEG audio
    bool free_format = false;
    bool interrupted = false;
    std::string error;                  // why the run failed ("": a closed pipe)
    std::vector<std::string> warnings;  // format changes
    host::FrameHeaderInfo first;
    bool have_first = false;
    host::XingInfo xing;
    Mp3dStreamInfo info{};
    Mp3dStreamFormat format0{};  // the first format: the output's
    bool have_format = false;
    uint64_t written = 0;      // sample frames handed to the output (its rate)
    uint64_t frame_bytes = 0;  // bytes consumed by calls that decoded
    uint64_t frames = 0;       // audio frames decoded
    uint64_t bitrate_sum = 0;
    int bitrate_min = 0, bitrate_max = 0;
    std::map<int32_t, size_t> damaged;  // by status
    size_t damaged_total = 0;
    int out_channels = 0;

    StreamRun() = default;
    StreamRun(const StreamRun &) = delete;
    StreamRun &operator=(const StreamRun &) = delete;
    ~StreamRun() { free(mem_); }

    // Decodes the stream read from `fd` (`src`: the same descriptor, for
    // positioned reads when it is seekable).
    bool run(int fd, host::FdSource &src) {
        mem_ = malloc(mp3d_stream_mem_size());
        const uint32_t flags =
            sel.gapless ? 0u : MP3D_STREAM_NO_GAPLESS | MP3D_STREAM_KEEP_INFO_FRAME;
        s_ = mp3d_stream_init(mem_, mp3d_stream_mem_size(), flags);
        if (!s_) {
            error = name + ": cannot start the decoder";
            return false;
        }
        mp3d_stream_set_trace(s_, &StreamRun::on_trace, this);
        fd_ = fd;
        file_size_ = src.seekable() ? src.size() : 0;
        // The head, before anything is decoded: what kind of file this is.
        std::vector<uint8_t> head;
        if (!read_head(head)) return false;
        examine_head(head, src);
        if (foreign) {
            error = name + ": " + foreign + " file, not MPEG audio";
            return false;
        }
        // Before a seek the stream's head is decoded only for what it tells
        // (the Xing and LAME data).
        seeking_ = sel.have_start && sel.start > 0 && src.seekable();
        if (!feed(head.data(), head.size())) return finish_run();
        if (seeking_ && head_read() && !seek(src)) return finish_run();
        if (head_eof_ && seeking_ && !seek(src)) return finish_run();
        if (head_eof_) {
            mp3d_stream_finish(s_);
            if (!drain()) return finish_run();
        }
        std::vector<uint8_t> buf(1 << 16);
        while (!ended_ && !stop_) {
            const ssize_t n = read_input(buf.data(), buf.size());
            if (n == kInterrupted) break;
            if (n < 0) return false;
            if (n == 0 && seeking_) {
                if (!seek(src)) break;  // from the start again
                continue;
            }
            if (n == 0) {
                mp3d_stream_finish(s_);
                drain();
                break;
            }
            if (!feed(buf.data(), size_t(n))) break;
            if (seeking_ && head_read() && !seek(src)) break;
        }
        return finish_run();
    }

    double duration() const { return have_format ? double(written) / format0.sampling_rate : 0; }
    // "N damaged" or "N damaged (2 lost sync, 1 truncated frame)".
    std::string damaged_text() const {
        std::string s = std::to_string(damaged_total) + " damaged";
        if (damaged.empty()) return s;
        std::map<std::string, size_t> words;  // statuses with the same words add up
        for (const auto &d : damaged) words[status_words(d.first)] += d.second;
        s += " (";
        bool sep = false;
        for (const auto &w : words) {
            if (sep) s += ", ";
            s += std::to_string(w.second) + " " + w.first;
            sep = true;
        }
        return s + ")";
    }

private:
    static constexpr size_t kHead = 1 << 14;
    void *mem_ = nullptr;
    Mp3dStream *s_ = nullptr;
    int fd_ = -1;
    uint64_t file_size_ = 0;  // of a seekable input, for the progress line
    bool head_eof_ = false, ended_ = false, stop_ = false;
    bool seeking_ = false;         // samples before the seek are not kept
    uint64_t skip_ = 0;            // samples still to drop (a start not sought to)
    uint64_t limit_ = UINT64_MAX;  // sample frames to write at most
    uint64_t calls_ = 0;
    uint64_t consumed_ = 0;  // bytes the decoder went over
    Mp3dStreamInfo last_{};  // the stream's counters after the previous call
    Mp3dStreamFormat cur_{};
    Resampler rs_;
    std::vector<int16_t> sel_buf_;

    // One read of the input, retried after a signal unless it was Ctrl-C:
    // the count, 0 at the end, kInterrupted (`interrupted` set) or -1 (`error` set).
    static constexpr ssize_t kInterrupted = -2;
    ssize_t read_input(uint8_t *dst, size_t n) {
        for (;;) {
            const ssize_t k = ::read(fd_, dst, n);
            if (k >= 0) return k;
            if (errno != EINTR) {
                error = name + ": " + strerror(errno);
                return -1;
            }
            if (host::g_interrupted) {
                interrupted = true;
                return kInterrupted;
            }
        }
    }

    bool read_head(std::vector<uint8_t> &head) {
        head.resize(kHead);
        size_t got = 0;
        while (got < kHead) {
            const ssize_t n = read_input(head.data() + got, kHead - got);
            if (n == kInterrupted) break;
            if (n < 0) return false;
            if (n == 0) {
                head_eof_ = true;
                break;
            }
            got += size_t(n);
        }
        head.resize(got);
        return true;
    }

    void examine_head(const std::vector<uint8_t> &head, host::FdSource &src) {
        uint64_t at = 0;
        for (;;) {
            const size_t n =
                at < head.size() ? host::id3v2_size(head.data() + at, head.size() - at) : 0;
            if (n == 0) break;
            at += n;
        }
        uint8_t probe[64];
        size_t k = 0;
        if (at < head.size()) {
            k = std::min<size_t>(sizeof probe, head.size() - size_t(at));
            memcpy(probe, head.data() + at, k);
        } else if (src.seekable() && at < src.size()) {
            k = size_t(std::min<uint64_t>(sizeof probe, src.size() - at));
            if (!src.read_at(at, probe, k)) k = 0;
        }
        foreign = host::foreign_format(probe, k);
        // The first frame: in the head, or behind a long tag in the file.
        std::vector<uint8_t> more;
        const uint8_t *d = head.data() + std::min<uint64_t>(at, head.size());
        size_t n = at < head.size() ? head.size() - size_t(at) : 0;
        bool at_end = head_eof_;
        if (n < 8192 && src.seekable() && at < src.size()) {
            more.resize(size_t(std::min<uint64_t>(kHead, src.size() - at)));
            if (!src.read_at(at, more.data(), more.size())) return;
            d = more.data();
            n = more.size();
            at_end = at + n == src.size();
        }
        if (n == 0) return;
        free_format = host::looks_free_format(d, std::min<size_t>(n, 16384));
        size_t off = 0;
        have_first = host::find_first_frame(d, n, at_end, off, first);
        if (have_first) {
            xing = host::read_xing(d, n, off, first);
        }
    }

    static void on_trace(void *ctx, int32_t st, int32_t consumed, const Mp3dFrameInfo *fi,
                         uint64_t offset) {
        static_cast<StreamRun *>(ctx)->traced(st, consumed, *fi, offset);
    }
    void traced(int32_t st, int32_t consumed, const Mp3dFrameInfo &fi, uint64_t offset) {
        ++calls_;
        consumed_ += uint64_t(std::max(consumed, 0));
        if (trace && !stop_) {
            const host::Call c{st, consumed, fi};
            if (fprintf(trace, "%s\n", host::trace_line(size_t(calls_), c).c_str()) < 0) {
                error = errno == EPIPE ? std::string() : trace_name + ": " + strerror(errno);
                stop_ = true;
            }
        }
        // The stream has counted the call: its counters tell an audio frame
        // (not the Xing one) and damage (not a refusal of the end marker or
        // of a Xing frame, nor a header refused for its new format).
        Mp3dStreamInfo now;
        mp3d_stream_info(s_, &now);
        const bool produced = host::has_samples(st);
        if ((produced || st == MP3D_NO_OUTPUT) && consumed > 0) frame_bytes += uint64_t(consumed);
        if (now.frames_decoded > last_.frames_decoded) {
            ++frames;
            bitrate_sum += uint64_t(fi.bitrate);
            bitrate_min = frames == 1 ? fi.bitrate : std::min(bitrate_min, fi.bitrate);
            bitrate_max = std::max(bitrate_max, fi.bitrate);
        }
        // After a seek, frames whose main data lies before the seek point
        // cannot decode: no damage.
        if (produced) warming_ = false;
        const bool warmup = warming_ && st == MP3D_ERR_NOT_ENOUGH_DATA;
        if ((now.damaged > last_.damaged && !warmup) || st == MP3D_WARN_SCALEFACTOR ||
            st == MP3D_WARN_TRUNCATED) {
            ++damaged[st];
            ++damaged_total;
        }
        last_ = now;
        (void)offset;
    }

    // Writes n bytes into the stream, reading out what it gives.
    bool feed(const uint8_t *data, size_t n) {
        size_t off = 0;
        do {
            off += mp3d_stream_write(s_, data + off, n - off);
            if (!drain()) return false;
        } while (off < n);
        return true;
    }

    // Reads the stream until it needs input; false to stop.
    bool drain() {
        int16_t pcm[4096];
        for (;;) {
            if (host::g_interrupted) {
                interrupted = true;
                return false;
            }
            if (stop_) return false;
            size_t got = 0;
            const int32_t st = mp3d_stream_read(s_, pcm, 4096, &got);
            if (st == MP3D_STREAM_NEED_INPUT) return true;
            if (st == MP3D_STREAM_END) {
                ended_ = true;
                return true;
            }
            if (st == MP3D_STREAM_NEW_FORMAT) {
                Mp3dStreamFormat f;
                mp3d_stream_format(s_, &f);
                if (!seeking_ && !new_format(f)) return false;
                cur_ = f;
                continue;
            }
            if (st != MP3D_OK) {
                error = name + ": the decoder stopped (" + host::status_name(st) + ")";
                return false;
            }
            if (seeking_) continue;
            if (!have_format) {
                cur_ = format0 = f_from_stream();
                have_format = true;
                if (!start_output()) return false;
            }
            if (!take(pcm, got / size_t(cur_.channels))) return false;
        }
    }

    Mp3dStreamFormat f_from_stream() {
        Mp3dStreamFormat f{};
        mp3d_stream_format(s_, &f);
        return f;
    }

    bool start_output() {
        out_channels = sel.channels == Selection::all ? format0.channels : 1;
        const double r = format0.sampling_rate;
        if (sel.have_start && !sought_) skip_ = uint64_t(std::llround(sel.start * r));
        if (sel.have_duration) limit_ = uint64_t(std::llround(sel.duration * r));
        if (progress) progress->set_duration(expected_duration());
        if (out && !out->start(out_channels, format0.sampling_rate, error)) {
            stop_ = true;
            return false;
        }
        return true;
    }

    double expected_duration() const {
        Mp3dStreamInfo i{};
        mp3d_stream_info(s_, &i);
        const double r = format0.sampling_rate;
        double d = 0;
        if (i.duration) {
            d = double(i.duration) / r;
        } else if (file_size_ && have_first && first.bitrate > 0) {
            d = double(file_size_) * 8 / (first.bitrate * 1000.0);  // constant bit rate
        }
        if (sel.have_duration) d = d > 0 ? std::min(d, sel.start + sel.duration) : 0;
        return d;
    }

    // A format after the first: converted, or the end of the run.
    bool new_format(const Mp3dStreamFormat &f) {
        if (!have_format) return true;  // the first: taken at the first samples
        if (f.sampling_rate == cur_.sampling_rate && f.channels == cur_.channels) return true;
        flush_resampler();
        const std::string at = format_time(duration(), true);
        std::string change;
        if (f.sampling_rate != cur_.sampling_rate) change = std::to_string(f.sampling_rate) + " Hz";
        if (f.channels != cur_.channels)
            change += std::string(change.empty() ? "" : ", ") + std::to_string(f.channels) +
                      (f.channels == 1 ? " channel" : " channels");
        if (!sel.convert) {
            error = name + ": at " + at + " the stream changes to " + change +
                    "; stopped there (--no-convert)";
            stop_ = true;
            return false;
        }
        std::string how;
        if (f.sampling_rate != format0.sampling_rate) {
            how = "resampled to " + std::to_string(format0.sampling_rate) + " Hz";
            if (!rs_.open(f.sampling_rate, format0.sampling_rate, f.channels, error)) {
                stop_ = true;
                return false;
            }
        }
        if (f.channels != format0.channels && sel.channels == Selection::all)
            how += std::string(how.empty() ? "" : ", ") +
                   (f.channels == 1 ? "mono duplicated into 2 channels" : "mixed down to mono");
        if (how.empty()) how = out_channels == 1 ? "written as 1 channel" : "written as 2 channels";
        warnings.push_back("at " + at + " the stream changes to " + change + "; " + how);
        return true;
    }

    void flush_resampler() {
        if (!rs_.active()) return;
        size_t n = 0;
        const int16_t *p = rs_.process(nullptr, 0, n);
        std::vector<int16_t> tail(p, p + n * size_t(cur_.channels));
        rs_.close();
        if (n) emit(tail.data(), n, cur_.channels);
    }

    // Samples of the current format: resampled where its rate is not the
    // output's, then to the output.
    bool take(const int16_t *pcm, size_t frames_in) {
        if (rs_.active()) {
            size_t n = 0;
            const int16_t *p = rs_.process(pcm, frames_in, n);
            return emit(p, n, cur_.channels);
        }
        return emit(pcm, frames_in, cur_.channels);
    }

    // Start and duration cut, channel selection, output.
    bool emit(const int16_t *pcm, size_t n, int ch) {
        if (skip_) {
            const size_t k = size_t(std::min<uint64_t>(skip_, n));
            skip_ -= k;
            pcm += k * size_t(ch);
            n -= k;
        }
        if (written >= limit_) {
            stop_ = true;  // --duration reached
            return false;
        }
        n = size_t(std::min<uint64_t>(n, limit_ - written));
        if (n == 0) return true;
        if (sel.channels != Selection::all && ch == 2) {
            sel_buf_.resize(n);
            for (size_t i = 0; i < n; ++i) {
                const int l = pcm[2 * i], r = pcm[2 * i + 1];
                sel_buf_[i] = int16_t(sel.channels == Selection::left    ? l
                                      : sel.channels == Selection::right ? r
                                                                         : (l + r) >> 1);
            }
            pcm = sel_buf_.data();
            ch = 1;
        }
        written += n;
        if (out && !out->write(pcm, n, ch, error)) {
            stop_ = true;
            return false;
        }
        if (progress) progress->update(duration() + sel.start);
        if (written >= limit_) {
            stop_ = true;
            return false;
        }
        return true;
    }

    bool head_read() const {
        Mp3dStreamInfo i{};
        mp3d_stream_info(s_, &i);
        return (i.flags & MP3D_STREAM_HEAD_READ) != 0;
    }

    bool sought_ = false, warming_ = false;
    // --start on a seekable input: the header walk finds the frame, the
    // stream starts there early enough for the reservoir and the filters.
    // Where it cannot (no frame there, too close to the start), the stream
    // starts over from the first byte and the start is cut.
    bool seek(host::FdSource &src) {
        Mp3dStreamInfo i{};
        mp3d_stream_info(s_, &i);
        const bool head = (i.flags & MP3D_STREAM_HEAD_READ) && have_first;
        uint64_t frame = 0, offset = 0;
        const double r = first.sampling_rate;
        const uint64_t sample = uint64_t(std::llround(sel.start * r));
        if (head) {
            // The decoded index of that sample: the trim's lead in front.
            uint64_t lead = 0;
            if (sel.gapless && (i.flags & MP3D_STREAM_HAS_LAME) && i.delay >= 0)
                lead = uint64_t(i.delay) + host::Gapless::kDecoderDelay;
            const uint64_t target = (sample + lead) / uint64_t(first.samples);
            const uint64_t pre = first.layer == 3 ? 10 : 4;
            frame = target > pre ? target - pre : 0;
            if (first.layer == 1) frame -= frame % 3;
        }
        forget_counts();
        if (frame > 0 && host::find_frame_offset(src, frame, offset) &&
            lseek(fd_, off_t(offset), SEEK_SET) >= 0) {
            mp3d_stream_seek(s_, frame, sample);
            sought_ = true;
            warming_ = true;
            seeking_ = false;
            head_eof_ = false;  // read on from the frame
            return true;
        }
        // From the start again, cutting.
        if (lseek(fd_, 0, SEEK_SET) < 0) {
            error = name + ": " + strerror(errno);
            return false;
        }
        mp3d_stream_reset(s_);
        last_ = Mp3dStreamInfo{};
        seeking_ = false;
        head_eof_ = false;  // the whole file is read again
        return true;
    }
    // What was counted of the head before a seek is not the output's.
    void forget_counts() {
        damaged.clear();
        damaged_total = 0;
        frames = frame_bytes = bitrate_sum = consumed_ = 0;
        bitrate_min = bitrate_max = 0;
    }

    // The end of a run: the damage count made to agree with the stream's.
    bool finish_run() {
        mp3d_stream_info(s_, &info);
        if (!interrupted && !stop_) flush_resampler();
        // Interrupted, or stopped: at --duration, or by a reader that left
        // (the caller tells these apart), or by a failure with its message.
        if (!error.empty()) return false;
        if (interrupted) return true;
        if (stop_) return error.empty();
        if (info.flags & MP3D_STREAM_STALLED) {
            error = name + ": the decoder stopped making progress";
            return false;
        }
        if (!have_format && frames == 0 && !sought_) {
            error =
                name + (free_format ? ": free-format MPEG audio (bit rate index 0) is not supported"
                                    : ": no MPEG audio frame could be decoded");
            return false;
        }
        const uint64_t audio = consumed_;
        if (!sought_ && audio > 0 && frame_bytes * kShare < audio) {
            error = name + ": not MPEG audio (" + std::to_string(frames) + " frame" +
                    (frames == 1 ? "" : "s") + " decoded in " + std::to_string(audio) + " bytes)";
            return false;
        }
        return true;
    }
};

// INPUT's last path component with `ext` for its extension, in `dir` (or
// the current directory): no part of the input's path can steer the
// output elsewhere.
std::string default_output(const std::string &input, const std::string &dir,
                           const std::string &ext) {
    const size_t slash = input.rfind('/');
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    if (dir.empty()) return base + ext;
    return dir + (dir.back() == '/' ? "" : "/") + base + ext;
}

// The arguments of a command: `option` takes the command's own options
// (returning -1 for one it does not know, else 0 or a usage error's
// status), the INPUTs are left in `inputs`. Returns -1 to go on, else the
// exit status.
constexpr int kGoOn = -1;
int walk_args(const std::vector<std::string> &args, std::vector<std::string> &inputs,
              const std::function<int(const std::string &, size_t &)> &option) {
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (!options_done) {
            if (a == "--") {
                options_done = true;
                continue;
            }
            if (a == "-h" || a == "--help") {
                fputs(kHelp, stdout);
                return 0;
            }
            const int rc = option(a, i);
            if (rc > 0) return rc;
            if (rc == 0) continue;
            if (a.size() > 1 && a[0] == '-')
                return usage_error("unknown option '" + host::display_name(a) + "'");
        }
        inputs.push_back(a);
    }
    if (inputs.empty()) return usage_error("missing INPUT");
    if (inputs.size() > 1)
        for (const std::string &s : inputs)
            if (s == "-") return usage_error("standard input cannot be one of several INPUTs");
    return kGoOn;
}

// "--name VALUE", "--name=VALUE" and "-n VALUE" for a command's options.
struct ValueOption {
    const std::vector<std::string> &args;
    const std::string &a;
    size_t &i;
    // 1: taken into dst, 0: not this option, 2: usage error (reported).
    int take(const char *shortname, const char *longname, std::string &dst) {
        const size_t n = strlen(longname);
        if (a.compare(0, n + 1, std::string(longname) + "=") == 0) {
            dst = a.substr(n + 1);
            return 1;
        }
        if (a != longname && !(shortname && a == shortname)) return 0;
        if (i + 1 >= args.size()) {
            usage_error("option '" + a + "' needs an argument");
            return 2;
        }
        dst = args[++i];
        return 1;
    }
};

struct DecodeSettings {
    std::string output, dir, trace_path;
    bool have_output = false, have_dir = false, have_trace = false;
    bool have_type = false, quiet = false;
    Selection sel;
    host::PcmFormat type = host::PcmFormat::wav;
    host::SampleFormat sample = host::SampleFormat::s16;
};

const char *extension_for(host::PcmFormat f) {
    static const char *const ext[] = {".wav", ".raw", ".aiff", ".flac", ".caf"};
    return ext[int(f)];
}

// Decodes one INPUT to `output`; false after a failure (reported).
bool decode_one(const std::string &input, const std::string &output, const DecodeSettings &s,
                bool *stop_all) {
    host::PcmFormat type = s.type;
    if (!s.have_type && output != "-" && !host::format_for_name(output, type)) {
        complain(host::display_name(output) +
                 ": the extension names no output type (wav, aiff, flac, caf, raw)");
        return false;
    }
    if (output == "-" && !s.have_type) type = host::PcmFormat::raw;
    std::string err;
    Input in;
    if (!in.open(input, err)) {
        complain(err);
        return false;
    }
    host::PcmOutput out;
    if (!out.open(output, type, s.sample, in.fd, err)) {
        complain(err);
        return false;
    }
    FILE *trace = nullptr;
    if (s.have_trace) {
        trace = s.trace_path == "-" ? stdout : fopen(s.trace_path.c_str(), "a");
        if (!trace) {
            complain(host::display_name(s.trace_path) + ": " + strerror(errno));
            return false;
        }
    }
    host::FdSource src(in.fd);
    Progress progress(!s.quiet && isatty(STDERR_FILENO), in.name);
    StreamRun run;
    run.sel = s.sel;
    run.name = in.name;
    run.out = &out;
    run.trace = trace;
    run.trace_name = trace == stdout ? "standard output" : host::display_name(s.trace_path);
    run.progress = &progress;
    bool ok = run.run(in.fd, src);
    err = run.error;
    progress.clear();
    if (trace && trace != stdout) {
        if (fclose(trace) != 0 && ok) {
            ok = false;
            err = host::display_name(s.trace_path) + ": " + strerror(errno);
        }
    } else if (trace && fflush(trace) != 0 && ok) {
        ok = false;
        err = errno == EPIPE ? "" : std::string("standard output: ") + strerror(errno);
    }
    if (run.interrupted) {
        // Interrupted: what can be kept is left readable (a seekable
        // standard output gets its header); a file not yet in place is not
        // put there half done.
        if (output == "-")
            out.finish(err);
        else
            out.abort();
        *stop_all = true;
        return false;
    }
    // A reader that closed the pipe: the end of the run, not a failure.
    if ((ok && err.empty() && out.reader_gone()) || (!ok && err.empty())) {
        out.abort();
        *stop_all = true;
        return true;
    }
    // --no-convert: the output ends at the change, and the run failed.
    const bool stopped_at_change =
        !ok && !s.sel.convert && run.have_format && err.find("(--no-convert)") != std::string::npos;
    if ((ok || stopped_at_change) && !out.finish(err)) ok = false;
    if (!ok) {
        if (!stopped_at_change) out.abort();
        complain(err);
        return false;
    }
    if (!s.quiet) {
        for (const std::string &w : run.warnings)
            fprintf(stderr, "mp3d: %s: %s\n", in.name.c_str(), w.c_str());
        fprintf(stderr, "%s -> %s: %s (%d Hz, %d channel%s), %llu frames, %s\n", in.name.c_str(),
                out.name().c_str(), format_time(run.duration(), true).c_str(),
                run.format0.sampling_rate, out.channels(), out.channels() == 1 ? "" : "s",
                (unsigned long long)run.frames, run.damaged_text().c_str());
    }
    return true;
}

// "90", "90.5", "1:30.5" or "1:01:30.250": seconds.
bool parse_time(const std::string &t, double &seconds) {
    double total = 0;
    size_t at = 0;
    int parts = 0;
    while (true) {
        const size_t colon = t.find(':', at);
        const std::string part =
            t.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos ||
            std::count(part.begin(), part.end(), '.') > 1 || part == ".")
            return false;
        const bool last = colon == std::string::npos;
        if (!last && part.find('.') != std::string::npos) return false;
        const double v = strtod(part.c_str(), nullptr);
        if (parts > 0 && v >= 60) return false;  // minutes and seconds below 60 after a colon
        total = total * 60 + v;
        if (++parts > 3) return false;
        if (last) break;
        at = colon + 1;
    }
    if (!std::isfinite(total)) return false;
    seconds = total;
    return true;
}

int cmd_decode(const std::vector<std::string> &args) {
    DecodeSettings s;
    std::vector<std::string> inputs;
    std::string type_name, format_name;
    bool have_format = false;
    const int rc = walk_args(args, inputs, [&](const std::string &a, size_t &i) {
        ValueOption v{args, a, i};
        int t;
        if ((t = v.take("-o", "--output", s.output))) return s.have_output = true, t == 2 ? 2 : 0;
        if ((t = v.take("-d", "--dir", s.dir))) return s.have_dir = true, t == 2 ? 2 : 0;
        if ((t = v.take(nullptr, "--trace", s.trace_path)))
            return s.have_trace = true, t == 2 ? 2 : 0;
        if ((t = v.take(nullptr, "--type", type_name))) {
            if (t == 2) return 2;
            if (s.have_type && extension_for(s.type) != std::string(".") + type_name)
                return usage_error("more than one output type given");
            host::PcmFormat f;
            if (!host::format_for_name("x." + type_name, f) || type_name.empty() ||
                type_name == "aif" || type_name == "pcm")
                return usage_error("unknown output type '" + host::display_name(type_name) +
                                   "' (wav, aiff, flac, caf, raw)");
            s.type = f;
            s.have_type = true;
            return 0;
        }
        std::string value;
        if ((t = v.take(nullptr, "--start", value)) || (t = v.take(nullptr, "--duration", value))) {
            if (t == 2) return 2;
            const bool start = a.rfind("--start", 0) == 0;
            double secs;
            if (!parse_time(value, secs))
                return usage_error(std::string(start ? "--start" : "--duration") +
                                   " takes a time (" + "seconds, or m:ss.fff), not '" +
                                   host::display_name(value) + "'");
            (start ? s.sel.start : s.sel.duration) = secs;
            (start ? s.sel.have_start : s.sel.have_duration) = true;
            return 0;
        }
        if ((t = v.take(nullptr, "--channel", value))) {
            if (t == 2) return 2;
            if (value != "left" && value != "right")
                return usage_error("--channel takes left or right, not '" +
                                   host::display_name(value) + "'");
            const Selection::Channels c = value == "left" ? Selection::left : Selection::right;
            if (s.sel.channels != Selection::all && s.sel.channels != c)
                return usage_error("--mono and --channel exclude each other");
            s.sel.channels = c;
            return 0;
        }
        if ((t = v.take(nullptr, "--format", format_name))) {
            if (t == 2) return 2;
            if (!host::parse_sample_format(format_name, s.sample))
                return usage_error("unknown sample format '" + host::display_name(format_name) +
                                   "' (s16, s24, s32, f32)");
            have_format = true;
            return 0;
        }
        if (a == "--raw" || a == "--wav") {
            const host::PcmFormat f = a == "--raw" ? host::PcmFormat::raw : host::PcmFormat::wav;
            if (s.have_type && s.type != f) return usage_error("more than one output type given");
            s.type = f;
            s.have_type = true;
        } else if (a == "-q" || a == "--quiet") {
            s.quiet = true;
        } else if (a == "--no-gapless") {
            s.sel.gapless = false;
        } else if (a == "--mono") {
            if (s.sel.channels != Selection::all && s.sel.channels != Selection::mono)
                return usage_error("--mono and --channel exclude each other");
            s.sel.channels = Selection::mono;
        } else if (a == "--no-convert") {
            s.sel.convert = false;
        } else {
            return -1;
        }
        return 0;
    });
    if (rc != kGoOn) return rc;
    (void)have_format;
    if (s.have_output && s.have_dir) return usage_error("-o and -d exclude each other");
    if (s.have_output && inputs.size() > 1)
        return usage_error("-o names the output of one INPUT; give -d DIR for several");
    if (s.have_output && s.output.empty()) return usage_error("empty OUTPUT");
    if (s.have_dir && s.dir.empty()) return usage_error("empty DIR");
    if (s.have_trace && s.trace_path == "-" &&
        (s.output == "-" || (!s.have_output && inputs[0] == "-")))
        return usage_error("the trace and the audio cannot both go to standard output");
    std::vector<std::string> outputs;
    for (const std::string &in : inputs) {
        std::string o = s.output;
        if (!s.have_output)
            o = in == "-" && !s.have_dir
                    ? "-"
                    : default_output(in == "-" ? "stdin" : in, s.dir, extension_for(s.type));
        outputs.push_back(o);
    }
    for (const std::string &o : outputs)
        if (o == "-" && isatty(STDOUT_FILENO))
            return usage_error("standard output is a terminal; give -o OUTPUT");
    // DIR is made when it is not there (its parent must be).
    if (s.have_dir && mkdir(s.dir.c_str(), 0777) != 0 && errno != EEXIST) {
        complain(host::display_name(s.dir) + ": " + strerror(errno));
        return 1;
    }
    if (s.have_trace && s.trace_path != "-") {
        // One trace for every INPUT: started empty, appended to.
        FILE *t = fopen(s.trace_path.c_str(), "w");
        if (!t) {
            complain(host::display_name(s.trace_path) + ": " + strerror(errno));
            return 1;
        }
        fclose(t);
    }

    host::install_interrupt_handlers();
    bool failed = false, stop = false;
    std::set<std::string> written;
    for (size_t k = 0; k < inputs.size() && !stop; ++k) {
        if (outputs[k] != "-" && !written.insert(outputs[k]).second) {
            complain(host::display_name(inputs[k]) + ": its output " +
                     host::display_name(outputs[k]) + " is an earlier INPUT's output");
            failed = true;
            continue;
        }
        if (!decode_one(inputs[k], outputs[k], s, &stop)) failed = true;
    }
    if (host::g_interrupted) {
        signal(host::g_interrupted, SIG_DFL);
        raise(host::g_interrupted);
    }
    return failed ? 1 : 0;
}

// --- info ---------------------------------------------------------------

struct InfoResult {
    std::string input;  // as given
    std::string name;   // for display
    host::FileFacts f;
    bool decoded = false;
    StreamRun run;
};

std::string text_field(const std::string &s) {
    std::string r = s;
    for (char &c : r)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return r;
}

void print_info_text(const InfoResult &ir) {
    const host::FileFacts &f = ir.f;
    const host::TagInfo &t = f.tags;
    const host::XingInfo &x = f.xing;
    static const char *const roman[4] = {"", "I", "II", "III"};
    std::string tags;
    if (t.id3v2_count)
        tags += "ID3v2 x" + std::to_string(t.id3v2_count) + " (" + std::to_string(t.id3v2_bytes) +
                " bytes)";
    if (t.id3v1) tags += std::string(tags.empty() ? "" : ", ") + "ID3v1";
    if (t.apev2)
        tags += std::string(tags.empty() ? "" : ", ") + "APEv2 (" + std::to_string(t.apev2_bytes) +
                " bytes)";
    char br[96];
    if (!f.vbr)
        snprintf(br, sizeof br, "%d kbit/s CBR", f.first.bitrate);
    else if (f.bitrate_min > 0)
        snprintf(br, sizeof br, "VBR, average %.1f kbit/s (%d to %d)", f.bitrate, f.bitrate_min,
                 f.bitrate_max);
    else
        snprintf(br, sizeof br, "VBR, average %.1f kbit/s", f.bitrate);
    printf("file:          %s\n", ir.name.c_str());
    printf("version:       %s\n", host::version_name(f.first.version));
    printf("layer:         %s\n", roman[f.first.layer & 3]);
    printf("sampling rate: %d Hz\n", f.first.sampling_rate);
    printf("channels:      %d (%s)\n", f.first.channels, host::mode_name(f.first.mode));
    printf("bit rate:      %s\n", br);
    if (ir.decoded)
        printf("duration:      %s (%llu samples, decoded)\n",
               format_time(ir.run.duration(), true).c_str(), (unsigned long long)ir.run.written);
    else
        printf("duration:      %s (%llu samples, from the %s)\n",
               format_time(f.duration, true).c_str(), (unsigned long long)f.samples, f.source);
    printf("frames:        %llu\n",
           (unsigned long long)(ir.decoded ? uint64_t(ir.run.frames) : f.frames));
    printf("crc:           %s\n", f.first.crc ? "yes" : "no");
    if (x.present) {
        std::string xs = x.info ? "Info" : "Xing";
        if (x.has_frames) xs += ", " + std::to_string(x.frames) + " frames";
        if (x.has_bytes) xs += ", " + std::to_string(x.bytes) + " bytes";
        if (x.has_toc) xs += ", TOC";
        if (x.has_quality) xs += ", quality " + std::to_string(x.quality);
        printf("xing:          %s\n", xs.c_str());
    } else if (f.vbri) {
        printf("xing:          VBRI, %u frames, %u bytes\n", f.vbri_frames, f.vbri_bytes);
    } else {
        printf("xing:          none\n");
    }
    if (x.lame)
        printf("lame:          %s, delay %d, padding %d\n", x.encoder[0] ? x.encoder : "?", x.delay,
               x.padding);
    else
        printf("lame:          none\n");
    printf("tags:          %s\n", tags.empty() ? "none" : tags.c_str());
    const struct {
        const char *label;
        const std::string &value;
    } fields[] = {{"title:         ", f.title},
                  {"artist:        ", f.artist},
                  {"album:         ", f.album},
                  {"genre:         ", f.genre},
                  {"comment:       ", f.comment}};
    for (const auto &fl : fields)
        if (!fl.value.empty()) printf("%s%s\n", fl.label, text_field(fl.value).c_str());
    if (f.track) printf("track:         %u\n", f.track);
    if (f.year) printf("year:          %u\n", f.year);
    if (f.picture) printf("picture:       yes\n");
    for (const host::FormatChange &c : f.changes)
        printf("change:        %d Hz, %d channel%s at %s\n", c.sampling_rate, c.channels,
               c.channels == 1 ? "" : "s", format_time(c.time, true).c_str());
    if (ir.decoded) printf("damaged:       %s\n", ir.run.damaged_text().c_str());
}

std::string print_info_json(const InfoResult &ir) {
    const host::FileFacts &f = ir.f;
    const host::TagInfo &t = f.tags;
    const host::XingInfo &x = f.xing;
    std::string j = "{";
    char b[160];
    j += "\"file\":" + json_string(ir.input);
    j += ",\"version\":" + json_string(host::version_name(f.first.version));
    j += ",\"layer\":" + std::to_string(f.first.layer);
    j += ",\"sampling_rate\":" + std::to_string(f.first.sampling_rate);
    j += ",\"channels\":" + std::to_string(f.first.channels);
    j += ",\"mode\":" + json_string(host::mode_name(f.first.mode));
    j += std::string(",\"bitrate_mode\":") + (f.vbr ? "\"VBR\"" : "\"CBR\"");
    snprintf(b, sizeof b, ",\"bitrate\":%.1f", f.vbr ? f.bitrate : double(f.first.bitrate));
    j += b;
    j += ",\"bitrate_min\":" + (f.bitrate_min ? std::to_string(f.bitrate_min) : "null");
    j += ",\"bitrate_max\":" + (f.bitrate_max ? std::to_string(f.bitrate_max) : "null");
    if (ir.decoded) {
        snprintf(b, sizeof b, ",\"duration\":%.6f,\"samples\":%llu,\"duration_source\":\"decoded\"",
                 ir.run.duration(), (unsigned long long)ir.run.written);
    } else {
        snprintf(b, sizeof b,
                 ",\"duration\":%.6f,\"samples\":%llu,\"duration_source\":", f.duration,
                 (unsigned long long)f.samples);
    }
    j += b;
    if (!ir.decoded) j += json_string(f.source);
    j += ",\"frames\":" + std::to_string(ir.decoded ? uint64_t(ir.run.frames) : f.frames);
    j += std::string(",\"crc\":") + (f.first.crc ? "true" : "false");
    if (x.present) {
        j += ",\"xing\":{\"tag\":" + json_string(x.info ? "Info" : "Xing");
        j += ",\"frames\":" + (x.has_frames ? std::to_string(x.frames) : "null");
        j += ",\"bytes\":" + (x.has_bytes ? std::to_string(x.bytes) : "null");
        j += std::string(",\"toc\":") + (x.has_toc ? "true" : "false");
        j += ",\"quality\":" + (x.has_quality ? std::to_string(x.quality) : "null") + "}";
    } else {
        j += ",\"xing\":null";
    }
    if (f.vbri)
        j += ",\"vbri\":{\"frames\":" + std::to_string(f.vbri_frames) +
             ",\"bytes\":" + std::to_string(f.vbri_bytes) + "}";
    else
        j += ",\"vbri\":null";
    if (x.lame) {
        j += ",\"lame\":{\"encoder\":" + json_string(x.encoder) +
             ",\"delay\":" + std::to_string(x.delay) + ",\"padding\":" + std::to_string(x.padding) +
             "}";
    } else {
        j += ",\"lame\":null";
    }
    j += ",\"tags\":{\"id3v2\":" + std::to_string(t.id3v2_count) +
         ",\"id3v2_bytes\":" + std::to_string(t.id3v2_bytes) +
         ",\"id3v1\":" + (t.id3v1 ? "true" : "false") +
         ",\"apev2\":" + (t.apev2 ? "true" : "false") +
         ",\"apev2_bytes\":" + std::to_string(t.apev2_bytes) + "}";
    auto opt_string = [](const std::string &v) { return v.empty() ? "null" : json_string(v); };
    j += ",\"title\":" + opt_string(f.title) + ",\"artist\":" + opt_string(f.artist) +
         ",\"album\":" + opt_string(f.album) + ",\"genre\":" + opt_string(f.genre) +
         ",\"comment\":" + opt_string(f.comment);
    j += ",\"track\":" + (f.track ? std::to_string(f.track) : "null");
    j += ",\"year\":" + (f.year ? std::to_string(f.year) : "null");
    j += std::string(",\"picture\":") + (f.picture ? "true" : "false");
    j += ",\"changes\":[";
    for (size_t i = 0; i < f.changes.size(); ++i) {
        snprintf(b, sizeof b, "%s{\"time\":%.6f,\"sampling_rate\":%d,\"channels\":%d}",
                 i ? "," : "", f.changes[i].time, f.changes[i].sampling_rate,
                 f.changes[i].channels);
        j += b;
    }
    j += "]";
    if (ir.decoded) {
        j += ",\"damaged\":" + std::to_string(ir.run.damaged_total) + ",\"damaged_by_status\":{";
        bool sep = false;
        for (const auto &d : ir.run.damaged) {
            j += (sep ? "," : "") + json_string(host::status_name(d.first)) + ":" +
                 std::to_string(d.second);
            sep = true;
        }
        j += "}";
    }
    return j + "}\n";
}

// Reads one INPUT for info; false after a failure (reported).
bool info_one(const std::string &input, bool decode, InfoResult &ir) {
    std::string err;
    Input in;
    if (!in.open(input, err)) {
        complain(err);
        return false;
    }
    ir.input = input;
    ir.name = in.name;
    if (decode) {
        host::FdSource src(in.fd);
        ir.run.name = in.name;
        if (!ir.run.run(in.fd, src)) {
            complain(ir.run.error);
            return false;
        }
        ir.decoded = true;
        if (lseek(in.fd, 0, SEEK_SET) != 0) {
            // A pipe cannot be read twice: the facts come from the decode.
            const StreamRun &r = ir.run;
            const uint32_t fl = r.info.flags;
            ir.f.first = r.first;
            ir.f.xing = r.xing;
            ir.f.tags.id3v2_count = int(r.info.id3v2_count);
            ir.f.tags.id3v2_bytes = size_t(r.info.id3v2_bytes);
            ir.f.tags.apev2_bytes = size_t(r.info.apev2_bytes);
            ir.f.tags.id3v1 = (fl & MP3D_STREAM_HAS_ID3V1) != 0;
            ir.f.tags.apev2 = (fl & MP3D_STREAM_HAS_APEV2) != 0;
            ir.f.vbr = r.bitrate_min != r.bitrate_max;
            ir.f.bitrate_min = r.bitrate_min;
            ir.f.bitrate_max = r.bitrate_max;
            ir.f.bitrate = r.frames ? double(r.bitrate_sum) / double(r.frames) : 0;
            return true;
        }
    }
    host::FdSource src(in.fd);
    // Only the head of the file is read to tell its kind.
    uint8_t head[64];
    if (src.seekable()) {
        const uint64_t n = std::min<uint64_t>(sizeof head, src.size());
        host::TagInfo t = host::find_tags(src.size(), [&src](uint64_t off, uint8_t *d, size_t k) {
            return src.read_at(off, d, k);
        });
        const uint64_t at = t.audio_begin;
        const size_t k = size_t(std::min<uint64_t>(n, src.size() - at));
        if (src.read_at(at, head, k)) {
            if (const char *kind = host::foreign_format(head, k)) {
                complain(in.name + ": " + kind + " file, not MPEG audio");
                return false;
            }
        }
    }
    if (!host::read_file_facts(src, in.fd, true, ir.f)) {
        complain(in.name + ": " + strerror(errno ? errno : EIO));
        return false;
    }
    if (!ir.f.found) {
        complain(in.name + (ir.f.free_format
                                ? ": free-format MPEG audio (bit rate index 0) is not supported"
                                : ": no MPEG audio frame found"));
        return false;
    }
    const host::FileFacts &f = ir.f;
    const uint64_t in_frames = f.audio_bytes - std::min(f.audio_bytes, f.junk_bytes);
    if (!decode && f.source == std::string("frame headers") && in_frames * kShare < f.audio_bytes) {
        complain(in.name + ": not MPEG audio (" + std::to_string(f.frames) + " frame" +
                 (f.frames == 1 ? "" : "s") + " found in " + std::to_string(f.audio_bytes) +
                 " bytes)");
        return false;
    }
    return true;
}

int cmd_info(const std::vector<std::string> &args) {
    std::vector<std::string> inputs;
    bool json = false, decode = false;
    const int rc = walk_args(args, inputs, [&](const std::string &a, size_t &) {
        if (a == "--json")
            json = true;
        else if (a == "--decode")
            decode = true;
        else
            return -1;
        return 0;
    });
    if (rc != kGoOn) return rc;
    bool failed = false, first = true;
    for (const std::string &input : inputs) {
        InfoResult ir;
        if (!info_one(input, decode, ir)) {
            failed = true;
            continue;
        }
        if (json) {
            fputs(print_info_json(ir).c_str(), stdout);
        } else {
            if (!first) putchar('\n');
            print_info_text(ir);
        }
        first = false;
        if (fflush(stdout) != 0) {
            if (errno == EPIPE) return failed ? 1 : 0;
            complain(std::string("standard output: ") + strerror(errno));
            return 1;
        }
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    // A closed pipe downstream shows as EPIPE on the write that meets it.
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return usage_error("missing command");
    const std::string cmd = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        fputs(kHelp, stdout);
        return 0;
    }
    if (cmd == "--version" || cmd == "-V") {
        printf("mp3d %s\nlibrary: %s\n", MP3D_TOOL_VERSION, mp3d_decode_versionInfo());
        return 0;
    }
    if (cmd == "decode") return cmd_decode(args);
    if (cmd == "info") return cmd_info(args);
    if (cmd.size() > 1 && cmd[0] == '-')
        return usage_error("unknown option '" + host::display_name(cmd) + "'");
    return usage_error("unknown command '" + host::display_name(cmd) + "'");
}
