// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Whole-decoder speed: decodes each stream given on the command line
// several times through the reference host loop, and through the streaming
// interface in 4 KiB writes, and prints the speed as a multiple of real
// time (best of the runs).
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "host_loop.h"
#include "mp3d_stream.h"

// Every block, as the reference loop gives them; the sample count.
static size_t decode_stream(Mp3dStream *s, const std::vector<uint8_t> &data) {
    // Holds one read's worth of samples at a time. They are counted and then overwritten, so
    // nothing is stored or hashed inside the timed section.
    static int16_t pcm[4096];
    // The previous run ended the stream with finish, so it has to be reset before the same object
    // can take data again.
    mp3d_stream_reset(s);
    size_t samples = 0, got;
    for (size_t off = 0;; off += 4096) {
        // The last piece may be short and is followed by an empty one that marks the end: 10000
        // bytes go in as 4096, 4096, 1808 and then 0.
        const size_t n = off < data.size() ? std::min<size_t>(4096, data.size() - off) : 0;
        if (n == 0) mp3d_stream_finish(s);
        // A write may take less than it is offered, so the output is drained between writes until
        // the piece is used up. With n == 0 the condition stays true, and only MP3D_STREAM_END
        // leaves the loop.
        for (size_t done = 0; done < n || n == 0;) {
            done += mp3d_stream_write(s, data.data() + off + done, n - done);
            int32_t st;
            while ((st = mp3d_stream_read(s, pcm, 4096, &got)) == MP3D_OK ||
                   st == MP3D_STREAM_NEW_FORMAT)
                samples += got;
            if (st == MP3D_STREAM_END) return samples;
        }
    }
}

// A file that cannot be opened and an empty file both give an empty vector, which main() reports
// as unreadable.
static std::vector<uint8_t> read_all(const char *path) {
    std::vector<uint8_t> v;
    FILE *f = fopen(path, "rb");
    if (!f) return v;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: bench_decode [-n RUNS] STREAM...\n");
        return 2;
    }
    int runs = 5, first = 1;
    // More than three arguments means that at least one stream follows the run count.
    if (argc > 3 && std::string(argv[1]) == "-n") {
        runs = atoi(argv[2]);
        first = 3;
    }
    for (int i = first; i < argc; ++i) {
        const std::vector<uint8_t> data = read_all(argv[i]);
        if (data.empty()) {
            fprintf(stderr, "bench_decode: %s: cannot read\n", argv[i]);
            return 1;
        }
        double best = 1e30;
        host::Result r;
        for (int k = 0; k < runs; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            r = host::decode_buffer(data.data(), data.size());
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (s < best) best = s;
        }
        // pcm holds the samples of all channels together: 2646000 samples in 2 channels at 44100
        // Hz are 30 s. A zero channel count or rate gives 0 instead of a division by zero.
        const double audio =
            r.channels && r.sampling_rate ? double(r.pcm.size()) / r.channels / r.sampling_rate : 0;
        printf("%-40s %8.3f s audio  %8.2f ms  %8.1fx real time\n", argv[i], audio, best * 1e3,
               best > 0 ? audio / best : 0);
        // 64-bit words give the block 8-byte alignment, and the extra word covers the rounded-down
        // division: 1001 bytes become 126 words, or 1008 bytes.
        std::vector<uint64_t> mem(mp3d_stream_mem_size() / 8 + 1);
        Mp3dStream *s = mp3d_stream_init(mem.data(), mem.size() * 8,
                                         MP3D_STREAM_NO_GAPLESS | MP3D_STREAM_KEEP_INFO_FRAME);
        double best_stream = 1e30;
        size_t samples = 0;
        for (int k = 0; k < runs; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            samples = decode_stream(s, data);
            const double t =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (t < best_stream) best_stream = t;
        }
        // Only the sample counts are compared, not the values. A difference is printed and the
        // benchmark goes on.
        if (samples != r.pcm.size())
            fprintf(stderr, "bench_decode: %s: the stream differs\n", argv[i]);
        printf(
            "%-40s %8s through mp3d_stream %8.2f ms  %8.1fx real time (%.3f of the loop's time)\n",
            "", "", best_stream * 1e3, best_stream > 0 ? audio / best_stream : 0,
            best > 0 ? best_stream / best : 0);
    }
    return 0;
}
