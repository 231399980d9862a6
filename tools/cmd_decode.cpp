// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// `mp3d decode`: each INPUT through a stream run into its output.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "pcm_output.h"
#include "progress.h"
#include "stream_run.h"
#include "text.h"

namespace tool {
namespace {

// INPUT's last path component with `ext` for its extension, in `dir` (or
// the current directory): no part of the input's path can steer the
// output elsewhere.
std::string default_output(const std::string &input, const std::string &dir,
                           const std::string &ext) {
    // With the extension ".wav" and the directory "out", "music/a.b.mp3" loses "music/" and then
    // the last extension only, which gives "out/a.b.wav".
    const size_t slash = input.rfind('/');
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = base.rfind('.');
    // A dot in first place marks a hidden file, not an extension: ".mp3" becomes ".mp3.wav" and
    // not a bare ".wav".
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    if (dir.empty()) return base + ext;
    return dir + (dir.back() == '/' ? "" : "/") + base + ext;
}

// The command line once checked, shared by all the jobs. Workers read it at the same time without
// a lock, so it must not change after the first decode has begun. The have_ flags tell an option
// not given from one given an empty value.
struct DecodeSettings {
    std::string output, dir, trace_path;
    bool have_output = false, have_dir = false, have_trace = false;
    bool have_type = false, quiet = false;
    Selection sel;
    host::PcmFormat type = host::PcmFormat::wav;
    host::SampleFormat sample = host::SampleFormat::s16;
};

// DIR and every missing folder above it, as mkdir -p makes them; false
// with `err` set ("NAME: cause", NAME the folder that could not be made).
bool make_dirs(const std::string &dir, std::string &err) {
    // Asked first so that an existing folder needs no mkdir at all, which could fail for lack of
    // rights in a parent, and so that a plain file of that name is reported as ENOTDIR.
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        err = host::display_name(dir) + ": " + strerror(ENOTDIR);
        return false;
    }
    // Makes each prefix in turn: "a/b/c" gives "a", "a/b" and "a/b/c". The search starts at 1 so
    // that the leading slash of an absolute path does not yield an empty first part.
    for (size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
        const std::string part = dir.substr(0, at);
        // EEXIST is the normal case for the upper folders, and also covers another process making
        // the same one meanwhile. Where an upper part is a plain file, the mkdir below it fails
        // and is reported.
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            err = host::display_name(part) + ": " + strerror(errno);
            return false;
        }
        // The part without a further slash is the whole of dir, so the loop ends only after that
        // has been made.
        if (at == std::string::npos) break;
    }
    return true;
}

// Indexed by the enumerator's value: the strings must stand in the order of host::PcmFormat, and a
// type added there needs its entry here.
const char *extension_for(host::PcmFormat f) {
    static const char *const ext[] = {".wav", ".raw", ".aiff", ".flac", ".caf"};
    return ext[int(f)];
}

// "mp3d: MSG" on a line of its own in `log`; nothing for an empty message.
void note(std::string &log, const std::string &msg) {
    if (!msg.empty()) log += "mp3d: " + msg + "\n";
}

// One INPUT's decode as a job: its messages (the summary too) gathered in
// `log`, printed in the order of the INPUTs; with `trace_sink` the trace
// lines go there, to be appended in that order as well.
struct Job {
    // Filled by the thread that decodes and read by the one that prints, but only after the job is
    // marked done. stop_all is separate from ok: a reader that closed the pipe ends the whole run
    // with ok still true.
    std::string log;
    bool ok = false, stop_all = false;
    FILE *trace_sink = nullptr;
    char *trace_text = nullptr;
    size_t trace_size = 0;
};

// Decodes one INPUT to `output`; false after a failure (in the log).
bool decode_one(const std::string &input, const std::string &output, const DecodeSettings &s,
                bool show_progress, Job &job) {
    std::string &log = job.log;
    bool *stop_all = &job.stop_all;
    host::PcmFormat type = s.type;
    // Without an explicit type the output's extension decides, and this call stores it in type.
    // Names made by default_output carry a known extension, so the refusal is for an OUTPUT the
    // user named.
    if (!s.have_type && output != "-" && !host::format_for_name(output, type)) {
        note(log, host::display_name(output) +
                      ": the extension names no output type (wav, aiff, flac, caf, raw)");
        return false;
    }
    if (output == "-" && !s.have_type) type = host::PcmFormat::raw;
    std::string err;
    Input in;
    if (!in.open(input, err)) {
        note(log, err);
        return false;
    }
    // Standard output written into the input would read its own output
    // back, or overwrite what is still to be read.
    if ((output == "-" || (s.have_trace && s.trace_path == "-")) && stdout_is(in.fd)) {
        note(log, in.name + ": input file is standard output");
        return false;
    }
    host::PcmOutput out;
    // The input's descriptor goes along with the output's name. From here on, the paths after the
    // run end in out.finish, which completes the output, or out.abort, which gives it up.
    if (!out.open(output, type, s.sample, in.fd, err)) {
        note(log, err);
        return false;
    }
    FILE *trace = nullptr;
    if (s.have_trace) {
        // A worker's memory stream comes first, so that parallel jobs do not mix their lines.
        // Otherwise the file is opened for appending, since cmd_decode has emptied it once and
        // earlier INPUTs may have written to it.
        trace = job.trace_sink        ? job.trace_sink
                : s.trace_path == "-" ? stdout
                                      : fopen(s.trace_path.c_str(), "a");
        if (!trace) {
            note(log, host::display_name(s.trace_path) + ": " + strerror(errno));
            return false;
        }
    }
    host::FdSource src(in.fd);
    // The progress line needs a terminal on standard error, and parallel jobs pass show_progress
    // false, as several of them would overwrite each other's line.
    Progress progress(show_progress && !s.quiet && isatty(STDERR_FILENO), in.name);
    StreamRun run;
    run.sel = s.sel;
    run.name = in.name;
    run.out = &out;
    run.trace = trace;
    run.trace_name = s.trace_path == "-" ? "standard output" : host::display_name(s.trace_path);
    run.progress = &progress;
    // The error is copied into err, which then has a meaning of its own: a failure with an empty
    // err stands for a reader that has gone away. The progress line is cleared before any message
    // can be printed.
    bool ok = run.run(in.fd, src);
    err = run.error;
    progress.clear();
    // Also true when there is no trace at all, as both pointers are then null. The stream of a
    // parallel job is left open for the worker to close.
    if (trace == job.trace_sink) {
        // Gathered for the caller.
    } else if (trace && trace != stdout) {
        // Buffered lines may reach the disk only at fclose, so its result counts as a trace
        // failure. An earlier error of the run itself is kept, being the likelier cause.
        if (fclose(trace) != 0 && ok) {
            ok = false;
            err = host::display_name(s.trace_path) + ": " + strerror(errno);
        }
    } else if (trace && fflush(trace) != 0 && ok) {
        // A closed pipe leaves err empty on purpose, which the test for a departed reader further
        // down takes as a quiet end of the run.
        ok = false;
        err = errno == EPIPE ? "" : std::string("standard output: ") + strerror(errno);
    }
    if (run.interrupted) {
        // Interrupted: what can be kept is left readable (a seekable
        // standard output gets its header); a file not yet in place is not
        // put there half done.
        if (output == "-")
            out.finish(err);
        else
            out.abort();
        *stop_all = true;
        return false;
    }
    // A reader that closed the pipe: the end of the run, not a failure.
    if ((ok && err.empty() && out.reader_gone()) || (!ok && err.empty())) {
        out.abort();
        *stop_all = true;
        return true;
    }
    // finish can fail as well, on the last write for example, so success is settled only after it.
    // It must come before the summary, which reports the output as written.
    if (ok && !out.finish(err)) ok = false;
    if (!ok) {
        // A failed run leaves no file; what went to standard output (up to
        // a change of format under --no-convert, say) is kept readable.
        std::string ignored;
        if (output == "-")
            out.finish(ignored);
        else
            out.abort();
        note(log, err);
        return false;
    }
    if (!s.quiet) {
        for (const std::string &w : run.warnings) note(log, in.name + ": " + w);
        char counts[160];
        // The channel count is the output's, not the input's: a stereo file decoded with --mono
        // reads "1 channel".
        snprintf(counts, sizeof counts, " (%d Hz, %d channel%s), %llu frames, ",
                 run.format0.sampling_rate, out.channels(), out.channels() == 1 ? "" : "s",
                 (unsigned long long)run.frames);
        log += in.name + " -> " + out.name() + ": " + format_time(run.duration(), true) + counts +
               run.damaged_text() + "\n";
    }
    return true;
}

}  // namespace

// Works in stages: parse, check every option, work out all the output names, then touch the file
// system, and only then decode. A usage error therefore returns 2 before any folder or file has
// been made. The decodes run in this thread or in workers; both ways print each job's log in the
// order of the INPUTs.
int cmd_decode(const std::vector<std::string> &args) {
    DecodeSettings s;
    std::vector<std::string> inputs, outputs_given, dirs, traces, types, formats, starts, durations,
        channels;
    bool raw = false, wav = false, no_gapless = false, mono = false, no_convert = false;
    CLI::App app;
    // Each option collects into a vector, so that one given twice is no error. By default CLI11
    // lets a vector option take all the words that follow; one value per use keeps "-o a.wav
    // b.mp3" from taking b.mp3 as a second output.
    for (auto *o : {app.add_option("-o,--output", outputs_given), app.add_option("-d,--dir", dirs),
                    app.add_option("--trace", traces), app.add_option("--type", types),
                    app.add_option("--format", formats), app.add_option("--start", starts),
                    app.add_option("--duration", durations), app.add_option("--channel", channels)})
        o->allow_extra_args(false);
    app.add_flag("--raw", raw);
    app.add_flag("--wav", wav);
    app.add_flag("-q,--quiet", s.quiet);
    app.add_flag("--no-gapless", no_gapless);
    app.add_flag("--mono", mono);
    app.add_flag("--no-convert", no_convert);
    std::vector<std::string> job_counts;
    app.add_option("-j,--jobs", job_counts)->allow_extra_args(false);
    // Anything but kGoOn is already an exit status, 0 after the help and 2 after a reported error.
    const int rc = parse_args(app, args, inputs);
    if (rc != kGoOn) return rc;

    // Each option as given; of one given twice the last counts.
    s.have_output = !outputs_given.empty();
    if (s.have_output) s.output = outputs_given.back();
    s.have_dir = !dirs.empty();
    if (s.have_dir) s.dir = dirs.back();
    s.have_trace = !traces.empty();
    if (s.have_trace) s.trace_path = traces.back();
    std::vector<host::PcmFormat> asked;
    // A type is looked up as the extension of a made-up name, "x.flac" for "flac". "aif" and "pcm"
    // are refused by name because they serve as file extensions only, not as values of --type.
    for (const std::string &t : types) {
        host::PcmFormat f;
        if (!host::format_for_name("x." + t, f) || t.empty() || t == "aif" || t == "pcm")
            return usage_error("unknown output type '" + host::display_name(t) +
                               "' (wav, aiff, flac, caf, raw)");
        asked.push_back(f);
    }
    if (raw) asked.push_back(host::PcmFormat::raw);
    if (wav) asked.push_back(host::PcmFormat::wav);
    // Types may be repeated but must agree: "--wav --type wav" passes, "--raw --type wav" does
    // not. Here the last one does not win.
    for (host::PcmFormat f : asked)
        if (f != asked[0]) return usage_error("more than one output type given");
    s.have_type = !asked.empty();
    if (s.have_type) s.type = asked[0];
    // Each value is parsed into the same field, so the last one stays, but a bad one before it is
    // still refused.
    for (const std::string &f : formats)
        if (!host::parse_sample_format(f, s.sample))
            return usage_error("unknown sample format '" + host::display_name(f) +
                               "' (s16, s24, s32, f32)");
    // One loop body serves both options: the flag picks the list to read, the name in the message
    // and the fields to set. Every value is checked, even one that a later one replaces.
    for (const bool start : {true, false}) {
        for (const std::string &value : start ? starts : durations) {
            double secs;
            if (!parse_time(value, secs))
                return usage_error(std::string(start ? "--start" : "--duration") +
                                   " takes a time (seconds, or m:ss.fff), not '" +
                                   host::display_name(value) + "'");
            (start ? s.sel.start : s.sel.duration) = secs;
            (start ? s.sel.have_start : s.sel.have_duration) = true;
        }
    }
    for (const std::string &value : channels) {
        if (value != "left" && value != "right")
            return usage_error("--channel takes left or right, not '" + host::display_name(value) +
                               "'");
        const Selection::Channels c = value == "left" ? Selection::left : Selection::right;
        if (s.sel.channels != Selection::all && s.sel.channels != c)
            return usage_error("--mono and --channel exclude each other");
        s.sel.channels = c;
    }
    if (mono) {
        // Tested after the --channel loop because only then is it known whether a single channel
        // was picked.
        if (s.sel.channels != Selection::all)
            return usage_error("--mono and --channel exclude each other");
        s.sel.channels = Selection::mono;
    }
    size_t jobs_wanted = 1;
    for (const std::string &v : job_counts) {
        char *end = nullptr;
        const long k = strtol(v.c_str(), &end, 10);
        // *end refuses trailing characters such as "4x", and the empty string needs its own test
        // because strtol leaves *end at the terminator there. A number too large for long comes
        // back as LONG_MAX and fails the range.
        if (v.empty() || *end || k < 1 || k > host::kMaxOutputs)
            return usage_error("-j takes a number of decodes at once (1 to " +
                               std::to_string(host::kMaxOutputs) + "), not '" +
                               host::display_name(v) + "'");
        jobs_wanted = size_t(k);
    }
    s.sel.gapless = !no_gapless;
    s.sel.convert = !no_convert;
    if (s.have_output && s.have_dir) return usage_error("-o and -d exclude each other");
    if (s.have_output && inputs.size() > 1)
        return usage_error("-o names the output of one INPUT; give -d DIR for several");
    if (s.have_output && s.output.empty()) return usage_error("empty OUTPUT");
    if (s.have_dir && s.dir.empty()) return usage_error("empty DIR");
    if (s.have_trace && s.trace_path == "-" &&
        (s.output == "-" || (!s.have_output && inputs[0] == "-")))
        return usage_error("the trace and the audio cannot both go to standard output");
    std::vector<std::string> outputs;
    // Without -o, "-" alone goes to standard output, "-" with "-d out" becomes "out/stdin.wav",
    // and "a/song.mp3" with --type flac becomes "song.flac". Without --type the extension is .wav,
    // the initial value of s.type.
    for (const std::string &in : inputs) {
        std::string o = s.output;
        if (!s.have_output)
            o = in == "-" && !s.have_dir
                    ? "-"
                    : default_output(in == "-" ? "stdin" : in, s.dir, extension_for(s.type));
        outputs.push_back(o);
    }
    // Binary samples would garble a terminal. A pipe or a redirection passes.
    for (const std::string &o : outputs)
        if (o == "-" && isatty(STDOUT_FILENO))
            return usage_error("standard output is a terminal; give -o OUTPUT");
    // DIR is made when it is not there, with its missing parents.
    std::string err;
    if (s.have_dir && !make_dirs(s.dir, err)) {
        complain(err);
        return 1;
    }
    if (s.have_trace && s.trace_path != "-") {
        // The trace must not replace an INPUT (it is emptied first).
        struct stat ts, is;
        // Compared by device and inode, so a link or another spelling of the path is found too. A
        // trace file that does not exist yet cannot be an INPUT; an INPUT that cannot be examined
        // is passed over here and reported when its decode tries to open it.
        if (stat(s.trace_path.c_str(), &ts) == 0)
            for (const std::string &in : inputs)
                if ((in == "-" ? fstat(STDIN_FILENO, &is) : stat(in.c_str(), &is)) == 0 &&
                    same_file(ts, is)) {
                    complain(host::display_name(s.trace_path) +
                             ": the trace would replace the input");
                    return 1;
                }
        // One trace for every INPUT: started empty, appended to.
        FILE *t = fopen(s.trace_path.c_str(), "w");
        if (!t) {
            complain(host::display_name(s.trace_path) + ": " + strerror(errno));
            return 1;
        }
        fclose(t);
    }

    // Done only now, so that during the checks above a signal still ends the program at once.
    host::install_interrupt_handlers();
    const size_t n = inputs.size();
    std::vector<Job> jobs(n);
    std::vector<bool> refused(n, false);
    std::set<std::string> written;
    for (size_t k = 0; k < n; ++k) {
        // Catches "a/song.mp3" and "b/song.mp3", which both give "song.wav": the first is decoded,
        // the second refused with a message. The names are compared as text. Standard output is
        // left out of the test.
        if (outputs[k] != "-" && !written.insert(outputs[k]).second) {
            note(jobs[k].log, host::display_name(inputs[k]) + ": its output " +
                                  host::display_name(outputs[k]) + " is an earlier INPUT's output");
            refused[k] = true;
        }
    }
    bool failed = false;
    // No more threads than INPUTs: "-j 8" with three files starts three, and with a single file
    // the plain loop below runs, with its progress line.
    const size_t workers = std::min(n, jobs_wanted);
    if (workers <= 1) {
        // A refused INPUT keeps ok false, so it makes the exit status 1 without stopping the
        // others. stop_all leaves the remaining INPUTs untouched and unreported.
        for (size_t k = 0; k < n; ++k) {
            Job &j = jobs[k];
            if (!refused[k]) j.ok = decode_one(inputs[k], outputs[k], s, true, j);
            fputs(j.log.c_str(), stderr);
            failed |= !j.ok;
            if (j.stop_all) break;
        }
    } else {
        // Workers take the INPUTs in order; the messages (and the trace)
        // come out in that order, each as soon as those before it are done.
        std::mutex lock;
        // lock guards done, next and stop. A Job needs no lock: one worker owns it until done is
        // set, and this thread reads it only afterwards. jobs has its full size already, so
        // references into it stay valid.
        std::condition_variable done_cv;
        std::vector<bool> done(n, false);
        size_t next = 0;
        bool stop = false;
        FILE *trace_file = nullptr;
        // Opened once for all the jobs and before any thread starts: the return below would
        // otherwise destroy running threads, which ends the program.
        if (s.have_trace)
            trace_file = s.trace_path == "-" ? stdout : fopen(s.trace_path.c_str(), "a");
        if (s.have_trace && !trace_file) {
            complain(host::display_name(s.trace_path) + ": " + strerror(errno));
            return 1;
        }
        auto work = [&]() {
            for (;;) {
                size_t k;
                {
                    std::lock_guard<std::mutex> g(lock);
                    // A stop only keeps new INPUTs from being taken; jobs already under way run to
                    // their own end.
                    if (stop || next >= n) return;
                    k = next++;
                }
                Job &j = jobs[k];
                if (!refused[k]) {
                    // Collects the trace in memory as it may have to wait for earlier INPUTs. The
                    // buffer belongs to this Job and is released with free.
                    if (s.have_trace) j.trace_sink = open_memstream(&j.trace_text, &j.trace_size);
                    if (!s.have_trace || j.trace_sink)
                        j.ok = decode_one(inputs[k], outputs[k], s, false, j);
                    else
                        note(j.log, std::string("trace: ") + strerror(errno));
                    // open_memstream sets the pointer and the size for good only on a flush or
                    // close, so this must come before done is set, after which the main thread
                    // reads both.
                    if (j.trace_sink) fclose(j.trace_sink);
                }
                // Taken after the decode, so that the workers really run side by side.
                // vector<bool> packs several flags into one word, which is one more reason to
                // write done only under the lock.
                std::lock_guard<std::mutex> g(lock);
                done[k] = true;
                if (j.stop_all) stop = true;
                done_cv.notify_all();
            }
        };
        std::vector<std::thread> threads;
        for (size_t w = 0; w < workers; ++w) threads.emplace_back(work);
        bool trace_failed = false;
        for (size_t k = 0; k < n; ++k) {
            std::unique_lock<std::mutex> g(lock);
            // The second half is for INPUTs that no worker will take any more. If job 2 stops the
            // run when next is 5, jobs 3 and 4 are still waited for and printed, and at 5 the loop
            // ends.
            done_cv.wait(g, [&] { return done[k] || (stop && k >= next); });
            if (!done[k]) break;  // never started: the run was stopped
            // Released before the slow output, so that workers can finish and take their next
            // INPUT while this thread writes.
            g.unlock();
            Job &j = jobs[k];
            // After one failed write no further trace is written, since lines after a gap would
            // mislead; the messages of the remaining jobs still come out.
            if (j.trace_text && trace_file && !trace_failed &&
                fwrite(j.trace_text, 1, j.trace_size, trace_file) != j.trace_size) {
                trace_failed = true;
                if (errno != EPIPE) {
                    j.log += "mp3d: " +
                             (s.trace_path == "-" ? std::string("standard output")
                                                  : host::display_name(s.trace_path)) +
                             ": " + strerror(errno) + "\n";
                }
                failed = true;
            }
            // Freed as soon as it is written, to keep long runs small. The null keeps the clean-up
            // after the join from freeing it a second time.
            free(j.trace_text);
            j.trace_text = nullptr;
            fputs(j.log.c_str(), stderr);
            failed |= !j.ok;
        }
        // Must come before this block ends, also when the loop above broke off: the workers use
        // the lock, the flags and next, which are locals of this block.
        for (std::thread &t : threads) t.join();
        for (Job &j : jobs) free(j.trace_text);
        // Closing flushes the last buffered lines, so a full disk may show only here; it is not
        // reported again after an earlier trace failure.
        if (trace_file && trace_file != stdout && fclose(trace_file) != 0 && !trace_failed) {
            complain(host::display_name(s.trace_path) + ": " + strerror(errno));
            failed = true;
        }
    }
    // Once outputs are finished or given up and messages printed, the signal is raised again with
    // its default action. The parent, a shell for instance, then sees a program ended by that
    // signal and not an ordinary exit status.
    if (host::g_interrupted) {
        signal(host::g_interrupted, SIG_DFL);
        raise(host::g_interrupted);
    }
    return failed ? 1 : 0;
}

}  // namespace tool
