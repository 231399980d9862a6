// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The reference host loop over a whole stream in memory, as the decoder's
// contract describes it: the oracle of the tests (PCM hashes, damage,
// windows) and of the streaming interface's own test. Programs drive the
// decoder through mp3d_stream.h instead. Also the tool's byte sources, tag
// finding, status names and trace lines.
#ifndef MP3D_HOST_LOOP_H
#define MP3D_HOST_LOOP_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "mp3d.h"

namespace host {

// Byte range of the audio inside a file image: ID3v2 tags at the start
// skipped, ID3v1 and APEv2 at the end cut off.
struct TagInfo {
    size_t audio_begin = 0;
    size_t audio_end = 0;
    int id3v2_count = 0;
    size_t id3v2_bytes = 0;
    bool id3v1 = false;
    bool apev2 = false;
    size_t apev2_bytes = 0;
};
TagInfo find_tags(const uint8_t *data, size_t size);
// Size of the ID3v2 tag at p (header, body and footer), or 0 if none.
size_t id3v2_size(const uint8_t *p, size_t avail);
// Size of the APEv2 tag whose 32-byte footer ends at `end` (footer
// included, header included when flagged), or 0 if none.
size_t apev2_size(const uint8_t *data, size_t end);
// The same test on the 32 footer bytes alone, the footer ending at `end`.
size_t apev2_footer_size(const uint8_t *footer, uint64_t end);

// Reads n bytes at an absolute offset; false when they cannot be had.
using ReadAt = std::function<bool(uint64_t offset, uint8_t *dst, size_t n)>;
// find_tags over any random-access image of `size` bytes: only the tag
// headers and footers are read.
TagInfo find_tags(uint64_t size, const ReadAt &read_at);
// The end half of find_tags: ID3v1 and APEv2 tags in front of `size`, the
// audio starting at t.audio_begin; sets t.audio_end.
void find_end_tags(TagInfo &t, uint64_t size, const ReadAt &read_at);

struct Call {
    int32_t status;
    int32_t consumed;
    Mp3dFrameInfo info;
    size_t offset = 0;  // stream offset of `input` for this call
};

struct Options {
    int32_t max_window = MP3D_MAX_WINDOW;  // input_length cap per call
    bool keep_trace = false;
    bool strip_tags = true;
    // What the decoder's two blocks hold before init: 0 zeros, else the
    // seed of a pseudo-random pattern (the output must not change).
    uint32_t fill = 0;
};

// Fills n bytes with the pseudo-random pattern of `seed`.
void fill_pattern(void *dst, size_t n, uint32_t seed);

struct Result {
    std::vector<int16_t> pcm;  // kept blocks, interleaved
    std::vector<Call> calls;   // with keep_trace
    int32_t channels = 0;
    int32_t sampling_rate = 0;
    size_t blocks = 0;
    size_t calls_made = 0;
    size_t damaged = 0;  // calls with an error status
    int32_t last_status = 0;
    bool guard_tripped = false;  // 64 idle calls in a row
};

// Status names ("MP3D_ERR_SYNC"), for traces and summaries.
const char *status_name(int32_t status);
// A status that comes with 576 x channels samples.
inline bool has_samples(int32_t st) {
    return st == MP3D_OK || st == MP3D_WARN_SCALEFACTOR || st == MP3D_WARN_TRUNCATED;
}

// Decoder memory owned by the host.
class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;
    int32_t init();
    // Both blocks filled with the pattern of `seed` (fill_pattern).
    void fill(uint32_t seed);
    Mp3dSession session{};

private:
    void *block0_ = nullptr;
    void *block1_ = nullptr;
};

// The end-of-stream marker appended behind the last byte.
constexpr size_t kEndMarker = 8;

// Decodes a whole in-memory stream (tags handled per Options).
Result decode_buffer(const uint8_t *data, size_t size, const Options &opt = Options());

// How the stream reaches the host: in chunks appended behind the window.
// The host calls the decoder only once it holds min_window bytes from
// `input` on (or the rest of the stream), and caps the window at
// Options::max_window. Chunks arrive only after a call that consumed
// bytes, so a Layer II frame's second call sees the first call's window.
struct Feed {
    int32_t min_window = MP3D_MIN_WINDOW;
    std::vector<uint32_t> chunks;  // sizes, cycled; empty: everything at once
};

// Per-call hooks for tests and fuzz targets.
class CallHooks {
public:
    virtual ~CallHooks() = default;
    // Where the window's bytes are handed to the decoder (default: in
    // place). The same window must get the same address.
    virtual const uint8_t *place(const uint8_t *window, int32_t length) { return window; }
    // Output buffer with room for 576 x 2 samples; null: the loop's own.
    virtual int16_t *output() { return nullptr; }
    virtual void after(int32_t status, const Mp3dSession &s, const Mp3dFrameInfo &info,
                       const int16_t *pcm) {}
};

// The stream as the loop feeds it: tags handled per Options, the end
// marker appended.
std::vector<uint8_t> prepare_stream(const uint8_t *data, size_t size, const Options &opt);

// The loop over a prepared stream, one call per step(). The stream bytes
// must stay in place for the whole run. Everything is open so that tests
// can save a run and resume it, also over a changed stream.
class Run {
public:
    Run(const uint8_t *stream, size_t size, const Options &opt, const Feed &feed,
        CallHooks *hooks = nullptr);
    bool step();  // one call; false once the loop has stopped
    const uint8_t *stream;
    size_t size;
    Options opt;
    Feed feed;
    CallHooks *hooks;
    Decoder dec;
    Result result;
    Mp3dFrameInfo info{};
    size_t pos = 0;       // stream offset of the next window
    size_t received = 0;  // bytes the host holds so far
    size_t next_chunk = 0;
    int32_t consumed = 1;  // of the last call
    int idle = 0;
    bool stopped = false;
    // Zeroed once so that a block the decoder failed to write reads the
    // same on every build instead of whatever memory held.
    int16_t pcm[576 * 2] = {};
};

// decode_buffer with a chunked feed and hooks.
Result decode_fed(const uint8_t *data, size_t size, const Options &opt, const Feed &feed,
                  CallHooks *hooks = nullptr);
// The stream files (.mp3 .mp2 .mp1 .mpa .bit) below `dir`, sorted, skipping
// any folder named "regress"; paths as found.
std::vector<std::string> stream_files(const std::string &dir);

// One trace line: "call status consumed rate channels frame_samples bitrate layer version".
std::string trace_line(size_t call_number, const Call &c);

// ---------------------------------------------------------------------------

// A byte source: a file, a pipe, or memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to n bytes into dst: the count, 0 at the end, -1 on error (errno set).
    virtual long read(uint8_t *dst, size_t n) = 0;
    // Regular files also offer their size and positioned reads, so that the
    // tags at the end are found without reading the audio in between.
    virtual bool seekable() const { return false; }
    virtual uint64_t size() const { return 0; }
    virtual bool read_at(uint64_t offset, uint8_t *dst, size_t n) { return false; }
};

// A file descriptor: seekable when it is a regular file (from its current
// offset on), else read as a pipe.
class FdSource : public ByteSource {
public:
    explicit FdSource(int fd);
    long read(uint8_t *dst, size_t n) override;
    bool seekable() const override { return seekable_; }
    uint64_t size() const override { return size_; }
    bool read_at(uint64_t offset, uint8_t *dst, size_t n) override;

private:
    int fd_;
    bool seekable_ = false;
    uint64_t base_ = 0, size_ = 0;
};

}  // namespace host

#endif
