// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// mp3d: decodes MPEG audio streams to sound files or raw PCM with the mp3d
// library, or describes them. The commands live in cmd_*.cpp; a decode
// goes through mp3d_stream (stream_run.h), read in pieces so that memory
// stays bounded; `info` reads the frame headers and tags without decoding.
#include <signal.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "cli.h"
#include "mp3d.h"
#include "pcm_output.h"
#ifndef MP3D_TOOL_VERSION
#define MP3D_TOOL_VERSION "unknown"
#define MP3D_TOOL_BUILD_TYPE "a"
#define MP3D_TOOL_ARCH "this machine"
#define MP3D_TOOL_COMPILER "an unknown compiler"
#define MP3D_TOOL_VECTOR_PATH "unknown"
#endif

int main(int argc, char **argv) {
    // A closed pipe downstream shows as EPIPE on the write that meets it.
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return tool::usage_error("missing command");
    const std::string cmd = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        fputs(tool::kHelp, stdout);
        return tool::finish_stdout(0);
    }
    if (cmd == "--version" || cmd == "-V") {
        // The decoder's version text is a constant of its interface; the
        // lines before it say what this build is.
        printf(
            "mp3d %s\n%s build for %s by %s\nvector paths: %s\n"
            "decoder version text (fixed): %s\n",
            MP3D_TOOL_VERSION, MP3D_TOOL_BUILD_TYPE, MP3D_TOOL_ARCH, MP3D_TOOL_COMPILER,
            MP3D_TOOL_VECTOR_PATH, mp3d_decode_versionInfo());
        return tool::finish_stdout(0);
    }
    if (cmd == "decode") return tool::finish_stdout(tool::cmd_decode(args));
    if (cmd == "info") return tool::finish_stdout(tool::cmd_info(args));
    if (cmd == "play") return tool::finish_stdout(tool::cmd_play(args));
    if (cmd.size() > 1 && cmd[0] == '-')
        return tool::usage_error("unknown option '" + host::display_name(cmd) + "'");
    return tool::usage_error("unknown command '" + host::display_name(cmd) + "'");
}
