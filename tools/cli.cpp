// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "cli.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>

#include "pcm_output.h"

namespace tool {

// The one text that parse_args prints for -h. It is written out by hand and not built from the
// options registered with CLI11, so a new or changed option has to be entered here as well. The
// extern declaration in cli.h gives this const array external linkage; without it a
// namespace-scope const would be visible in this file only.
const char kHelp[] =
    "Usage: mp3d decode INPUT... [-o OUTPUT | -d DIR] [--type TYPE] [--format FORMAT]\n"
    "                   [--start TIME] [--duration TIME] [--mono | --channel left|right]\n"
    "                   [--no-convert] [--no-gapless] [--trace FILE] [-q] [-j N]\n"
    "       mp3d info INPUT... [--json] [--decode]\n"
    "       mp3d play INPUT... [--start TIME] [--no-gapless] [--device NAME] [-q]\n"
    "       mp3d --help | --version\n"
    "\n"
    "Decodes MPEG-1, MPEG-2 and MPEG-2.5 audio (Layers I, II, III) with the mp3d\n"
    "fixed-point decoder. INPUT is a file or '-' for standard input.\n"
    "\n"
    "decode options:\n"
    "  -o, --output OUTPUT  the output file for one INPUT; its extension names the\n"
    "                       type: .wav (RF64 past 4 GiB), .aif/.aiff, .flac, .caf,\n"
    "                       .raw/.pcm (little-endian, interleaved); '-' is standard\n"
    "                       output (raw, or WAV with --type wav)\n"
    "  -d, --dir DIR        where the outputs go (made if missing; default: the current\n"
    "                       directory), each named after its INPUT with the type's extension\n"
    "      --type TYPE      wav, aiff, flac, caf or raw: the type of every output\n"
    "                       (default: by OUTPUT's extension, else wav)\n"
    "      --wav, --raw     --type wav, --type raw\n"
    "      --format FORMAT  samples: s16 (default), s24, s32 or f32\n"
    "      --start TIME     begin at TIME (seconds, or m:ss.fff), sample-exact\n"
    "      --duration TIME  write at most TIME\n"
    "      --mono           mix the channels down to one\n"
    "      --channel left|right  write one channel\n"
    "      --no-convert     stop at a change of sampling rate or channels (exit 1)\n"
    "                       instead of converting what follows to the first format\n"
    "      --no-gapless     keep every block the decoder produced: no Xing/Info frame\n"
    "                       removal, no encoder delay or padding trimmed\n"
    "      --trace FILE     one line per decoder call: call status consumed rate channels\n"
    "                       frame_samples bitrate layer version\n"
    "  -q, --quiet          no progress line and no summary, only errors\n"
    "  -j, --jobs N         decode N INPUTs at once (default 1; no progress line);\n"
    "                       messages and trace lines stay in the INPUTs' order\n"
    "\n"
    "info options:\n"
    "      --json           one JSON object per INPUT, one per line (keys in mp3d(1))\n"
    "      --decode         decode too: the exact duration and the damaged frames\n"
    "\n"
    "play options (keys while playing: space pauses, left and right arrows seek\n"
    "10 s, n goes to the next INPUT, q quits):\n"
    "      --start TIME     begin the first INPUT at TIME\n"
    "      --no-gapless     as for decode\n"
    "      --device NAME    the ALSA device (default: 'default', the system's output)\n"
    "  -q, --quiet          no status line\n"
    "\n"
    "Exit status: 0 success (damaged frames are decoded around and counted),\n"
    "1 failure of any INPUT (unreadable, not MPEG audio, unwritable output), 2 usage error.\n";

// Returns the status so that a caller can report and leave in one statement, return
// usage_error(...). Words taken from the command line go through host::display_name before they
// are put in msg.
int usage_error(const std::string &msg) {
    fprintf(stderr, "mp3d: %s (try 'mp3d --help')\n", msg.c_str());
    return 2;
}

// The empty message is how a caller passes on a failure that is to stay silent, so callers need no
// test of their own.
void complain(const std::string &msg) {
    if (!msg.empty()) fprintf(stderr, "mp3d: %s\n", msg.c_str());
}

// The command registers its options on app first; this adds -h and the INPUT positional, parses,
// then checks what was collected. The order of the checks decides which message wins: a parse
// error comes before the help, and the help before unknown options and a missing INPUT.
int parse_args(CLI::App &app, const std::vector<std::string> &args,
               std::vector<std::string> &inputs) {
    bool help = false;
    // Called without a name this removes CLI11's built-in help flag, so that -h can be an ordinary
    // flag and print kHelp, not generated text.
    app.set_help_flag();
    app.add_flag("-h,--help", help);
    app.add_option("INPUT", inputs);
    // Unknown options are collected, to be named in the message.
    app.allow_extras();
    std::vector<std::string> reversed(args.rbegin(),
                                      args.rend());  // CLI11 takes them from the back
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch &) {
        // Only an option at the end can lack its value; in "-qo" it is the
        // last letter's.
        std::string a = args.empty() ? std::string() : args.back();
        // For a cluster such as "-qo" the message names "-o", the last letter. Long options and
        // plain two-character ones are named as typed.
        if (a.size() > 2 && a[0] == '-' && a[1] != '-') a = std::string("-") + a.back();
        return usage_error("option '" + host::display_name(a) + "' needs an argument");
    } catch (const CLI::ParseError &e) {
        return usage_error(host::display_name(e.what()));
    }
    // Help given along with an unknown option or without any INPUT still succeeds, because neither
    // has been looked at yet.
    if (help) {
        fputs(kHelp, stdout);
        return 0;
    }
    // A "--" separator may be among the leftovers and is no error.
    for (const std::string &a : app.remaining())
        if (a != "--") return usage_error("unknown option '" + host::display_name(a) + "'");
    if (inputs.empty()) return usage_error("missing INPUT");
    // Standard input can be read through only once and has no name to derive an output from, so
    // "-" has to stand alone; "- -" is refused as well.
    if (inputs.size() > 1 && std::count(inputs.begin(), inputs.end(), "-"))
        return usage_error("standard input cannot be one of several INPUTs");
    return kGoOn;
}

// An inode number is unique only within its device, so both must match. Hard links and different
// spellings of a path compare equal.
bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Limited to regular files because a terminal or a pipe may well be both input and output; reading
// a file while appending to it is what the callers guard against.
bool stdout_is(int fd) {
    struct stat o, i;
    return fstat(STDOUT_FILENO, &o) == 0 && S_ISREG(o.st_mode) && fstat(fd, &i) == 0 &&
           same_file(o, i);
}

// errno is cleared first because ferror can tell of an earlier write whose errno is long gone; if
// the flush then leaves it 0, EIO is reported. A status that already tells of a failure is kept: 0
// becomes 1, while 2 stays 2.
int finish_stdout(int status) {
    errno = 0;
    if (fflush(stdout) == 0 && !ferror(stdout)) return status;
    if (errno == EPIPE) return status;
    complain(std::string("standard output: ") + strerror(errno ? errno : EIO));
    return status == 0 ? 1 : status;
}

Input::~Input() {
    // Leaves alone both the -1 of an Input never opened and descriptor 0, which belongs to the
    // process.
    if (fd > STDIN_FILENO) close(fd);
}

// On false, fd may already be open (the directory case below); the destructor closes it, so the
// caller just drops the Input. One Input is meant for one open: a second call would overwrite fd
// without closing it.
bool Input::open(const std::string &path, std::string &err) {
    if (path == "-") {
        fd = STDIN_FILENO;
        name = "standard input";
    } else {
        name = host::display_name(path);
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            err = name + ": " + strerror(errno);
            return false;
        }
    }
    struct stat st;
    // Opening a directory read-only succeeds and only reading it fails, so it is caught here with
    // a clear cause. This also covers a directory redirected to standard input.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        err = name + ": " + strerror(EISDIR);
        return false;
    }
    return true;
}

}  // namespace tool
