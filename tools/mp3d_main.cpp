// mp3d command-line tool (placeholder until the full tool lands): decodes
// a file to raw PCM with the reference host loop.
#include <stdio.h>

#include <vector>

#include "host_loop.h"

int main(int argc, char **argv) {
    if (argc < 3 || std::string(argv[1]) != "decode") {
        fprintf(stderr, "usage: mp3d decode INPUT [-o OUTPUT]\n");
        return 2;
    }
    FILE *f = fopen(argv[2], "rb");
    if (!f) {
        fprintf(stderr, "mp3d: %s: cannot open\n", argv[2]);
        return 1;
    }
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    fclose(f);
    host::Options opt;
    opt.keep_trace = true;
    host::Result r = host::decode_buffer(data.data(), data.size(), opt);
    for (size_t i = 0; i < r.calls.size(); ++i) printf("%s\n", host::trace_line(i + 1, r.calls[i]).c_str());
    return 0;
}
