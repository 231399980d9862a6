// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Synthesis: every vector twin this processor runs (the build's own, and on
// x86-64 SSE4.1, AVX2 and AVX-512 where the processor has them) against the scalar
// twin, bit for bit, on random granules and histories over the full range
// and at +-2^31.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <vector>

#include "simd_level.h"
#include "synthesis/synthesis.h"
#include "tables/tables.h"

namespace {

// Runs the scalar synthesis routines and their vector counterparts on the same random input and
// requires identical output, word for word. twins() gathers the pairs of transform and window
// pointers that most tests loop over, random_words() fills the buffers, and first_diff() boils a
// comparison down to one index, with -1 for equal. The transform puts 576 samples into a history
// buffer and the window turns that buffer into 16-bit output, so the granule test calls them in
// that order for each channel and carries the history on. Generators start from test_seed(), whose
// value each failure message prints so that the run can be repeated.
struct Twin {
    const char *name;
    void (*transform)(const int32_t *, int32_t *, const int32_t *);
    void (*window)(int16_t *, int32_t *, const int32_t *, int32_t);
};

std::vector<Twin> twins() {
    std::vector<Twin> v;
#if defined(MP3D_QMFS_NEON)
    v.push_back({"neon", qmfs_transform_neon, qmfs_window_neon});
#endif
#if defined(MP3D_HAVE_X86_TWINS)
    v.push_back({"sse2", qmfs_transform_sse2, qmfs_window_sse2});
    // The >= tests rely on the SIMD_ constants rising from SSE41 to AVX512, so one processor runs
    // its highest twin and the lower ones too. With no twin compiled in, the list stays empty and
    // the callers skip.
    if (simd_cpu_level() >= SIMD_SSE41)
        v.push_back({"sse41", qmfs_transform_sse41, qmfs_window_sse41});
    if (simd_cpu_level() >= SIMD_AVX2) v.push_back({"avx2", qmfs_transform_avx2, qmfs_window_avx2});
    if (simd_cpu_level() >= SIMD_AVX512)
        v.push_back({"avx512", qmfs_transform_avx512, qmfs_window_avx512});
#endif
    return v;
}

// Base 0 lets strtoul take decimal, 0x hexadecimal or octal text. Text that is no number gives
// seed 0; without the variable the seed is fixed, so plain runs repeat themselves.
uint32_t test_seed() {
    const char *s = getenv("MP3D_TEST_SEED");
    return s ? uint32_t(strtoul(s, nullptr, 0)) : 0x5eed2011u;
}

// Values as a damaged stream can produce them: typical, full range, and
// the extremes around +-2^31 and 0. Kind 4, small multiples of 2^8, puts
// many window sums exactly on a rounding boundary.
constexpr int kKinds = 5;
// Kind 3 has no case of its own and takes the default, a mix of extremes and full-range words. The
// number of draws depends on the kind, so a change here shifts the values that follow for a given
// seed.
int32_t random_value(std::mt19937 &rng, int kind) {
    static const int32_t extremes[] = {
        INT32_MIN, INT32_MIN + 1, INT32_MIN + 2, INT32_MAX, INT32_MAX - 1, -1, 0,
        1,         1 << 30,       -(1 << 30)};
    switch (kind) {
        case 0:
            return int32_t(rng() % (1u << 24)) - (1 << 23);
        case 1:
            return int32_t(rng());
        case 2:
            return extremes[rng() % 10];
        case 4:
            return (int32_t(rng() % 129) - 64) * 256;
        default:
            return (rng() & 1) ? extremes[rng() % 10] : int32_t(rng());
    }
}

std::vector<int32_t> random_words(std::mt19937 &rng, size_t n, int kind) {
    std::vector<int32_t> v(n);
    for (auto &x : v) x = random_value(rng, kind);
    return v;
}

int first_diff(const std::vector<int32_t> &a, const std::vector<int32_t> &b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return int(i);
    return -1;
}

int first_diff(const std::vector<int16_t> &a, const std::vector<int16_t> &b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return int(i);
    return -1;
}

TEST(Checkasm, SynthesisTransform) {
    if (twins().empty()) GTEST_SKIP() << "no vector twin in this build";
    for (const Twin &twin : twins()) {
        SCOPED_TRACE(twin.name);
        std::mt19937 rng(test_seed());
        for (int i = 0; i < 2000; ++i) {
            const int kind = i % kKinds;
            std::vector<int32_t> samples = random_words(rng, 576, kind);
            // Both runs start from copies of one random history, and the whole buffer is compared
            // afterwards, so a word that only one of them writes shows up too.
            std::vector<int32_t> ref = random_words(rng, qmfs::kHistoryWords, 1), vec = ref;
            qmfs_transform_c(samples.data(), ref.data(), armACMP3_DWindow);
            twin.transform(samples.data(), vec.data(), armACMP3_DWindow);
            ASSERT_EQ(first_diff(ref, vec), -1) << "seed " << test_seed() << " case " << i;
        }
    }
}

#if defined(MP3D_QMFS_NEON)
TEST(Checkasm, SynthesisFreqInvert) {
    std::mt19937 rng(test_seed() + 7);
    for (int i = 0; i < 200; ++i) {
        std::vector<int32_t> ref = random_words(rng, 576, i % kKinds), vec = ref;
        qmfs_freq_invert_c(ref.data());
        qmfs_freq_invert_neon(vec.data());
        ASSERT_EQ(first_diff(ref, vec), -1) << "seed " << test_seed() << " case " << i;
    }
}
#endif

TEST(Checkasm, SynthesisWindow) {
    if (twins().empty()) GTEST_SKIP() << "no vector twin in this build";
    for (const Twin &twin : twins()) {
        SCOPED_TRACE(twin.name);
        std::mt19937 rng(test_seed() + 1);
        for (int i = 0; i < 2000; ++i) {
            const int kind = i % kKinds;
            // Even i gives mono; odd i gives two channels, with bit 1 of i as the channel: i = 1
            // takes channel 0, i = 3 channel 1.
            const int nch = 1 + (i & 1), ch = nch == 2 ? (i >> 1) & 1 : 0;
            std::vector<int32_t> ref = random_words(rng, qmfs::kHistoryWords, kind), vec = ref;
            // Equal fill in both buffers exposes a twin that writes into the other channel's slots
            // or past its own.
            std::vector<int16_t> pref(1152, 0x1234), pvec(1152, 0x1234);
            qmfs_window_c(pref.data() + ch, ref.data(), armACMP3_DWindow + 36, nch);
            twin.window(pvec.data() + ch, vec.data(), armACMP3_DWindow + 36, nch);
            ASSERT_EQ(first_diff(pref, pvec), -1) << "seed " << test_seed() << " case " << i;
            ASSERT_EQ(first_diff(ref, vec), -1) << "seed " << test_seed() << " case " << i;
        }
    }
}

// Whole granules in sequence, the history carried, both channels.
TEST(Checkasm, SynthesisGranules) {
    if (twins().empty()) GTEST_SKIP() << "no vector twin in this build";
    for (const Twin &twin : twins()) {
        SCOPED_TRACE(twin.name);
        std::mt19937 rng(test_seed() + 2);
        std::vector<int32_t> ref(2 * qmfs::kHistoryWords, 0), vec = ref;
        for (int i = 0; i < 400; ++i) {
            std::vector<int16_t> pref(1152, 0), pvec(1152, 0);
            for (int ch = 0; ch < 2; ++ch) {
                // The kind changes every 10 granules, so a history built from one kind of value
                // meets samples of the next.
                std::vector<int32_t> samples = random_words(rng, 576, (i / 10) % kKinds);
                int32_t *hr = ref.data() + qmfs::kHistoryWords * ch;
                int32_t *hv = vec.data() + qmfs::kHistoryWords * ch;
                qmfs_transform_c(samples.data(), hr, armACMP3_DWindow);
                qmfs_window_c(pref.data() + ch, hr, armACMP3_DWindow + 36, 2);
                twin.transform(samples.data(), hv, armACMP3_DWindow);
                twin.window(pvec.data() + ch, hv, armACMP3_DWindow + 36, 2);
            }
            ASSERT_EQ(first_diff(pref, pvec), -1) << "seed " << test_seed() << " granule " << i;
            ASSERT_EQ(first_diff(ref, vec), -1) << "seed " << test_seed() << " granule " << i;
        }
    }
}

}  // namespace
