// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "keys.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tool {

Keys::Keys(bool input_is_stdin) {
    struct stat st;
    if (isatty(STDIN_FILENO) && !input_is_stdin) {
        fd_ = STDIN_FILENO;
    } else if (!input_is_stdin && fstat(STDIN_FILENO, &st) == 0 &&
               (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        fd_ = STDIN_FILENO;  // keys from a script
    } else {
        fd_ = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
        own_fd_ = fd_ >= 0;
    }
    if (fd_ >= 0 && isatty(fd_) && tcgetattr(fd_, &saved_) == 0) {
        struct termios t = saved_;
        // Keys as they are typed, not echoed; Ctrl-C still interrupts.
        t.c_lflag &= tcflag_t(~(ICANON | ECHO));
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        restore_ = tcsetattr(fd_, TCSANOW, &t) == 0;
    }
}

void Keys::restore() {
    if (restore_) tcsetattr(fd_, TCSANOW, &saved_);
    restore_ = false;
}

Keys::~Keys() {
    restore();
    if (own_fd_) ::close(fd_);
}

Key Keys::read(int wait_ms) {
    if (fd_ < 0) return Key::none;
    for (;;) {
        // What was read: one key, an arrow's escape sequence whole.
        while (!pending_.empty()) {
            const char c = pending_[0];
            if (c == '\033') {
                if (pending_.size() >= 2 && pending_[1] != '[') {
                    pending_.erase(0, 1);  // Escape alone
                    continue;
                }
                if (pending_.size() < 3) break;  // the rest of the sequence comes
                const char a = pending_[2];
                pending_.erase(0, 3);
                if (a == 'C') return Key::forward;
                if (a == 'D') return Key::back;
                continue;  // another sequence: not a key of ours
            }
            pending_.erase(0, 1);
            switch (c) {
                case ' ':
                    return Key::pause;
                case 'n':
                    return Key::next;
                case 'q':
                    return Key::quit;
                default:
                    return Key::none;  // not one of ours: ignored
            }
        }
        struct pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, pending_.empty() ? wait_ms : 50) <= 0 || !(p.revents & (POLLIN | POLLHUP)))
            return Key::none;
        char buf[64];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) {
            // The end of a pipe of keys: no more keys.
            if (own_fd_) ::close(fd_);
            fd_ = -1;
            own_fd_ = false;
            return Key::none;
        }
        pending_.append(buf, size_t(n));
        wait_ms = 0;
    }
}

}  // namespace tool
