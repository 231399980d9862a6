// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Every stream decodes to the same calls and the same PCM whatever the
// window size (2889 to 32767) and however the bytes arrive behind it.
#include <gtest/gtest.h>

#include "fuzz_input.h"
#include "robust_support.h"

namespace {

const int32_t kWindows[] = {2889, 2890, 2891, 3001, 4095, 4097, 8191, 12345, 16384, 32766, 32767};
const std::vector<std::vector<uint32_t>> kChunks = {
    {},   // everything at once
    {1},  // a byte at a time: the window stays at 2889
    {2}, {3, 5, 7}, {2889}, {4093, 1}, {100, 2000, 17}, {32767},
};

// Compares two runs call by call, then sample by sample.
void expect_same(const host::Result &ref, const host::Result &got, const std::string &what) {
    ASSERT_FALSE(got.guard_tripped) << what;
    ASSERT_EQ(ref.calls.size(), got.calls.size()) << what;
    for (size_t i = 0; i < ref.calls.size(); ++i) {
        ASSERT_EQ(ref.calls[i].status, got.calls[i].status) << what << ", call " << i + 1;
        ASSERT_EQ(ref.calls[i].consumed, got.calls[i].consumed) << what << ", call " << i + 1;
    }
    ASSERT_EQ(ref.pcm.size(), got.pcm.size()) << what;
    for (size_t i = 0; i < ref.pcm.size(); ++i)
        ASSERT_EQ(ref.pcm[i], got.pcm[i]) << what << ", sample " << i;
}

TEST(WindowInvariance, EveryStreamEveryWindowAndFeed) {
    const std::vector<rb::TestStream> streams = rb::all_streams();
    size_t decodes = 0;
    for (size_t si = 0; si < streams.size(); ++si) {
        const rb::TestStream &s = streams[si];
        host::Options opt;
        opt.keep_trace = true;
        fz::Checker ref_checker;
        const host::Result ref =
            host::decode_fed(s.bytes.data(), s.bytes.size(), opt, host::Feed(), &ref_checker);
        ASSERT_EQ(ref_checker.failure, "") << s.name;
        ASSERT_FALSE(ref.guard_tripped) << s.name;
        // Each window once per stream, the feeds rotating from stream to
        // stream; the first stream gets every pair.
        for (size_t wi = 0; wi < sizeof kWindows / sizeof kWindows[0]; ++wi) {
            for (size_t ci = 0; ci < kChunks.size(); ++ci) {
                if (si != 0 && ci != (wi + si) % kChunks.size()) continue;
                host::Options o = opt;
                o.max_window = kWindows[wi];
                host::Feed feed;
                feed.chunks = kChunks[ci];
                fz::Checker checker;
                const host::Result got =
                    host::decode_fed(s.bytes.data(), s.bytes.size(), o, feed, &checker);
                const std::string what = s.name + ", window " + std::to_string(kWindows[wi]) +
                                         ", feed " + std::to_string(ci);
                ASSERT_EQ(checker.failure, "") << what;
                expect_same(ref, got, what);
                ++decodes;
            }
        }
    }
    printf("%zu streams, %zu decodes compared\n", streams.size(), decodes);
}

// Behind the last frame of a clean stream the end marker is refused as a
// header (bit rate index 15), and the call after it ends the stream.
TEST(WindowInvariance, EndMarkerGivesTheLastTwoStatuses) {
    for (const rb::TestStream &s : rb::all_streams()) {
        if (s.name.rfind("damage/", 0) == 0) continue;
        host::Options opt;
        opt.keep_trace = true;
        const host::Result r = host::decode_fed(s.bytes.data(), s.bytes.size(), opt, host::Feed());
        const size_t n = r.calls.size();
        ASSERT_GE(n, 2u) << s.name;
        EXPECT_EQ(r.calls[n - 2].status, MP3D_ERR_BITRATE) << s.name;
        EXPECT_EQ(r.calls[n - 1].status, MP3D_END_OF_DATA) << s.name;
    }
}

// A host that moves or overwrites the window between the two calls of a
// Layer II frame. Moved with its bytes unchanged, the decoder reads them at
// the same offsets from the new `input`: the same calls and samples as in
// place. Moved, overwritten in place, or both (at random): every call keeps
// the interface's promises and nothing is read outside the window handed
// over (each in a heap block of its own size, the old one freed).
TEST(WindowInvariance, Layer2WindowMovedOrOverwrittenBetweenItsCalls) {
    size_t runs = 0;
    for (const rb::TestStream &s : rb::all_streams()) {
        host::Options opt;
        opt.keep_trace = true;
        const host::Result ref =
            host::decode_fed(s.bytes.data(), s.bytes.size(), opt, host::Feed());
        fz::Checker moved;
        moved.move_windows(fz::WindowMove::same_bytes, 0);
        const host::Result got =
            host::decode_fed(s.bytes.data(), s.bytes.size(), opt, host::Feed(), &moved);
        ASSERT_EQ(moved.failure, "") << s.name;
        expect_same(ref, got, s.name + ", window moved");
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            fz::Checker checker;
            checker.move_windows(fz::WindowMove::random, seed);
            const host::Result r =
                host::decode_fed(s.bytes.data(), s.bytes.size(), opt, host::Feed(), &checker);
            const std::string what =
                s.name + ", moved or overwritten, seed " + std::to_string(seed);
            ASSERT_EQ(checker.failure, "") << what;
            ASSERT_FALSE(r.guard_tripped) << what;
        }
        runs += 4;
    }
    printf("%zu runs\n", runs);
}

}  // namespace
