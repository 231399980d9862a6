// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "alsa_output.h"

#include <alsa/asoundlib.h>

namespace tool {

static snd_pcm_t *as_pcm(void *p) {
    return static_cast<snd_pcm_t *>(p);
}

bool AlsaOutput::start(int channels, int rate, std::string &err) {
    if (pcm_ && channels == channels_ && rate == rate_) return true;
    if (pcm_) {
        drain();
        close();
    }
    snd_pcm_t *p = nullptr;
    int e = snd_pcm_open(&p, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (e < 0) {
        err = "sound output '" + device_ + "': " + snd_strerror(e);
        return false;
    }
    // A fifth of a second in the device: keys act soon, and the sound
    // does not break up on a busy machine.
    e = snd_pcm_set_params(p, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(channels),
                           unsigned(rate), 1, 200000);
    if (e < 0) {
        err = "sound output '" + device_ + "': " + std::to_string(rate) + " Hz, " +
              std::to_string(channels) + " channel" + (channels == 1 ? "" : "s") + ": " +
              snd_strerror(e);
        snd_pcm_close(p);
        return false;
    }
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    can_pause_ = snd_pcm_hw_params_current(p, hw) == 0 && snd_pcm_hw_params_can_pause(hw);
    pcm_ = p;
    channels_ = channels;
    rate_ = rate;
    paused_ = false;
    return true;
}

bool AlsaOutput::put(const int16_t *s, size_t frames, std::string &err) {
    snd_pcm_t *p = as_pcm(pcm_);
    while (frames > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(p, s, snd_pcm_uframes_t(frames));
        if (n == -EINTR && host::g_interrupted) return false;
        if (n < 0) n = snd_pcm_recover(p, int(n), 1);  // an underrun: start again
        if (n < 0) {
            err = "sound output '" + device_ + "': " + snd_strerror(int(n));
            return false;
        }
        s += size_t(n) * size_t(channels_);
        frames -= size_t(n);
        count_ += uint64_t(n);
    }
    return true;
}

bool AlsaOutput::write(const int16_t *samples, size_t frames, int channels, std::string &err) {
    if (!pcm_) return false;
    // Pieces of about 20 ms, so that keys are read as often.
    const size_t piece = size_t(rate_ / 50 > 0 ? rate_ / 50 : 1);
    const int16_t *s = host::convert_channels(samples, frames, channels, channels_, mix_);
    for (size_t at = 0; at < frames; at += piece) {
        if (between && !between()) return false;
        if (host::g_interrupted) return false;
        const size_t n = frames - at < piece ? frames - at : piece;
        if (!put(s + at * size_t(channels_), n, err)) return false;
    }
    return true;
}

void AlsaOutput::pause(bool on) {
    if (!pcm_ || on == paused_) return;
    paused_ = on;
    snd_pcm_t *p = as_pcm(pcm_);
    // Without pause the device runs dry while nothing is written, and the
    // next write starts it again (snd_pcm_recover).
    if (can_pause_) snd_pcm_pause(p, on ? 1 : 0);
}

long AlsaOutput::delay() const {
    snd_pcm_sframes_t d = 0;
    if (!pcm_ || snd_pcm_delay(as_pcm(pcm_), &d) < 0 || d < 0) return 0;
    return long(d);
}

void AlsaOutput::drain() {
    if (!pcm_) return;
    if (paused_) pause(false);
    snd_pcm_drain(as_pcm(pcm_));
}

void AlsaOutput::drop() {
    if (pcm_) snd_pcm_drop(as_pcm(pcm_));
    if (pcm_) snd_pcm_prepare(as_pcm(pcm_));
}

void AlsaOutput::close() {
    if (pcm_) {
        snd_pcm_close(as_pcm(pcm_));
        snd_config_update_free_global();  // the configuration ALSA read
    }
    pcm_ = nullptr;
    channels_ = rate_ = 0;
}

}  // namespace tool
