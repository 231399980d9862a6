// mp3d: decodes MPEG audio streams to WAV or raw PCM with the mp3d library,
// or describes them. Everything goes through the reference host loop
// (host_loop.h), read in chunks so that memory stays bounded.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host_loop.h"
#include "pcm_output.h"
#include "stream_info.h"

#ifndef MP3D_TOOL_VERSION
#define MP3D_TOOL_VERSION "unknown"
#endif

namespace {

const char kHelp[] =
    "Usage: mp3d decode INPUT [-o OUTPUT] [--wav | --raw] [--no-gapless] [--trace FILE] [-q]\n"
    "       mp3d info INPUT [--json]\n"
    "       mp3d --help | --version\n"
    "\n"
    "Decodes MPEG-1, MPEG-2 and MPEG-2.5 audio (Layers I, II, III) with the mp3d\n"
    "fixed-point decoder. INPUT is a file or '-' for standard input.\n"
    "\n"
    "decode options:\n"
    "  -o, --output OUTPUT  a .wav file, a .raw or .pcm file (signed 16-bit little-endian,\n"
    "                       interleaved) or '-' for standard output (raw unless --wav);\n"
    "                       default: INPUT's file name with .wav, in the current directory\n"
    "                       (standard output for '-')\n"
    "      --wav, --raw     force the output format\n"
    "      --no-gapless     keep every block the decoder produced: no Xing/Info frame\n"
    "                       removal, no encoder delay or padding trimmed\n"
    "      --trace FILE     one line per decoder call: call status consumed rate channels\n"
    "                       frame_samples bitrate layer version\n"
    "  -q, --quiet          no progress line and no summary, only errors\n"
    "\n"
    "info options:\n"
    "      --json           one JSON object (keys listed in mp3d(1))\n"
    "\n"
    "Exit status: 0 success (damaged frames are decoded around and counted),\n"
    "1 failure (unreadable input, unwritable output, no frame decoded), 2 usage error.\n";

int usage_error(const std::string &msg) {
    fprintf(stderr, "mp3d: %s (try 'mp3d --help')\n", msg.c_str());
    return 2;
}

// An empty message: a closed pipe downstream, which ends the run quietly.
int failure(const std::string &msg) {
    if (!msg.empty()) fprintf(stderr, "mp3d: %s\n", msg.c_str());
    return 1;
}

std::string format_time(double s, bool millis) {
    if (s < 0) s = 0;
    const long long ms = (long long)(s * 1000 + 0.5);
    const long long h = ms / 3600000, m = ms / 60000 % 60, sec = ms / 1000 % 60;
    char b[64];
    if (h > 0)
        snprintf(b, sizeof b, "%lld:%02lld:%02lld", h, m, sec);
    else
        snprintf(b, sizeof b, "%lld:%02lld", m, sec);
    std::string r = b;
    if (millis) {
        snprintf(b, sizeof b, ".%03lld", ms % 1000);
        r += b;
    }
    return r;
}

// "ftell-free" view of an input: the name for messages and its descriptor.
struct Input {
    int fd = -1;
    std::string name;
    ~Input() {
        if (fd > STDIN_FILENO) close(fd);
    }
    bool open(const std::string &path, std::string &err) {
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
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            err = name + ": " + strerror(EISDIR);
            return false;
        }
        return true;
    }
};

// A progress line on a terminal, a few times a second.
class Progress {
public:
    Progress(bool on, std::string name) : on_(on), name_(std::move(name)) {
        start_ = last_ = std::chrono::steady_clock::now();
    }
    void set_duration(double d) { duration_ = d; }
    void update(double position) {
        if (!on_ || ++calls_ % 64) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        std::string line = "\r" + name_ + "  " + format_time(position, false);
        if (duration_ > 0 && position <= duration_ + 1)
            line += " / " + format_time(duration_, false);
        char b[48];
        snprintf(b, sizeof b, "  %.1fx\033[K", elapsed > 0 ? position / elapsed : 0.0);
        line += b;
        fputs(line.c_str(), stderr);
        shown_ = true;
    }
    void clear() {
        if (shown_) fputs("\r\033[K", stderr);
        shown_ = false;
    }

private:
    bool on_;
    std::string name_;
    double duration_ = 0;
    unsigned calls_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

// One run of the host loop with what the tool keeps of it.
class Run : public host::StreamListener {
public:
    bool gapless = true;
    host::PcmOutput *out = nullptr;
    FILE *trace = nullptr;
    std::string trace_name;
    Progress *progress = nullptr;
    const host::PreparedStream *stream = nullptr;
    std::string error;  // why the run was stopped

    host::FrameHeaderInfo first;
    bool have_first = false;
    host::XingInfo xing;
    host::Gapless trim;

    size_t frames = 0;  // audio frames decoded, the Xing frame not counted
    uint64_t bitrate_sum = 0;
    int bitrate_min = 0, bitrate_max = 0;
    uint64_t decoded = 0;  // samples per channel in all blocks
    uint64_t kept = 0;     // samples per channel written (or that would be)
    int channels = 0, rate = 0, layer = 0, version = 0;
    std::map<int32_t, size_t> damaged;
    size_t damaged_total = 0;
    // The end trim, kept until the stream shows it really ends there.
    struct Held {
        int channels;
        std::vector<int16_t> samples;
    };
    std::vector<Held> held;

    void on_first_window(const uint8_t *data, size_t n, bool whole) override {
        size_t off = 0;
        have_first = host::find_first_frame(data, n, whole, off, first);
        if (have_first) xing = host::read_xing(data, n, off, first);
        trim = host::Gapless(xing, have_first ? first.samples : 1152, gapless);
        if (progress && have_first)
            progress->set_duration(estimate(xing, first, stream ? stream->audio_size() : -1));
    }

    bool on_call(const host::CallEvent &ev) override {
        const host::Call &c = ev.call;
        if (trace && fprintf(trace, "%s\n", host::trace_line(ev.number, c).c_str()) < 0) {
            error = errno == EPIPE ? std::string() : trace_name + ": " + strerror(errno);
            return false;
        }
        const bool produced = host::has_samples(c.status);
        const uint64_t after = ev.position + uint64_t(std::max<int32_t>(c.consumed, 0));
        const bool xing_block = produced && trim.is_xing_block(after);
        if ((produced || c.status == MP3D_NO_OUTPUT) && c.consumed > 0 && !xing_block) {
            ++frames;
            bitrate_sum += uint64_t(c.info.bitrate);
            bitrate_min = frames == 1 ? c.info.bitrate : std::min(bitrate_min, c.info.bitrate);
            bitrate_max = std::max(bitrate_max, c.info.bitrate);
        }
        // The end marker is refused by design; a Xing frame may be refused
        // too (lame places the tag where a CRC word would shift it).
        const bool damage =
            c.status == MP3D_WARN_SCALEFACTOR || c.status == MP3D_WARN_TRUNCATED ||
            (!produced && c.status != MP3D_NO_OUTPUT && c.status != MP3D_END_OF_DATA &&
             !ev.in_end_marker && !trim.within_xing(after));
        if (damage) {
            ++damaged[c.status];
            ++damaged_total;
        }
        if (!produced) return true;
        const int ch = c.info.channels;
        if (channels == 0) {
            channels = ch;
            rate = c.info.sampling_rate;
            layer = c.info.layer;
            version = c.info.version;
            if (out && !out->start(ch, rate, error)) return false;
        }
        decoded += 576;
        int b = 0, e = 576, h = 576;
        bool release = false;
        if (gapless) {
            if (xing_block)
                b = e = h = 0;
            else
                trim.span(b, e, h, release);
        }
        if (release) {
            for (const Held &x : held) {
                const size_t frames_held = x.samples.size() / size_t(x.channels);
                kept += frames_held;
                if (out && !out->write(x.samples.data(), frames_held, x.channels, error))
                    return false;
            }
            held.clear();
        }
        kept += uint64_t(e - b);
        if (out && e > b && !out->write(ev.pcm + b * ch, size_t(e - b), ch, error)) return false;
        if (h > e) held.push_back(Held{ch, std::vector<int16_t>(ev.pcm + e * ch, ev.pcm + h * ch)});
        if (progress) progress->update(double(decoded) / rate);
        return true;
    }

    double duration() const { return rate ? double(kept) / rate : 0; }
    // Expected length for the progress line: from the Xing frame count, or
    // from the size of a constant bit rate stream.
    static double estimate(const host::XingInfo &x, const host::FrameHeaderInfo &h,
                           int64_t audio_bytes) {
        if (h.sampling_rate == 0) return 0;
        if (x.has_frames) return double(x.frames) * h.samples / h.sampling_rate;
        if (audio_bytes > 0 && h.bitrate > 0) return double(audio_bytes) * 8 / (h.bitrate * 1000.0);
        return 0;
    }
    // "N" or "N (NAME n, ...)"; `word` goes between the two.
    std::string damaged_text(const char *word = "") const {
        std::string s = std::to_string(damaged_total) + word;
        if (damaged.empty()) return s;
        s += " (";
        bool sep = false;
        for (const auto &d : damaged) {
            if (sep) s += ", ";
            s += host::status_name(d.first) + std::string(" ") + std::to_string(d.second);
            sep = true;
        }
        return s + ")";
    }
};

// The one place where a run's failures turn into messages.
bool run_loop(Input &in, Run &run, host::PreparedStream &ps, std::string &err) {
    host::Options opt;
    host::Result r;
    const host::StreamEnd end = host::run_stream(ps, opt, run, r);
    if (end == host::StreamEnd::read_error) {
        err = in.name + ": " + strerror(errno ? errno : EIO);
        return false;
    }
    if (end == host::StreamEnd::stopped) {
        err = run.error;
        return false;
    }
    if (r.guard_tripped) {
        err = in.name + ": the decoder stopped making progress";
        return false;
    }
    if (r.blocks == 0) {
        err = in.name + ": no MPEG audio frame could be decoded";
        return false;
    }
    return true;
}

bool has_suffix(const std::string &s, const char *suffix) {
    const size_t n = strlen(suffix);
    if (s.size() < n) return false;
    return strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// INPUT's last path component with .wav for its extension, in the current
// directory: no part of the input's path can steer the output elsewhere.
std::string default_output(const std::string &input) {
    const size_t slash = input.rfind('/');
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base + ".wav";
}

// The arguments of a command: `option` takes the command's own options
// (returning -1 for one it does not know, else 0 or a usage error's
// status), the one INPUT is left in `input`. Returns -1 to go on, else the
// exit status.
constexpr int kGoOn = -1;
int walk_args(const std::vector<std::string> &args, std::string &input,
              const std::function<int(const std::string &, size_t &)> &option) {
    bool have_input = false, options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (!options_done) {
            if (a == "--") {
                options_done = true;
                continue;
            }
            if (a == "-h" || a == "--help") {
                fputs(kHelp, stdout);
                return 0;
            }
            const int rc = option(a, i);
            if (rc > 0) return rc;
            if (rc == 0) continue;
            if (a.size() > 1 && a[0] == '-')
                return usage_error("unknown option '" + host::display_name(a) + "'");
        }
        if (have_input) return usage_error("unexpected argument '" + host::display_name(a) + "'");
        input = a;
        have_input = true;
    }
    if (!have_input) return usage_error("missing INPUT");
    return kGoOn;
}

int cmd_decode(const std::vector<std::string> &args) {
    std::string input, output, trace_path;
    bool have_output = false, raw = false, wav = false, gapless = true, quiet = false,
         have_trace = false;
    const int rc = walk_args(args, input, [&](const std::string &a, size_t &i) {
        // "--name VALUE", "--name=VALUE" (and "-o VALUE").
        auto value = [&](const char *longname, std::string &dst, bool &flag) {
            const size_t n = strlen(longname);
            if (a.compare(0, n + 1, std::string(longname) + "=") == 0) {
                dst = a.substr(n + 1);
            } else if (i + 1 < args.size()) {
                dst = args[++i];
            } else {
                return usage_error("option '" + a + "' needs an argument");
            }
            flag = true;
            return 0;
        };
        if (a == "-o" || a == "--output" || a.rfind("--output=", 0) == 0)
            return value("--output", output, have_output);
        if (a == "--trace" || a.rfind("--trace=", 0) == 0)
            return value("--trace", trace_path, have_trace);
        bool *flag = a == "--raw"                    ? &raw
                     : a == "--wav"                  ? &wav
                     : (a == "-q" || a == "--quiet") ? &quiet
                                                     : nullptr;
        if (flag)
            *flag = true;
        else if (a == "--no-gapless")
            gapless = false;
        else
            return -1;
        return 0;
    });
    if (rc != kGoOn) return rc;
    if (raw && wav) return usage_error("--raw and --wav exclude each other");
    if (!have_output) output = input == "-" ? "-" : default_output(input);
    if (output.empty()) return usage_error("empty OUTPUT");
    if (output == "-" && isatty(STDOUT_FILENO))
        return usage_error("standard output is a terminal; give -o OUTPUT");
    if (have_trace && trace_path == "-" && output == "-")
        return usage_error("the trace and the audio cannot both go to standard output");
    host::PcmFormat format = host::PcmFormat::wav;
    if (raw ||
        (!wav && (output == "-" || has_suffix(output, ".raw") || has_suffix(output, ".pcm"))))
        format = host::PcmFormat::raw;

    std::string err;
    Input in;
    if (!in.open(input, err)) return failure(err);
    host::PcmOutput out;
    if (!out.open(output, format, in.fd, err)) return failure(err);
    FILE *trace = nullptr;
    if (have_trace) {
        trace = trace_path == "-" ? stdout : fopen(trace_path.c_str(), "w");
        if (!trace) return failure(host::display_name(trace_path) + ": " + strerror(errno));
    }

    host::FdSource src(in.fd);
    host::PreparedStream ps(src, true);
    Progress progress(!quiet && isatty(STDERR_FILENO), in.name);
    Run run;
    run.gapless = gapless;
    run.out = &out;
    run.trace = trace;
    run.trace_name = trace == stdout ? "standard output" : host::display_name(trace_path);
    run.progress = &progress;
    run.stream = &ps;
    bool ok = run_loop(in, run, ps, err);
    progress.clear();
    if (trace && trace != stdout) {
        if (fclose(trace) != 0 && ok) {
            ok = false;
            err = host::display_name(trace_path) + ": " + strerror(errno);
        }
    } else if (trace && fflush(trace) != 0 && ok) {
        ok = false;
        err = errno == EPIPE ? "" : std::string("standard output: ") + strerror(errno);
    }
    if (ok && !out.finish(err)) ok = false;
    if (!ok) {
        out.abort();
        return failure(err);
    }
    if (!quiet) {
        if (out.converted())
            fprintf(
                stderr,
                "mp3d: %s: the channel count changed within the stream; written as %d channels\n",
                in.name.c_str(), run.channels);
        fprintf(stderr, "%s -> %s: %s (%d Hz, %d channel%s), %zu frames, %s\n", in.name.c_str(),
                out.name().c_str(), format_time(run.duration(), true).c_str(), run.rate,
                run.channels, run.channels == 1 ? "" : "s", run.frames,
                run.damaged_text(" damaged").c_str());
    }
    return 0;
}

std::string json_string(const std::string &s) {
    std::string r = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            r += '\\';
            r += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char b[8];
            snprintf(b, sizeof b, "\\u%04x", c);
            r += b;
        } else {
            r += char(c);
        }
    }
    return r + "\"";
}

int cmd_info(const std::vector<std::string> &args) {
    std::string input;
    bool json = false;
    const int rc = walk_args(args, input, [&json](const std::string &a, size_t &) {
        if (a != "--json") return -1;
        json = true;
        return 0;
    });
    if (rc != kGoOn) return rc;

    std::string err;
    Input in;
    if (!in.open(input, err)) return failure(err);
    host::FdSource src(in.fd);
    host::PreparedStream ps(src, true);
    Run run;
    if (!run_loop(in, run, ps, err)) return failure(err);

    const host::TagInfo &t = ps.tags();
    const host::XingInfo &x = run.xing;
    const bool vbr = run.bitrate_min != run.bitrate_max;
    const double avg = run.frames ? double(run.bitrate_sum) / double(run.frames) : 0;
    const char *mode = run.have_first ? host::mode_name(run.first.mode) : nullptr;
    static const char *const roman[4] = {"", "I", "II", "III"};
    if (json) {
        std::string j = "{";
        char b[128];
        j += "\"file\":" + json_string(input == "-" ? "-" : input);
        j += ",\"version\":" + json_string(host::version_name(run.version));
        j += ",\"layer\":" + std::to_string(run.layer);
        j += ",\"sampling_rate\":" + std::to_string(run.rate);
        j += ",\"channels\":" + std::to_string(run.channels);
        j += ",\"mode\":" + (mode ? json_string(mode) : "null");
        j += std::string(",\"bitrate_mode\":") + (vbr ? "\"VBR\"" : "\"CBR\"");
        snprintf(b, sizeof b, ",\"bitrate\":%.1f,\"bitrate_min\":%d,\"bitrate_max\":%d", avg,
                 run.bitrate_min, run.bitrate_max);
        j += b;
        snprintf(b, sizeof b, ",\"duration\":%.6f,\"samples\":%llu", run.duration(),
                 (unsigned long long)run.kept);
        j += b;
        j += ",\"frames\":" + std::to_string(run.frames);
        j += std::string(",\"crc\":") +
             (run.have_first ? (run.first.crc ? "true" : "false") : "null");
        if (x.present) {
            j += ",\"xing\":{\"tag\":" + json_string(x.info ? "Info" : "Xing");
            j += ",\"frames\":" + (x.has_frames ? std::to_string(x.frames) : "null");
            j += ",\"bytes\":" + (x.has_bytes ? std::to_string(x.bytes) : "null");
            j += std::string(",\"toc\":") + (x.has_toc ? "true" : "false");
            j += ",\"quality\":" + (x.has_quality ? std::to_string(x.quality) : "null") + "}";
        } else {
            j += ",\"xing\":null";
        }
        if (x.lame) {
            j += ",\"lame\":{\"encoder\":" + json_string(x.encoder) +
                 ",\"delay\":" + std::to_string(x.delay) +
                 ",\"padding\":" + std::to_string(x.padding) + "}";
        } else {
            j += ",\"lame\":null";
        }
        j += ",\"tags\":{\"id3v2\":" + std::to_string(t.id3v2_count) +
             ",\"id3v2_bytes\":" + std::to_string(t.id3v2_bytes) +
             ",\"id3v1\":" + (t.id3v1 ? "true" : "false") +
             ",\"apev2\":" + (t.apev2 ? "true" : "false") +
             ",\"apev2_bytes\":" + std::to_string(t.apev2_bytes) + "}";
        j += ",\"damaged\":" + std::to_string(run.damaged_total) + ",\"damaged_by_status\":{";
        bool sep = false;
        for (const auto &d : run.damaged) {
            j += (sep ? "," : "") + json_string(host::status_name(d.first)) + ":" +
                 std::to_string(d.second);
            sep = true;
        }
        j += "}}\n";
        fputs(j.c_str(), stdout);
    } else {
        std::string tags;
        if (t.id3v2_count)
            tags += "ID3v2 x" + std::to_string(t.id3v2_count) + " (" +
                    std::to_string(t.id3v2_bytes) + " bytes)";
        if (t.id3v1) tags += std::string(tags.empty() ? "" : ", ") + "ID3v1";
        if (t.apev2)
            tags += std::string(tags.empty() ? "" : ", ") + "APEv2 (" +
                    std::to_string(t.apev2_bytes) + " bytes)";
        char br[96];
        if (vbr)
            snprintf(br, sizeof br, "VBR, average %.1f kbit/s (%d to %d)", avg, run.bitrate_min,
                     run.bitrate_max);
        else
            snprintf(br, sizeof br, "%d kbit/s CBR", run.bitrate_min);
        printf("file:          %s\n", in.name.c_str());
        printf("version:       %s\n", host::version_name(run.version));
        printf("layer:         %s\n", roman[run.layer & 3]);
        printf("sampling rate: %d Hz\n", run.rate);
        printf("channels:      %d%s%s%s\n", run.channels, mode ? " (" : "", mode ? mode : "",
               mode ? ")" : "");
        printf("bit rate:      %s\n", br);
        printf("duration:      %s (%llu samples)\n", format_time(run.duration(), true).c_str(),
               (unsigned long long)run.kept);
        printf("frames:        %zu\n", run.frames);
        printf("crc:           %s\n", run.have_first ? (run.first.crc ? "yes" : "no") : "unknown");
        if (x.present) {
            std::string xs = x.info ? "Info" : "Xing";
            if (x.has_frames) xs += ", " + std::to_string(x.frames) + " frames";
            if (x.has_bytes) xs += ", " + std::to_string(x.bytes) + " bytes";
            if (x.has_toc) xs += ", TOC";
            if (x.has_quality) xs += ", quality " + std::to_string(x.quality);
            printf("xing:          %s\n", xs.c_str());
        } else {
            printf("xing:          none\n");
        }
        if (x.lame)
            printf("lame:          %s, delay %d, padding %d\n", x.encoder[0] ? x.encoder : "?",
                   x.delay, x.padding);
        else
            printf("lame:          none\n");
        printf("tags:          %s\n", tags.empty() ? "none" : tags.c_str());
        printf("damaged:       %s\n", run.damaged_text().c_str());
    }
    if (fflush(stdout) != 0)
        return failure(errno == EPIPE ? "" : std::string("standard output: ") + strerror(errno));
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // A closed pipe downstream is reported like any other write error.
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return usage_error("missing command");
    const std::string cmd = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        fputs(kHelp, stdout);
        return 0;
    }
    if (cmd == "--version" || cmd == "-V") {
        printf("mp3d %s\nlibrary: %s\n", MP3D_TOOL_VERSION, mp3d_decode_versionInfo());
        return 0;
    }
    if (cmd == "decode") return cmd_decode(args);
    if (cmd == "info") return cmd_info(args);
    if (cmd.size() > 1 && cmd[0] == '-')
        return usage_error("unknown option '" + host::display_name(cmd) + "'");
    return usage_error("unknown command '" + host::display_name(cmd) + "'");
}
