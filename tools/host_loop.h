// The reference host loop: the one way every program of this project
// drives the decoder over a whole stream, so that the same stream always
// yields the same calls, statuses and samples.
#ifndef MP3D_HOST_LOOP_H
#define MP3D_HOST_LOOP_H

#include <stddef.h>
#include <stdint.h>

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

struct Call {
    int32_t status;
    int32_t consumed;
    Mp3dFrameInfo info;
    size_t offset = 0;             // stream offset of `input` for this call
};

struct Options {
    int32_t max_window = MP3D_MAX_WINDOW;  // input_length cap per call
    bool keep_trace = false;
    bool strip_tags = true;
};

struct Result {
    std::vector<int16_t> pcm;      // kept blocks, interleaved
    std::vector<Call> calls;       // with keep_trace
    int32_t channels = 0;
    int32_t sampling_rate = 0;
    size_t blocks = 0;
    size_t calls_made = 0;
    size_t damaged = 0;            // calls with an error status
    int32_t last_status = 0;
    bool guard_tripped = false;    // 64 idle calls in a row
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
    size_t pos = 0;          // stream offset of the next window
    size_t received = 0;     // bytes the host holds so far
    size_t next_chunk = 0;
    int32_t consumed = 1;    // of the last call
    int idle = 0;
    bool stopped = false;
    int16_t pcm[576 * 2];
};

// decode_buffer with a chunked feed and hooks.
Result decode_fed(const uint8_t *data, size_t size, const Options &opt, const Feed &feed,
                  CallHooks *hooks = nullptr);
// One trace line: "call status consumed rate channels frame_samples bitrate layer version".
std::string trace_line(size_t call_number, const Call &c);

}  // namespace host

#endif
