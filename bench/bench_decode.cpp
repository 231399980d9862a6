// Whole-decoder speed: decodes each stream given on the command line
// several times through the reference host loop and prints the speed as a
// multiple of real time (best of the runs).
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <vector>

#include "host_loop.h"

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
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (s < best) best = s;
        }
        const double audio = r.channels && r.sampling_rate
                                 ? double(r.pcm.size()) / r.channels / r.sampling_rate
                                 : 0;
        printf("%-40s %8.3f s audio  %8.2f ms  %8.1fx real time\n", argv[i], audio, best * 1e3,
               best > 0 ? audio / best : 0);
    }
    return 0;
}
