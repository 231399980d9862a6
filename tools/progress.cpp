// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "progress.h"

#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "text.h"

namespace tool {

Progress::Progress(bool on, std::string name) : on_(on), name_(std::move(name)) {
    start_ = std::chrono::steady_clock::now();
    // Backdated past the 250 ms limit in update(), so the first clock check there passes.
    last_ = start_ - std::chrono::seconds(1);  // the first update shows
}

void Progress::update(double position) {
    // Only one call in 64 gets as far as reading the clock; the other 63 cost an increment. The
    // 64th call is the earliest that can draw.
    if (!on_ || ++calls_ % 64) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    std::string info = "  " + format_time(position, false);
    // The total is left out once position passes duration_ by more than 1, since a duration that
    // low is evidently wrong.
    if (duration_ > 0 && position <= duration_ + 1) info += " / " + format_time(duration_, false);
    char b[48];
    snprintf(b, sizeof b, "  %.1fx", elapsed > 0 ? position / elapsed : 0.0);
    info += b;
    struct winsize ws;
    size_t width = 80;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
    // One column stays free: a line that fills the last one wraps on some
    // terminals.
    const size_t room = width > 1 ? width - 1 : 0;
    std::string line;
    if (columns(info) + columns(name_) <= room) {
        line = name_ + info;
    } else if (columns(info) + 4 <= room) {
        // With room 79 and an info of 20 columns, the name keeps its last 56. The 4 in the test is
        // the three dots plus at least one column of name.
        line = "..." + tail_columns(name_, room - columns(info) - 3) + info;
    } else {
        line = tail_columns(info, room);
    }
    fputs(("\r" + line + "\033[K").c_str(), stderr);
    shown_ = true;
}

void Progress::clear() {
    if (shown_) fputs("\r\033[K", stderr);
    shown_ = false;
}

}  // namespace tool
