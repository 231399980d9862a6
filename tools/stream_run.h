// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// One decode of an INPUT through mp3d_stream, with what the tool keeps of
// it: the selection (start, duration, channels), the conversion of a format
// that changes mid-stream, the counts of the summary, the trace. The
// output, the trace and the progress line are optional.
#ifndef MP3D_TOOL_STREAM_RUN_H
#define MP3D_TOOL_STREAM_RUN_H

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "host_loop.h"
#include "mp3d_stream.h"
#include "pcm_output.h"
#include "progress.h"
#include "resampler.h"
#include "stream_info.h"

namespace tool {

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

class StreamRun {
public:
    Selection sel;
    host::PcmSink *out = nullptr;
    FILE *trace = nullptr;
    std::string trace_name;
    Progress *progress = nullptr;
    std::string name;  // the input, for messages

    // Results.
    const char *foreign = nullptr;  // a known file type that is not MPEG audio
    bool free_format = false;
    bool interrupted = false;
    bool past_end = false;              // --start at or past the end: nothing written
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
    // Blocks of 576 samples given as silence in place of ones that did not
    // decode (the timeline; not those of the warm-up after a seek).
    uint64_t concealed = 0;
    int out_channels = 0;

    StreamRun() = default;
    StreamRun(const StreamRun &) = delete;
    StreamRun &operator=(const StreamRun &) = delete;
    ~StreamRun();

    // Decodes the stream read from `fd` (`src`: the same descriptor, for
    // positioned reads when it is seekable).
    bool run(int fd, host::FdSource &src);

    double duration() const { return have_format ? double(written) / format0.sampling_rate : 0; }
    // "N damaged", "N damaged (2 lost sync, 1 truncated frame)", and behind
    // it ", N blocks concealed" when blocks were given as silence.
    std::string damaged_text() const;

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
    bool sought_ = false, warming_ = false;
    uint64_t concealed_before_ = 0;  // the stream's count at the end of the warm-up
    std::vector<uint64_t> index_;  // the stream's frame index, for --start

    // One read of the input, retried after a signal unless it was Ctrl-C:
    // the count, 0 at the end, kInterrupted (`interrupted` set) or -1 (`error` set).
    static constexpr ssize_t kInterrupted = -2;
    ssize_t read_input(uint8_t *dst, size_t n);
    bool read_head(std::vector<uint8_t> &head);
    void examine_head(const std::vector<uint8_t> &head, host::FdSource &src);
    static void on_trace(void *ctx, int32_t st, int32_t consumed, const Mp3dFrameInfo *fi,
                         uint64_t offset);
    void traced(int32_t st, int32_t consumed, const Mp3dFrameInfo &fi, uint64_t offset);
    bool feed(const uint8_t *data, size_t n);
    bool drain();
    Mp3dStreamFormat f_from_stream();
    bool start_output();
    double expected_duration() const;
    bool new_format(const Mp3dStreamFormat &f);
    void flush_resampler();
    bool take(const int16_t *pcm, size_t frames_in);
    bool emit(const int16_t *pcm, size_t n, int ch);
    bool head_read() const;
    bool seek(host::FdSource &src);
    void forget_counts();
    bool finish_run();
};

}  // namespace tool

#endif
