// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Helpers shared by the Layer I and Layer II unit tests.
#ifndef MP3D_LAYER12_SUPPORT_H
#define MP3D_LAYER12_SUPPORT_H

#include <math.h>
#include <stdint.h>

#include <initializer_list>
#include <vector>

#include "frame/frame.h"
#include "test_support.h"

namespace l12 {

// Whether x^3 <= 2^e, exactly: x^3 is formed in 96 bits (x < 2^32).
inline bool cube_at_most_pow2(uint64_t x, int e) {
    const uint64_t sq = x * x;
    const uint64_t lo = (sq & 0xFFFFFFFFu) * x;
    const uint64_t hi = (sq >> 32) * x + (lo >> 32);  // x^3 = hi * 2^32 + low
    const uint64_t low = lo & 0xFFFFFFFFu;
    if (e < 32) return hi == 0 && low <= (uint64_t(1) << e);
    const uint64_t p = uint64_t(1) << (e - 32);
    return hi < p || (hi == p && low == 0);
}

// floor(cbrt(2^e)), exactly.
inline uint64_t icbrt_pow2(int e) {
    uint64_t x = uint64_t(ldexp(1.0, e / 3) * pow(2.0, double(e % 3) / 3.0));
    while (x > 0 && !cube_at_most_pow2(x, e)) --x;
    while (cube_at_most_pow2(x + 1, e)) ++x;
    return x;
}

inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (const auto &p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// A decoder whose reader stands right after the header (and CRC word) of a
// frame built by `frame.bytes()`, which another frame's header follows.
template <class Frame>
struct Parsed {
    ts::TestDecoder d;
    std::vector<uint8_t> bytes;
    int32_t status;
    explicit Parsed(const Frame &f) {
        bytes = f.bytes();
        const std::vector<uint8_t> next(bytes.begin(), bytes.begin() + 16);
        bytes.insert(bytes.end(), next.begin(), next.end());
        ts::load_window(d, bytes);
        status = Mp3_Decode_Info(d.state());
    }
    Mp3dState *s() { return d.state(); }
    FrameParams *fp() { return d.state()->frame_params; }
};

// Drives the decoder call by call over a byte stream; the output buffer is
// filled with a marker before each call.
struct Driver {
    static constexpr int16_t kMarker = 0x5A5A;
    ts::TestDecoder d;
    std::vector<uint8_t> stream;
    size_t pos = 0;
    Mp3dFrameInfo info{};
    int16_t pcm[1152];
    explicit Driver(std::vector<uint8_t> s) : stream(std::move(s)) {}
    int32_t call() {
        Mp3dSession &ss = d.session();
        ss.input = stream.data() + pos;
        const size_t left = stream.size() - pos;
        ss.input_length = int16_t(left < 32767 ? left : 32767);
        for (int16_t &v : pcm) v = kMarker;
        const int32_t st = mp3d_decode_frame(&ss, &info, pcm);
        pos += size_t(ss.consumed);
        return st;
    }
    bool pcm_untouched() const {
        for (int16_t v : pcm)
            if (v != kMarker) return false;
        return true;
    }
    Mp3dState *s() { return d.state(); }
};

}  // namespace l12

#endif
