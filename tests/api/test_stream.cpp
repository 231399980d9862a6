// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The streaming interface (mp3d_stream.h) against the reference host loop:
// the same calls and blocks for any chunking, today's gapless trim, tags,
// joined files of different formats, seeking, and misuse.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_loop.h"
#include "mp3d_stream.h"
#include "stream_info.h"
#include "tag_builder.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Named {
    std::string name;
    Bytes data;
};

// Every stream below tests/data (the joined files aside: they are tested
// on their own), and a few wrapped in tags.
std::vector<Named> data_streams() {
    namespace fs = std::filesystem;
    std::vector<Named> out;
    std::error_code ec;
    for (const std::string &p : host::stream_files(MP3D_TEST_DATA)) {
        const std::string rel = fs::relative(p, MP3D_TEST_DATA, ec).string();
        if (rel.rfind("joined/", 0) == 0) continue;
        // Damaged first headers lock the decoder to a wrong format; the
        // stream starts over at the first refused header of a new format,
        // the reference loop waits for the lock to let go.
        if (rel.rfind("damage/", 0) == 0) continue;
        out.push_back({rel, ts::read_file(p)});
    }
    const Bytes cbr = ts::read_file(ts::data_path("cli/cbr128_stereo44.mp3"));
    const Bytes vbr = ts::read_file(ts::data_path("cli/vbr_mono22.mp3"));
    const Bytes l2 = ts::read_file(ts::data_path("cli/layer2_stereo48.mp2"));
    out.push_back(
        {"id3v2+id3v1", tags::cat({tags::id3v2(5000), tags::id3v2(40, true), cbr, tags::id3v1()})});
    out.push_back({"big id3v2", tags::cat({tags::id3v2(70000), vbr})});
    out.push_back({"ape+id3v1", tags::cat({l2, tags::apev2(3, 20000, true), tags::id3v1()})});
    out.push_back({"id3v1+ape", tags::cat({vbr, tags::id3v1(), tags::apev2(2, 500, true)})});
    out.push_back({"ape footer only", tags::cat({cbr, tags::apev2(1, 300, false)})});
    out.push_back({"only tags", tags::cat({tags::id3v2(100), tags::id3v1()})});
    out.push_back({"empty", {}});
    out.push_back({"tiny", Bytes(cbr.begin(), cbr.begin() + 700)});
    Bytes garbage = cbr;
    garbage.insert(garbage.begin() + 4000, 3333, 0x5A);
    out.push_back({"garbage inside", garbage});
    return out;
}

// One call as the trace reports it.
struct Call {
    int32_t status, consumed;
    Mp3dFrameInfo info;
    uint64_t offset = 0;  // in the bytes written (not compared)
    bool operator==(const Call &o) const {
        return status == o.status && consumed == o.consumed &&
               info.sampling_rate == o.info.sampling_rate && info.channels == o.info.channels &&
               info.frame_samples == o.info.frame_samples && info.bitrate == o.info.bitrate &&
               info.layer == o.info.layer && info.version == o.info.version;
    }
};

struct Output {
    std::vector<int16_t> pcm;
    std::vector<Call> calls;
    std::vector<Mp3dStreamFormat> formats;  // at each MP3D_STREAM_NEW_FORMAT
    std::vector<size_t> format_at;          // samples read before it
    Mp3dStreamInfo info{};
    int32_t last = 0;
};

struct Stream {
    explicit Stream(uint32_t flags) : mem(mp3d_stream_mem_size()) {
        s = mp3d_stream_init(mem.data(), mem.size() * sizeof(uint64_t), flags);
    }
    std::vector<uint64_t> mem;  // 8-byte aligned
    Mp3dStream *s = nullptr;
};

void on_call(void *ctx, int32_t st, int32_t consumed, const Mp3dFrameInfo *info, uint64_t at) {
    static_cast<Output *>(ctx)->calls.push_back(Call{st, consumed, *info, at});
}

// Reads until the stream wants input or has ended.
void drain(Mp3dStream *s, Output &o, size_t max = 4096) {
    std::vector<int16_t> pcm(max);
    for (;;) {
        size_t got = 0;
        const int32_t st = mp3d_stream_read(s, pcm.data(), max, &got);
        o.last = st;
        if (st == MP3D_OK) {
            ASSERT_GT(got, 0u);
            ASSERT_FALSE(o.formats.empty());
            ASSERT_EQ(got % size_t(o.formats.back().channels), 0u);
            o.pcm.insert(o.pcm.end(), pcm.begin(), pcm.begin() + long(got));
        } else if (st == MP3D_STREAM_NEW_FORMAT) {
            ASSERT_EQ(got, 0u);
            Mp3dStreamFormat f;
            ASSERT_EQ(mp3d_stream_format(s, &f), MP3D_OK);
            o.formats.push_back(f);
            o.format_at.push_back(o.pcm.size());
        } else {
            return;
        }
    }
}

// Feeds `data` in chunks (sizes cycled; 0: random from 1 to 9000).
Output run(const Bytes &data, uint32_t flags, const std::vector<size_t> &chunks,
           size_t max_read = 4096) {
    Stream st(flags);
    Output o;
    EXPECT_TRUE(st.s);
    if (!st.s) return o;
    mp3d_stream_set_trace(st.s, on_call, &o);
    // Every block, as the reference loop gives them: it reads on through
    // any junk, so the resync limits are off.
    const uint32_t every = MP3D_STREAM_NO_GAPLESS | MP3D_STREAM_KEEP_INFO_FRAME;
    if ((flags & every) == every) mp3d_stream_set_limits(st.s, 0, 0);
    uint32_t rng = 99;
    size_t off = 0, k = 0;
    while (off < data.size()) {
        size_t n = chunks[k++ % chunks.size()];
        if (n == 0) {
            rng = rng * 1103515245u + 12345u;
            n = 1 + (rng >> 8) % 9000;
        }
        n = std::min(n, data.size() - off);
        size_t taken = 0;
        while (taken < n) {
            taken += mp3d_stream_write(st.s, data.data() + off + taken, n - taken);
            drain(st.s, o, max_read);
            if (o.last != MP3D_STREAM_NEED_INPUT && o.last != MP3D_OK) break;
        }
        off += n;
    }
    mp3d_stream_finish(st.s);
    drain(st.s, o, max_read);
    EXPECT_EQ(o.last, MP3D_STREAM_END);
    mp3d_stream_info(st.s, &o.info);
    return o;
}

// Refusals of the Xing/Info frame (a CRC word can shift the tag over the
// side information): the stream does not count them as damage.
size_t xing_refusals(const Bytes &data, const host::Result &r) {
    const Bytes p = host::prepare_stream(data.data(), data.size(), host::Options());
    size_t off = 0, n = 0;
    host::FrameHeaderInfo h;
    const size_t head = std::min<size_t>(p.size(), 4096);
    if (!host::find_first_frame(p.data(), head, head == p.size(), off, h)) return 0;
    if (!host::read_xing(p.data(), head, off, h).present) return 0;
    for (const host::Call &c : r.calls) {
        if (host::has_samples(c.status) || c.offset + size_t(c.consumed) > off + size_t(h.length))
            break;
        if (c.status != MP3D_NO_OUTPUT && c.status != MP3D_END_OF_DATA) ++n;
    }
    return n;
}

const uint32_t kReference = MP3D_STREAM_NO_GAPLESS | MP3D_STREAM_KEEP_INFO_FRAME;

TEST(Stream, SameCallsAndBlocksAsTheReferenceLoop) {
    const std::vector<std::vector<size_t>> chunkings = {{1}, {7}, {4096}, {65536}, {0}};
    for (const Named &n : data_streams()) {
        host::Options opt;
        opt.keep_trace = true;
        const host::Result want = host::decode_buffer(n.data.data(), n.data.size(), opt);
        for (const auto &c : chunkings) {
            const std::string what = n.name + " in chunks of " + std::to_string(c[0]);
            const Output got = run(n.data, kReference, c);
            ASSERT_EQ(got.calls.size(), want.calls.size()) << what;
            for (size_t i = 0; i < want.calls.size(); ++i) {
                const host::Call &w = want.calls[i];
                ASSERT_TRUE((got.calls[i] == Call{w.status, w.consumed, w.info}))
                    << what << ": call " << i + 1 << " " << host::trace_line(i + 1, w);
            }
            ASSERT_TRUE(got.pcm == want.pcm) << what;
            EXPECT_EQ(got.info.damaged, want.damaged - xing_refusals(n.data, want)) << what;
            EXPECT_EQ(got.info.samples, want.blocks * 576) << what;
        }
    }
}

// With the tags handed to the decoder, calls are also made as soon as the
// bytes they read are in (a frame and the 8 bytes after it): still the
// reference loop's calls and blocks for any chunking.
TEST(Stream, EarlyCallsGiveTheReferenceLoopsCalls) {
    const std::vector<std::vector<size_t>> chunkings = {{1}, {7}, {4096}, {65536}, {0}};
    host::Options opt;
    opt.keep_trace = true;
    opt.strip_tags = false;
    for (const Named &n : data_streams()) {
        const host::Result want = host::decode_buffer(n.data.data(), n.data.size(), opt);
        for (const auto &c : chunkings) {
            const std::string what = n.name + " in chunks of " + std::to_string(c[0]);
            const Output got = run(n.data, kReference | MP3D_STREAM_KEEP_TAGS, c);
            ASSERT_EQ(got.calls.size(), want.calls.size()) << what;
            for (size_t i = 0; i < want.calls.size(); ++i) {
                const host::Call &w = want.calls[i];
                ASSERT_TRUE((got.calls[i] == Call{w.status, w.consumed, w.info}))
                    << what << ": call " << i + 1 << " " << host::trace_line(i + 1, w);
            }
            ASSERT_TRUE(got.pcm == want.pcm) << what;
        }
    }
}

// The calls of a stream, with the bytes written when each was made.
struct Watch {
    Mp3dStream *s;
    Output out;
    std::vector<uint64_t> written;
};

void on_call_watched(void *ctx, int32_t st, int32_t consumed, const Mp3dFrameInfo *info,
                     uint64_t at) {
    Watch *w = static_cast<Watch *>(ctx);
    Mp3dStreamInfo si;
    mp3d_stream_info(w->s, &si);
    w->written.push_back(si.bytes_in);
    on_call(&w->out, st, consumed, info, at);
}

// A frame and the 8 bytes after it (the next header and what the decoder's
// next-frame test reads) give that frame's samples: written a byte at a
// time, each call at a header is made once those bytes are in, not some
// KiB later. (The first frame waits for the stream's head to be read.)
TEST(Stream, OneFrameAndTheNextHeaderGiveTheFramesSamples) {
    for (const char *name : {"streams/l3-m1-44k-joint-128.mp3", "streams/l2-tl-16k-mono-32.mp2",
                             "streams/l3-m25-8k-mono-8.mp3", "streams/l1-32k-joint.mp1",
                             "streams/l2-tl-44k-stereo-384-crc.mp2", "cli/cbr128_stereo44.mp3",
                             "streams/l3-m2-22k-mono-8-tones.mp3"}) {
        SCOPED_TRACE(name);
        // Short streams six times over: the same format goes on.
        const Bytes one = ts::read_file(ts::data_path(name));
        const Bytes data = one.size() > 12000 ? one : tags::cat({one, one, one, one, one, one});
        Stream st(kReference | MP3D_STREAM_KEEP_TAGS);
        ASSERT_TRUE(st.s);
        Watch w{st.s, {}, {}};
        Output &o = w.out;
        mp3d_stream_set_trace(st.s, on_call_watched, &w);
        for (size_t i = 0; i < data.size(); ++i) {
            ASSERT_EQ(mp3d_stream_write(st.s, data.data() + i, 1), 1u);
            drain(st.s, o);
        }
        mp3d_stream_finish(st.s);
        drain(st.s, o);
        host::Options opt;
        opt.keep_trace = true;
        opt.strip_tags = false;
        const host::Result want = host::decode_buffer(data.data(), data.size(), opt);
        ASSERT_TRUE(o.pcm == want.pcm);
        ASSERT_EQ(o.calls.size(), w.written.size());
        size_t checked = 0;
        for (size_t i = 0; i < o.calls.size(); ++i) {
            const size_t at = size_t(o.calls[i].offset);
            if (at + 4 > data.size()) continue;  // the end marker
            size_t off = 0;
            host::FrameHeaderInfo h;
            if (!host::find_first_frame(data.data() + at, data.size() - at, true, off, h) ||
                off != 0)
                continue;
            const size_t end = at + h.length + 8;
            if (end < 4096 + 32 + 8 || end > data.size()) continue;  // the head; the end
            EXPECT_LE(w.written[i], end) << "call " << i + 1 << " at " << at;
            ++checked;
        }
        EXPECT_GT(checked, 10u);
    }
}

// The first samples come as soon as the first audio frame (behind the
// Xing frame) and the 8 bytes after it are in, plus the 1 KiB held back
// for a tag at the end unless the tags go to the decoder: in every mode.
TEST(Stream, FirstSamplesAfterOneFrame) {
    const Bytes cbr = ts::read_file(ts::data_path("cli/cbr128_stereo44.mp3"));  // Info frame
    const Bytes l2 = ts::read_file(ts::data_path("cli/layer2_stereo48.mp2"));
    const Bytes m2 = ts::read_file(ts::data_path("streams/l3-m2-22k-mono-8-tones.mp3"));
    for (const Bytes *data : {&cbr, &l2, &m2}) {
        size_t first = 0, second = 0;  // ends of the first two frames
        host::FrameHeaderInfo h;
        ASSERT_TRUE(host::find_first_frame(data->data(), data->size(), true, first, h));
        first += h.length;
        ASSERT_TRUE(host::find_first_frame(data->data() + first, data->size() - first, true,
                                           second, h));
        second += first + h.length;
        const bool xing =
            host::read_xing(data->data(), data->size(), 0, h).present || data == &cbr;
        for (uint32_t flags = 0; flags < 8; ++flags) {
            Stream st(flags);
            ASSERT_TRUE(st.s);
            Output o;
            size_t at = 0;
            while (o.pcm.empty() && at < data->size()) {
                ASSERT_EQ(mp3d_stream_write(st.s, data->data() + at++, 1), 1u);
                drain(st.s, o);
            }
            // The Xing frame gives its blocks only when they are kept; with
            // a LAME tag the first block is trimmed away whole.
            const size_t frame_end = xing && !(flags & MP3D_STREAM_KEEP_INFO_FRAME) ? second : first;
            const size_t hold = (flags & MP3D_STREAM_KEEP_TAGS) ? 0 : 1024;
            EXPECT_LE(at, frame_end + 8 + hold) << "flags " << flags;
            EXPECT_FALSE(o.pcm.empty()) << "flags " << flags;
        }
    }
}

// Junk is given up on: nothing that decodes in the first 4 KiB after the
// tags, or 1 MiB without a frame later on, ends the stream with a flag
// that says so; less is decoded through; the limits can be set or turned
// off.
TEST(Stream, ResyncLimits) {
    const Bytes cbr = ts::read_file(ts::data_path("cli/cbr128_stereo44.mp3"));
    Bytes noise(300000);
    uint32_t x = 7;
    for (uint8_t &b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 23);
    const Bytes zeros(2 << 20, 0);
    struct Case {
        const char *name;
        Bytes data;
        uint32_t start, junk;  // limits; UINT32_MAX: the defaults
        uint32_t flag;         // MP3D_STREAM_NOT_MPEG, _TOO_MUCH_JUNK or 0
        uint64_t taken_max;    // bytes the decoder may go through first
    };
    const uint32_t d = UINT32_MAX;
    const std::vector<Case> cases = {
        {"zeros", zeros, d, d, MP3D_STREAM_NOT_MPEG, 4096 + 6144},
        {"noise", noise, d, d, MP3D_STREAM_NOT_MPEG, 4096 + 6144},
        {"tags then zeros", tags::cat({tags::id3v2(100000), zeros}), d, d, MP3D_STREAM_NOT_MPEG,
         100010 + 4096 + 6144},
        {"junk in front", tags::cat({Bytes(noise.begin(), noise.begin() + 3000), cbr}), d, d, 0,
         0},
        {"junk inside", tags::cat({cbr, Bytes(zeros.begin(), zeros.begin() + 900000), cbr}), d,
         d, 0, 0},
        {"zeros behind", tags::cat({cbr, zeros}), d, d, MP3D_STREAM_TOO_MUCH_JUNK,
         cbr.size() + (1 << 20) + 6144},
        {"zeros in front", tags::cat({Bytes(zeros.begin(), zeros.begin() + 3000), cbr}), d, d, 0,
         0},
        {"a start limit of 2 KiB", tags::cat({Bytes(zeros.begin(), zeros.begin() + 3000), cbr}),
         2048, d, MP3D_STREAM_NOT_MPEG, 2048 + 6144},
        {"limits off", zeros, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        for (size_t chunk : {size_t(0), size_t(65536)}) {
            Stream st(0);
            ASSERT_TRUE(st.s);
            if (c.start != d) {
                ASSERT_EQ(mp3d_stream_set_limits(st.s, c.start, c.junk), MP3D_OK);
            }
            Output o;
            size_t off = 0;
            uint32_t rng = 5;
            while (off < c.data.size() && o.last != MP3D_STREAM_END) {
                rng = rng * 1103515245u + 12345u;
                const size_t n = std::min(chunk ? chunk : 1 + (rng >> 8) % 9000, c.data.size() - off);
                off += mp3d_stream_write(st.s, c.data.data() + off, n);
                drain(st.s, o);
            }
            mp3d_stream_finish(st.s);
            drain(st.s, o);
            EXPECT_EQ(o.last, MP3D_STREAM_END) << c.name;
            mp3d_stream_info(st.s, &o.info);
            EXPECT_EQ(o.info.flags & (MP3D_STREAM_NOT_MPEG | MP3D_STREAM_TOO_MUCH_JUNK), c.flag)
                << c.name;
            if (c.flag) {
                EXPECT_LE(o.info.bytes_in, c.taken_max + 65536) << c.name;
            } else if (c.start == d) {
                EXPECT_FALSE(o.pcm.empty()) << c.name;
            }
        }
    }
    EXPECT_EQ(mp3d_stream_set_limits(nullptr, 1, 1), MP3D_ERR_ARGUMENT);
}

// A damaged first header whose frame still chains locks the decoder to a
// wrong rate or channel count for a frame: that format never reaches the
// host, which sees the stream's own from the first samples on.
TEST(Stream, AFormatMustHoldBeyondItsFirstFrame) {
    const struct {
        const char *file;
        int32_t rate, channels;
    } cases[] = {{"damage/first-header-version-flip-m2-l3.mp3", 22050, 2},
                 {"damage/first-header-mode-flip-m2-l3.mp3", 22050, 2},
                 {"damage/first-header-version-flip-l2.mp2", 48000, 2},
                 {"damage/first-header-layer-flip-l1.mp1", 32000, 1}};
    for (const auto &c : cases) {
        const Bytes data = ts::read_file(ts::data_path(c.file));
        for (size_t chunk : {size_t(1), size_t(0)}) {
            const Output o = run(data, 0, {chunk});
            ASSERT_EQ(o.formats.size(), 1u) << c.file;
            EXPECT_EQ(o.formats[0].sampling_rate, c.rate) << c.file;
            EXPECT_EQ(o.formats[0].channels, c.channels) << c.file;
            EXPECT_EQ(o.info.format_changes, 0u) << c.file;
            EXPECT_GT(o.pcm.size(), 0u) << c.file;
        }
    }
    // A real change of the channel count is announced where it happens.
    const Output j = run(ts::read_file(ts::data_path("joined/stereo_mono.mp3")), 0, {0});
    ASSERT_EQ(j.formats.size(), 2u);
    EXPECT_EQ(j.formats[1].channels, 1);
}

// Files of one format joined together, each with its Info frame and LAME
// tag: exactly the samples of each decoded alone, one after the other.
TEST(Stream, JoinedFilesOfOneFormatAreEachGapless) {
    const Bytes a = ts::read_file(ts::data_path("cli/cbr128_stereo44.mp3"));
    const Bytes b = ts::read_file(ts::data_path("lame/sweep_noise_clicks_44k_128.mp3"));
    const Bytes v = ts::read_file(ts::data_path("cli/vbr_mono22.mp3"));
    const std::vector<std::vector<Bytes>> joins = {
        {a, b}, {b, a, b}, {v, v}, {a, tags::id3v2(3000), b}};
    for (const auto &parts : joins) {
        Bytes joined;
        for (const Bytes &p : parts) joined.insert(joined.end(), p.begin(), p.end());
        std::vector<int16_t> want;
        for (const Bytes &p : parts) {
            const std::vector<int16_t> one = run(p, 0, {0}).pcm;
            want.insert(want.end(), one.begin(), one.end());
        }
        for (size_t chunk : {size_t(0), size_t(1), size_t(4096)}) {
            const Output o = run(joined, 0, {chunk});
            EXPECT_EQ(o.pcm.size(), want.size()) << parts.size() << " parts, chunk " << chunk;
            EXPECT_TRUE(o.pcm == want) << parts.size() << " parts, chunk " << chunk;
            EXPECT_EQ(o.formats.size(), 1u);
        }
    }
}

// The gapless trim as the tool did it over the reference loop before the
// stream existed.
std::vector<int16_t> tool_output(const Bytes &data) {
    return ts::gapless_reference(data);
}

TEST(Stream, GaplessAsTheToolTrims) {
    const Bytes vbr = ts::read_file(ts::data_path("cli/vbr_mono22.mp3"));
    const Bytes cbr = ts::read_file(ts::data_path("cli/cbr128_stereo44.mp3"));
    std::vector<Named> streams = data_streams();
    // Joined files of one format: the second one's Info frame starts a
    // part of its own, each trimmed as it is alone.
    streams.push_back({"joined", tags::cat({cbr, cbr})});
    size_t trimmed = 0;
    for (const Named &n : streams) {
        std::vector<int16_t> want = tool_output(n.data);
        if (n.name == "joined") {
            const std::vector<int16_t> one = tool_output(cbr);
            want = one;
            want.insert(want.end(), one.begin(), one.end());
        }
        for (size_t chunk : {size_t(0), size_t(4096)}) {
            const Output got = run(n.data, 0, {chunk});
            ASSERT_TRUE(got.pcm == want) << n.name << " chunk " << chunk << ": " << got.pcm.size()
                                         << " samples, the tool wrote " << want.size();
            if ((got.info.flags & MP3D_STREAM_HAS_LAME) && !got.formats.empty()) {
                ++trimmed;
                const uint64_t per_channel = got.pcm.size() / size_t(got.formats[0].channels);
                if (n.name != "joined" && got.info.damaged == 0) {
                    EXPECT_EQ(got.info.duration, per_channel) << n.name;
                }
            }
        }
    }
    EXPECT_GT(trimmed, 10u);
    // The encoder's input length: 882000 samples for the CLI's LAME files.
    const Output o = run(cbr, 0, {0});
    ASSERT_FALSE(o.formats.empty());
    EXPECT_EQ(o.info.delay, 576);
    EXPECT_EQ(o.info.padding, 1072);
    EXPECT_EQ(o.info.frames, 24u);
    EXPECT_EQ(o.info.flags & (MP3D_STREAM_HAS_INFO | MP3D_STREAM_HAS_LAME | MP3D_STREAM_HEAD_READ),
              MP3D_STREAM_HAS_INFO | MP3D_STREAM_HAS_LAME | MP3D_STREAM_HEAD_READ);
    EXPECT_EQ(o.pcm.size(), size_t(24 * 1152 - 576 - 1072) * 2);
}

// The tool's byte source over a file and over a pipe, into the stream in
// the pieces the source gives: the reference loop's samples.
TEST(Stream, FromFileAndPipeDescriptors) {
    const std::string dir = ts::temp_dir();
    const Bytes cbr = ts::read_file(ts::data_path("cli/cbr128_stereo44.mp3"));
    const Bytes l2 = ts::read_file(ts::data_path("cli/layer2_stereo48.mp2"));
    for (const Bytes &data : {tags::cat({tags::id3v2(70000), cbr, tags::id3v1()}),
                              tags::cat({l2, tags::apev2(2, 3000, true)})}) {
        const host::Result want = host::decode_buffer(data.data(), data.size());
        auto decode = [](host::ByteSource &src) {
            Stream st(kReference);
            Output o;
            std::vector<uint8_t> buf(5000);
            long k;
            while ((k = src.read(buf.data(), buf.size())) > 0)
                for (size_t off = 0; off < size_t(k);) {
                    off += mp3d_stream_write(st.s, buf.data() + off, size_t(k) - off);
                    drain(st.s, o);
                }
            EXPECT_EQ(k, 0);
            mp3d_stream_finish(st.s);
            drain(st.s, o);
            return o.pcm;
        };
        const std::string path = dir + "/stream";
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        host::FdSource file(fd);
        EXPECT_TRUE(file.seekable());
        EXPECT_TRUE(decode(file) == want.pcm) << "file";
        close(fd);
        remove(path.c_str());

        int p[2];
        ASSERT_EQ(pipe(p), 0);
        std::thread writer([&] {
            for (size_t off = 0; off < data.size();) {
                const ssize_t k =
                    write(p[1], data.data() + off, std::min<size_t>(data.size() - off, 3001));
                if (k <= 0) break;
                off += size_t(k);
            }
            close(p[1]);
        });
        host::FdSource piped(p[0]);
        EXPECT_FALSE(piped.seekable());
        EXPECT_TRUE(decode(piped) == want.pcm) << "pipe";
        writer.join();
        close(p[0]);
    }
    rmdir(dir.c_str());
}

// Each flag alone: the Xing frame's block, the trim, the tags.
TEST(Stream, Flags) {
    const Bytes cbr = ts::read_file(ts::data_path("cli/cbr128_stereo44.mp3"));
    const size_t frame = 1152 * 2, all = 25 * frame;
    const Bytes tagged = tags::cat({tags::id3v2(300), cbr, tags::id3v1()});
    struct Case {
        uint32_t flags;
        const Bytes *data;
        size_t samples;
    };
    const Case cases[] = {
        {MP3D_STREAM_NO_GAPLESS | MP3D_STREAM_KEEP_INFO_FRAME, &cbr, all},
        {MP3D_STREAM_NO_GAPLESS, &cbr, all - frame},
        {MP3D_STREAM_KEEP_INFO_FRAME, &cbr, frame + (24 * 1152 - 576 - 1072) * 2},
        {0, &tagged, (24 * 1152 - 576 - 1072) * 2},
    };
    for (const Case &c : cases) {
        const Output o = run(*c.data, c.flags, {1000});
        EXPECT_EQ(o.pcm.size(), c.samples) << "flags " << c.flags;
    }
    const Output tags_on = run(tagged, 0, {0});
    EXPECT_EQ(tags_on.info.flags & (MP3D_STREAM_HAS_ID3V2 | MP3D_STREAM_HAS_ID3V1),
              MP3D_STREAM_HAS_ID3V2 | MP3D_STREAM_HAS_ID3V1);
    // The trace's offsets count the bytes written, tags included.
    const size_t id3 = tags::id3v2(300).size();
    ASSERT_GE(tags_on.calls.size(), 3u);
    EXPECT_EQ(tags_on.calls[0].offset, id3);
    EXPECT_EQ(tags_on.calls[2].offset, id3 + size_t(tags_on.calls[0].consumed));
    EXPECT_EQ(tags_on.info.id3v2_count, 1u);
    EXPECT_EQ(tags_on.info.id3v2_bytes, id3);
    EXPECT_EQ(tags_on.info.bytes_in, tagged.size());
    // Tags handed to the decoder: what the reference loop does unstripped.
    host::Options keep;
    keep.strip_tags = false;
    keep.keep_trace = true;
    const host::Result want = host::decode_buffer(tagged.data(), tagged.size(), keep);
    const Output kept = run(tagged, kReference | MP3D_STREAM_KEEP_TAGS, {333});
    EXPECT_EQ(kept.calls.size(), want.calls.size());
    EXPECT_TRUE(kept.pcm == want.pcm);
    EXPECT_EQ(kept.info.flags & (MP3D_STREAM_HAS_ID3V2 | MP3D_STREAM_HAS_ID3V1), 0u);
}

// Files joined with tags between them: the tags are no audio.
TEST(Stream, TagsBetweenJoinedFiles) {
    const Bytes l2 = ts::read_file(ts::data_path("cli/layer2_stereo48.mp2"));
    const Bytes cbr = ts::read_file(ts::data_path("cli/cbr128_stereo44.mp3"));
    for (const Bytes *f : {&l2, &cbr}) {
        host::Options opt;
        const Bytes plain = tags::cat({*f, *f});
        const host::Result want = host::decode_buffer(plain.data(), plain.size(), opt);
        const Bytes joined = tags::cat(
            {tags::id3v2(100), *f, tags::id3v2(9000), tags::id3v2(20, true), *f, tags::id3v1()});
        for (size_t chunk : {size_t(1), size_t(0), size_t(100000)}) {
            const Output got = run(joined, kReference, {chunk});
            EXPECT_TRUE(got.pcm == want.pcm) << "chunk " << chunk << ": " << got.pcm.size()
                                             << " samples, want " << want.pcm.size();
            EXPECT_EQ(got.info.damaged, 0u) << "chunk " << chunk;
        }
    }
}

// Where the second of two joined files begins: the first frame of another
// rate, layer or channel count.
size_t second_file(const Bytes &data) {
    size_t off = 0;
    host::FrameHeaderInfo first, h;
    if (!host::find_first_frame(data.data(), data.size(), true, off, first)) return 0;
    while (off + 4 <= data.size() && host::parse_frame_header(data.data() + off, h)) {
        if (h.sampling_rate != first.sampling_rate || h.layer != first.layer ||
            h.channels != first.channels)
            return off;
        off += size_t(h.length);
    }
    return 0;
}

// A 44.1 kHz file and a 48 kHz one (and a stereo one and a mono one) joined:
// both decode whole, the change is reported where the second begins.
TEST(Stream, JoinedFilesOfTwoFormats) {
    for (const char *name :
         {"joined/44k_48k.mp3", "joined/stereo_mono.mp3", "joined/l2_48k_44k.mp2"}) {
        const Bytes joined = ts::read_file(ts::data_path(name));
        const size_t split = second_file(joined);
        ASSERT_GT(split, 0u) << name;
        const Bytes a(joined.begin(), joined.begin() + long(split));
        const Bytes b(joined.begin() + long(split), joined.end());
        host::Options opt;
        const host::Result ra = host::decode_buffer(a.data(), a.size(), opt);
        const host::Result rb = host::decode_buffer(b.data(), b.size(), opt);
        std::vector<int16_t> want = ra.pcm;
        if (ra.sampling_rate != rb.sampling_rate) {
            // The decoder starts over at the second file: as if decoded alone.
            want.insert(want.end(), rb.pcm.begin(), rb.pcm.end());
        } else {
            // Only the channel count changes: the decoder goes on, as the
            // reference loop does.
            want = host::decode_buffer(joined.data(), joined.size(), opt).pcm;
        }
        for (size_t chunk : {size_t(7), size_t(0), size_t(65536)}) {
            const std::string what = std::string(name) + " chunk " + std::to_string(chunk);
            const Output got = run(joined, kReference, {chunk});
            ASSERT_EQ(got.formats.size(), 2u) << what;
            EXPECT_EQ(got.format_at[0], 0u) << what;
            EXPECT_EQ(got.format_at[1], ra.pcm.size()) << what;
            EXPECT_EQ(got.formats[0].sampling_rate, ra.sampling_rate) << what;
            EXPECT_EQ(got.formats[1].sampling_rate, rb.sampling_rate) << what;
            EXPECT_EQ(got.formats[0].channels, ra.channels) << what;
            EXPECT_EQ(got.formats[1].channels, rb.channels) << what;
            EXPECT_EQ(got.info.format_changes, 1u) << what;
            EXPECT_EQ(got.info.damaged, 0u) << what;
            EXPECT_TRUE(got.pcm == want)
                << what << ": " << got.pcm.size() << " samples, want " << want.size();
            // Gapless: at a new rate the second file is a stream of its own
            // (the first one's padding trimmed, the second one's Info frame
            // and delay too); a change of the channel count alone does not
            // start over (the first one's padding is kept as audio, since
            // the stream goes on past the frames its Info frame counts).
            const Output trimmed = run(joined, 0, {chunk});
            if (ra.sampling_rate != rb.sampling_rate) {
                std::vector<int16_t> parts = run(a, 0, {0}).pcm;
                const std::vector<int16_t> second = run(b, 0, {0}).pcm;
                parts.insert(parts.end(), second.begin(), second.end());
                EXPECT_TRUE(trimmed.pcm == parts)
                    << what << ": " << trimmed.pcm.size() << " samples, want " << parts.size();
            }
            ASSERT_EQ(trimmed.formats.size(), 2u) << what;
        }
    }
}

// Offsets of the audio frames of a stream (frame 0: the first after any
// Xing/Info frame) in the file.
std::vector<size_t> frame_offsets(const Bytes &data, int &samples) {
    const host::TagInfo t = host::find_tags(data.data(), data.size());
    size_t off = 0;
    host::FrameHeaderInfo h;
    std::vector<size_t> out;
    const uint8_t *p = data.data() + t.audio_begin;
    const size_t n = t.audio_end - t.audio_begin;
    if (!host::find_first_frame(p, std::min<size_t>(n, 4096), false, off, h)) return out;
    samples = h.samples;
    if (host::read_xing(p, n, off, h).present) off += size_t(h.length);
    while (off + 4 <= n && host::parse_frame_header(p + off, h)) {
        out.push_back(t.audio_begin + off);
        off += size_t(h.length);
    }
    return out;
}

// Seeking to a frame some frames early and cutting at a sample gives the
// samples of a decode from the start, from that sample on.
TEST(Stream, SeekIsSampleExact) {
    const char *files[] = {"cli/cbr128_stereo44.mp3",
                           "cli/vbr_mono22.mp3",
                           "streams/l3-m1-44k-joint-v5-tags.mp3",
                           "streams/l3-m2-24k-joint-v0-noise.mp3",
                           "streams/l3-m25-12k-stereo-64-crc.mp3",
                           "streams/l2-tl-44k-stereo-vbr.mp2",
                           "streams/l1-44k-stereo.mp1",
                           "streams/l3-m2-22k-mono-8-tones.mp3"};
    for (const char *f : files) {
        const Bytes data = ts::read_file(ts::data_path(f));
        int spf = 0;
        const std::vector<size_t> frames = frame_offsets(data, spf);
        ASSERT_GT(frames.size(), 20u) << f;
        for (uint32_t flags : {0u, kReference}) {
            const Output full = run(data, flags, {0});
            ASSERT_FALSE(full.formats.empty());
            const size_t ch = size_t(full.formats[0].channels);
            const int64_t begin = (flags & MP3D_STREAM_NO_GAPLESS) ? 0 : full.info.delay + 529;
            const int64_t xing =
                (flags & MP3D_STREAM_KEEP_INFO_FRAME) &&
                        (full.info.flags & (MP3D_STREAM_HAS_XING | MP3D_STREAM_HAS_INFO))
                    ? std::max(spf, 576)
                    : 0;
            const uint64_t total = full.pcm.size() / ch - uint64_t(xing);
            // (A kept Xing frame's block comes before frame 0: not sought.)
            for (uint64_t t :
                 {uint64_t(0), uint64_t(1), uint64_t(5000), total / 2 + 3, total - 700}) {
                const uint64_t target = uint64_t(xing) + t;
                const int64_t decoded = int64_t(target) - xing + begin;
                // The frame that holds the target, and a start as early as
                // the header asks: Layer III 10 frames, II 2, I 3 on the grid.
                const bool layer3 = ((data[frames[0] + 1] >> 1) & 3) == 1;
                const int64_t early = spf == 384 ? 3 : layer3 ? 10 : 2;
                int64_t k = std::max<int64_t>(0, decoded / spf - early);
                if (spf == 384) k -= k % 3;
                Stream st(flags);
                Output o;
                // The stream's head first, for its Xing/LAME data.
                size_t head = 0;
                Mp3dStreamInfo info{};
                while (!(info.flags & MP3D_STREAM_HEAD_READ) && head < data.size()) {
                    head += mp3d_stream_write(st.s, data.data() + head,
                                              std::min<size_t>(1000, data.size() - head));
                    mp3d_stream_info(st.s, &info);
                }
                ASSERT_EQ(mp3d_stream_seek(st.s, uint64_t(k), target), MP3D_OK);
                for (size_t off = frames[size_t(k)]; off < data.size();) {
                    off += mp3d_stream_write(st.s, data.data() + off,
                                             std::min<size_t>(2345, data.size() - off));
                    drain(st.s, o);
                }
                mp3d_stream_finish(st.s);
                drain(st.s, o);
                const std::string what = std::string(f) + " flags " + std::to_string(flags) +
                                         " from " + std::to_string(target) + " at frame " +
                                         std::to_string(k);
                ASSERT_EQ(o.last, MP3D_STREAM_END) << what;
                ASSERT_EQ(o.formats.size(), 1u) << what;
                EXPECT_EQ(o.formats[0].sampling_rate, full.formats[0].sampling_rate) << what;
                const std::vector<int16_t> want(full.pcm.begin() + long(target * ch),
                                                full.pcm.end());
                EXPECT_EQ(o.pcm.size(), want.size()) << what;
                EXPECT_TRUE(o.pcm == want) << what;
            }
        }
    }
}

// Misuse: null arguments, small or misaligned memory, a read buffer
// smaller than a sample frame, writes after finish; and the idle guard.
// Index of sample k (per channel) in the interleaved output `o`, whose
// channel count may change (joined files).
size_t value_index(const Output &o, uint64_t k) {
    size_t at = 0;
    for (size_t i = 0; i < o.formats.size(); ++i) {
        const size_t ch = size_t(o.formats[i].channels);
        const size_t end = i + 1 < o.formats.size() ? o.format_at[i + 1] : o.pcm.size();
        const size_t n = (end - at) / ch;
        if (k < n) return at + size_t(k) * ch;
        k -= n;
        at = end;
    }
    return o.pcm.size();
}

// After a scan (headers only) the length is exact, and a seek to any
// sample gives the decode of everything from that sample on, bit for bit,
// with the pre-roll done by the stream: for every layer, trimmed or not,
// joined files of two rates or of one, and an index small enough for its
// stride to double several times.
TEST(Stream, ScanLengthAndSeekBySample) {
    const Bytes cbr = ts::read_file(ts::data_path("cli/cbr128_stereo44.mp3"));
    const std::vector<std::pair<std::string, Bytes>> streams = {
        {"cbr", cbr},
        {"vbr", ts::read_file(ts::data_path("cli/vbr_mono22.mp3"))},
        {"l2", ts::read_file(ts::data_path("cli/layer2_stereo48.mp2"))},
        {"l1", ts::read_file(ts::data_path("streams/l1-44k-stereo.mp1"))},
        {"8k", ts::read_file(ts::data_path("streams/l3-m25-8k-mono-8.mp3"))},
        {"44k+48k", ts::read_file(ts::data_path("joined/44k_48k.mp3"))},
        {"stereo+mono", ts::read_file(ts::data_path("joined/stereo_mono.mp3"))},
        {"cbr+id3v2+cbr", tags::cat({tags::id3v2(700), cbr, tags::id3v2(3000), cbr})},
    };
    for (const auto &[name, data] : streams) {
        for (uint32_t flags : {0u, kReference, unsigned(MP3D_STREAM_KEEP_INFO_FRAME)}) {
            SCOPED_TRACE(name + " flags " + std::to_string(flags));
            const Output full = run(data, flags, {0});
            uint64_t total = 0;
            for (size_t i = 0; i < full.formats.size(); ++i) {
                const size_t end = i + 1 < full.formats.size() ? full.format_at[i + 1]
                                                               : full.pcm.size();
                total += (end - full.format_at[i]) / size_t(full.formats[i].channels);
            }
            for (uint32_t capacity : {4u, 1000u}) {
                Stream st(flags);
                ASSERT_TRUE(st.s);
                std::vector<uint64_t> index(capacity);
                ASSERT_EQ(mp3d_stream_set_index(st.s, index.data(), capacity), MP3D_OK);
                for (size_t off = 0; off < data.size(); off += 777)
                    ASSERT_EQ(mp3d_stream_scan(st.s, data.data() + off,
                                               std::min<size_t>(777, data.size() - off)),
                              MP3D_OK);
                ASSERT_EQ(mp3d_stream_scan(st.s, nullptr, 0), MP3D_OK);
                uint64_t length = 0;
                ASSERT_EQ(mp3d_stream_length(st.s, data.size(), &length), MP3D_OK);
                EXPECT_EQ(length, total);
                uint32_t used = 0, stride = 0;
                ASSERT_EQ(mp3d_stream_index(st.s, &used, &stride), MP3D_OK);
                EXPECT_LE(used, capacity);
                if (capacity == 4) {
                    EXPECT_GT(stride, 1u);
                }
                const uint64_t targets[] = {0, 1, 577, total / 3, total / 2 + 11, total * 4 / 5,
                                            total > 0 ? total - 1 : 0};
                for (uint64_t target : targets) {
                    if (target >= total) continue;
                    uint64_t off = 0;
                    ASSERT_EQ(mp3d_stream_seek_sample(st.s, target, data.size(), &off), MP3D_OK)
                        << target;
                    uint64_t at = 0;
                    ASSERT_EQ(mp3d_stream_position(st.s, &at), MP3D_OK);
                    EXPECT_EQ(at, target);
                    Output o;
                    o.formats = {};
                    Mp3dStreamFormat f;
                    if (mp3d_stream_format(st.s, &f) == MP3D_OK) {
                        o.formats.push_back(f);
                        o.format_at.push_back(0);
                    }
                    for (size_t k = size_t(off); k < data.size(); k += 1500) {
                        size_t taken = 0;
                        const size_t n = std::min<size_t>(1500, data.size() - k);
                        while (taken < n) {
                            taken += mp3d_stream_write(st.s, data.data() + k + taken, n - taken);
                            drain(st.s, o);
                        }
                    }
                    mp3d_stream_finish(st.s);
                    drain(st.s, o);
                    const size_t from = value_index(full, target);
                    ASSERT_LE(from, full.pcm.size());
                    const std::vector<int16_t> want(full.pcm.begin() + long(from), full.pcm.end());
                    ASSERT_EQ(o.pcm.size(), want.size()) << "target " << target;
                    ASSERT_TRUE(o.pcm == want) << "target " << target;
                    ASSERT_EQ(mp3d_stream_position(st.s, &at), MP3D_OK);
                    EXPECT_EQ(at, total);
                }
            }
        }
    }
}

// Without a scan, the index and the length grow as the stream is written
// from its start: the length is an estimate (or, with a Xing frame count,
// exact) until the end is in, then exact; a seek back is then exact.
TEST(Stream, IndexAndLengthWhileDecoding) {
    const Bytes cbr = ts::read_file(ts::data_path("cli/cbr128_stereo44.mp3"));
    const Bytes l2 = ts::read_file(ts::data_path("cli/layer2_stereo48.mp2"));
    for (const Bytes *data : {&cbr, &l2}) {
        const bool xing = data == &cbr;
        const Output full = run(*data, 0, {0});
        const uint64_t total = full.pcm.size() / 2;
        Stream st(0);
        ASSERT_TRUE(st.s);
        uint64_t length = 0;
        EXPECT_EQ(mp3d_stream_length(st.s, data->size(), &length), MP3D_STREAM_NEED_INPUT);
        std::vector<uint64_t> index(16);
        ASSERT_EQ(mp3d_stream_set_index(st.s, index.data(), 16), MP3D_OK);
        Output o;
        const size_t half = data->size() / 2;
        for (size_t k = 0; k < half;) {
            k += mp3d_stream_write(st.s, data->data() + k, half - k);
            drain(st.s, o);
        }
        const int32_t mid = mp3d_stream_length(st.s, data->size(), &length);
        if (xing) {
            EXPECT_EQ(mid, MP3D_OK);
            EXPECT_EQ(length, total);
        } else {
            EXPECT_EQ(mid, MP3D_STREAM_ESTIMATE);
            EXPECT_NEAR(double(length), double(total), 0.05 * double(total));
        }
        size_t off = half;
        while (off < data->size()) {
            off += mp3d_stream_write(st.s, data->data() + off, data->size() - off);
            drain(st.s, o);
        }
        mp3d_stream_finish(st.s);
        drain(st.s, o);
        EXPECT_TRUE(o.pcm == full.pcm);
        EXPECT_EQ(mp3d_stream_length(st.s, 0, &length), MP3D_OK);
        EXPECT_EQ(length, total);
        uint64_t at = 0;
        EXPECT_EQ(mp3d_stream_position(st.s, &at), MP3D_OK);
        EXPECT_EQ(at, total);
        // Back to the middle.
        uint64_t from = 0;
        ASSERT_EQ(mp3d_stream_seek_sample(st.s, total / 2, data->size(), &from), MP3D_OK);
        Output again;
        again.formats.push_back(full.formats[0]);
        again.format_at.push_back(0);
        for (size_t k = size_t(from); k < data->size();) {
            k += mp3d_stream_write(st.s, data->data() + k, data->size() - k);
            drain(st.s, again);
        }
        mp3d_stream_finish(st.s);
        drain(st.s, again);
        EXPECT_TRUE(std::equal(again.pcm.begin(), again.pcm.end(), full.pcm.begin() + long(total)));
        EXPECT_EQ(again.pcm.size(), full.pcm.size() - size_t(total));
    }
    // Misuse.
    Stream st(0);
    uint64_t v;
    uint32_t a, b;
    EXPECT_EQ(mp3d_stream_set_index(nullptr, nullptr, 0), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(mp3d_stream_set_index(st.s, nullptr, 5), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(mp3d_stream_index(st.s, &a, nullptr), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(mp3d_stream_length(st.s, 0, nullptr), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(mp3d_stream_position(nullptr, &v), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(mp3d_stream_seek_sample(st.s, 0, 0, nullptr), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(mp3d_stream_seek_sample(st.s, 0, 0, &v), MP3D_STREAM_NEED_INPUT);
    EXPECT_EQ(mp3d_stream_scan(st.s, nullptr, 3), MP3D_ERR_ARGUMENT);
    const uint8_t byte = 0;
    ASSERT_EQ(mp3d_stream_write(st.s, &byte, 1), 1u);
    EXPECT_EQ(mp3d_stream_scan(st.s, &byte, 1), MP3D_ERR_ARGUMENT);  // written to already
    EXPECT_EQ(mp3d_stream_index(st.s, &a, &b), MP3D_OK);
}

// Every tag the stream takes out reaches a sink, in pieces of the bytes as
// written: its kind, where it starts, its size; for any chunking.
TEST(Stream, TagsToTheHost) {
    const Bytes cbr = ts::read_file(ts::data_path("cli/cbr128_stereo44.mp3"));
    const Bytes l2 = ts::read_file(ts::data_path("cli/layer2_stereo48.mp2"));
    struct Case {
        const char *name;
        Bytes data;
        std::vector<int32_t> kinds;  // in the order handed over
    };
    const std::vector<Case> cases = {
        {"id3v2 twice, id3v1",
         tags::cat({tags::id3v2(5000), tags::id3v2(40, true), cbr, tags::id3v1()}),
         {MP3D_STREAM_TAG_ID3V2, MP3D_STREAM_TAG_ID3V2, MP3D_STREAM_TAG_ID3V1}},
        {"ape with a header, id3v1", tags::cat({l2, tags::apev2(3, 20000, true), tags::id3v1()}),
         {MP3D_STREAM_TAG_APEV2, MP3D_STREAM_TAG_ID3V1}},
        {"ape footer only", tags::cat({cbr, tags::apev2(1, 300, false)}), {MP3D_STREAM_TAG_APEV2}},
        {"between joined files", tags::cat({cbr, tags::id3v2(3000), cbr}), {MP3D_STREAM_TAG_ID3V2}},
    };
    struct Tag {
        int32_t kind;
        uint64_t offset, size;
        Bytes bytes;
    };
    for (const Case &c : cases) {
        for (size_t chunk : {size_t(1), size_t(7), size_t(0)}) {
            Stream st(0);
            ASSERT_TRUE(st.s);
            std::vector<Tag> got;
            mp3d_stream_set_tag_sink(
                st.s,
                [](void *ctx, int32_t kind, uint64_t offset, uint64_t size, uint64_t at,
                   const uint8_t *bytes, size_t n) {
                    auto &v = *static_cast<std::vector<Tag> *>(ctx);
                    if (at == 0) v.push_back(Tag{kind, offset, size, {}});
                    ASSERT_EQ(v.back().bytes.size(), at);
                    v.back().bytes.insert(v.back().bytes.end(), bytes, bytes + n);
                },
                &got);
            Output o;
            uint32_t rng = 3;
            for (size_t off = 0; off < c.data.size();) {
                rng = rng * 1103515245u + 12345u;
                const size_t n = std::min(chunk ? chunk : 1 + (rng >> 8) % 9000, c.data.size() - off);
                off += mp3d_stream_write(st.s, c.data.data() + off, n);
                drain(st.s, o);
            }
            mp3d_stream_finish(st.s);
            drain(st.s, o);
            ASSERT_EQ(got.size(), c.kinds.size()) << c.name;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].kind, c.kinds[i]) << c.name;
                ASSERT_EQ(got[i].bytes.size(), got[i].size) << c.name;
                ASSERT_LE(got[i].offset + got[i].size, c.data.size()) << c.name;
                EXPECT_TRUE(std::equal(got[i].bytes.begin(), got[i].bytes.end(),
                                       c.data.begin() + long(got[i].offset)))
                    << c.name << " tag " << i;
            }
        }
    }
}

// Decodes `data` from the offset a seek to `target` gives, after a scan.
std::vector<int16_t> seek_and_decode(const Bytes &data, uint32_t flags, uint64_t target) {
    Stream st(flags);
    std::vector<uint64_t> index(64);
    mp3d_stream_set_index(st.s, index.data(), 64);
    mp3d_stream_scan(st.s, data.data(), data.size());
    mp3d_stream_scan(st.s, nullptr, 0);
    uint64_t off = 0;
    EXPECT_EQ(mp3d_stream_seek_sample(st.s, target, data.size(), &off), MP3D_OK);
    Output o;
    o.formats.push_back(Mp3dStreamFormat{44100, 2, 3, 1, 0});
    o.format_at.push_back(0);
    for (size_t k = size_t(off); k < data.size();) {
        k += mp3d_stream_write(st.s, data.data() + k, data.size() - k);
        drain(st.s, o);
    }
    mp3d_stream_finish(st.s);
    drain(st.s, o);
    return o.pcm;
}

// The timeline: damage in the middle (random bytes over a few frames)
// costs the frames whose headers it hit; those behind it whose main data
// it hit, or whose successor it hit, give silence in their place, so that
// a seek behind the damage gives the full decode, cut, as without damage
// it would. Without the flag those frames are dropped and the seek lands
// a few frames off.
TEST(Stream, TimelineKeepsEveryFrameInItsPlace) {
    const Bytes clean = ts::read_file(ts::data_path("cli/seek_l3.mp3"));
    Bytes data = clean;
    uint32_t x = 11;
    for (size_t i = 6000; i < 6900; ++i) data[i] = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    const Output plain = run(data, 0, {0});
    const Output timeline = run(data, MP3D_STREAM_TIMELINE, {0});
    EXPECT_GT(timeline.info.concealed, 0u);
    EXPECT_EQ(plain.info.concealed, 0u);
    EXPECT_EQ(timeline.pcm.size(), plain.pcm.size() + timeline.info.concealed * 576 * 2);
    // Behind the damage.
    const uint64_t total = timeline.pcm.size() / 2;
    for (uint64_t target : {total / 2, total * 3 / 4, total - 100}) {
        const std::vector<int16_t> got = seek_and_decode(data, MP3D_STREAM_TIMELINE, target);
        ASSERT_EQ(got.size(), size_t(total - target) * 2) << target;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), timeline.pcm.begin() + long(target * 2)))
            << target;
    }
    // The same bytes without the timeline: the seek counts frames the
    // decode dropped.
    const uint64_t p_total = plain.pcm.size() / 2, target = p_total * 3 / 4;
    const std::vector<int16_t> off = seek_and_decode(data, 0, target);
    EXPECT_NE(off.size(), size_t(p_total - target) * 2);
}

TEST(Stream, Misuse) {
    std::vector<uint64_t> mem(mp3d_stream_mem_size() / 8 + 2);
    EXPECT_EQ(mp3d_stream_init(nullptr, mp3d_stream_mem_size(), 0), nullptr);
    EXPECT_EQ(mp3d_stream_init(mem.data(), mp3d_stream_mem_size() - 1, 0), nullptr);
    EXPECT_EQ(
        mp3d_stream_init(reinterpret_cast<uint8_t *>(mem.data()) + 4, mp3d_stream_mem_size(), 0),
        nullptr);
    Mp3dStream *s = mp3d_stream_init(mem.data(), mp3d_stream_mem_size(), 0);
    ASSERT_TRUE(s);
    int16_t pcm[4];
    size_t got = 7;
    Mp3dStreamFormat f;
    Mp3dStreamInfo info;
    EXPECT_EQ(mp3d_stream_read(nullptr, pcm, 4, &got), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(mp3d_stream_read(s, nullptr, 4, &got), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(mp3d_stream_read(s, pcm, 4, nullptr), MP3D_ERR_ARGUMENT);
    const uint8_t byte = 0;
    EXPECT_EQ(mp3d_stream_write(nullptr, &byte, 1), 0u);
    EXPECT_EQ(mp3d_stream_write(s, nullptr, 4), 0u);
    EXPECT_EQ(mp3d_stream_format(s, &f), MP3D_STREAM_NEED_INPUT);
    EXPECT_EQ(mp3d_stream_format(nullptr, &f), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(mp3d_stream_info(s, nullptr), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(mp3d_stream_seek(nullptr, 0, 0), MP3D_ERR_ARGUMENT);
    mp3d_stream_finish(nullptr);
    mp3d_stream_reset(nullptr);
    mp3d_stream_set_trace(nullptr, nullptr, nullptr);
    EXPECT_EQ(mp3d_stream_read(s, pcm, 4, &got), MP3D_STREAM_NEED_INPUT);

    const Bytes cbr = ts::read_file(ts::data_path("cli/cbr128_stereo44.mp3"));
    const Bytes twice = tags::cat({cbr, cbr});
    size_t off = mp3d_stream_write(s, twice.data(), twice.size());
    EXPECT_EQ(off, size_t(MP3D_STREAM_INPUT_SIZE));  // the buffer is full
    int32_t st;
    for (;;) {
        st = mp3d_stream_read(s, pcm, 4, &got);
        if (st == MP3D_STREAM_NEW_FORMAT) continue;
        // A small buffer (MP3D_STREAM_INPUT_SIZE) asks for more before the
        // first block: the read made room, so the write takes more.
        if (st == MP3D_STREAM_NEED_INPUT && off < twice.size()) {
            const size_t k = mp3d_stream_write(s, twice.data() + off, twice.size() - off);
            ASSERT_GT(k, 0u);
            off += k;
            continue;
        }
        break;
    }
    EXPECT_EQ(st, MP3D_OK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(mp3d_stream_read(s, pcm, 1, &got), MP3D_ERR_ARGUMENT);  // less than two channels
    // Reset: a new stream, same output.
    mp3d_stream_reset(s);
    EXPECT_EQ(mp3d_stream_format(s, &f), MP3D_STREAM_NEED_INPUT);
    mp3d_stream_finish(s);
    EXPECT_EQ(mp3d_stream_write(s, cbr.data(), 10), 0u);
    EXPECT_EQ(mp3d_stream_read(s, pcm, 4, &got), MP3D_STREAM_END);
    EXPECT_EQ(mp3d_stream_read(s, pcm, 4, &got), MP3D_STREAM_END);
    ASSERT_EQ(mp3d_stream_info(s, &info), MP3D_OK);
    EXPECT_EQ(info.samples, 0u);
    EXPECT_EQ(info.delay, -1);

    // The guard: nothing but sync words never hangs the stream.
    const Bytes ff(100000, 0xFF);
    const Output o = run(ff, 0, {0});
    EXPECT_EQ(o.last, MP3D_STREAM_END);
    EXPECT_TRUE(o.pcm.empty());
}

}  // namespace
