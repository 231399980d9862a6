// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Decoders in different memory are independent: several threads decoding
// different streams at once give exactly the PCM of one-at-a-time decoding.
// Built with ThreadSanitizer in the tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "robust_support.h"

namespace {

TEST(Threads, ConcurrentDecodersMatchSequentialOnes) {
    std::vector<rb::TestStream> all = rb::all_streams();
    // A spread of layers and versions, small enough for the sanitizer build.
    std::vector<rb::TestStream> streams;
    for (size_t i = 0; i < all.size() && streams.size() < 12;
         i += std::max<size_t>(1, all.size() / 12))
        if (all[i].bytes.size() <= 64 * 1024) streams.push_back(all[i]);
    ASSERT_FALSE(streams.empty());
    std::vector<std::vector<int16_t>> ref;
    for (const rb::TestStream &s : streams)
        ref.push_back(host::decode_buffer(s.bytes.data(), s.bytes.size()).pcm);

    const unsigned threads = 4;
    const size_t rounds = 3;
    std::atomic<size_t> mismatches{0}, decodes{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // Each thread walks the streams from its own starting point, so
            // that the same stream also runs on several threads at once.
            for (size_t r = 0; r < rounds * streams.size(); ++r) {
                const size_t i = (r + t * 3) % streams.size();
                const rb::TestStream &s = streams[i];
                if (host::decode_buffer(s.bytes.data(), s.bytes.size()).pcm != ref[i]) ++mismatches;
                ++decodes;
            }
        });
    }
    for (std::thread &th : pool) th.join();
    EXPECT_EQ(mismatches.load(), 0u);
    printf("%zu decodes on %u threads over %zu streams\n", decodes.load(), threads, streams.size());
}

}  // namespace
