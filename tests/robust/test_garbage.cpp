// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// A mebibyte of random bytes and one of 0xFF bytes: the host loop ends
// within a bounded number of calls, every status is documented, nothing is
// written outside 576 x channels samples of the output buffer, and nothing
// is read outside the window: each window is handed to the decoder at the
// end of a mapped region followed by a page without access rights.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>

#include "fuzz_input.h"
#include "robust_support.h"

namespace {

class GuardedWindows : public fz::Checker {
public:
    GuardedWindows() {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        span_ = (size_t(MP3D_MAX_WINDOW) + page_ - 1) / page_ * page_;
        void *m = mmap(nullptr, span_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        if (m == MAP_FAILED) return;
        base_ = static_cast<uint8_t *>(m);
        if (mprotect(base_ + span_, page_, PROT_NONE) != 0) {
            munmap(base_, span_ + page_);
            base_ = nullptr;
        }
    }
    ~GuardedWindows() override {
        if (base_) munmap(base_, span_ + page_);
    }
    bool ready() const { return base_ != nullptr; }
    const uint8_t *place(const uint8_t *window, int32_t length) override {
        fz::Checker::place(window, length);
        uint8_t *at = base_ + span_ - size_t(length);
        // The same window stays where it is: a Layer II frame's second call
        // reads on from the first call's position.
        if (window != last_ || length != last_length_) memcpy(at, window, size_t(length));
        last_ = window;
        last_length_ = length;
        return at;
    }

private:
    size_t page_ = 0, span_ = 0;
    uint8_t *base_ = nullptr;
    const uint8_t *last_ = nullptr;
    int32_t last_length_ = -1;
};

struct Feeding {
    const char *name;
    int32_t max_window;
    std::vector<uint32_t> chunks;
    int32_t min_window;
};

// Windows of every kind: the smallest legal one, refilled byte by byte; odd
// sizes in chunks; and windows below the legal minimum (out of contract,
// but they must still be safe), where every call runs into the window's end.
const Feeding kFeedings[] = {
    {"2889", 2889, {}, MP3D_MIN_WINDOW},
    {"3001 in chunks of 1 and 4093", 3001, {1, 4093}, MP3D_MIN_WINDOW},
    {"7", 7, {}, 7},
    {"301", 301, {}, 301},
    {"1000 in chunks of 13", 1000, {13}, 1},
};

void run_garbage(const std::vector<uint8_t> &bytes, const char *what) {
    for (const Feeding &f : kFeedings) {
        GuardedWindows hooks;
        ASSERT_TRUE(hooks.ready());
        host::Options opt;
        opt.max_window = f.max_window;
        opt.strip_tags = false;
        host::Feed feed;
        feed.chunks = f.chunks;
        feed.min_window = f.min_window;
        const std::vector<uint8_t> stream = host::prepare_stream(bytes.data(), bytes.size(), opt);
        host::Run run(stream.data(), stream.size(), opt, feed, &hooks);
        fz::IsolatedRegions regions(run.dec.session);
        // Every call that starts a frame consumes at least a byte, and at
        // most two calls in a row consume nothing.
        const size_t bound = 3 * stream.size();
        while (run.step() && run.result.calls_made < bound) {
        }
        const std::string where = std::string(what) + ", windows " + f.name;
        EXPECT_EQ(hooks.failure, "") << where;
        EXPECT_FALSE(run.result.guard_tripped) << where;
        EXPECT_TRUE(run.stopped) << where << ": still going after " << bound << " calls";
        printf("%s: %zu calls, %zu blocks, %zu damaged\n", where.c_str(), run.result.calls_made,
               run.result.blocks, run.result.damaged);
    }
}

TEST(Garbage, RandomBytes) {
    std::vector<uint8_t> bytes(1 << 20);
    std::mt19937 rng(20110707);
    for (uint8_t &b : bytes) b = uint8_t(rng());
    run_garbage(bytes, "random bytes");
}

TEST(Garbage, AllOnes) {
    run_garbage(std::vector<uint8_t>(1 << 20, 0xFF), "0xFF bytes");
}

// Random bytes with a valid header every few hundred bytes, so that frames
// get past the header checks and the layer decoders see garbage.
TEST(Garbage, RandomBytesBehindValidHeaders) {
    std::mt19937 rng(4711);
    for (const char *layer : {"1", "2", "3"}) {
        std::vector<uint8_t> bytes;
        const std::vector<uint8_t> frame =
            anatomy::silent_frame(1, layer[0] - '0', 9, 0, 0);  // 128 kbit/s stereo 44.1 kHz
        while (bytes.size() < (1 << 18)) {
            std::vector<uint8_t> f = frame;
            for (size_t i = 4; i < f.size(); ++i) f[i] = uint8_t(rng());
            bytes.insert(bytes.end(), f.begin(), f.end());
        }
        run_garbage(bytes, (std::string("Layer ") + layer + " headers, random bodies").c_str());
    }
}

}  // namespace
