// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Arbitrary bytes through the streaming interface (mp3d_stream.h). The last
// 4 bytes choose the run: a chunking seed, the stream's flags, resets and
// seeks (and a scan with a seek by sample), and the read size. Checked
// beyond what the sanitizers see:
// - the read results are the documented ones, whole sample frames only,
//   never more than asked for, and the run ends;
// - scan, index, length, position and seek by sample give documented
//   results, and a decode from the offset a seek gives ends;
// - the output does not depend on how the bytes are cut into writes, nor
//   on what the stream's memory held before init (the cut runs start in
//   memory filled with a pattern, the whole run in zeroed memory);
// - with the tags handed to the decoder and every block kept, the stream
//   gives the reference loop's calls and samples (unless a header of a new
//   format made it start over, which the reference loop does not do).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host_loop.h"
#include "mp3d_stream.h"

namespace {

struct Out {
    std::vector<int16_t> pcm;
    std::vector<std::string> calls;
    std::vector<int32_t> formats;  // rate * 4 + channels, at each event
    bool restarted = false;        // a refused header started a new part
    bool refused = false;          // the read size was below the channel count
    uint64_t tag_done = 0;         // bytes of the current tag handed over
    Mp3dStreamInfo info{};
};

void on_call(void *ctx, int32_t st, int32_t consumed, const Mp3dFrameInfo *info, uint64_t) {
    Out &o = *static_cast<Out *>(ctx);
    o.calls.push_back(host::trace_line(o.calls.size() + 1, host::Call{st, consumed, *info}));
    if (st == MP3D_ERR_SAMPLE_RATE) o.restarted = true;  // may have; the check is skipped
}

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "mp3d_stream: %s\n", what);
    abort();
}

// Reads until the stream wants input or has ended; false at the end.
bool drain(Mp3dStream *s, Out &o, size_t max) {
    std::vector<int16_t> pcm(max + 8, 0x5A5A);
    for (int guard = 0;; ++guard) {
        if (guard > 1000000) fail("read does not end");
        size_t got = 99;
        const int32_t st = mp3d_stream_read(s, pcm.data(), max, &got);
        for (size_t i = max; i < pcm.size(); ++i)
            if (pcm[i] != 0x5A5A) fail("read wrote past max");
        Mp3dStreamFormat f;
        switch (st) {
            case MP3D_OK:
                if (mp3d_stream_format(s, &f) != MP3D_OK) fail("samples before a format");
                if (got == 0 || got > max || got % size_t(f.channels)) fail("bad sample count");
                o.pcm.insert(o.pcm.end(), pcm.begin(), pcm.begin() + long(got));
                break;
            case MP3D_STREAM_NEW_FORMAT:
                if (got != 0 || mp3d_stream_format(s, &f) != MP3D_OK) fail("bad format event");
                if (f.channels < 1 || f.channels > 2 || f.sampling_rate < 8000) fail("bad format");
                o.formats.push_back(f.sampling_rate * 4 + f.channels);
                break;
            case MP3D_STREAM_NEED_INPUT:
                if (got != 0) fail("samples with NEED_INPUT");
                return true;
            case MP3D_STREAM_END:
                if (got != 0) fail("samples with END");
                return false;
            case MP3D_ERR_ARGUMENT:
                if (max >= 2) fail("argument refused");
                o.refused = true;  // a read size below the channel count
                return false;
            default:
                fail("undocumented read result");
        }
    }
}

struct Params {
    uint32_t seed = 1;
    uint32_t flags = 0;
    uint32_t events = 0;  // resets and seeks: how many, where
    size_t max = 4096;
};

Out run(const uint8_t *data, size_t size, const Params &p, bool chunked, bool events) {
    std::vector<uint64_t> mem(mp3d_stream_mem_size() / 8 + 1);
    if (chunked) host::fill_pattern(mem.data(), mem.size() * 8, p.seed + 1);
    Mp3dStream *s = mp3d_stream_init(mem.data(), mem.size() * 8, p.flags);
    if (!s) fail("init");
    Out o;
    mp3d_stream_set_trace(s, on_call, &o);
    // Tags handed over: the pieces come in order.
    mp3d_stream_set_tag_sink(
        s,
        [](void *ctx, int32_t kind, uint64_t, uint64_t size, uint64_t at, const uint8_t *bytes,
           size_t n) {
            uint64_t &done = *static_cast<uint64_t *>(ctx);
            if (at == 0) done = 0;
            if (at != done || at + n > size || !bytes || kind < 1 || kind > 3)
                fail("tag pieces out of order");
            done += n;
        },
        &o.tag_done);
    uint64_t index[6];  // small: the stride doubles
    if (mp3d_stream_set_index(s, index, 6) != MP3D_OK) fail("set_index");
    uint32_t x = p.seed * 2654435761u + 1;
    auto next = [&x]() { return (x = x * 1103515245u + 12345u) >> 8; };
    int events_left = events ? int(p.events & 3) : 0;
    size_t off = 0;
    while (off < size) {
        size_t n = size - off;
        if (chunked) {
            const uint32_t r = next();
            n = std::min(n, size_t((r & 0x700) ? 1 + r % 9000 : 1 + r % 13));
        }
        size_t taken = 0;
        bool full = false;
        while (taken < n) {
            const size_t k = mp3d_stream_write(s, data + off + taken, n - taken);
            // A read that asked for input after a write that did not fit
            // has made room.
            if (full && k == 0) fail("the buffer stays full");
            full = k < n - taken;
            taken += k;
            const bool more = drain(s, o, p.max);
            if (o.refused) return o;
            if (!more) full = false;  // ended: writes are dropped
        }
        off += n;
        if (events_left > 0 && (next() & 15) == 0) {
            --events_left;
            const uint32_t kind = next() % 3;
            if (kind == 0) {
                mp3d_stream_reset(s);
            } else if (kind == 1) {
                const uint64_t frame = next() % 50, first = next() % 100000;
                if (mp3d_stream_seek(s, frame, first) != MP3D_OK) fail("seek");
            } else {
                // By sample: the host goes on from the offset it is given.
                uint64_t at = 0, length = 0, pos = 0;
                const uint64_t target = next() % 200000;
                const int32_t st = mp3d_stream_seek_sample(s, target, size, &at);
                if (st != MP3D_OK && st != MP3D_STREAM_ESTIMATE && st != MP3D_STREAM_NEED_INPUT)
                    fail("seek_sample result");
                if (st != MP3D_STREAM_NEED_INPUT) {
                    if (mp3d_stream_position(s, &pos) != MP3D_OK || pos != target)
                        fail("position after seek_sample");
                    off = size_t(std::min<uint64_t>(at, size));
                }
                const int32_t ls = mp3d_stream_length(s, size, &length);
                if (ls != MP3D_OK && ls != MP3D_STREAM_ESTIMATE && ls != MP3D_STREAM_NEED_INPUT)
                    fail("length result");
            }
        }
    }
    mp3d_stream_finish(s);
    if (drain(s, o, p.max)) fail("NEED_INPUT after finish");
    if (o.refused) return o;
    size_t got;
    int16_t one[2];
    if (mp3d_stream_read(s, one, 2, &got) != MP3D_STREAM_END) fail("not END after the end");
    mp3d_stream_info(s, &o.info);
    return o;
}

// A scan in pieces, the length it gives, then a seek by sample and a
// decode from the offset given to the end.
void scan_and_seek(const uint8_t *data, size_t size, const Params &p) {
    std::vector<uint64_t> mem(mp3d_stream_mem_size() / 8 + 1);
    Mp3dStream *s = mp3d_stream_init(mem.data(), mem.size() * 8, p.flags);
    if (!s) fail("init");
    uint64_t index[5];
    if (mp3d_stream_set_index(s, index, 5) != MP3D_OK) fail("set_index");
    uint32_t x = p.seed * 2246822519u + 3;
    auto next = [&x]() { return (x = x * 1103515245u + 12345u) >> 8; };
    for (size_t off = 0; off < size;) {
        const size_t n = std::min(size - off, size_t(1 + next() % 5000));
        if (mp3d_stream_scan(s, data + off, n) != MP3D_OK) fail("scan");
        off += n;
    }
    if (mp3d_stream_scan(s, nullptr, 0) != MP3D_OK) fail("scan end");
    uint64_t length = 0, at = 0;
    if (mp3d_stream_length(s, size, &length) != MP3D_OK) fail("length after a scan");
    uint32_t used = 0, stride = 0;
    if (mp3d_stream_index(s, &used, &stride) != MP3D_OK || used > 5 || stride == 0)
        fail("index");
    const uint64_t target = length ? next() % length : 0;
    const int32_t st = mp3d_stream_seek_sample(s, target, size, &at);
    if (st != MP3D_OK && st != MP3D_STREAM_NEED_INPUT) fail("seek after a scan");
    if (at > size) fail("seek offset past the end");
    Out o;
    size_t off = st == MP3D_OK ? size_t(at) : 0;
    while (off < size) {
        const size_t k = mp3d_stream_write(s, data + off, size - off);
        off += k;
        drain(s, o, p.max);
        if (o.refused) return;
    }
    mp3d_stream_finish(s);
    if (drain(s, o, p.max)) fail("NEED_INPUT after finish");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Params p;
    if (size >= 4) {
        const uint8_t *t = data + size - 4;
        p.seed = t[0];
        p.flags = t[1] & 15;  // MP3D_STREAM_TIMELINE too
        p.events = t[2];
        p.max = (t[3] & 0x80) ? 1 + t[3] % 7 : 4096;  // tiny reads now and then
        size -= 4;
    }
    const Out whole = run(data, size, p, false, false);
    const Out cut = run(data, size, p, true, false);
    if (whole.pcm != cut.pcm || whole.calls != cut.calls || whole.formats != cut.formats ||
        whole.info.damaged != cut.info.damaged || whole.info.samples != cut.info.samples)
        fail("the output depends on the chunking or on what the memory held");
    if (p.events & 3) run(data, size, p, true, true);
    if (p.events & 4) scan_and_seek(data, size, p);
    const uint32_t ref =
        MP3D_STREAM_NO_GAPLESS | MP3D_STREAM_KEEP_INFO_FRAME | MP3D_STREAM_KEEP_TAGS;
    // (The reference loop reads on through junk the stream gives up on.)
    const bool gave_up = whole.info.flags & (MP3D_STREAM_NOT_MPEG | MP3D_STREAM_TOO_MUCH_JUNK);
    if (p.flags == ref && !whole.restarted && !gave_up && p.max >= 2) {
        host::Options opt;
        opt.strip_tags = false;
        opt.keep_trace = true;
        const host::Result r = host::decode_buffer(data, size, opt);
        if (r.calls.size() != whole.calls.size()) fail("not the reference loop's calls");
        for (size_t i = 0; i < r.calls.size(); ++i)
            if (host::trace_line(i + 1, r.calls[i]) != whole.calls[i])
                fail("not the reference loop's calls");
        if (r.pcm != whole.pcm) fail("not the reference loop's samples");
    }
    return 0;
}
