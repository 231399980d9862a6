#include "pcm_output.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

static void put16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
static void put32(uint8_t *p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

void wav_header(uint8_t h[44], int channels, int rate, uint64_t data_bytes) {
    const uint32_t data = data_bytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : uint32_t(data_bytes);
    const uint32_t riff = data == 0xFFFFFFFFu ? 0xFFFFFFFFu : 36 + data;
    memcpy(h, "RIFF", 4);
    put32(h + 4, riff);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, uint32_t(channels));
    put32(h + 24, uint32_t(rate));
    put32(h + 28, uint32_t(rate) * uint32_t(channels) * 2);
    put16(h + 32, uint32_t(channels) * 2);
    put16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

std::string display_name(const std::string &path) {
    std::string s = path;
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return s;
}

// The temporary file must not outlive an interrupted run.
static char g_temp[PATH_MAX];
static volatile sig_atomic_t g_temp_set = 0;

static void on_signal(int sig) {
    if (g_temp_set) unlink(g_temp);
    signal(sig, SIG_DFL);
    raise(sig);
}

static void guard_temp(const std::string &temp) {
    static bool installed = false;
    g_temp_set = 0;
    if (temp.size() >= sizeof g_temp) return;
    memcpy(g_temp, temp.c_str(), temp.size() + 1);
    g_temp_set = 1;
    if (!installed) {
        installed = true;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            struct sigaction sa;
            memset(&sa, 0, sizeof sa);
            sa.sa_handler = on_signal;
            sigemptyset(&sa.sa_mask);
            sigaction(sig, &sa, nullptr);
        }
    }
}

PcmOutput::~PcmOutput() {
    abort();
}

bool PcmOutput::fail(std::string &err, int e) {
    // A reader that went away downstream is no news to report.
    err = e == EPIPE ? std::string() : name_ + ": " + strerror(e);
    return false;
}

bool PcmOutput::open(const std::string &path, PcmFormat format, int input_fd, std::string &err) {
    format_ = format;
    path_ = path;
    if (path == "-") {
        name_ = "standard output";
        fd_ = STDOUT_FILENO;
    } else {
        name_ = display_name(path);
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
            guard_temp(temp_);
            const mode_t mask = umask(0);
            umask(mask);
            if (fchmod(fd_, 0666 & ~mask) != 0) {
                const int e = errno;
                abort();
                return fail(err, e);
            }
        }
    }
    // pwrite on an O_APPEND descriptor appends on Linux: no fix-up there.
    struct stat st;
    const int fl = fcntl(fd_, F_GETFL);
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && fl >= 0 && !(fl & O_APPEND))
        header_at_ = lseek(fd_, 0, SEEK_CUR);
    return true;
}

bool PcmOutput::put(const uint8_t *p, size_t n, std::string &err) {
    while (n > 0) {
        const ssize_t k = ::write(fd_, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return fail(err, errno);
        p += k;
        n -= size_t(k);
    }
    return true;
}

bool PcmOutput::start(int channels, int rate, std::string &err) {
    if (started_) return true;
    started_ = true;
    channels_ = channels;
    rate_ = rate;
    if (format_ != PcmFormat::wav) return true;
    uint8_t h[44];
    wav_header(h, channels, rate, header_at_ >= 0 ? 0 : kWavStreaming);
    return put(h, sizeof h, err);
}

bool PcmOutput::write(const int16_t *s, size_t frames, int channels, std::string &err) {
    if (!started_ && !start(channels, 0, err)) return false;
    const int out_ch = format_ == PcmFormat::wav ? channels_ : channels;
    if (out_ch != channels) converted_ = true;
    buf_.resize(frames * size_t(out_ch) * 2);
    uint8_t *d = buf_.data();
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The samples are already the output's bytes: a copy, not a loop per sample.
    if (out_ch == channels) {
        memcpy(d, s, buf_.size());
        frames_ += frames;
        return put(buf_.data(), buf_.size(), err);
    }
#endif
    for (size_t i = 0; i < frames; ++i) {
        const int16_t *f = s + i * size_t(channels);
        for (int c = 0; c < out_ch; ++c) {
            int v;
            if (out_ch == channels)
                v = f[c];
            else if (channels == 1)
                v = f[0];  // mono into both channels
            else
                v = (int(f[0]) + int(f[1])) >> 1;  // stereo down to mono
            put16(d, uint32_t(uint16_t(int16_t(v))));
            d += 2;
        }
    }
    frames_ += frames;
    return put(buf_.data(), buf_.size(), err);
}

bool PcmOutput::finish(std::string &err) {
    if (format_ == PcmFormat::wav && started_ && header_at_ >= 0) {
        uint8_t h[44];
        wav_header(h, channels_, rate_, frames_ * uint64_t(channels_) * 2);
        if (pwrite(fd_, h, sizeof h, header_at_) != ssize_t(sizeof h))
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
        g_temp_set = 0;
        temp_.clear();
    }
    return true;
}

void PcmOutput::abort() {
    if (own_fd_) close(fd_);
    own_fd_ = false;
    fd_ = -1;
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        g_temp_set = 0;
        temp_.clear();
    }
}

}  // namespace host
