// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Shared helpers of the test suites: a bit writer for frames built field by
// field, a decoder in heap memory, file access and signal comparison.
#ifndef MP3D_TEST_SUPPORT_H
#define MP3D_TEST_SUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host_loop.h"
#include "mp3d.h"
#include "state.h"
#include "test_files.h"

namespace ts {

// Writes fields most significant bit first.
class BitWriter {
public:
    void put(uint64_t value, int bits);  // up to 64 bits
    void put_bytes(const std::vector<uint8_t> &b);
    void align(uint32_t fill_bit = 0);
    void pad_to(size_t bytes, uint8_t fill = 0);  // pad the byte stream to a length
    size_t bits() const { return bits_; }
    const std::vector<uint8_t> &bytes() const { return out_; }
private:
    std::vector<uint8_t> out_;
    size_t bits_ = 0;
};

struct HeaderFields {
    int version_bits = 3;   // 11 MPEG-1, 10 MPEG-2, 00 MPEG-2.5, 01 reserved
    int layer_bits = 1;     // 11 Layer I, 10 Layer II, 01 Layer III
    int protection_bit = 1; // 1: no CRC
    int bitrate_index = 9;
    int sampling_frequency = 0;
    int padding_bit = 0;
    int private_bit = 0;
    int mode = 0;
    int mode_extension = 0;
    int copyright = 0;
    int original = 0;
    int emphasis = 0;
};
// The 32-bit header (with the 11 sync bits).
void put_header(BitWriter &w, const HeaderFields &h);
// Frame length in bytes of a header, computed independently of the decoder.
size_t frame_bytes(const HeaderFields &h);
// The fields of the 4 header bytes at p (the sync bits are not checked).
HeaderFields parse_header(const uint8_t *p);
// Bit rate (kbit/s) and sampling rate (Hz) of a header by the standard's
// tables; 0 for the indexes that have none (bit rate 0 and 15, rate 3).
int header_bitrate_kbps(const HeaderFields &h);
int header_rate_hz(const HeaderFields &h);

// A frame whose body is all zero bits after the header (and CRC word):
// valid Layer I/II silence, and a Layer III frame with zero side info.
std::vector<uint8_t> silent_frame(const HeaderFields &h);

// Initialised decoder in heap memory.
struct TestDecoder {
    host::Decoder dec;
    TestDecoder();
    Mp3dState *state() { return static_cast<Mp3dState *>(dec.session.state); }
    Mp3dSession &session() { return dec.session; }
};

// A state ready for unit tests of stage routines, with the frame bit
// reader loaded over `bytes`.
void load_window(TestDecoder &d, const std::vector<uint8_t> &bytes);

// Appends the host loop's end marker.
std::vector<uint8_t> with_end_marker(std::vector<uint8_t> v);

// Signal comparison after alignment.
struct Comparison {
    long offset = 0;        // b's sample index that lines up with a's 0
    size_t overlap = 0;     // samples compared
    double snr_db = 0;
    int max_diff = 0;
    double rms = 0;         // RMS difference in LSB
};
// Finds the best lag in [-max_lag, max_lag] (in interleaved samples,
// multiples of channels) and compares on the overlap.
Comparison compare_aligned(const std::vector<int16_t> &a, const std::vector<int16_t> &b,
                           int channels, long max_lag);
Comparison compare_at(const std::vector<int16_t> &a, const std::vector<int16_t> &b, long offset);
// The same search for long signals: the lags are ranked on a sparse subset
// of the samples and the best `candidates` are compared in full.
Comparison compare_aligned_fast(const std::vector<int16_t> &a, const std::vector<int16_t> &b,
                                int channels, long max_lag, int candidates = 8);

// Runs a shell command, returns its exit status; output to /dev/null.
int run(const std::string &cmd);
bool have_program(const std::string &name);
std::vector<int16_t> read_pcm_file(const std::string &path);
std::string temp_dir();

// The reference host loop's output with the gapless trim as the tool made it
// before the streaming interface existed: the Xing/LAME data of the first
// window of the prepared stream, host::Gapless over the blocks in the order
// they came. What mp3d_stream's trim must equal.
std::vector<int16_t> gapless_reference(const std::vector<uint8_t> &data);

}  // namespace ts

#endif
