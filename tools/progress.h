// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The progress line of a decode on a terminal.
#ifndef MP3D_TOOL_PROGRESS_H
#define MP3D_TOOL_PROGRESS_H

#include <chrono>
#include <string>

namespace tool {

// A few times a second, never wider than the terminal: the name is
// shortened from the left to fit.
class Progress {
public:
    Progress(bool on, std::string name);
    void set_duration(double d) { duration_ = d; }
    void update(double position);
    void clear();

private:
    bool on_;
    std::string name_;
    double duration_ = 0;
    unsigned calls_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace tool

#endif
