// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The rate conversion of a stretch of the stream whose sampling rate is not
// the output's (joined files), with libsoxr at its high quality.
#ifndef MP3D_TOOL_RESAMPLER_H
#define MP3D_TOOL_RESAMPLER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace tool {

class Resampler {
public:
    Resampler() = default;
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;
    ~Resampler() { close(); }
    bool open(double from, double to, int channels, std::string &err);
    bool active() const { return s_ != nullptr; }
    // Resampled samples of `frames` input frames (null: the end, drain);
    // valid until the next call.
    const int16_t *process(const int16_t *in, size_t frames, size_t &out_frames);
    void close();

private:
    void *s_ = nullptr;  // soxr_t
    int channels_ = 0;
    double ratio_ = 1;
    std::vector<int16_t> buf_;
};

}  // namespace tool

#endif
