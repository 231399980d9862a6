// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "resampler.h"

#include <soxr.h>

namespace tool {

bool Resampler::open(double from, double to, int channels, std::string &err) {
    close();
    // No dither: it is random, and the same input must give the same output
    // on every run.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t qs = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t e = nullptr;
    soxr_t s = soxr_create(from, to, unsigned(channels), &e, &io, &qs, nullptr);
    s_ = s;
    if (!s || e) {
        err = std::string("resampler: ") + (e ? e : "cannot start");
        close();
        return false;
    }
    channels_ = channels;
    ratio_ = to / from;
    return true;
}

const int16_t *Resampler::process(const int16_t *in, size_t frames, size_t &out_frames) {
    soxr_t s = static_cast<soxr_t>(s_);
    const size_t room = size_t(double(frames) * ratio_) + 1024;
    buf_.resize(room * size_t(channels_));
    size_t idone = 0, odone = 0;
    out_frames = 0;
    if (in) {
        soxr_process(s, in, frames, &idone, buf_.data(), room, &odone);
        out_frames = odone;
        return buf_.data();
    }
    // Drain: what the filter still holds.
    std::vector<int16_t> all;
    for (;;) {
        odone = 0;
        soxr_process(s, nullptr, 0, nullptr, buf_.data(), room, &odone);
        if (odone == 0) break;
        all.insert(all.end(), buf_.begin(), buf_.begin() + long(odone * size_t(channels_)));
    }
    buf_ = std::move(all);
    out_frames = buf_.size() / size_t(channels_);
    return buf_.data();
}

void Resampler::close() {
    if (s_) soxr_delete(static_cast<soxr_t>(s_));
    s_ = nullptr;
}

}  // namespace tool
