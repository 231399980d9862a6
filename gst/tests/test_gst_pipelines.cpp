// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// mp3ddec in gst-launch-1.0 pipelines, as a user runs it, with the build's
// plugin on GST_PLUGIN_PATH (each run bounded in time, so a stall fails):
//   filesrc ! mpegaudioparse ! mp3ddec ! wavenc ! filesink
// on every stream of the manifest and the lame streams: the same samples as
// the reference host loop (with the tool's gapless trim), and within the
// project's peer bar (60 dB, see tests/streams/test_peers.cpp) of
// mpg123audiodec in the same pipeline; a damaged stream plays to the end;
// gst-inspect-1.0 shows the element; the rank comes from MP3D_GST_RANK and
// decides whether decodebin picks the element.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include "gst_test_util.h"
#include "stream_info.h"

namespace {

// Standard output of a shell command (standard error dropped).
std::string capture(const std::string &cmd, int *status = nullptr) {
    std::string out;
    FILE *p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

class Pipelines : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef MP3D_GST_SANITIZED
        GTEST_SKIP() << "the plugin is built with a sanitizer runtime, which gst-launch-1.0 "
                        "cannot load (the harness tests cover the element in this build)";
#endif
        std::string why;
        ASSERT_TRUE(gt::have_element(&why)) << why;
        if (!ts::have_program("gst-launch-1.0") || !gt::have_factory("mpegaudioparse") ||
            !gt::have_factory("wavenc"))
            GTEST_SKIP() << "gst-launch-1.0, mpegaudioparse or wavenc missing "
                            "(gstreamer1.0-tools, gstreamer1.0-plugins-good)";
        dir_ = ts::temp_dir();
    }
    void TearDown() override {
        if (!dir_.empty()) rmdir(dir_.c_str());
    }
    // Decodes `path` with `decoder` in the pipeline; channels 0 on failure.
    // ID3 tags are id3demux's to take off, as decodebin would: the parser
    // alone takes a tag's bytes for frames.
    gt::Wav run(const std::string &path, const std::string &decoder) {
        const std::string out = dir_ + "/out.wav";
        const std::vector<uint8_t> d = ts::read_file(path);
        const bool id3 = (d.size() >= 3 && memcmp(d.data(), "ID3", 3) == 0) ||
                         (d.size() >= 128 && memcmp(&d[d.size() - 128], "TAG", 3) == 0);
        const std::string cmd =
            "timeout 120 gst-launch-1.0 -q filesrc location=" + gt::quote(path) +
            (id3 ? " ! id3demux" : "") + " ! mpegaudioparse ! " + decoder +
            " ! wavenc ! filesink location=" + gt::quote(out);
        gt::Wav w;
        if (ts::run(cmd) == 0) w = gt::read_wav(out);
        remove(out.c_str());
        return w;
    }
    std::string dir_;
};

std::vector<std::string> streams() {
    std::vector<std::string> v;
    for (const st::Entry &e : st::manifest()) v.push_back(e.path);
    for (const char *p :
         {"lame/sweep_noise_clicks_22k_64.mp3", "lame/sweep_noise_clicks_44k_128.mp3"})
        v.push_back(p);
    return v;
}

TEST_F(Pipelines, EveryStreamGivesTheReferenceSamples) {
    for (const std::string &p : streams()) {
        SCOPED_TRACE(p);
        const std::string path = ts::data_path(p);
        const gt::Wav w = run(path, "mp3ddec");
        ASSERT_GT(w.channels, 0) << "pipeline failed";
        const std::vector<int16_t> ref = gt::reference_output(path);
        ASSERT_FALSE(ref.empty());
        EXPECT_EQ(w.pcm.size(), ref.size());
        EXPECT_EQ(gt::first_difference(w.pcm, ref), -1);
    }
}

// The manifest's level says where the bar applies: quiet and clipped
// streams are compared and reported but not held to it.
TEST_F(Pipelines, Mpg123audiodecAgrees) {
    if (!gt::have_factory("mpg123audiodec")) GTEST_SKIP() << "mpg123audiodec is not installed";
    for (const st::Entry &e : st::manifest()) {
        SCOPED_TRACE(e.path);
        const std::string path = ts::data_path(e.path);
        const gt::Wav ours = run(path, "mp3ddec");
        const gt::Wav theirs = run(path, "mpg123audiodec");
        ASSERT_GT(ours.channels, 0);
        if (theirs.channels == 0 || theirs.pcm.empty()) {
            ADD_FAILURE() << "mpg123audiodec gave nothing";
            continue;
        }
        ASSERT_EQ(ours.channels, theirs.channels);
        const ts::Comparison c =
            ts::compare_aligned_fast(ours.pcm, theirs.pcm, ours.channels, 2304L * ours.channels);
        printf("%-42s SNR %6.1f dB, max diff %5d LSB, lag %+5ld, length %+6ld\n", e.path.c_str(),
               c.snr_db, c.max_diff, c.offset,
               (long(ours.pcm.size()) - long(theirs.pcm.size())) / ours.channels);
        EXPECT_GT(c.overlap, 0u);
        if (e.level == "normal") {
            EXPECT_GE(c.snr_db, 60.0) << "max diff " << c.max_diff;
        }
    }
}

// Three headers with a reserved version and a run of overwritten bytes:
// the parser skips what it cannot frame, the element what it cannot
// decode; the pipeline ends normally with nearly all of the samples.
TEST_F(Pipelines, DamagedStreamPlaysToTheEnd) {
    for (const char *p :
         {"sample.mp3", "streams/l2-tl-48k-joint-96.mp2", "streams/l1-44k-stereo.mp1"}) {
        SCOPED_TRACE(p);
        std::vector<uint8_t> file = ts::read_file(ts::data_path(p));
        const st::Walk walk = st::walk(file);
        const size_t n = walk.frames.size();
        ASSERT_GT(n, 20u);
        for (size_t i : {n / 4, n / 2, 3 * n / 4}) {
            const st::Frame &f = walk.frames[i];
            file[f.offset + 1] = uint8_t((file[f.offset + 1] & ~0x18) | 0x08);
        }
        const st::Frame &f = walk.frames[n / 3];
        for (size_t i = f.offset + 10; i < f.offset + f.length / 2; ++i) file[i] = uint8_t(i * 37);
        const std::string damaged = dir_ + "/damaged.mpa";
        FILE *out = fopen(damaged.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        fwrite(file.data(), 1, file.size(), out);
        fclose(out);
        const gt::Wav w = run(damaged, "mp3ddec");
        remove(damaged.c_str());
        ASSERT_GT(w.channels, 0) << "pipeline failed";
        const std::vector<int16_t> ref = gt::reference_output(ts::data_path(p));
        // At most the damaged frames, their neighbours and (Layer III) the
        // frames whose main data they held are lost.
        const size_t spf = walk.frames[0].layer == 1 ? 384 : 1152;
        EXPECT_LE(w.pcm.size(), ref.size());
        EXPECT_GE(w.pcm.size() + 16 * spf * size_t(w.channels), ref.size());
    }
}

// Files joined together at other rates, layers and channel counts: the
// parser sends new caps, the stream starts over at each file (its own
// Xing/LAME frame and trim), the element sets the new output format after
// the old format's last samples. The output is the reference's of each file, one
// after the other.
TEST_F(Pipelines, JoinedFilesChangeTheFormat) {
    const char *parts[] = {"streams/l3-m1-44k-joint-128.mp3", "streams/l3-m1-48k-joint-320-crc.mp3",
                           "streams/l2-tl-32k-mono-48-crc.mp2",
                           "streams/l3-m2-22k-mono-8-tones.mp3"};
    std::vector<uint8_t> joined;
    std::vector<int16_t> expect;
    for (const char *p : parts) {
        const std::vector<uint8_t> f = ts::read_file(ts::data_path(p));
        joined.insert(joined.end(), f.begin(), f.end());
        const std::vector<int16_t> t = gt::reference_output(ts::data_path(p));
        ASSERT_FALSE(t.empty()) << p;
        expect.insert(expect.end(), t.begin(), t.end());
    }
    const std::string in = dir_ + "/joined.mp3", out = dir_ + "/joined.raw";
    FILE *f = fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(joined.data(), 1, joined.size(), f);
    fclose(f);
    int status = -1;
    const std::string log = capture(
        "timeout 120 gst-launch-1.0 -v filesrc location=" + gt::quote(in) +
            " ! mpegaudioparse ! mp3ddec name=dec ! " + "filesink location=" + gt::quote(out),
        &status);
    EXPECT_EQ(status, 0);
    const std::vector<int16_t> got = ts::read_pcm_file(out);
    remove(in.c_str());
    remove(out.c_str());
    EXPECT_EQ(got.size(), expect.size());
    EXPECT_EQ(gt::first_difference(got, expect), -1);
    // The element's output caps, in order.
    size_t at = 0;
    for (const char *caps :
         {"rate=(int)44100, channels=(int)2", "rate=(int)48000, channels=(int)2",
          "rate=(int)32000, channels=(int)1", "rate=(int)22050, channels=(int)1"}) {
        at = log.find("GstMp3dDec:dec.GstPad:src: caps = audio/x-raw", at);
        ASSERT_NE(at, std::string::npos) << caps;
        EXPECT_EQ(log.compare(log.find("rate=", at), strlen(caps), caps), 0) << caps;
        ++at;
    }
}

TEST_F(Pipelines, InspectShowsCapsAndProperties) {
    int status = -1;
    const std::string out = capture("gst-inspect-1.0 mp3ddec", &status);
    EXPECT_EQ(status, 0);
    for (const char *s :
         {"Codec/Decoder/Audio", "audio/mpeg", "layer: [ 1, 3 ]", "parsed: true", "audio/x-raw",
          "S16LE", "interleaved", "gapless", "damaged", "max-errors", "secondary (128)"})
        EXPECT_NE(out.find(s), std::string::npos) << s << " missing in:\n" << out;
    // The plugin's licence and addresses: the ones the build names.
    for (const std::string &s :
         {std::string("License                  BSD\n"),
          std::string("Source module            mp3d\n"),
          std::string("Origin URL               ") + MP3D_GST_ORIGIN + "\n",
          std::string("Doc-uri                  ") + MP3D_GST_DOC_URI + "\n"})
        EXPECT_NE(out.find(s), std::string::npos) << s << " missing in:\n" << out;
}

// The registry notes MP3D_GST_RANK as a dependency of the plugin, so a
// change of it takes effect at once.
TEST_F(Pipelines, RankFromTheEnvironment) {
    const struct {
        const char *value;
        const char *shown;
    } ranks[] = {{"primary+1", "primary + 1 (257)"},
                 {"PRIMARY", "primary (256)"},
                 {"marginal-4", "marginal - 4 (60)"},
                 {"300", "primary + 44 (300)"},
                 {"none", "none (0)"},
                 {"primary+x", "secondary (128)"},
                 {"-5", "secondary (128)"}};
    for (const auto &r : ranks) {
        SCOPED_TRACE(r.value);
        const std::string out =
            capture(std::string("MP3D_GST_RANK='") + r.value + "' gst-inspect-1.0 mp3ddec");
        EXPECT_NE(out.find(std::string("Rank                     ") + r.shown), std::string::npos)
            << out.substr(0, 200);
    }
    // Above every other MPEG audio decoder decodebin finds mp3ddec; at rank
    // none it never does.
    const std::string pipe =
        "timeout 120 gst-launch-1.0 -v filesrc location=" + gt::quote(ts::data_path("sample.mp3")) +
        " ! decodebin ! fakesink";
    EXPECT_NE(capture("MP3D_GST_RANK=primary+10 " + pipe).find("GstMp3dDec:mp3ddec"),
              std::string::npos);
    EXPECT_EQ(capture("MP3D_GST_RANK=none " + pipe).find("GstMp3dDec:mp3ddec"), std::string::npos);
}

}  // namespace
