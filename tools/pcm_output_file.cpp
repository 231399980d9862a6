// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// PcmOutput: AIFF, FLAC and CAF through libsndfile; raw PCM and WAV by hand.
// libsndfile cannot stream a WAV header into a pipe, and the WAV files it
// can grow past 4 GiB (RF64 downgraded) are all WAVE_FORMAT_EXTENSIBLE,
// which many readers refuse for 16-bit samples.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sndfile.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "pcm_output.h"

namespace host {

// Writes one PCM stream to a descriptor, through libsndfile or by direct write calls. open picks
// the route and the descriptor, start emits the header, write converts and appends blocks, and
// finish completes the sizes, closes and renames. abort, which the destructor also runs, drops
// whatever is still held. The temporary name is kept twice, in temp_ for the object and in g_temp
// for the signal handler, so one output at a time can be guarded.
volatile sig_atomic_t g_interrupted = 0;

// The temporary files must not outlive a run that is killed outright: one
// slot per output being written (decodes run in parallel with -j).
static char g_temp[kMaxOutputs][PATH_MAX];
static volatile sig_atomic_t g_temp_set[kMaxOutputs];
static std::mutex g_temp_lock;  // taking and giving back slots

static void on_signal(int sig) {
    if (!g_interrupted) {
        g_interrupted = sig;  // the run stops at its next block
        return;
    }
    // A second signal: the run is not stopping, leave now.
    for (int i = 0; i < kMaxOutputs; ++i)
        if (g_temp_set[i]) unlink(g_temp[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_interrupt_handlers() {
    // Every signal whose default ends the process, short of a crash: the
    // run stops and cleans up, then ends by the same signal.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                    SIGXCPU, SIGIO, SIGPWR}) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
    // A file grown past its size limit: the write fails (EFBIG), which
    // the output reports and cleans up after like any failed write.
    signal(SIGXFSZ, SIG_IGN);
}

// The slot that now names `temp`, or -1 (a name too long, no slot free).
static int guard_temp(const std::string &temp) {
    if (temp.size() >= PATH_MAX) return -1;
    std::lock_guard<std::mutex> lock(g_temp_lock);
    for (int i = 0; i < kMaxOutputs; ++i) {
        if (g_temp_set[i]) continue;
        memcpy(g_temp[i], temp.c_str(), temp.size() + 1);
        g_temp_set[i] = 1;
        return i;
    }
    return -1;
}

static void release_temp(int slot) {
    if (slot < 0) return;
    std::lock_guard<std::mutex> lock(g_temp_lock);
    g_temp_set[slot] = 0;
}

static int sndfile_format(PcmFormat f, SampleFormat s) {
    const int container = f == PcmFormat::aiff   ? SF_FORMAT_AIFF
                          : f == PcmFormat::flac ? SF_FORMAT_FLAC
                                                 : SF_FORMAT_CAF;
    const int sub = s == SampleFormat::s16   ? SF_FORMAT_PCM_16
                    : s == SampleFormat::s24 ? SF_FORMAT_PCM_24
                    : s == SampleFormat::s32 ? SF_FORMAT_PCM_32
                                             : SF_FORMAT_FLOAT;
    return container | sub;
}

static int sample_bytes(SampleFormat s) {
    return s == SampleFormat::s16 ? 2 : s == SampleFormat::s24 ? 3 : 4;
}

PcmOutput::~PcmOutput() {
    abort();
}

// Always returns false, so that a caller can set the message and leave in one statement.
bool PcmOutput::fail(std::string &err, int e) {
    // A reader that went away downstream is no news to report.
    if (e == EPIPE) reader_gone_ = true;
    err = e == EPIPE ? std::string() : name_ + ": " + strerror(e);
    return false;
}

bool PcmOutput::open(const std::string &path, PcmFormat format, SampleFormat sample, int input_fd,
                     std::string &err) {
    format_ = format;
    sample_ = sample;
    path_ = path;
    name_ = path == "-" ? "standard output" : display_name(path);
    const bool sound_file = format != PcmFormat::wav && format != PcmFormat::raw;
    if (sound_file) {
        SF_INFO probe = {};
        probe.channels = 2;
        probe.samplerate = 44100;
        probe.format = sndfile_format(format, sample);
        if (!sf_format_check(&probe)) {
            err = name_ + ": " + format_name(format) + " cannot hold " +
                  sample_format_name(sample) + " samples";
            return false;
        }
    }
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        if (sound_file) {
            err = name_ + ": only WAV or raw PCM can go to standard output";
            return false;
        }
    } else {
        struct stat st;
        const bool exists = lstat(path.c_str(), &st) == 0;
        if (!exists && errno != ENOENT) return fail(err, errno);
        if (exists && S_ISDIR(st.st_mode)) return fail(err, EISDIR);
        struct stat in;
        if (exists && S_ISREG(st.st_mode) && input_fd >= 0 && fstat(input_fd, &in) == 0 &&
            in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
            err = name_ + ": output would replace the input";
            return false;
        }
        if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            // A device or FIFO: nothing to replace, write in place.
            if (sound_file) {
                err = name_ + ": " + format_name(format) + " needs a regular file";
                return false;
            }
            fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0) return fail(err, errno);
            own_fd_ = true;
        } else {
            const size_t slash = path.rfind('/');
            const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
            const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
            std::string t = dir + "." + base.substr(0, 200) + ".XXXXXX";
            std::vector<char> tmpl(t.begin(), t.end());
            tmpl.push_back(0);
            fd_ = mkostemp(tmpl.data(), O_CLOEXEC);
            if (fd_ < 0) return fail(err, errno);
            temp_ = tmpl.data();
            own_fd_ = true;
            temp_slot_ = guard_temp(temp_);
            // A file replaced keeps its permission bits; a new one gets the
            // umask's.
            if (exists && S_ISREG(st.st_mode)) {
                mode_ = st.st_mode & 07777;
            } else {
                const mode_t mask = umask(0);
                umask(mask);
                mode_ = 0666 & ~mask;
            }
            if (fchmod(fd_, mode_) != 0) {
                const int e = errno;
                abort();
                return fail(err, e);
            }
            by_sndfile_ = sound_file;
        }
    }
    // pwrite on an O_APPEND descriptor appends on Linux: no fix-up there.
    struct stat st;
    const int fl = fcntl(fd_, F_GETFL);
    if (!by_sndfile_ && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && fl >= 0 && !(fl & O_APPEND))
        header_at_ = lseek(fd_, 0, SEEK_CUR);
    return true;
}

static constexpr size_t kWriteSize = 1 << 16;

bool PcmOutput::put(const uint8_t *p, size_t n, std::string &err) {
    pending_.insert(pending_.end(), p, p + n);
    return pending_.size() < kWriteSize || flush(err);
}

bool PcmOutput::flush(std::string &err) {
    const uint8_t *p = pending_.data();
    size_t n = pending_.size();
    while (n > 0) {
        const ssize_t k = ::write(fd_, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
            pending_.clear();
            return fail(err, errno);
        }
        p += k;
        n -= size_t(k);
    }
    pending_.clear();
    return true;
}

bool PcmOutput::start(int channels, int rate, std::string &err) {
    if (started_) return true;
    started_ = true;
    channels_ = channels;
    rate_ = rate;
    if (by_sndfile_) {
        SF_INFO info = {};
        info.channels = channels;
        info.samplerate = rate;
        info.format = sndfile_format(format_, sample_);
        SNDFILE *f = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
        if (!f) {
            err = name_ + ": " + sf_strerror(nullptr);
            return false;
        }
        // Floats as given: no scaling, no clipping, no peak chunk to keep.
        sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        sf_ = f;
        return true;
    }
    if (format_ != PcmFormat::wav) return true;
    // Where the header can be fixed up it has room to become RF64.
    const bool seekable = header_at_ >= 0;
    const std::vector<uint8_t> h =
        wav_header(channels, rate, sample_, seekable ? 0 : kWavStreaming, seekable);
    header_bytes_ = h.size();
    return put(h.data(), h.size(), err);
}

bool PcmOutput::write(const int16_t *s, size_t frames, int channels, std::string &err) {
    if (!started_ && !start(channels, 0, err)) return false;
    const int out_ch = channels_;
    if (out_ch != channels) {
        converted_ = true;
        s = convert_channels(s, frames, channels, out_ch, mix_);
    }
    frames_ += frames;
    if (sf_) {
        // The conversions are ours, the same as for raw output: the 16-bit
        // value on top of a wider integer, v / 32768 as a float.
        SNDFILE *f = static_cast<SNDFILE *>(sf_);
        const size_t count = frames * size_t(out_ch);
        sf_count_t n;
        if (sample_ == SampleFormat::s16) {
            n = sf_writef_short(f, s, sf_count_t(frames));
        } else if (sample_ == SampleFormat::f32) {
            wide_f_.resize(count);
            for (size_t i = 0; i < count; ++i) wide_f_[i] = float(s[i]) / 32768.0f;
            n = sf_writef_float(f, wide_f_.data(), sf_count_t(frames));
        } else {
            wide_i_.resize(count);
            for (size_t i = 0; i < count; ++i) wide_i_[i] = int32_t(uint32_t(int32_t(s[i])) << 16);
            n = sf_writef_int(f, wide_i_.data(), sf_count_t(frames));
        }
        if (n != sf_count_t(frames)) {
            if (errno) return fail(err, errno);
            err = name_ + ": " + sf_strerror(f);
            return false;
        }
        return true;
    }
    const size_t n = frames * size_t(out_ch);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The samples are already the output's bytes: no loop per sample.
    if (sample_ == SampleFormat::s16) return put(reinterpret_cast<const uint8_t *>(s), n * 2, err);
#endif
    const int bytes = sample_bytes(sample_);
    buf_.resize(n * size_t(bytes));
    uint8_t *d = buf_.data();
    for (size_t i = 0; i < n; ++i) {
        uint32_t v = uint32_t(int32_t(s[i]));
        if (sample_ == SampleFormat::f32) {
            const float x = float(s[i]) / 32768.0f;
            memcpy(&v, &x, 4);
        } else {
            v <<= 8 * (bytes - 2);
        }
        for (int b = 0; b < bytes; ++b) *d++ = uint8_t(v >> (8 * b));
    }
    return put(buf_.data(), buf_.size(), err);
}

bool PcmOutput::finish(std::string &err) {
    if (!flush(err)) return false;
    if (sf_) {
        errno = 0;
        const int rc = sf_close(static_cast<SNDFILE *>(sf_));
        sf_ = nullptr;
        if (rc != 0) return fail(err, errno ? errno : EIO);
    } else if (format_ == PcmFormat::wav && started_ && header_at_ >= 0) {
        const uint64_t data = frames_ * uint64_t(channels_) * uint64_t(sample_bytes(sample_));
        const uint8_t pad = 0;  // a chunk of odd length is padded to an even one
        if ((data & 1) && !(put(&pad, 1, err) && flush(err))) return false;
        const std::vector<uint8_t> h = wav_header(channels_, rate_, sample_, data, true);
        if (h.size() != header_bytes_ ||
            pwrite(fd_, h.data(), h.size(), header_at_) != ssize_t(h.size()))
            return fail(err, errno ? errno : EIO);
    }
    if (own_fd_) {
        const int rc = close(fd_);
        fd_ = -1;
        own_fd_ = false;
        if (rc != 0) return fail(err, errno);
    }
    if (!temp_.empty()) {
        if (rename(temp_.c_str(), path_.c_str()) != 0) return fail(err, errno);
        release_temp(temp_slot_);
        temp_slot_ = -1;
        temp_.clear();
    }
    return true;
}

void PcmOutput::abort() {
    pending_.clear();
    if (sf_) sf_close(static_cast<SNDFILE *>(sf_));
    sf_ = nullptr;
    if (own_fd_) close(fd_);
    own_fd_ = false;
    fd_ = -1;
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        release_temp(temp_slot_);
        temp_slot_ = -1;
        temp_.clear();
    }
}

}  // namespace host
