// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "stream_run.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "file_info.h"
#include "text.h"

namespace tool {

StreamRun::~StreamRun() {
    free(mem_);
}

// Decodes the stream read from `fd` (`src`: the same descriptor, for
// positioned reads when it is seekable).
bool StreamRun::run(int fd, host::FdSource &src) {
    mem_ = malloc(mp3d_stream_mem_size());
    // Gapless output keeps the file's timeline: damaged frames give silence in
    // their place, so that --start lands where a decode of everything does.
    const uint32_t flags = sel.gapless ? MP3D_STREAM_TIMELINE
                                       : MP3D_STREAM_NO_GAPLESS | MP3D_STREAM_KEEP_INFO_FRAME;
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

// "N damaged", "N damaged (2 lost sync, 1 truncated frame)", and behind
// it ", N blocks concealed": blocks of 576 samples given as silence in
// place of ones that did not decode (the timeline).
std::string StreamRun::damaged_text() const {
    std::string s = std::to_string(damaged_total) + " damaged";
    if (!damaged.empty()) {
        std::map<std::string, size_t> words;  // statuses with the same words add up
        for (const auto &d : damaged) words[status_words(d.first)] += d.second;
        s += " (";
        bool sep = false;
        for (const auto &w : words) {
            if (sep) s += ", ";
            s += std::to_string(w.second) + " " + w.first;
            sep = true;
        }
        s += ")";
    }
    if (concealed)
        s += ", " + std::to_string(concealed) + (concealed == 1 ? " block" : " blocks") +
             " concealed";
    return s;
}

// One read of the input, retried after a signal unless it was Ctrl-C:
// the count, 0 at the end, kInterrupted (`interrupted` set) or -1 (`error` set).
ssize_t StreamRun::read_input(uint8_t *dst, size_t n) {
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

bool StreamRun::read_head(std::vector<uint8_t> &head) {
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

void StreamRun::examine_head(const std::vector<uint8_t> &head, host::FdSource &src) {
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

void StreamRun::on_trace(void *ctx, int32_t st, int32_t consumed, const Mp3dFrameInfo *fi,
                         uint64_t offset) {
    static_cast<StreamRun *>(ctx)->traced(st, consumed, *fi, offset);
}
void StreamRun::traced(int32_t st, int32_t consumed, const Mp3dFrameInfo &fi, uint64_t offset) {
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
    // The blocks given as silence for them are no concealment either.
    if (produced && warming_) concealed_before_ = now.concealed;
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
bool StreamRun::feed(const uint8_t *data, size_t n) {
    size_t off = 0;
    do {
        off += mp3d_stream_write(s_, data + off, n - off);
        if (!drain()) return false;
    } while (off < n);
    return true;
}

// Reads the stream until it needs input; false to stop.
bool StreamRun::drain() {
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

Mp3dStreamFormat StreamRun::f_from_stream() {
    Mp3dStreamFormat f{};
    mp3d_stream_format(s_, &f);
    return f;
}

bool StreamRun::start_output() {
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

double StreamRun::expected_duration() const {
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
bool StreamRun::new_format(const Mp3dStreamFormat &f) {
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

void StreamRun::flush_resampler() {
    if (!rs_.active()) return;
    size_t n = 0;
    const int16_t *p = rs_.process(nullptr, 0, n);
    std::vector<int16_t> tail(p, p + n * size_t(cur_.channels));
    rs_.close();
    if (n) emit(tail.data(), n, cur_.channels);
}

// Samples of the current format: resampled where its rate is not the
// output's, then to the output.
bool StreamRun::take(const int16_t *pcm, size_t frames_in) {
    if (rs_.active()) {
        size_t n = 0;
        const int16_t *p = rs_.process(pcm, frames_in, n);
        return emit(p, n, cur_.channels);
    }
    return emit(pcm, frames_in, cur_.channels);
}

// Start and duration cut, channel selection, output.
bool StreamRun::emit(const int16_t *pcm, size_t n, int ch) {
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

bool StreamRun::head_read() const {
    Mp3dStreamInfo i{};
    mp3d_stream_info(s_, &i);
    return (i.flags & MP3D_STREAM_HEAD_READ) != 0;
}

// --start on a seekable input: the stream scans the file's frame headers
// (its index, its parts and their lengths), and its seek by sample gives
// the byte to read from, the decoding starting early enough for the
// reservoir and the filters. The start counts in the output's time: each
// part (joined files) at its own rate. Where it cannot (no frame found),
// the stream starts over from the first byte and the start is cut.
bool StreamRun::seek(host::FdSource &src) {
    forget_counts();
    mp3d_stream_reset(s_);
    index_.assign(4096, 0);
    mp3d_stream_set_index(s_, index_.data(), uint32_t(index_.size()));
    std::vector<uint8_t> buf(1 << 16);
    bool scanned = true;
    for (uint64_t at = 0; at < file_size_ && scanned;) {
        const size_t k = size_t(std::min<uint64_t>(buf.size(), file_size_ - at));
        scanned = src.read_at(at, buf.data(), k) && mp3d_stream_scan(s_, buf.data(), k) == MP3D_OK;
        at += k;
    }
    mp3d_stream_scan(s_, nullptr, 0);
    // Seconds to the sample of the output, part by part.
    Mp3dStreamPart part{}, first_part{};
    uint64_t sample = 0;
    double t = sel.start;
    bool found = false;
    for (uint32_t i = 0; scanned && mp3d_stream_part(s_, i, &part) == MP3D_OK; ++i) {
        if (i == 0) first_part = part;
        Mp3dStreamPart next{};
        const bool last = mp3d_stream_part(s_, i + 1, &next) != MP3D_OK;
        const double d = double(part.samples) / part.sampling_rate;
        if (t < d || last) {
            sample = part.first_sample + uint64_t(std::llround(t * part.sampling_rate));
            found = true;
            break;
        }
        t -= d;
    }
    uint64_t offset = 0;
    const int32_t st = found ? mp3d_stream_seek_sample(s_, sample, file_size_, &offset) : 0;
    if (found && (st == MP3D_OK || st == MP3D_STREAM_ESTIMATE) &&
        lseek(fd_, off_t(offset), SEEK_SET) >= 0) {
        sought_ = true;
        warming_ = true;
        seeking_ = false;
        head_eof_ = false;  // read on from the frame
        if (part.sampling_rate != first_part.sampling_rate ||
            part.channels != first_part.channels) {
            // Into a later part of another format: the output keeps the
            // stream's first format, as a decode of everything would.
            format0 = Mp3dStreamFormat{first_part.sampling_rate, first_part.channels,
                                       first_part.layer, first_part.version, 0};
            cur_ = format0;
            have_format = true;
            if (!start_output()) return false;
        }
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
void StreamRun::forget_counts() {
    damaged.clear();
    damaged_total = 0;
    concealed = concealed_before_ = 0;
    frames = frame_bytes = bitrate_sum = consumed_ = 0;
    bitrate_min = bitrate_max = 0;
}

// The end of a run: the damage count made to agree with the stream's.
bool StreamRun::finish_run() {
    mp3d_stream_info(s_, &info);
    concealed = info.concealed - std::min<uint64_t>(info.concealed, concealed_before_);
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
    const bool not_mpeg = (info.flags & MP3D_STREAM_NOT_MPEG) && !free_format;
    if (!have_format && frames == 0 && !sought_ && !not_mpeg) {
        error = name + (free_format ? ": free-format MPEG audio (bit rate index 0) is not supported"
                                    : ": no MPEG audio frame could be decoded");
        return false;
    }
    // The stream's resync limits: nothing that decodes at the start, or a
    // long run of junk later on.
    if (not_mpeg) {
        error = name + ": not MPEG audio (no frame in the first " +
                std::to_string(MP3D_STREAM_START_LIMIT) + " bytes)";
        return false;
    }
    if (info.flags & MP3D_STREAM_TOO_MUCH_JUNK) {
        error = name + ": not MPEG audio (no frame in " + std::to_string(MP3D_STREAM_JUNK_LIMIT) +
                " bytes after " + std::to_string(frames) + " frame" + (frames == 1 ? "" : "s") +
                "); stopped there";
        return false;
    }
    const uint64_t audio = consumed_;
    if (!sought_ && audio > 0 && frame_bytes * kShare < audio) {
        error = name + ": not MPEG audio (" + std::to_string(frames) + " frame" +
                (frames == 1 ? "" : "s") + " decoded in " + std::to_string(audio) + " bytes)";
        return false;
    }
    // A start past the end leaves nothing to write: no empty output.
    if (sel.have_start && written == 0) {
        past_end = true;
        error = name + ": --start " + format_time(sel.start, true) + " is past the end";
        if (have_format && !sought_ && format0.sampling_rate > 0) {
            const uint64_t wanted = uint64_t(std::llround(sel.start * format0.sampling_rate));
            error += " (" + format_time(double(wanted - skip_) / format0.sampling_rate, true) + ")";
        }
        return false;
    }
    return true;
}

}  // namespace tool
