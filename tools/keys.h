// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The keys of `mp3d play`, read without waiting for a line: from the
// terminal (put in non-canonical mode without echo while playing, and put
// back), or from a pipe on standard input, so that scripts can drive it.
#ifndef MP3D_TOOL_KEYS_H
#define MP3D_TOOL_KEYS_H

#include <termios.h>

#include <string>

namespace tool {

enum class Key { none, pause, back, forward, next, quit };

class Keys {
public:
    // `input_is_stdin`: standard input is an INPUT, not keys.
    explicit Keys(bool input_is_stdin);
    ~Keys();
    Keys(const Keys &) = delete;
    Keys &operator=(const Keys &) = delete;
    // The next key, waiting at most `wait_ms` for one (0: no wait).
    Key read(int wait_ms);
    // The terminal put back as it was (also done at the end).
    void restore();

private:
    int fd_ = -1;
    bool own_fd_ = false, restore_ = false;
    struct termios saved_ {};
    std::string pending_;
};

}  // namespace tool

#endif
