// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// What the commands share: the help text, the one-line messages, the
// arguments (options through CLI11, the INPUTs after them) and the opening
// of an INPUT.
#ifndef MP3D_TOOL_CLI_H
#define MP3D_TOOL_CLI_H

#include <sys/stat.h>

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tool {

extern const char kHelp[];

// "mp3d: MSG (try 'mp3d --help')" on standard error; the usage status, 2.
int usage_error(const std::string &msg);
// "mp3d: MSG"; an empty message (a closed pipe downstream) says nothing.
void complain(const std::string &msg);

// Parses `args` (the words after the command) with `app`, which holds the
// command's own options; the INPUTs are left in `inputs`. -h/--help prints
// the help. Returns kGoOn to go on, else the exit status (a usage error
// reported).
constexpr int kGoOn = -1;
int parse_args(CLI::App &app, const std::vector<std::string> &args,
               std::vector<std::string> &inputs);

// An INPUT: a file, or "-" for standard input.
struct Input {
    int fd = -1;
    std::string name;  // for messages
    Input() = default;
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    ~Input();
    // False with `err` set ("NAME: cause").
    bool open(const std::string &path, std::string &err);
};

// Whether two stats are of one file.
bool same_file(const struct stat &a, const struct stat &b);
// Whether standard output is a regular file and the one open at `fd`.
bool stdout_is(int fd);
// Standard output flushed at the end of a command: a write that failed
// (a full disk, /dev/full) makes a status 0 one of 1, reported; a reader
// that left is no failure.
int finish_stdout(int status);

// The commands: each takes the words after its name and returns the exit
// status.
int cmd_decode(const std::vector<std::string> &args);
int cmd_info(const std::vector<std::string> &args);
int cmd_play(const std::vector<std::string> &args);

}  // namespace tool

#endif
