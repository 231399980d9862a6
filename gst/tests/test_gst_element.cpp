// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// mp3ddec on its own, in a GstHarness: frames pushed one per buffer as
// mpegaudioparse would send them, the output checked against the library's
// through the reference host loop (with the tool's gapless trim) bit for bit, buffer by
// buffer for sizes and timestamps; a flush in the middle, damaged frames
// under the base class's error tolerance, and an accurate seek in a real
// pipeline.
#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/check/gstharness.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string.h>

#include "gst_test_util.h"
#include "mp3d_stream.h"
#include "stream_info.h"

namespace {

struct Out {
    std::vector<int16_t> pcm;
    std::vector<GstClockTime> pts, duration;
    std::vector<size_t> samples;  // per channel, per buffer
    int rate = 0, channels = 0;
    GstFlowReturn last = GST_FLOW_OK;
};

// The frames of a file of tests/data, as mpegaudioparse cuts them.
struct Input {
    std::vector<uint8_t> file;
    st::Walk walk;
    int spf = 0;  // samples per frame
    int rate = 0;
    std::string caps;
    GstClockTime pts(size_t frame) const {
        return gst_util_uint64_scale(frame * uint64_t(spf), GST_SECOND, uint64_t(rate));
    }
};

Input load(const std::string &path) {
    Input in;
    in.file = ts::read_file(ts::data_path(path));
    in.walk = st::walk(in.file);
    if (in.walk.frames.empty()) return in;
    const st::Frame &f = in.walk.frames[0];
    in.spf = f.layer == 1 ? 384 : f.layer == 2 || f.version_code == 1 ? 1152 : 576;
    in.rate = f.rate;
    const int version = f.version_code == 1 ? 1 : f.version_code == 0 ? 2 : 3;
    in.caps = "audio/mpeg, mpegversion=(int)1, mpegaudioversion=(int)" + std::to_string(version) +
              ", layer=(int)" + std::to_string(f.layer) + ", rate=(int)" + std::to_string(f.rate) +
              ", channels=(int)" + std::to_string(f.channels) + ", parsed=(boolean)true";
    return in;
}

GstBuffer *frame_buffer(const Input &in, size_t i) {
    const st::Frame &f = in.walk.frames[i];
    GstBuffer *b = gst_buffer_new_allocate(nullptr, f.length, nullptr);
    gst_buffer_fill(b, 0, in.file.data() + f.offset, f.length);
    GST_BUFFER_PTS(b) = in.pts(i);
    GST_BUFFER_DURATION(b) = in.pts(i + 1) - in.pts(i);
    return b;
}

void pull_all(GstHarness *h, Out &o) {
    while (GstBuffer *b = gst_harness_try_pull(h)) {
        if (o.channels == 0) {
            GstCaps *caps = gst_pad_get_current_caps(h->sinkpad);
            GstAudioInfo info;
            if (caps && gst_audio_info_from_caps(&info, caps)) {
                o.rate = GST_AUDIO_INFO_RATE(&info);
                o.channels = GST_AUDIO_INFO_CHANNELS(&info);
            }
            if (caps) gst_caps_unref(caps);
        }
        GstMapInfo map;
        gst_buffer_map(b, &map, GST_MAP_READ);
        const size_t n = map.size / 2;
        const size_t at = o.pcm.size();
        o.pcm.resize(at + n);
        memcpy(o.pcm.data() + at, map.data, n * 2);
        gst_buffer_unmap(b, &map);
        o.pts.push_back(GST_BUFFER_PTS(b));
        o.duration.push_back(GST_BUFFER_DURATION(b));
        o.samples.push_back(o.channels ? n / size_t(o.channels) : 0);
        gst_buffer_unref(b);
    }
}

GstHarness *harness(const Input &in, bool gapless = true) {
    // The stream's flags are taken at start, which the harness does at once.
    GstElement *e = gst_element_factory_make("mp3ddec", nullptr);
    g_object_set(e, "gapless", gboolean(gapless), nullptr);
    GstHarness *h = gst_harness_new_with_element(e, "sink", "src");
    gst_object_unref(e);
    gst_harness_set_src_caps_str(h, in.caps.c_str());
    return h;
}

// Pushes frames [from, to) and pulls what came out.
void push_frames(GstHarness *h, const Input &in, size_t from, size_t to, Out &o) {
    for (size_t i = from; i < to && o.last == GST_FLOW_OK; ++i) {
        o.last = gst_harness_push(h, frame_buffer(in, i));
        pull_all(h, o);
    }
}

void push_eos(GstHarness *h, Out &o) {
    EXPECT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
    pull_all(h, o);
}

Out decode_all(const Input &in, bool gapless = true) {
    GstHarness *h = harness(in, gapless);
    Out o;
    push_frames(h, in, 0, in.walk.frames.size(), o);
    push_eos(h, o);
    gst_harness_teardown(h);
    return o;
}

class Mp3dDec : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(gt::have_element(&why)) << why;
        dir_ = ts::temp_dir();
    }
    void TearDown() override {
        if (!dir_.empty()) rmdir(dir_.c_str());
    }
    std::string dir_;
};

// Each layer and version, with and without a Xing/LAME frame. The buffer
// of an input frame comes out when the next one has arrived, so the output
// buffers are whole frames: Layer I three frames in two decoder blocks
// (1152 samples), Layer II and MPEG-1 Layer III two blocks, MPEG-2 and
// 2.5 Layer III one; only the first and last may be shorter (trimmed).
struct Case {
    const char *path;
    size_t samples;  // per output buffer
};
const Case kCases[] = {
    {"streams/l1-44k-stereo.mp1", 1152},
    {"streams/l1-22k-stereo.mp1", 1152},
    {"streams/l2-tl-48k-stereo-224.mp2", 1152},
    {"streams/l2-tl-16k-mono-32.mp2", 1152},
    {"streams/l3-m1-44k-joint-128.mp3", 1152},
    {"streams/l3-m2-22k-mono-8-tones.mp3", 576},
    {"streams/l3-m25-8k-joint-v3-noise.mp3", 576},
    {"lame/sweep_noise_clicks_22k_64.mp3", 576},
    {"sample.mp3", 1152},
};

TEST_F(Mp3dDec, OutputIsTheReferenceInWholeFramesWithTimestamps) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.path);
        const Input in = load(c.path);
        ASSERT_FALSE(in.walk.frames.empty());
        const Out o = decode_all(in);
        ASSERT_EQ(o.last, GST_FLOW_OK);
        ASSERT_EQ(o.rate, in.rate);
        const std::vector<int16_t> ref = gt::reference_output(ts::data_path(c.path));
        ASSERT_FALSE(ref.empty());
        EXPECT_EQ(o.pcm.size(), ref.size());
        EXPECT_EQ(gt::first_difference(o.pcm, ref), -1);
        ASSERT_FALSE(o.pts.empty());
        size_t before = 0;
        for (size_t i = 0; i < o.pts.size(); ++i) {
            SCOPED_TRACE("buffer " + std::to_string(i));
            if (i > 0 && i + 1 < o.pts.size()) {
                EXPECT_EQ(o.samples[i], c.samples);
            }
            EXPECT_LE(o.samples[i], c.samples);
            const GstClockTime d = gst_util_uint64_scale(o.samples[i], GST_SECOND, o.rate);
            EXPECT_LE(std::max(o.duration[i], d) - std::min(o.duration[i], d), 1u);
            // Each buffer starts at the time of the input frame it begins
            // in; from the second on (the first may be trimmed at its
            // start) they follow each other without a gap.
            const uint64_t frame =
                gst_util_uint64_scale_round(o.pts[i], in.rate, GST_SECOND * in.spf);
            EXPECT_EQ(o.pts[i], in.pts(frame));
            if (i >= 2) {
                const GstClockTime expect =
                    o.pts[1] + gst_util_uint64_scale(before - o.samples[0], GST_SECOND, o.rate);
                EXPECT_LE(std::max(o.pts[i], expect) - std::min(o.pts[i], expect), 1u);
            }
            before += o.samples[i];
        }
    }
}

// The stream looks ahead of the frame it decodes (at least the next
// frame's header); the latency the element reports covers what it holds:
// at any point the input pushed ends no later than the output plus it.
TEST_F(Mp3dDec, LatencyCoversWhatIsHeld) {
    for (const char *path : {"streams/l3-m1-44k-joint-128.mp3", "streams/l2-tl-16k-mono-32.mp2"}) {
        SCOPED_TRACE(path);
        const Input in = load(path);
        // Untrimmed: these input timestamps do not leave the trim out.
        GstHarness *h = harness(in, false);
        Out o;
        for (size_t i = 0; i < in.walk.frames.size(); ++i) {
            push_frames(h, in, i, i + 1, o);
            if (o.pts.empty()) continue;
            GstClockTime min = 0, max = 0;
            gst_audio_decoder_get_latency(GST_AUDIO_DECODER(h->element), &min, &max);
            EXPECT_GE(min, in.pts(1));
            const GstClockTime out_end = o.pts.back() + o.duration.back();
            // (Frame times are rounded to the nanosecond.)
            EXPECT_LE(in.pts(i + 1), out_end + max + 1000) << "frame " << i;
        }
        gst_harness_teardown(h);
    }
}

// Fed a frame at a time, the stream decodes a frame once the next one's
// header is in: the latency stays within a couple of frames, whatever the
// bit rate (it used to be a window of 6 KiB: 6 s at 8 kbit/s).
TEST_F(Mp3dDec, LatencyIsAFrameOrTwo) {
    for (const char *path :
         {"streams/l3-m1-44k-joint-128.mp3", "streams/l2-tl-44k-mono-32-tones.mp2",
          "streams/l3-m25-8k-mono-8.mp3"}) {
        SCOPED_TRACE(path);
        Input in = load(path);
        // Short streams several times over (the same format goes on).
        const std::vector<uint8_t> one = in.file;
        while (in.file.size() < 16384) in.file.insert(in.file.end(), one.begin(), one.end());
        in.walk = st::walk(in.file);
        GstHarness *h = harness(in, false);
        Out o;
        push_frames(h, in, 0, in.walk.frames.size(), o);
        GstClockTime min = 0, max = 0;
        gst_audio_decoder_get_latency(GST_AUDIO_DECODER(h->element), &min, &max);
        const GstClockTime frame = in.pts(1);
        if (getenv("MP3D_PRINT_LATENCY"))
            printf("%s: latency %.1f ms = %.2f frames of %.1f ms\n", path, max / 1e6,
                   double(max) / double(frame), frame / 1e6);
        EXPECT_LE(max, 3 * frame);
        push_eos(h, o);
        gst_harness_teardown(h);
    }
}

// A flush in the middle (a seek upstream): the stream starts over, the
// frames after it come out with their own timestamps and, once the
// decoder has the history it lacked (the Layer III main data of earlier
// frames, the filter memories), the same samples as without the flush.
// The first Layer III frames after the flush fail for want of main data,
// which is not damage.
TEST_F(Mp3dDec, FlushStartsOver) {
    for (const char *path : {"streams/l2-tl-44k-stereo-384-crc.mp2",
                             "streams/l3-m1-44k-stereo-v2.mp3", "streams/l1-32k-joint.mp1"}) {
        SCOPED_TRACE(path);
        const Input in = load(path);
        const size_t n = in.walk.frames.size(), k = n / 2 + 1;
        ASSERT_GT(n, 20u);
        const Out whole = decode_all(in, false);
        GstHarness *h = harness(in, false);
        Out before, after;
        push_frames(h, in, 0, n / 3, before);
        ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_flush_start()));
        ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_flush_stop(TRUE)));
        GstSegment seg;
        gst_segment_init(&seg, GST_FORMAT_TIME);
        ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_segment(&seg)));
        push_frames(h, in, k, n, after);
        push_eos(h, after);
        guint damaged = 1;
        g_object_get(h->element, "damaged", &damaged, nullptr);
        EXPECT_EQ(damaged, 0u);
        gst_harness_teardown(h);
        ASSERT_EQ(after.last, GST_FLOW_OK);
        ASSERT_FALSE(after.pts.empty());
        // Frames before `k` are gone; Layer I groups three frames to a
        // buffer, so the first may begin up to two frames later.
        EXPECT_GE(after.pts[0], in.pts(k));
        EXPECT_LE(after.pts[0], in.pts(k + 2));
        const size_t ch = size_t(whole.channels);
        const size_t first =
            size_t(gst_util_uint64_scale_round(after.pts[0] - whole.pts[0], in.rate, GST_SECOND));
        ASSERT_LT(first * ch, whole.pcm.size());
        // Both runs end on the same frame; Layer I puts out a last frame
        // that does not fill a block only in one phase of its group of
        // three.
        const size_t rest = whole.pcm.size() - first * ch;
        const size_t slack = in.spf == 384 ? 576 * ch : 0;
        EXPECT_LE(after.pcm.size(), rest + slack);
        EXPECT_GE(after.pcm.size() + slack, rest);
        // Three frames to settle.
        const size_t settle = 3 * size_t(in.spf) * ch;
        const size_t len = std::min(after.pcm.size(), rest) - slack;
        ASSERT_GT(len, settle);
        const std::vector<int16_t> tail(whole.pcm.begin() + long(first * ch + settle),
                                        whole.pcm.begin() + long(first * ch + len));
        const std::vector<int16_t> got(after.pcm.begin() + long(settle),
                                       after.pcm.begin() + long(len));
        EXPECT_EQ(gt::first_difference(got, tail), -1);
    }
}

// Frames made undecodable: a reserved version in three headers, and (Layer
// III) main data overwritten. Each failure is counted and handed to the
// base class's error tolerance; with the default (-1) the stream plays to
// the end, with max-errors 0 the first failure stops it.
std::vector<uint8_t> damage(const Input &in) {
    std::vector<uint8_t> d = in.file;
    const size_t n = in.walk.frames.size();
    for (size_t i : {n / 4, n / 2, 3 * n / 4}) {
        const st::Frame &f = in.walk.frames[i];
        d[f.offset + 1] = uint8_t((d[f.offset + 1] & ~0x18) | 0x08);
    }
    return d;
}

TEST_F(Mp3dDec, DamagedFramesAreCountedAndSkipped) {
    for (const char *path : {"streams/l3-m1-44k-joint-128.mp3", "streams/l2-tl-48k-joint-96.mp2"}) {
        SCOPED_TRACE(path);
        Input in = load(path);
        const size_t n = in.walk.frames.size();
        const Out clean = decode_all(in);
        in.file = damage(in);
        for (int max_errors : {-1, 0}) {
            GstHarness *h = harness(in);
            g_object_set(h->element, "max-errors", max_errors, nullptr);
            GstBus *bus = gst_bus_new();
            gst_element_set_bus(h->element, bus);
            Out o;
            push_frames(h, in, 0, n, o);
            if (max_errors < 0) {
                EXPECT_EQ(o.last, GST_FLOW_OK);
                push_eos(h, o);
                guint damaged = 0;
                g_object_get(h->element, "damaged", &damaged, nullptr);
                EXPECT_GE(damaged, 3u);
                GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING);
                EXPECT_NE(m, nullptr);
                if (m) gst_message_unref(m);
                // Each damaged header costs its frame and the one before it
                // (whose next-frame test fails); Layer III may lose a few
                // more to the main data they shared.
                EXPECT_LE(o.pcm.size(), clean.pcm.size());
                EXPECT_GE(o.pcm.size() + 3 * 4 * size_t(in.spf) * size_t(o.channels),
                          clean.pcm.size());
            } else {
                EXPECT_EQ(o.last, GST_FLOW_ERROR);
                GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
                EXPECT_NE(m, nullptr);
                if (m) gst_message_unref(m);
            }
            gst_element_set_bus(h->element, nullptr);
            gst_object_unref(bus);
            gst_harness_teardown(h);
        }
    }
}

// Bytes that are no MPEG audio at all: nothing comes out, nothing hangs,
// every buffer is finished.
TEST_F(Mp3dDec, ForeignDataEndsCleanly) {
    Input in = load("streams/l2-tl-48k-joint-96.mp2");
    std::vector<uint8_t> noise(in.file.size());
    uint32_t x = 1;
    for (uint8_t &b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    in.file = noise;
    GstHarness *h = harness(in);
    Out o;
    push_frames(h, in, 0, in.walk.frames.size(), o);
    push_eos(h, o);
    EXPECT_EQ(o.last, GST_FLOW_OK);
    gst_harness_teardown(h);
}

// The element's memory comes from malloc as it was: filled with one
// pattern, then another (glibc's M_PERTURB; under ASan its own fill), the
// output is the stream's in zeroed memory. A Layer I stream whose first
// frame fails (allocation 15) completes its next block from memory no
// frame wrote.
TEST_F(Mp3dDec, OutputDoesNotDependOnWhatTheMemoryHeld) {
    for (const char *path : {"streams/l1-44k-stereo.mp1", "streams/l1-32k-mono.mp1"}) {
        SCOPED_TRACE(path);
        Input in = load(path);
        ASSERT_FALSE(in.walk.frames.empty());
        in.file[in.walk.frames[0].offset + 4] |= 0xF0;
        std::vector<uint8_t> frames;
        for (const st::Frame &f : in.walk.frames)
            frames.insert(frames.end(), in.file.begin() + long(f.offset),
                          in.file.begin() + long(f.offset + f.length));
        std::vector<uint64_t> mem(mp3d_stream_mem_size() / 8 + 1);
        Mp3dStream *s = mp3d_stream_init(mem.data(), mem.size() * 8, MP3D_STREAM_KEEP_TAGS);
        ASSERT_NE(s, nullptr);
        std::vector<int16_t> want, pcm(4096);
        size_t off = 0, got = 0;
        for (int32_t st = MP3D_STREAM_NEED_INPUT; st != MP3D_STREAM_END;) {
            if (off < frames.size())
                off += mp3d_stream_write(s, frames.data() + off, frames.size() - off);
            else
                mp3d_stream_finish(s);
            while ((st = mp3d_stream_read(s, pcm.data(), pcm.size(), &got)) == MP3D_OK ||
                   st == MP3D_STREAM_NEW_FORMAT)
                want.insert(want.end(), pcm.begin(), pcm.begin() + long(got));
            ASSERT_TRUE(st == MP3D_STREAM_NEED_INPUT || st == MP3D_STREAM_END) << st;
        }
        for (int fill : {0x55, 0xAA}) {
            SCOPED_TRACE(fill);
#ifdef M_PERTURB
            mallopt(M_PERTURB, fill);
#endif
            const Out o = decode_all(in);
#ifdef M_PERTURB
            mallopt(M_PERTURB, 0);
#endif
            EXPECT_EQ(o.last, GST_FLOW_OK);
            EXPECT_EQ(o.pcm.size(), want.size());
            EXPECT_EQ(gt::first_difference(o.pcm, want), -1);
        }
    }
}

// Buffers that are not frames (no parser in front): every sample still
// comes out once, the same as the reference's, and no buffer is left
// unfinished.
TEST_F(Mp3dDec, BuffersCutAnywhere) {
    for (const char *path :
         {"sample.mp3", "streams/l1-44k-stereo.mp1", "streams/l2-tl-16k-mono-32.mp2"}) {
        SCOPED_TRACE(path);
        Input in = load(path);
        const std::vector<int16_t> ref = gt::reference_output(ts::data_path(path));
        for (size_t cut : {1000u, 97u, 5000u}) {
            SCOPED_TRACE(cut);
            st::Walk pieces;
            for (size_t at = in.walk.frames[0].offset; at < in.walk.end; at += cut) {
                st::Frame f;
                f.offset = at;
                f.length = std::min(cut, in.walk.end - at);
                pieces.frames.push_back(f);
            }
            Input cut_in = in;
            cut_in.walk = pieces;
            const Out o = decode_all(cut_in);
            EXPECT_EQ(o.last, GST_FLOW_OK);
            EXPECT_EQ(gt::first_difference(o.pcm, ref), -1);
        }
    }
}

// Bit flips anywhere, buffers of any size, a flush half way: every push
// succeeds (max-errors is -1), the end comes, nothing is left behind (the
// sanitizer build runs this too).
TEST_F(Mp3dDec, RandomDamageNeverStalls) {
    uint32_t x = 7;
    auto rnd = [&x]() { return x = x * 1664525u + 1013904223u; };
    for (const char *path : {"sample.mp3", "streams/l1-44k-stereo.mp1",
                             "streams/l2-tl-16k-mono-32.mp2", "streams/l3-m2-22k-joint-64.mp3"}) {
        SCOPED_TRACE(path);
        const Input in = load(path);
        for (int it = 0; it < 20; ++it) {
            SCOPED_TRACE(it);
            Input d = in;
            const size_t flips = 1 + rnd() % 200;
            for (size_t k = 0; k < flips; ++k)
                d.file[rnd() % d.file.size()] ^= uint8_t(1u << (rnd() % 8));
            d.walk.frames.clear();
            for (size_t at = 0; at < d.file.size();) {
                st::Frame f;
                f.offset = at;
                f.length = std::min<size_t>(1 + rnd() % 3000, d.file.size() - at);
                d.walk.frames.push_back(f);
                at += f.length;
            }
            const size_t n = d.walk.frames.size();
            GstHarness *h = harness(d, it % 2 == 0);
            Out o;
            push_frames(h, d, 0, n / 2, o);
            if (it % 3 == 0) {
                EXPECT_TRUE(gst_harness_push_event(h, gst_event_new_flush_start()));
                EXPECT_TRUE(gst_harness_push_event(h, gst_event_new_flush_stop(TRUE)));
                GstSegment seg;
                gst_segment_init(&seg, GST_FORMAT_TIME);
                EXPECT_TRUE(gst_harness_push_event(h, gst_event_new_segment(&seg)));
            }
            push_frames(h, d, n / 2, n, o);
            push_eos(h, o);
            EXPECT_EQ(o.last, GST_FLOW_OK);
            gst_harness_teardown(h);
        }
    }
}

// An accurate flushing seek in filesrc ! mpegaudioparse ! mp3ddec: the
// first buffer starts at the seek point and, after the frames the parser
// sends ahead of it to warm the decoder up, the samples are those of a run
// from the start; the end is trimmed as without the seek.
TEST_F(Mp3dDec, AccurateSeekInAPipeline) {
    if (!gt::have_factory("mpegaudioparse")) GTEST_SKIP() << "mpegaudioparse is not installed";
    const struct {
        const char *path;
        GstClockTime target;
    } seeks[] = {{"sample.mp3", GST_SECOND * 3 / 2},
                 {"streams/l2-tl-48k-stereo-224.mp2", GST_SECOND / 2},
                 {"streams/l3-m2-24k-stereo-160-crc.mp3", GST_SECOND / 4}};
    for (const auto &c : seeks) {
        const char *path = c.path;
        const GstClockTime target = c.target;
        SCOPED_TRACE(path);
        const std::vector<int16_t> ref = gt::reference_output(ts::data_path(path));
        ASSERT_FALSE(ref.empty());
        GError *err = nullptr;
        GstElement *pipe = gst_parse_launch(
            "filesrc name=in ! mpegaudioparse ! mp3ddec ! appsink name=out sync=false", &err);
        ASSERT_NE(pipe, nullptr) << (err ? err->message : "");
        GstElement *src = gst_bin_get_by_name(GST_BIN(pipe), "in");
        g_object_set(src, "location", ts::data_path(path).c_str(), nullptr);
        gst_object_unref(src);
        GstElement *sink = gst_bin_get_by_name(GST_BIN(pipe), "out");
        ASSERT_EQ(gst_element_set_state(pipe, GST_STATE_PAUSED), GST_STATE_CHANGE_ASYNC);
        ASSERT_EQ(gst_element_get_state(pipe, nullptr, nullptr, 5 * GST_SECOND),
                  GST_STATE_CHANGE_SUCCESS);
        ASSERT_TRUE(gst_element_seek_simple(
            pipe, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
            target));
        gst_element_set_state(pipe, GST_STATE_PLAYING);
        std::vector<int16_t> pcm;
        GstClockTime first = GST_CLOCK_TIME_NONE;
        int rate = 0, channels = 0;
        // A bounded wait: a pipeline that fails posts an error and never
        // reaches EOS.
        while (GstSample *s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
            GstBuffer *b = gst_sample_get_buffer(s);
            if (!GST_CLOCK_TIME_IS_VALID(first)) {
                GstAudioInfo info;
                gst_audio_info_from_caps(&info, gst_sample_get_caps(s));
                rate = GST_AUDIO_INFO_RATE(&info);
                channels = GST_AUDIO_INFO_CHANNELS(&info);
                first = GST_BUFFER_PTS(b);
            }
            GstMapInfo map;
            gst_buffer_map(b, &map, GST_MAP_READ);
            pcm.insert(pcm.end(), reinterpret_cast<const int16_t *>(map.data),
                       reinterpret_cast<const int16_t *>(map.data) + map.size / 2);
            gst_buffer_unmap(b, &map);
            gst_sample_unref(s);
        }
        EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
        gst_element_set_state(pipe, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipe);
        ASSERT_GT(rate, 0);
        EXPECT_EQ(first, target);
        const size_t at = size_t(gst_util_uint64_scale_round(target, rate, GST_SECOND)) * channels;
        ASSERT_LT(at, ref.size());
        const std::vector<int16_t> tail(ref.begin() + long(at), ref.end());
        EXPECT_EQ(pcm.size(), tail.size());
        EXPECT_EQ(gt::first_difference(pcm, tail), -1);
    }
}

// Without a parser (filesrc ! mp3ddec): buffers of any size, no upstream
// element that takes a TIME seek. The element decodes as with the
// parser, answers the duration from the stream's length and seeks by the
// stream's index: after a first run to the end, an accurate seek gives
// the samples of the full decode from the target on.
struct Pulled {
    std::vector<int16_t> pcm;
    GstClockTime first = GST_CLOCK_TIME_NONE;
    int rate = 0, channels = 0;
};

Pulled pull_to_eos(GstElement *sink) {
    Pulled p;
    // A bounded wait: a pipeline that fails posts an error and never
    // reaches EOS.
    while (GstSample *s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        GstBuffer *b = gst_sample_get_buffer(s);
        if (!GST_CLOCK_TIME_IS_VALID(p.first)) {
            GstAudioInfo info;
            gst_audio_info_from_caps(&info, gst_sample_get_caps(s));
            p.rate = GST_AUDIO_INFO_RATE(&info);
            p.channels = GST_AUDIO_INFO_CHANNELS(&info);
            p.first = GST_BUFFER_PTS(b);
        }
        GstMapInfo map;
        gst_buffer_map(b, &map, GST_MAP_READ);
        p.pcm.insert(p.pcm.end(), reinterpret_cast<const int16_t *>(map.data),
                     reinterpret_cast<const int16_t *>(map.data) + map.size / 2);
        gst_buffer_unmap(b, &map);
        gst_sample_unref(s);
    }
    return p;
}

// The stream's parts from a scan of the file: the values (channels
// interleaved) before output sample `t`, its time and the duration, part
// by part.
struct Timeline {
    size_t values_before = 0;
    GstClockTime at = 0, duration = 0;
};

Timeline timeline(const std::vector<uint8_t> &file, uint64_t t) {
    Timeline tl;
    std::vector<uint64_t> mem(mp3d_stream_mem_size() / 8 + 1);
    Mp3dStream *s = mp3d_stream_init(mem.data(), mp3d_stream_mem_size(), 0);
    if (!s) return tl;
    mp3d_stream_scan(s, file.data(), file.size());
    mp3d_stream_scan(s, nullptr, 0);
    Mp3dStreamPart p;
    for (uint32_t i = 0; mp3d_stream_part(s, i, &p) == MP3D_OK; ++i) {
        const uint64_t before = t > p.first_sample ? std::min(t - p.first_sample, p.samples) : 0;
        tl.values_before += size_t(before) * size_t(p.channels);
        tl.at += gst_util_uint64_scale(before, GST_SECOND, uint64_t(p.sampling_rate));
        tl.duration += gst_util_uint64_scale(p.samples, GST_SECOND, uint64_t(p.sampling_rate));
    }
    return tl;
}

TEST_F(Mp3dDec, SeekWithoutAParser) {
    const struct {
        const char *path;
        uint64_t target;  // sample per channel, over all parts
        bool joined;      // the reference host loop does not start the parts over
    } seeks[] = {{"streams/l3-m1-44k-joint-128.mp3", 30001, false},      // CBR
                 {"streams/l3-m1-44k-stereo-v2.mp3", 20000, false},      // VBR, LAME tag
                 {"streams/l3-m1-44k-joint-v5-tags.mp3", 15677, false},  // VBR, ID3 tags
                 {"streams/l2-tl-48k-stereo-224.mp2", 24000, false},
                 {"streams/l1-44k-stereo.mp1", 12345, false},
                 {"joined/stereo_mono.mp3", 25000, true},  // into the mono part
                 {"joined/44k_48k.mp3", 30000, true}};
    for (const auto &c : seeks) {
        SCOPED_TRACE(c.path);
        const std::vector<int16_t> ref = gt::reference_output(ts::data_path(c.path));
        ASSERT_FALSE(ref.empty());
        const Timeline tl = timeline(ts::read_file(ts::data_path(c.path)), c.target);
        ASSERT_GT(tl.duration, GstClockTime(0));
        GError *err = nullptr;
        GstElement *pipe =
            gst_parse_launch("filesrc name=in ! mp3ddec name=dec ! appsink name=out sync=false", &err);
        ASSERT_NE(pipe, nullptr) << (err ? err->message : "");
        GstElement *src = gst_bin_get_by_name(GST_BIN(pipe), "in");
        g_object_set(src, "location", ts::data_path(c.path).c_str(), nullptr);
        gst_object_unref(src);
        GstElement *sink = gst_bin_get_by_name(GST_BIN(pipe), "out");
        // Before the end, an estimate from what has passed.
        ASSERT_EQ(gst_element_set_state(pipe, GST_STATE_PAUSED), GST_STATE_CHANGE_ASYNC);
        ASSERT_EQ(gst_element_get_state(pipe, nullptr, nullptr, 10 * GST_SECOND),
                  GST_STATE_CHANGE_SUCCESS);
        gint64 duration = -1;
        EXPECT_TRUE(gst_element_query_duration(pipe, GST_FORMAT_TIME, &duration));
        EXPECT_GT(duration, 0);
        gst_element_set_state(pipe, GST_STATE_PLAYING);
        const Pulled all = pull_to_eos(sink);
        EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
        ASSERT_GT(all.channels, 0);
        EXPECT_EQ(all.first, GstClockTime(0));
        // Nothing is damaged (an ID3v1 tag at the end is no damaged frame).
        GstElement *dec = gst_bin_get_by_name(GST_BIN(pipe), "dec");
        guint damaged = 1;
        g_object_get(dec, "damaged", &damaged, nullptr);
        gst_object_unref(dec);
        EXPECT_EQ(damaged, 0u);
        if (!c.joined) {
            EXPECT_EQ(gt::first_difference(all.pcm, ref), -1);
        }
        // The length, exact once the stream has been through.
        EXPECT_TRUE(gst_element_query_duration(pipe, GST_FORMAT_TIME, &duration));
        EXPECT_EQ(duration, gint64(tl.duration));
        if (!c.joined) {
            EXPECT_EQ(duration, gint64(gst_util_uint64_scale(ref.size() / size_t(all.channels),
                                                             GST_SECOND, uint64_t(all.rate))));
        }
        const GstClockTime at = tl.at;
        gst_element_set_state(pipe, GST_STATE_PAUSED);
        ASSERT_TRUE(gst_element_seek_simple(
            pipe, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), at));
        ASSERT_EQ(gst_element_get_state(pipe, nullptr, nullptr, 10 * GST_SECOND),
                  GST_STATE_CHANGE_SUCCESS);
        gint64 position = -1;
        EXPECT_TRUE(gst_element_query_position(pipe, GST_FORMAT_TIME, &position));
        EXPECT_EQ(position, gint64(at));
        gst_element_set_state(pipe, GST_STATE_PLAYING);
        const Pulled cut = pull_to_eos(sink);
        EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
        gst_element_set_state(pipe, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipe);
        if (!c.joined) {
            EXPECT_EQ(cut.first, at);
        }
        // The cut of the full decode (of the run above for joined files,
        // which equals mpegaudioparse ! mp3ddec's).
        const std::vector<int16_t> &full = c.joined ? all.pcm : ref;
        ASSERT_LT(tl.values_before, full.size());
        const std::vector<int16_t> tail(full.begin() + long(tl.values_before), full.end());
        EXPECT_EQ(cut.pcm.size(), tail.size());
        EXPECT_EQ(gt::first_difference(cut.pcm, tail), -1);
    }
}

// A seek past what the stream has seen starts at an estimate: it still
// lands on the target's time and plays to the end.
TEST_F(Mp3dDec, SeekAheadWithoutAParserPlaysOn) {
    const char *path = "streams/l3-m1-44k-joint-128.mp3";
    const std::vector<int16_t> ref = gt::reference_output(ts::data_path(path));
    ASSERT_FALSE(ref.empty());
    GError *err = nullptr;
    GstElement *pipe =
        gst_parse_launch("filesrc name=in blocksize=1024 ! mp3ddec ! appsink name=out sync=false",
                         &err);
    ASSERT_NE(pipe, nullptr) << (err ? err->message : "");
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipe), "in");
    g_object_set(src, "location", ts::data_path(path).c_str(), nullptr);
    gst_object_unref(src);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipe), "out");
    ASSERT_EQ(gst_element_set_state(pipe, GST_STATE_PAUSED), GST_STATE_CHANGE_ASYNC);
    ASSERT_EQ(gst_element_get_state(pipe, nullptr, nullptr, 10 * GST_SECOND),
              GST_STATE_CHANGE_SUCCESS);
    const GstClockTime at = GST_SECOND * 7 / 10;
    ASSERT_TRUE(gst_element_seek_simple(
        pipe, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), at));
    gst_element_set_state(pipe, GST_STATE_PLAYING);
    const Pulled cut = pull_to_eos(sink);
    EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
    gst_element_set_state(pipe, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipe);
    EXPECT_EQ(cut.first, at);
    EXPECT_FALSE(cut.pcm.empty());
    EXPECT_LT(cut.pcm.size(), ref.size() / 2);
}

}  // namespace
