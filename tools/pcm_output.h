// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// PCM output of the tool: a sound file (WAV, AIFF, FLAC, CAF through
// libsndfile), or a raw or streamed WAV byte stream, written so that
// nothing but OUTPUT itself ever changes. A regular file (or a name not yet
// taken) is written to a new temporary file in the same directory and
// renamed over OUTPUT only when the decode succeeded; a symbolic link at
// OUTPUT is thus replaced, never written through, and a file replaced keeps
// its permission bits. A device or FIFO is written in place. "-" is
// standard output.
#ifndef MP3D_PCM_OUTPUT_H
#define MP3D_PCM_OUTPUT_H

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace host {

enum class PcmFormat { wav, raw, aiff, flac, caf };
enum class SampleFormat { s16, s24, s32, f32 };

// The container a file name's extension names: true with `format` set for
// .wav .aif .aiff .flac .caf .raw .pcm; false for any other extension;
// true with `format` wav for a name without one.
bool format_for_name(const std::string &path, PcmFormat &format);
const char *format_name(PcmFormat f);            // "WAV", "FLAC", ...
const char *sample_format_name(SampleFormat f);  // "s16", ...
bool parse_sample_format(const std::string &s, SampleFormat &f);

// The header of a WAVE file as players and editors expect it: format tag
// WAVE_FORMAT_PCM for 16-bit samples, WAVE_FORMAT_IEEE_FLOAT (with its fact
// chunk) for f32, WAVE_FORMAT_EXTENSIBLE where the samples are wider than
// 16 bits (24 and 32). With `room`, a JUNK chunk in front of "fmt " keeps
// the place of the ds64 chunk: once the RIFF sizes cannot hold the data the
// same bytes become an RF64 header, so a file can pass 4 GiB. Without room
// (a pipe), or for kWavStreaming, sizes that cannot be known are 0xFFFFFFFF.
// The header's length depends on the layout only, not on `data_bytes`.
std::vector<uint8_t> wav_header(int channels, int rate, SampleFormat sample, uint64_t data_bytes,
                                bool room);
constexpr uint64_t kWavStreaming = UINT64_MAX;

// Set by SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 and the other signals
// that end a process, once the tool has installed its handlers: the run
// stops at the next block and leaves a readable output or none.
extern volatile sig_atomic_t g_interrupted;
// Outputs written at once at most (one per parallel decode).
constexpr int kMaxOutputs = 64;
void install_interrupt_handlers();

// Where a decode's samples go: a file or stream (PcmOutput), or a sound
// device. start() comes with the first samples; write() takes interleaved
// samples of `channels` channels, the sink keeping the count it started
// with (mono duplicated into two channels, two mixed down to one). A false
// return with an empty `err` ends the run without a failure.
class PcmSink {
public:
    virtual ~PcmSink() = default;
    virtual bool start(int channels, int rate, std::string &err) = 0;
    virtual bool write(const int16_t *samples, size_t frames, int channels, std::string &err) = 0;
};

// Interleaved samples converted to `out_channels`: mono into both
// channels, stereo mixed to mono ((l + r) >> 1); `mix` holds the result.
const int16_t *convert_channels(const int16_t *s, size_t frames, int channels, int out_channels,
                                std::vector<int16_t> &mix);

class PcmOutput : public PcmSink {
public:
    PcmOutput() = default;
    ~PcmOutput() override;
    PcmOutput(const PcmOutput &) = delete;
    PcmOutput &operator=(const PcmOutput &) = delete;

    // `input_fd`: the input, which OUTPUT must not replace (-1: none).
    // On failure `err` is "NAME: cause", or empty for a closed pipe.
    bool open(const std::string &path, PcmFormat format, SampleFormat sample, int input_fd,
              std::string &err);
    // The output's layout, known from the first block; writes the header.
    bool start(int channels, int rate, std::string &err) override;
    // Interleaved samples of `channels` channels; the output keeps the
    // channel count it started with, mono duplicated into two channels and
    // two mixed down to one.
    bool write(const int16_t *samples, size_t frames, int channels, std::string &err) override;
    // Sizes fixed up where the output can seek; the file renamed into place.
    bool finish(std::string &err);
    // Leaves nothing behind: the temporary file is removed.
    void abort();

    const std::string &name() const { return name_; }
    bool started() const { return started_; }
    bool converted() const { return converted_; }
    int channels() const { return channels_; }
    uint64_t frames_written() const { return frames_; }
    // A closed pipe downstream ended the output: the run may end quietly.
    bool reader_gone() const { return reader_gone_; }

private:
    bool put(const uint8_t *p, size_t n, std::string &err);
    bool flush(std::string &err);
    bool fail(std::string &err, int e);
    int fd_ = -1;
    bool own_fd_ = false;
    std::string path_, temp_, name_;
    int temp_slot_ = -1;  // where the signal handler finds temp_
    PcmFormat format_ = PcmFormat::wav;
    SampleFormat sample_ = SampleFormat::s16;
    bool by_sndfile_ = false;  // a sound file written through libsndfile
    void *sf_ = nullptr;       // its SNDFILE
    bool started_ = false, converted_ = false, reader_gone_ = false;
    int channels_ = 0, rate_ = 0;
    mode_t mode_ = 0;       // permission bits of the file written
    off_t header_at_ = -1;  // where the WAV header went, when the output can seek
    size_t header_bytes_ = 0;
    uint64_t frames_ = 0;
    std::vector<int16_t> mix_;
    std::vector<int32_t> wide_i_;
    std::vector<float> wide_f_;
    std::vector<uint8_t> buf_;
    // Raw PCM and WAV leave in writes of about 64 KiB, not one per block.
    std::vector<uint8_t> pending_;
};

// A file or stream name fit for a one-line message: control characters
// shown as '?'.
std::string display_name(const std::string &path);

}  // namespace host

#endif
