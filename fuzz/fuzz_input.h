// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// One fuzz input through the reference host loop, with every check that
// does not need a sanitizer: statuses, byte accounting, the output
// buffer's bounds, termination. Shared by the fuzz targets and by the
// regression test that replays the inputs they found.
//
// An input is a stream followed by 4 bytes that choose how the host
// feeds it (see split_input); the structure-aware target builds such
// inputs from valid streams.
#ifndef MP3D_FUZZ_INPUT_H
#define MP3D_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "host_loop.h"

namespace fz {

constexpr size_t kParamBytes = 4;

// What the host does to the window between the two calls of a Layer II
// frame, where the decoder reads on without reloading it.
enum class WindowMove {
    none,        // leaves it in place (the contract)
    same_bytes,  // moves the bytes elsewhere, unchanged
    random,      // one of: leave, move, overwrite in place, move and overwrite
};

struct Params {
    host::Options opt;
    host::Feed feed;
    WindowMove move = WindowMove::none;
    uint32_t move_seed = 0;
};

// Reads the feed parameters from the last 4 bytes of the input (defaults
// when it is shorter) and returns the size of the stream before them.
//   bytes 0-1: window selector; byte 2: chunk pattern seed;
//   byte 3 flags: bits 0-1 = 3 gives windows of 1 to 2888 bytes all the
//   way (otherwise 2889 to 32767), bit 2 feeds in chunks, bit 3 keeps tags,
//   bit 6 moves or overwrites the window between the two calls of a
//   Layer II frame (WindowMove::random, seeded by byte 2).
size_t split_input(const uint8_t *data, size_t size, Params *p);

// The 4 parameter bytes for a window of 2889..32767 bytes, fed whole.
std::vector<uint8_t> default_param_bytes(int32_t window = 32767);

// A status that mp3d_decode_frame may return for a stream.
bool documented(int32_t status);

// Per-call checks: the status is documented, `consumed` lies within the
// window, nothing is written outside 576 x channels samples of the output
// (guards on both sides). Under an address sanitizer, the bytes of the
// stream outside the window are poisoned during each call (guard_stream),
// so that any read outside [input, input + input_length) is reported.
class Checker : public host::CallHooks {
public:
    void guard_stream(const uint8_t *stream, size_t size);
    // From now on every window is handed over in a heap block of its exact
    // size, freed once the next call has another (so that a read of an old
    // window is a use after free); between the calls of a Layer II frame
    // the block is treated as `move` says.
    void move_windows(WindowMove move, uint32_t seed);
    const uint8_t *place(const uint8_t *window, int32_t length) override;
    int16_t *output() override { return pcm_ + kGuard; }
    void after(int32_t status, const Mp3dSession &s, const Mp3dFrameInfo &info,
               const int16_t *pcm) override;
    std::string failure;  // the first broken rule

private:
    static constexpr size_t kGuard = 64;
    static constexpr int16_t kFill = 0x5A5A;
    const uint8_t *stream_ = nullptr;
    size_t size_ = 0;
    int32_t length_ = -1;
    size_t calls_ = 0;
    int16_t pcm_[kGuard + 576 * 2 + kGuard];
    WindowMove move_ = WindowMove::none;
    uint32_t rng_ = 0;
    bool mid_frame_ = false;  // the decoder is between a Layer II frame's calls
    std::unique_ptr<uint8_t[]> held_;
    int32_t held_length_ = 0;
};

// Moves every working region of a decoder (reservoir, overlap, block
// types, scale factor scratch, intensity positions, synthesis history,
// granule scratch, the spectrum pair) out of the decoder's two blocks into
// heap blocks of exactly the region's size, so that an address sanitizer
// also sees a region overrunning into its neighbour, which inside block 0
// it could not. Call after initialisation; the decoder must not outlive it.
class IsolatedRegions {
public:
    explicit IsolatedRegions(Mp3dSession &s);

private:
    std::vector<int32_t> overlap_, block_types_, lsf_raw_, synthesis_, scratch_, spectrum_;
    std::vector<uint8_t> reservoir_, is_positions_;
};

// Decodes the stream as the parameters say and returns the first broken
// rule, or "" when every call behaved.
std::string check_run(const uint8_t *stream, size_t size, const Params &p);
std::string check_input(const uint8_t *data, size_t size);

}  // namespace fz

#endif
