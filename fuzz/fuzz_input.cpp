#include "fuzz_input.h"

#include <stdio.h>
#include <string.h>

#include <memory>

#include "state.h"

namespace fz {

size_t split_input(const uint8_t *data, size_t size, Params *p) {
    *p = Params();
    if (size < kParamBytes) return size;
    const uint8_t *t = data + size - kParamBytes;
    const uint32_t sel = (uint32_t(t[0]) << 8) | t[1];
    const uint8_t seed = t[2], flags = t[3];
    if ((flags & 3) == 3) {
        // Out of contract (windows must hold a frame plus 8 bytes until the
        // stream's end) but must still be safe.
        p->opt.max_window = int32_t(1 + sel % 2888);
        p->feed.min_window = p->opt.max_window;
    } else {
        p->opt.max_window = int32_t(MP3D_MIN_WINDOW + sel % (MP3D_MAX_WINDOW - MP3D_MIN_WINDOW + 1));
    }
    if (flags & 4) {
        uint32_t x = seed * 2654435761u + 1;
        const int count = 1 + seed % 4;
        for (int i = 0; i < count; ++i) {
            x = x * 1103515245u + 12345u;
            // Mostly small, odd sizes; now and then a large one.
            const uint32_t r = x >> 16;
            p->feed.chunks.push_back((r & 0x300) ? 1 + r % 97 : 1 + r % 4096);
        }
    }
    p->opt.strip_tags = (flags & 8) == 0;
    return size - kParamBytes;
}

std::vector<uint8_t> default_param_bytes(int32_t window) {
    const uint32_t sel = uint32_t(window - MP3D_MIN_WINDOW);
    return {uint8_t(sel >> 8), uint8_t(sel), 0, 0};
}

bool documented(int32_t st) {
    switch (st) {
        case MP3D_OK: case MP3D_END_OF_DATA: case MP3D_ERR_LAYER: case MP3D_ERR_SAMPLE_RATE:
        case MP3D_ERR_BITRATE: case MP3D_ERR_BLOCK_TYPE: case MP3D_ERR_SYNC:
        case MP3D_ERR_NOT_ENOUGH_DATA: case MP3D_ERR_RESERVOIR: case MP3D_ERR_HUFFMAN_TABLE:
        case MP3D_ERR_VERSION: case MP3D_WARN_SCALEFACTOR: case MP3D_ERR_BIG_VALUES:
        case MP3D_ERR_SCFSI: case MP3D_ERR_PART2_3_LENGTH: case MP3D_ERR_STEREO_BLOCK_TYPE:
        case MP3D_ERR_NEXT_SYNC: case MP3D_WARN_TRUNCATED: case MP3D_ERR_ALLOCATION:
        case MP3D_NO_OUTPUT:
            return true;
        default:
            return false;
    }
}

const uint8_t *Checker::place(const uint8_t *window, int32_t length) {
    if (copy_windows_ && (window != src_ || length != length_ || !copy_)) {
        copy_.reset(new uint8_t[size_t(length)]);
        if (length > 0) memcpy(copy_.get(), window, size_t(length));
    }
    src_ = window;
    length_ = length;
    for (int16_t &v : pcm_) v = kFill;
    ++calls_;
    return copy_windows_ ? copy_.get() : window;
}

void Checker::after(int32_t st, const Mp3dSession &s, const Mp3dFrameInfo &info, const int16_t *) {
    if (!failure.empty()) return;
    char msg[200];
    const auto fail = [&](const char *what) {
        snprintf(msg, sizeof msg, "call %zu: %s (status %d, consumed %d, window %d)", calls_, what,
                 st, s.consumed, length_);
        failure = msg;
    };
    const int32_t ch = static_cast<const Mp3dState *>(s.state)->channels;
    if (!documented(st)) return fail("undocumented status");
    if (s.consumed < 0 || s.consumed > length_ || s.consumed > MP3D_MIN_WINDOW)
        return fail("consumed out of range");
    if (ch < 0 || ch > 2) return fail("channel count out of range");
    for (size_t i = 0; i < kGuard; ++i)
        if (pcm_[i] != kFill) return fail("wrote before the output buffer");
    for (size_t i = kGuard + 576 * size_t(ch); i < sizeof pcm_ / sizeof pcm_[0]; ++i)
        if (pcm_[i] != kFill) return fail("wrote beyond 576 x channels samples");
    if (host::has_samples(st)) {
        if (info.channels != ch || (ch != 1 && ch != 2)) return fail("bad channel count");
        if (info.layer < 1 || info.layer > 3 || info.version < 0 || info.version > 2)
            return fail("bad layer or version");
        if (info.frame_samples != 576 && info.frame_samples != 1152)
            return fail("bad frame_samples");
    }
}

std::string check_run(const uint8_t *stream, size_t size, const Params &p) {
    Checker checker;
    const host::Result r = host::decode_fed(stream, size, p.opt, p.feed, &checker);
    if (!checker.failure.empty()) return checker.failure;
    if (r.guard_tripped) return "64 calls in a row consumed and produced nothing";
    return "";
}

std::string check_input(const uint8_t *data, size_t size) {
    Params p;
    const size_t n = split_input(data, size, &p);
    return check_run(data, n, p);
}

}  // namespace fz
