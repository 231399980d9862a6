// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// `mp3d info`: what a file holds, from its headers and tags (or, with
// --decode, from a decode), as text or as one JSON object per INPUT.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli.h"
#include "file_info.h"
#include "stream_run.h"
#include "text.h"

namespace tool {
namespace {

// Carries one INPUT from info_one, which fills it, to the text or JSON printer. f holds the facts
// read from headers and tags, run the result of a decode. When decoded is set, the printers take
// duration, samples and frame count from run and the rest from f. cmd_info makes a fresh one for
// each INPUT, so nothing is left over from the file before.
struct InfoResult {
    std::string input;  // as given
    std::string name;   // for display
    host::FileFacts f;
    bool decoded = false;
    StreamRun run;
};

// Tag text comes from the file, so a newline could fake another line of output and an escape
// sequence could reach the terminal; each control byte becomes one space. The cast matters where
// char is signed: the bytes of UTF-8 letters, such as 0xC3, would otherwise be negative and be
// blanked too.
std::string text_field(const std::string &s) {
    std::string r = s;
    for (char &c : r)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return r;
}

void print_info_text(const InfoResult &ir) {
    const host::FileFacts &f = ir.f;
    const host::TagInfo &t = f.tags;
    const host::XingInfo &x = f.xing;
    static const char *const roman[4] = {"", "I", "II", "III"};
    // Joined from the parts that are present, as in "ID3v2 x1 (4096 bytes), ID3v1". The separator
    // is added only when something stands before it, so a lone ID3v1 has no leading comma.
    std::string tags;
    if (t.id3v2_count)
        tags += "ID3v2 x" + std::to_string(t.id3v2_count) + " (" + std::to_string(t.id3v2_bytes) +
                " bytes)";
    if (t.id3v1) tags += std::string(tags.empty() ? "" : ", ") + "ID3v1";
    if (t.apev2)
        tags += std::string(tags.empty() ? "" : ", ") + "APEv2 (" + std::to_string(t.apev2_bytes) +
                " bytes)";
    char br[96];
    // A constant rate is taken from the first frame. For a variable one the range is added only
    // where it is known; a minimum of 0 means it was not gathered.
    if (!f.vbr)
        snprintf(br, sizeof br, "%d kbit/s CBR", f.first.bitrate);
    else if (f.bitrate_min > 0)
        snprintf(br, sizeof br, "VBR, average %.1f kbit/s (%d to %d)", f.bitrate, f.bitrate_min,
                 f.bitrate_max);
    else
        snprintf(br, sizeof br, "VBR, average %.1f kbit/s", f.bitrate);
    printf("file:          %s\n", ir.name.c_str());
    printf("version:       %s\n", host::version_name(f.first.version));
    // The mask keeps the index within the four entries whatever layer holds; 0 prints an empty
    // name.
    printf("layer:         %s\n", roman[f.first.layer & 3]);
    printf("sampling rate: %d Hz\n", f.first.sampling_rate);
    printf("channels:      %d (%s)\n", f.first.channels, host::mode_name(f.first.mode));
    printf("bit rate:      %s\n", br);
    // The text names where the length comes from: a decode, or the source that f.source gives,
    // which may be only a header's claim.
    if (ir.decoded)
        printf("duration:      %s (%llu samples, decoded)\n",
               format_time(ir.run.duration(), true).c_str(), (unsigned long long)ir.run.written);
    else
        printf("duration:      %s (%llu samples, from the %s)\n",
               format_time(f.duration, true).c_str(), (unsigned long long)f.samples, f.source);
    printf("frames:        %llu\n",
           (unsigned long long)(ir.decoded ? uint64_t(ir.run.frames) : f.frames));
    printf("crc:           %s\n", f.first.crc ? "yes" : "no");
    // A Xing or Info frame takes precedence on this line, and VBRI is named only when there is
    // none. The parts after the tag are listed only where the header carried them.
    if (x.present) {
        std::string xs = x.info ? "Info" : "Xing";
        if (x.has_frames) xs += ", " + std::to_string(x.frames) + " frames";
        if (x.has_bytes) xs += ", " + std::to_string(x.bytes) + " bytes";
        if (x.has_toc) xs += ", TOC";
        if (x.has_quality) xs += ", quality " + std::to_string(x.quality);
        printf("xing:          %s\n", xs.c_str());
    } else if (f.vbri) {
        printf("xing:          VBRI, %u frames, %u bytes\n", f.vbri_frames, f.vbri_bytes);
    } else {
        printf("xing:          none\n");
    }
    // The encoder name can be empty although the LAME fields are there; "?" then keeps the line in
    // shape.
    if (x.lame)
        printf("lame:          %s, delay %d, padding %d\n", x.encoder[0] ? x.encoder : "?", x.delay,
               x.padding);
    else
        printf("lame:          none\n");
    printf("tags:          %s\n", tags.empty() ? "none" : tags.c_str());
    // The values are references into f, not copies, so the table must not outlive ir. An empty
    // field prints no line at all, and the others pass through text_field first.
    const struct {
        const char *label;
        const std::string &value;
    } fields[] = {{"title:         ", f.title},
                  {"artist:        ", f.artist},
                  {"album:         ", f.album},
                  {"genre:         ", f.genre},
                  {"comment:       ", f.comment}};
    for (const auto &fl : fields)
        if (!fl.value.empty()) printf("%s%s\n", fl.label, text_field(fl.value).c_str());
    // For the track and the year 0 means not given, so the line is left out, as with the text
    // fields.
    if (f.track) printf("track:         %u\n", f.track);
    if (f.year) printf("year:          %u\n", f.year);
    if (f.picture) printf("picture:       yes\n");
    for (const host::FormatChange &c : f.changes)
        printf("change:        %d Hz, %d channel%s at %s\n", c.sampling_rate, c.channels,
               c.channels == 1 ? "" : "s", format_time(c.time, true).c_str());
    // Only a decode can tell which frames are damaged, so without one nothing is claimed.
    if (ir.decoded) printf("damaged:       %s\n", ir.run.damaged_text().c_str());
}

// One JSON object on one line; every key is always there, null where the
// file has no value.
std::string print_info_json(const InfoResult &ir) {
    using Json = nlohmann::ordered_json;
    // ordered_json keeps the keys in the order of the assignments below, which is thus the order
    // in the output; the plain json type would sort them by name.
    const host::FileFacts &f = ir.f;
    const host::TagInfo &t = f.tags;
    const host::XingInfo &x = f.xing;
    // Decimals as the text output rounds them.
    const auto fixed = [](double v, double scale) { return std::round(v * scale) / scale; };
    // A default-made Json is null, which is how an unknown number differs from a real 0. The
    // rounding helper above multiplies, rounds and divides: 187.26 with scale 10 gives 1872.6,
    // then 1873, then 187.3.
    const auto count_or_null = [](bool known, uint64_t v) { return known ? Json(v) : Json(); };
    const auto text_or_null = [](const std::string &v) { return v.empty() ? Json() : Json(v); };
    Json j;
    // The path as given, "-" included, and not the display name that the text output shows, so
    // that a script can match it with its own arguments.
    j["file"] = ir.input;
    j["version"] = host::version_name(f.first.version);
    j["layer"] = f.first.layer;
    j["sampling_rate"] = f.first.sampling_rate;
    j["channels"] = f.first.channels;
    j["mode"] = host::mode_name(f.first.mode);
    j["bitrate_mode"] = f.vbr ? "VBR" : "CBR";
    j["bitrate"] = fixed(f.vbr ? f.bitrate : double(f.first.bitrate), 10);
    j["bitrate_min"] = count_or_null(f.bitrate_min != 0, uint64_t(f.bitrate_min));
    j["bitrate_max"] = count_or_null(f.bitrate_max != 0, uint64_t(f.bitrate_max));
    // A scale of 1e6 keeps microseconds. The change times further down are rounded alike, so the
    // two can be compared.
    j["duration"] = fixed(ir.decoded ? ir.run.duration() : f.duration, 1e6);
    j["samples"] = ir.decoded ? ir.run.written : f.samples;
    j["duration_source"] = ir.decoded ? "decoded" : f.source;
    j["frames"] = ir.decoded ? uint64_t(ir.run.frames) : f.frames;
    j["crc"] = bool(f.first.crc);
    // The object holds all five keys whenever the tag is there, with null for the values it lacks;
    // without the tag the whole key is null, so a reader has to test for that first.
    if (x.present)
        j["xing"] = {{"tag", x.info ? "Info" : "Xing"},
                     {"frames", count_or_null(x.has_frames, x.frames)},
                     {"bytes", count_or_null(x.has_bytes, x.bytes)},
                     {"toc", bool(x.has_toc)},
                     {"quality", count_or_null(x.has_quality, uint64_t(x.quality))}};
    else
        j["xing"] = nullptr;
    // Independent of xing here, whereas the text output shows just one of the two.
    if (f.vbri)
        j["vbri"] = {{"frames", f.vbri_frames}, {"bytes", f.vbri_bytes}};
    else
        j["vbri"] = nullptr;
    if (x.lame)
        j["lame"] = {{"encoder", x.encoder}, {"delay", x.delay}, {"padding", x.padding}};
    else
        j["lame"] = nullptr;
    j["tags"] = {{"id3v2", t.id3v2_count},
                 {"id3v2_bytes", t.id3v2_bytes},
                 {"id3v1", t.id3v1},
                 {"apev2", t.apev2},
                 {"apev2_bytes", t.apev2_bytes}};
    j["title"] = text_or_null(f.title);
    j["artist"] = text_or_null(f.artist);
    j["album"] = text_or_null(f.album);
    j["genre"] = text_or_null(f.genre);
    j["comment"] = text_or_null(f.comment);
    j["track"] = count_or_null(f.track != 0, f.track);
    j["year"] = count_or_null(f.year != 0, f.year);
    j["picture"] = f.picture;
    // Made an array explicitly so that a file without changes gives [] and not null.
    j["changes"] = Json::array();
    for (const host::FormatChange &c : f.changes)
        j["changes"].push_back({{"time", fixed(c.time, 1e6)},
                                {"sampling_rate", c.sampling_rate},
                                {"channels", c.channels}});
    // These three keys are added only with --decode; a reader of plain info must not count on
    // them.
    if (ir.decoded) {
        j["damaged"] = ir.run.damaged_total;
        // Starts as an empty object, so that a decode without damage gives {} and not null. Each
        // status becomes a key by its name, with its count as the value.
        Json by = Json::object();
        for (const auto &d : ir.run.damaged) by[host::status_name(d.first)] = d.second;
        j["damaged_by_status"] = by;
        j["concealed"] = ir.run.concealed;
    }
    // A file name may hold any bytes: what is not UTF-8 becomes U+FFFD.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Reads one INPUT for info; false after a failure (reported).

// The length by the library's own scan of the frame headers, as decoding
// writes it: the timeline's frames counted, each part of joined files at
// its own rate and converted to the first one's.
void scan_length(host::FdSource &src, host::FileFacts &f) {
    // The library's state lives in memory that this function provides. Whole 64-bit words give it
    // their alignment, and the + 1 makes up for the division: 100 bytes need 12.5 words and get
    // 13. The vector must live as long as s is used.
    std::vector<uint64_t> mem(mp3d_stream_mem_size() / 8 + 1);
    Mp3dStream *s = mp3d_stream_init(mem.data(), mem.size() * 8, MP3D_STREAM_TIMELINE);
    std::vector<uint8_t> buf(1 << 16);
    // Feeds the whole file in pieces of 65536 bytes; one of 150000 bytes goes in as 65536, 65536
    // and 18928. A null s skips the loop and is caught after it. On a failed read or scan the
    // function returns with f untouched, so the figures found earlier stand.
    for (uint64_t at = 0; s && at < src.size();) {
        const size_t k = size_t(std::min<uint64_t>(buf.size(), src.size() - at));
        if (!src.read_at(at, buf.data(), k) || mp3d_stream_scan(s, buf.data(), k) != MP3D_OK)
            return;
        at += k;
    }
    uint64_t length = 0;
    // The call with a null pointer and 0 bytes follows the last piece and comes before the length
    // is asked for. If either call fails, f also stays as it was.
    if (!s || mp3d_stream_scan(s, nullptr, 0) != MP3D_OK ||
        mp3d_stream_length(s, src.size(), &length) != MP3D_OK)
        return;
    Mp3dStreamPart part{};
    double seconds = 0, at_first_rate = 0;
    int32_t r0 = 0;
    // Joined files can differ in rate. One part of 44100 samples at 44100 Hz and one of 48000 at
    // 48000 Hz make 2 seconds, and 44100 + 48000 * 44100 / 48000 = 88200 samples at the first
    // rate. The first index without a part ends the loop.
    for (uint32_t i = 0; mp3d_stream_part(s, i, &part) == MP3D_OK; ++i) {
        if (i == 0) r0 = part.sampling_rate;
        seconds += double(part.samples) / part.sampling_rate;
        at_first_rate += double(part.samples) * r0 / part.sampling_rate;
    }
    // No part was found, so the earlier figures are better than a length of 0.
    if (r0 == 0) return;
    // Rounded only after the sum, so that the fractions of the single parts do not add up to an
    // error.
    f.samples = uint64_t(std::llround(at_first_rate));
    f.duration = seconds;
}

// Takes the optional decode first, then the facts from headers and tags, each failure with one
// message and false. ir may be partly filled by then, so the caller must not print it. The checks
// that the data really is MPEG audio run from the cheapest to the one that needs the frame counts.
bool info_one(const std::string &input, bool decode, InfoResult &ir) {
    std::string err;
    Input in;
    if (!in.open(input, err)) {
        complain(err);
        return false;
    }
    // Refused because the report would be written into the very file it describes.
    if (stdout_is(in.fd)) {
        complain(in.name + ": input file is standard output");
        return false;
    }
    ir.input = input;
    ir.name = in.name;
    if (decode) {
        host::FdSource src(in.fd);
        ir.run.name = in.name;
        // No output is attached to this run: it decodes only for its counts, its duration and the
        // damage it meets.
        if (!ir.run.run(in.fd, src)) {
            complain(ir.run.error);
            return false;
        }
        ir.decoded = true;
        // A file goes back to its start and on to the header reading below, since the decode has
        // moved the position. Where the seek fails, the facts are copied from the run and the
        // function ends here. Title, artist and the other text fields are not among them, so they
        // appear as absent.
        if (lseek(in.fd, 0, SEEK_SET) != 0) {
            // A pipe cannot be read twice: the facts come from the decode.
            const StreamRun &r = ir.run;
            const uint32_t fl = r.info.flags;
            ir.f.first = r.first;
            ir.f.xing = r.xing;
            ir.f.tags.id3v2_count = int(r.info.id3v2_count);
            ir.f.tags.id3v2_bytes = size_t(r.info.id3v2_bytes);
            ir.f.tags.apev2_bytes = size_t(r.info.apev2_bytes);
            ir.f.tags.id3v1 = (fl & MP3D_STREAM_HAS_ID3V1) != 0;
            ir.f.tags.apev2 = (fl & MP3D_STREAM_HAS_APEV2) != 0;
            // The run keeps just the lowest and highest rate, and a difference between them is
            // what makes it variable.
            ir.f.vbr = r.bitrate_min != r.bitrate_max;
            ir.f.bitrate_min = r.bitrate_min;
            ir.f.bitrate_max = r.bitrate_max;
            // The mean over the frames: a sum of 19200 over 100 frames is 192 kbit/s. Without any
            // frame the division is skipped.
            ir.f.bitrate = r.frames ? double(r.bitrate_sum) / double(r.frames) : 0;
            return true;
        }
    }
    host::FdSource src(in.fd);
    // Only the head of the file is read to tell its kind.
    uint8_t head[64];
    // Skipped for a pipe, where bytes read for a look at the head could not be had again.
    if (src.seekable()) {
        const uint64_t n = std::min<uint64_t>(sizeof head, src.size());
        host::TagInfo t = host::find_tags(src.size(), [&src](uint64_t off, uint8_t *d, size_t k) {
            return src.read_at(off, d, k);
        });
        // The look starts behind the leading tags, because an ID3v2 tag can stand before other
        // formats too and would hide their signature.
        const uint64_t at = t.audio_begin;
        const size_t k = size_t(std::min<uint64_t>(n, src.size() - at));
        // A failed read is not reported here; the full reading below meets the file again and has
        // the error handling.
        if (src.read_at(at, head, k)) {
            if (const char *kind = host::foreign_format(head, k)) {
                complain(in.name + ": " + kind + " file, not MPEG audio");
                return false;
            }
        }
    }
    // errno can be 0 when the failure was not a system call's, and strerror(0) would report a
    // success, so EIO stands in.
    if (!host::read_file_facts(src, in.fd, true, ir.f)) {
        complain(in.name + ": " + strerror(errno ? errno : EIO));
        return false;
    }
    // The two not-found cases go from the specific to the general: first data without a frame
    // within the search limit, then a free-format stream or simply no frame. Past these checks
    // ir.f describes at least one frame.
    if (!ir.f.found && ir.f.not_mpeg) {
        complain(in.name + ": not MPEG audio (no frame in the first " +
                 std::to_string(MP3D_STREAM_START_LIMIT) + " bytes)");
        return false;
    }
    if (!ir.f.found) {
        complain(in.name + (ir.f.free_format
                                ? ": free-format MPEG audio (bit rate index 0) is not supported"
                                : ": no MPEG audio frame found"));
        return false;
    }
    // The slower scan of the whole file is for lengths that were counted from frame headers; any
    // other source keeps its figure, and a decode has an exact one already. source is a C string,
    // so it is turned into a std::string to compare the text and not the pointers.
    if (!decode && src.seekable() && ir.f.source == std::string("frame headers"))
        scan_length(src, ir.f);
    const host::FileFacts &f = ir.f;
    // The bytes that belong to frames. The subtraction is capped because the values are unsigned:
    // with 1000 audio bytes, 900 of junk leave 100, and 1200 leave 0, not a huge number.
    const uint64_t in_frames = f.audio_bytes - std::min(f.audio_bytes, f.junk_bytes);
    // Random data contains a few byte patterns that look like frame headers. If the frames fill
    // less than one part in kShare of the audio bytes, they are taken for such chance hits and the
    // file is refused. Multiplying avoids the rounding of an integer division.
    if (!decode && f.source == std::string("frame headers") && in_frames * kShare < f.audio_bytes) {
        complain(in.name + ": not MPEG audio (" + std::to_string(f.frames) + " frame" +
                 (f.frames == 1 ? "" : "s") + " found in " + std::to_string(f.audio_bytes) +
                 " bytes)");
        return false;
    }
    return true;
}

}  // namespace

// Handles the INPUTs one by one and goes on after a failed one, which only turns the final status
// into 1. Reports go to standard output and complaints to standard error, so a JSON reader gets
// one line for each INPUT that could be read.
int cmd_info(const std::vector<std::string> &args) {
    std::vector<std::string> inputs;
    bool json = false, decode = false;
    CLI::App app;
    app.add_flag("--json", json);
    app.add_flag("--decode", decode);
    const int rc = parse_args(app, args, inputs);
    if (rc != kGoOn) return rc;
    bool failed = false, first = true;
    for (const std::string &input : inputs) {
        InfoResult ir;
        if (!info_one(input, decode, ir)) {
            failed = true;
            continue;
        }
        if (json) {
            fputs(print_info_json(ir).c_str(), stdout);
        } else {
            // The blank line separates reports. first is cleared only after one has been printed,
            // so a failed INPUT at the start does not leave an empty line on top.
            if (!first) putchar('\n');
            print_info_text(ir);
        }
        first = false;
        // Flushed after each INPUT so that a long list shows results as they come and a failed
        // write ends the work early. If the reader has left, as with "| head", that is no failure
        // of its own: the status tells only of the INPUTs so far.
        if (fflush(stdout) != 0) {
            if (errno == EPIPE) return failed ? 1 : 0;
            complain(std::string("standard output: ") + strerror(errno));
            // Clears the stream's error mark, which finish_stdout would otherwise find and report
            // a second time.
            clearerr(stdout);  // told once
            return 1;
        }
    }
    return failed ? 1 : 0;
}

}  // namespace tool
