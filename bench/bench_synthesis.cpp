// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Times the synthesis of one channel's granule, scalar against the vector
// twin of this build: transform, window, and both together.
//   bench_synthesis [granules]
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <random>
#include <vector>

#include "synthesis/synthesis.h"
#include "tables/tables.h"

namespace {

using Transform = void (*)(const int32_t *, int32_t *, const int32_t *);
using Window = void (*)(int16_t *, int32_t *, const int32_t *, int32_t);

struct Input {
    std::vector<std::vector<int32_t>> granules;
};

Input make_input() {
    // The fixed seed gives the scalar code and the vector twins the same input, so their times can
    // be compared.
    std::mt19937 rng(1);
    std::uniform_int_distribution<int32_t> d(-(1 << 22), 1 << 22);
    Input in;
    // Sixteen granules, a power of two, let time_ns() cycle through them with i & 15.
    in.granules.resize(16, std::vector<int32_t>(576));
    for (auto &g : in.granules)
        for (auto &v : g) v = d(rng);
    return in;
}

// Nanoseconds per granule; the best of five runs.
double time_ns(const Input &in, long n, Transform transform, Window window) {
    // Zeroed once per measurement, then carried from granule to granule and across the five runs.
    // With no transform, the window works on history that no transform has filled.
    std::vector<int32_t> history(qmfs::kHistoryWords, 0);
    std::vector<int16_t> pcm(1152);
    double best = 1e30;
    // Reading one output sample per granule and testing the sum after the runs gives the results a
    // visible use, so the work cannot be dropped as dead code.
    unsigned sink = 0;
    for (int run = 0; run < 5; ++run) {
        auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < n; ++i) {
            const std::vector<int32_t> &g = in.granules[i & 15];
            // The transform writes the history that the window then reads, so this order matters.
            // A null pointer leaves its stage out, which lets one loop serve all three
            // measurements.
            if (transform) transform(g.data(), history.data(), armACMP3_DWindow);
            if (window) window(pcm.data(), history.data(), armACMP3_DWindow + 36, 2);
            sink += uint16_t(pcm[i % 1152]);
        }
        auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / n);
    }
    if (sink == 0xFFFFFFFFu) printf(" ");
    return best;
}

// The three figures come from separate measurements, so "both" need not equal the sum of the other
// two.
void report(const char *name, const Input &in, long n, Transform t, Window w) {
    printf("%-10s transform %8.0f ns  window %8.0f ns  both %8.0f ns per granule\n", name,
           time_ns(in, n, t, nullptr), time_ns(in, n, nullptr, w), time_ns(in, n, t, w));
}

}  // namespace

int main(int argc, char **argv) {
    const long n = argc > 1 ? atol(argv[1]) : 20000;
    Input in = make_input();
    report("scalar", in, n, qmfs_transform_c, qmfs_window_c);
#if defined(MP3D_QMFS_NEON)
    report("neon", in, n, qmfs_transform_neon, qmfs_window_neon);
#elif defined(MP3D_QMFS_SSE2)
    report("sse2", in, n, qmfs_transform_sse2, qmfs_window_sse2);
#endif
#if defined(MP3D_HAVE_X86_TWINS)
    // The twins above the build's own, where the processor has them.
    const int32_t level = simd_cpu_level();
    // Each level is tested on its own, so a processor with AVX-512 prints all three rows. The test
    // must come before the call, since an unsupported instruction would stop the program.
    if (level >= SIMD_SSE41) report("sse41", in, n, qmfs_transform_sse41, qmfs_window_sse41);
    if (level >= SIMD_AVX2) report("avx2", in, n, qmfs_transform_avx2, qmfs_window_avx2);
    if (level >= SIMD_AVX512) report("avx512", in, n, qmfs_transform_avx512, qmfs_window_avx512);
#endif
    return 0;
}
