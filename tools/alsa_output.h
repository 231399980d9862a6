// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// `mp3d play`'s sound output: an ALSA device ("default": the system's own,
// which on a desktop is the sound server's) written with blocking writes
// of 16-bit interleaved samples. It stays open from one stream to the next
// while their format is the same, so that joined tracks play gaplessly.
#ifndef MP3D_TOOL_ALSA_OUTPUT_H
#define MP3D_TOOL_ALSA_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "pcm_output.h"

namespace tool {

class AlsaOutput : public host::PcmSink {
public:
    explicit AlsaOutput(std::string device) : device_(std::move(device)) {}
    AlsaOutput(const AlsaOutput &) = delete;
    AlsaOutput &operator=(const AlsaOutput &) = delete;
    ~AlsaOutput() override { close(); }

    // Called before each piece is written; false stops the run (a key that
    // seeks, skips or quits).
    std::function<bool()> between;

    // Opens the device for this format; a device open for another one
    // first plays out what it holds.
    bool start(int channels, int rate, std::string &err) override;
    bool write(const int16_t *samples, size_t frames, int channels, std::string &err) override;
    // Holds or resumes the sound (where the device cannot pause, the
    // writes stop and the device is restarted on resume).
    void pause(bool on);
    // Frames written but not yet heard.
    long delay() const;
    // Lets what was written play out, or drops it.
    void drain();
    void drop();
    void close();

    // Frames written since the last reset_count() (the run's position).
    uint64_t count() const { return count_; }
    void reset_count() { count_ = 0; }
    int channels() const { return channels_; }
    int rate() const { return rate_; }

private:
    bool put(const int16_t *s, size_t frames, std::string &err);
    std::string device_;
    void *pcm_ = nullptr;  // snd_pcm_t
    int channels_ = 0, rate_ = 0;
    bool can_pause_ = false, paused_ = false;
    uint64_t count_ = 0;
    std::vector<int16_t> mix_;
};

}  // namespace tool

#endif
