// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// `mp3d play`: each INPUT decoded as `decode` does (the same selection, the
// same errors) into the system's sound output, one after the other without
// a gap while the format stays, with a status line and mpg123's keys:
// space pauses, the arrows seek, n goes to the next INPUT, q quits.
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "alsa_output.h"
#include "cli.h"
#include "file_info.h"
#include "keys.h"
#include "stream_run.h"
#include "text.h"

namespace tool {
namespace {

// How far an arrow key moves.
constexpr double kSeekStep = 10;

// What ended the playing of an INPUT.
enum class End { done, next, quit, seek };

struct Player {
    AlsaOutput out;
    Keys keys;
    bool status_on = false;
    // The INPUT playing now.
    std::string name;
    double length = 0;  // seconds, 0: not known
    double offset = 0;  // where the run began (a seek)
    bool seekable = false;
    StreamRun *run = nullptr;
    End end = End::done;
    double seek_to = 0;
    bool paused = false;
    bool shown = false;
    std::chrono::steady_clock::time_point last;

    Player(const std::string &device, bool stdin_is_input) : out(device), keys(stdin_is_input) {}

    // Seconds heard of the INPUT.
    double position() const {
        if (!run || !run->have_format) return offset;
        const double rate = run->format0.sampling_rate;
        const double heard = double(out.count()) - double(out.delay());
        return offset + (heard > 0 ? heard : 0) / rate;
    }

    void show(bool now) {
        if (!status_on) return;
        const auto t = std::chrono::steady_clock::now();
        if (!now && t - last < std::chrono::milliseconds(250)) return;
        last = t;
        std::string line = name + "  " + format_time(position(), false);
        if (length > 0) line += " / " + format_time(length, false);
        if (run && run->frames > 0) {
            char b[48];
            snprintf(b, sizeof b, "  %.0f kbit/s", double(run->bitrate_sum) / double(run->frames));
            line += b;
        }
        line += "  " + std::to_string(run ? run->damaged_total : 0) + " damaged";
        if (paused) line += "  [paused]";
        fputs(("\r" + line + "\033[K").c_str(), stderr);
        shown = true;
    }
    void clear() {
        if (shown) fputs("\r\033[K", stderr);
        shown = false;
    }

    // Between two pieces of sound: the keys; false ends this run.
    bool between() {
        for (;;) {
            const Key k = keys.read(paused ? 100 : 0);
            switch (k) {
                case Key::pause:
                    paused = !paused;
                    out.pause(paused);
                    show(true);
                    break;
                case Key::back:
                case Key::forward:
                    if (!seekable) break;
                    seek_to = position() + (k == Key::forward ? kSeekStep : -kSeekStep);
                    if (seek_to < 0) seek_to = 0;
                    end = End::seek;
                    return false;
                case Key::next:
                    end = End::next;
                    return false;
                case Key::quit:
                    end = End::quit;
                    return false;
                case Key::none:
                    break;
            }
            if (host::g_interrupted) return false;
            show(false);
            if (!paused) return true;
        }
    }
};

}  // namespace

int cmd_play(const std::vector<std::string> &args) {
    std::vector<std::string> inputs, devices, starts;
    bool quiet = false, no_gapless = false;
    CLI::App app;
    app.add_option("--device", devices)->allow_extra_args(false);
    app.add_option("--start", starts)->allow_extra_args(false);
    app.add_flag("-q,--quiet", quiet);
    app.add_flag("--no-gapless", no_gapless);
    const int rc = parse_args(app, args, inputs);
    if (rc != kGoOn) return rc;
    double first_start = 0;
    for (const std::string &v : starts)
        if (!parse_time(v, first_start))
            return usage_error("--start takes a time (seconds, or m:ss.fff), not '" +
                               host::display_name(v) + "'");
    const bool stdin_is_input = inputs.size() == 1 && inputs[0] == "-";
    Player pl(devices.empty() ? "default" : devices.back(), stdin_is_input);
    pl.status_on = !quiet && isatty(STDERR_FILENO);
    pl.out.between = [&pl] { return pl.between(); };
    host::install_interrupt_handlers();

    bool failed = false, quit = false;
    for (size_t k = 0; k < inputs.size() && !quit && !host::g_interrupted; ++k) {
        double start = k == 0 ? first_start : 0;
        for (;;) {
            std::string err;
            Input in;
            if (!in.open(inputs[k], err)) {
                complain(err);
                failed = true;
                break;
            }
            host::FdSource src(in.fd);
            pl.name = in.name;
            pl.seekable = src.seekable();
            if (start == 0 && pl.seekable) {
                host::FileFacts f;
                pl.length =
                    host::read_file_facts(src, -1, !no_gapless, f) && f.found ? f.duration : 0;
                if (lseek(in.fd, 0, SEEK_SET) != 0) pl.seekable = false;
            }
            StreamRun run;
            run.sel.gapless = !no_gapless;
            if (start > 0) {
                run.sel.have_start = true;
                run.sel.start = start;
            }
            run.name = in.name;
            run.out = &pl.out;
            pl.run = &run;
            pl.offset = start;
            pl.end = End::done;
            pl.out.reset_count();
            const bool ok = run.run(in.fd, src);
            pl.run = nullptr;
            // A seek, or the next INPUT by key: what the device still holds
            // of this one is not heard.
            if (pl.end == End::seek || pl.end == End::next) pl.out.drop();
            if (pl.end == End::seek) {
                start = pl.seek_to;
                continue;
            }
            if (!ok && !run.past_end && !host::g_interrupted && !run.error.empty()) {
                pl.clear();
                complain(run.error);
                failed = true;
            }
            quit = pl.end == End::quit;
            break;
        }
    }
    if (quit || host::g_interrupted)
        pl.out.drop();
    else
        pl.out.drain();
    pl.clear();
    pl.out.close();
    if (host::g_interrupted) {
        pl.keys.restore();  // the terminal as it was, before the signal ends the tool
        signal(host::g_interrupted, SIG_DFL);
        raise(host::g_interrupted);
    }
    return failed ? 1 : 0;
}

}  // namespace tool
