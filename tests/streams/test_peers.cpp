// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// mp3d against independent decoders, sample by sample, on every stream of
// the manifest. The peers run as programs: mpg123 without gapless trimming,
// ffmpeg with skip_manual so that it trims nothing either. Both still drop
// the Xing/Info frame at the start of a lame stream, which mp3d decodes as
// a silent frame, and ffmpeg skips the first one or two frames of some
// TwoLAME joint stereo streams (whose first headers differ in mode), so the
// outputs are aligned over +-2304 samples per channel (two frames) before
// they are compared. Where a peer skipped frames that mp3d decoded to sound,
// its first frame was synthesised without the history mp3d had, so that
// frame (1152 samples per channel) is left out of the comparison.
// Streams at normal level must reach 60 dB against each peer (see
// check_peer for streams on which the peers disagree); every stream gets
// one report line.
#include <stdio.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "stream_info.h"

namespace {

struct PeerResult {
    bool ran = false;
    bool warmup_skipped = false;
    std::string error;
    ts::Comparison cmp;
    long length_diff = 0;  // mp3d's samples per channel minus the peer's
    std::vector<int16_t> pcm;
};

struct StreamResult {
    st::Entry e;
    PeerResult mpg123, ffmpeg;
    PeerResult peers;  // mpg123 against ffmpeg, when both ran
};

std::string quote(const std::string &s) { return "'" + s + "'"; }

// Aligns b to a and compares them; when the one that starts earlier has
// sound before the other begins, the other's first frame is left out.
PeerResult compare(const std::vector<int16_t> &a, const std::vector<int16_t> &b, int channels) {
    PeerResult p;
    p.ran = true;
    p.cmp = ts::compare_aligned_fast(a, b, channels, 2304L * channels);
    p.length_diff = (long(a.size()) - long(b.size())) / channels;
    const long offset = p.cmp.offset;
    const std::vector<int16_t> &early = offset < 0 ? a : b;
    const size_t lead = size_t(offset < 0 ? -offset : offset);
    bool sound_before = false;
    for (size_t i = 0; i < lead && i < early.size(); ++i) sound_before |= early[i] != 0;
    const size_t warmup = 1152 * size_t(channels);
    const size_t a_from = (offset < 0 ? lead : 0) + warmup, b_from = (offset > 0 ? lead : 0) + warmup;
    if (sound_before && a.size() > a_from && b.size() > b_from) {
        p.cmp = ts::compare_at(std::vector<int16_t>(a.begin() + long(a_from), a.end()),
                               std::vector<int16_t>(b.begin() + long(b_from), b.end()), 0);
        p.cmp.offset = offset;
        p.warmup_skipped = true;
    }
    return p;
}

PeerResult run_peer(const std::string &peer, const std::string &in, const std::string &out,
                    const std::vector<int16_t> &ours, int channels) {
    std::string cmd;
    if (peer == "mpg123")
        cmd = "mpg123 --no-gapless -q -e s16 -O " + quote(out) + " " + quote(in);
    else
        cmd = "ffmpeg -nostdin -v error -y -flags2 skip_manual -i " + quote(in) +
              " -f s16le -acodec pcm_s16le " + quote(out);
    PeerResult p;
    if (ts::run(cmd) != 0) {
        p.error = peer + " failed";
        return p;
    }
    std::vector<int16_t> theirs = ts::read_pcm_file(out);
    remove(out.c_str());
    if (theirs.empty()) {
        p.error = peer + " wrote nothing";
        return p;
    }
    p = compare(ours, theirs, channels);
    p.pcm.swap(theirs);
    return p;
}

bool have(const std::string &peer) {
    static std::map<std::string, bool> known;
    auto it = known.find(peer);
    if (it == known.end()) it = known.emplace(peer, ts::have_program(peer)).first;
    return it->second;
}

const std::vector<StreamResult> &results() {
    static const std::vector<StreamResult> all = [] {
        std::vector<StreamResult> v;
        const std::string dir = ts::temp_dir();
        for (const st::Entry &e : st::manifest()) {
            StreamResult s;
            s.e = e;
            const host::Result r = st::decode(e.path);
            const std::string in = ts::data_path(e.path);
            if (have("mpg123")) s.mpg123 = run_peer("mpg123", in, dir + "/mpg123.raw", r.pcm, e.channels);
            if (have("ffmpeg")) s.ffmpeg = run_peer("ffmpeg", in, dir + "/ffmpeg.raw", r.pcm, e.channels);
            if (s.mpg123.ran && s.ffmpeg.ran) s.peers = compare(s.mpg123.pcm, s.ffmpeg.pcm, e.channels);
            s.mpg123.pcm.clear();
            s.ffmpeg.pcm.clear();
            v.push_back(s);
        }
        rmdir(dir.c_str());
        return v;
    }();
    return all;
}

std::string describe(const char *name, const PeerResult &p) {
    char buf[160];
    if (!p.ran)
        snprintf(buf, sizeof buf, "%s %s", name, p.error.empty() ? "missing" : p.error.c_str());
    else
        snprintf(buf, sizeof buf, "%s SNR %6.1f dB, max diff %5d LSB, lag %+5ld%s, length %+5ld", name,
                 p.cmp.snr_db, p.cmp.max_diff, p.cmp.offset, p.warmup_skipped ? " (first frame out)" : "",
                 p.length_diff);
    return buf;
}

const double kBarDb = 60.0;

// The bar holds against each peer. Where the two peers themselves differ by
// more than the bar, neither can be taken as the reference: there mp3d has
// to reach the bar against one of them.
void check_peer(const std::string &peer, PeerResult StreamResult::*which,
                PeerResult StreamResult::*other) {
    if (!have(peer)) GTEST_SKIP() << peer << " is not installed";
    for (const StreamResult &s : results()) {
        SCOPED_TRACE(s.e.path);
        const PeerResult &p = s.*which;
        const PeerResult &o = s.*other;
        ASSERT_TRUE(p.ran) << p.error;
        EXPECT_GT(p.cmp.overlap, 0u);
        if (s.e.level != "normal") continue;
        const bool peers_disagree = s.peers.ran && s.peers.cmp.snr_db < kBarDb;
        if (peers_disagree && o.ran && o.cmp.snr_db >= kBarDb) continue;
        EXPECT_GE(p.cmp.snr_db, kBarDb) << "max diff " << p.cmp.max_diff << " LSB"
                                        << (peers_disagree ? " (the peers disagree here)" : "");
    }
}

TEST(Peers, Mpg123) { check_peer("mpg123", &StreamResult::mpg123, &StreamResult::ffmpeg); }

TEST(Peers, Ffmpeg) { check_peer("ffmpeg", &StreamResult::ffmpeg, &StreamResult::mpg123); }

// One line per stream for the record; lag and length in samples per channel.
TEST(Peers, Report) {
    if (!have("mpg123") && !have("ffmpeg")) GTEST_SKIP() << "neither mpg123 nor ffmpeg is installed";
    for (const StreamResult &s : results()) {
        PeerResult m = s.mpg123, f = s.ffmpeg;
        m.cmp.offset /= s.e.channels;
        f.cmp.offset /= s.e.channels;
        char between[64] = "";
        if (s.peers.ran) snprintf(between, sizeof between, " | peers %.1f dB", s.peers.cmp.snr_db);
        printf("[peers] %-40s %-6s | %s | %s%s\n", s.e.path.c_str(), s.e.level.c_str(),
               describe("mpg123", m).c_str(), describe("ffmpeg", f).c_str(), between);
    }
}

}  // namespace
