// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "fuzz_input.h"

#include <stdio.h>
#include <string.h>

#include "state.h"

#if defined(__SANITIZE_ADDRESS__)
#define MP3D_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MP3D_ASAN 1
#endif
#endif
#ifdef MP3D_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace fz {

// The parameters sit in the last kParamBytes bytes and the stream is everything before them; the
// return value is the stream's length. Input too short to hold parameters is all stream, with the
// defaults.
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
        // The + 1 makes both ends reachable: sel 0 gives MP3D_MIN_WINDOW, and sel equal to the
        // difference gives MP3D_MAX_WINDOW.
        p->opt.max_window =
            int32_t(MP3D_MIN_WINDOW + sel % (MP3D_MAX_WINDOW - MP3D_MIN_WINDOW + 1));
    }
    if (flags & 4) {
        uint32_t x = seed * 2654435761u + 1;
        const int count = 1 + seed % 4;
        for (int i = 0; i < count; ++i) {
            x = x * 1103515245u + 12345u;
            // Mostly small, odd sizes; now and then a large one.
            const uint32_t r = x >> 16;
            // Bits 8 and 9 of r are both clear about one time in four, and only then is the large
            // range used: 0x0105 gives 68, 0x0C05 gives 3078. The 1 + keeps a chunk from being
            // empty.
            p->feed.chunks.push_back((r & 0x300) ? 1 + r % 97 : 1 + r % 4096);
        }
    }
    p->opt.strip_tags = (flags & 8) == 0;
    if (flags & 0x40) {
        p->move = WindowMove::random;
        p->move_seed = seed * 2246822519u + 7;
    }
    return size - kParamBytes;
}

// The inverse of split_input() for the window size: MP3D_MIN_WINDOW + 700 is stored as 2, 188 and
// read back as 700. Zero seed and flags mean no chunk list, tags stripped and windows left in
// place.
std::vector<uint8_t> default_param_bytes(int32_t window) {
    const uint32_t sel = uint32_t(window - MP3D_MIN_WINDOW);
    return {uint8_t(sel >> 8), uint8_t(sel), 0, 0};
}

// MP3D_ERR_INIT and MP3D_ERR_ARGUMENT are refused whatever their names, because a correct host
// loop should not provoke them.
bool documented(int32_t st) {
    return strcmp(host::status_name(st), "unknown") != 0 && st != MP3D_ERR_INIT &&
           st != MP3D_ERR_ARGUMENT;
}

// Marks [begin, end) of the stream readable or not. The sanitizer tracks
// 8-byte granules, so up to 7 bytes before a window may stay readable; the
// end of a window is exact.
static void mark(const uint8_t *begin, const uint8_t *end, bool readable) {
#ifdef MP3D_ASAN
    if (end <= begin) return;
    if (readable)
        ASAN_UNPOISON_MEMORY_REGION(begin, size_t(end - begin));
    else
        ASAN_POISON_MEMORY_REGION(begin, size_t(end - begin));
#else
    (void)begin;
    (void)end;
    (void)readable;
#endif
}

// Lifts the marks on the previous stream before taking the new one. Calling it with a null stream
// therefore just makes the old bytes readable again.
void Checker::guard_stream(const uint8_t *stream, size_t size) {
    if (stream_) mark(stream_, stream_ + size_, true);
    stream_ = stream;
    size_ = size;
}

void Checker::move_windows(WindowMove move, uint32_t seed) {
    move_ = move;
    rng_ = seed;
}

// Runs before a decoder call and returns the address the decoder is to read from, either the
// window itself or a private copy. It also sets up what after() checks.
const uint8_t *Checker::place(const uint8_t *window, int32_t length) {
    if (stream_) {
        // The previous call's marks may cover bytes of this window, so everything is made readable
        // before the two sides are closed off.
        mark(stream_, stream_ + size_, true);
        mark(stream_, window, false);
        mark(window + (length > 0 ? length : 0), stream_ + size_, false);
    }
    length_ = length;
    // A known pattern throughout lets after() see which samples the call wrote.
    for (int16_t &v : pcm_) v = kFill;
    ++calls_;
    if (move_ == WindowMove::none || length <= 0) return window;
    // 0 leave, 1 move, 2 overwrite in place, 3 move and overwrite.
    int action = 1;
    // Keeping or overwriting the old copy is only considered in the middle of a frame; otherwise a
    // moving mode always makes a new copy.
    if (mid_frame_ && move_ == WindowMove::random) {
        rng_ = rng_ * 1103515245u + 12345u;
        action = int(rng_ >> 16) & 3;
    }
    if (!mid_frame_ || held_length_ != length) action |= 1;  // a new window: a new block
    if (action & 1) {
        // The block is exactly as long as the window, so the sanitizer sees a read past its end.
        // It is allocated while the old block still exists, so the address is sure to change, and
        // a pointer kept from the last call then refers to freed memory.
        std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(length)]);
        memcpy(block.get(), window, size_t(length));
        held_ = std::move(block);  // the old block is freed here
        held_length_ = length;
    }
    if (mid_frame_ && (action & 2)) {
        // Random bytes over a random stretch of the window.
        rng_ = rng_ * 1103515245u + 12345u;
        // The overwritten stretch runs from here to the window's end. length is positive by now,
        // so the remainder is defined.
        const size_t from = (rng_ >> 8) % size_t(length);
        for (size_t i = from; i < size_t(length); ++i) {
            rng_ = rng_ * 1103515245u + 12345u;
            held_[i] = uint8_t(rng_ >> 24);
        }
    }
    return held_.get();
}

void Checker::after(int32_t st, const Mp3dSession &s, const Mp3dFrameInfo &info, const int16_t *) {
    // Updated even after a failure, because place() relies on it for the next call. Only the first
    // failure's message is kept.
    mid_frame_ = static_cast<const Mp3dState *>(s.state)->frame_start == 0;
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
    // With one channel everything after the first 576 samples must still hold the pattern, with
    // two everything after 1152, and with none the whole buffer.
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

// Gives the decoder's regions heap blocks of their own, so that an overrun leaves its allocation
// instead of landing in a neighbouring region. The session points into these vectors afterwards,
// so this object must outlive the decoding.
IsolatedRegions::IsolatedRegions(Mp3dSession &session) {
    Mp3dState *s = static_cast<Mp3dState *>(session.state);
    // Fresh copies of the regions as initialisation left them.
    const auto move_words = [](std::vector<int32_t> &v, int32_t *&ref, size_t words) {
        // The contents must be copied before the reference is redirected, as it is the only way to
        // the old region here.
        v.assign(ref, ref + words);
        ref = v.data();
    };
    const auto move_bytes = [](std::vector<uint8_t> &v, uint8_t *&ref, size_t bytes) {
        v.assign(ref, ref + bytes);
        ref = v.data();
    };
    move_words(overlap_, s->overlap_buffer, 2304 / 4);
    move_words(block_types_, s->prev_block_types, 256 / 4);
    move_words(lsf_raw_, s->lsf_raw_scalefactors, 192 / 4);
    move_words(synthesis_, s->synthesis_state, 2 * layout::kSynthesisWords);
    move_words(scratch_, s->granule_scratch, 576);
    move_bytes(reservoir_, s->res.buffer, layout::kReservoirSize);
    move_bytes(is_positions_, s->is_positions, 52);
    // The two spectrum buffers stay one block, channel 0 first.
    spectrum_.assign(s->spectrum[0], s->spectrum[0] + 2 * 576);
    s->spectrum[0] = spectrum_.data();
    s->spectrum[1] = spectrum_.data() + 576;
}

std::string check_run(const uint8_t *stream, size_t size, const Params &p) {
    const std::vector<uint8_t> prepared = host::prepare_stream(stream, size, p.opt);
    // Twice: in zeroed blocks, then in blocks that held a pattern before
    // init, which must give the same calls and samples.
    host::Result zeroed;
    for (int pass = 0; pass < 2; ++pass) {
        host::Options opt = p.opt;
        opt.keep_trace = true;
        // The | 1 keeps the pattern from being zero, which would make this pass repeat the first.
        if (pass == 1) opt.fill = (uint32_t(prepared.size()) * 2654435761u + prepared[0]) | 1;
        Checker checker;
        checker.guard_stream(prepared.data(), prepared.size());
        if (p.move != WindowMove::none) checker.move_windows(p.move, p.move_seed);
        host::Run run(prepared.data(), prepared.size(), opt, p.feed, &checker);
        // Must come after the run has initialised the session and before the first step, so that
        // every decoding call uses the separate blocks.
        IsolatedRegions regions(run.dec.session);
        while (run.step()) {
        }
        // The marks must go before the second pass, which reads the prepared stream again before
        // its own checker takes over.
        checker.guard_stream(nullptr, 0);
        if (!checker.failure.empty()) return checker.failure;
        if (run.result.guard_tripped) return "64 calls in a row consumed and produced nothing";
        if (pass == 0) {
            zeroed = std::move(run.result);
            continue;
        }
        const host::Result &r = run.result;
        // Equal call counts are established first, so the loop can index both traces. Both passes
        // use the same move seed and so see the same window changes.
        bool same = r.pcm == zeroed.pcm && r.calls.size() == zeroed.calls.size();
        for (size_t i = 0; same && i < r.calls.size(); ++i)
            same = host::trace_line(i, r.calls[i]) == host::trace_line(i, zeroed.calls[i]);
        if (!same) return "the output depends on what the decoder's blocks held before init";
    }
    return "";
}

std::string check_input(const uint8_t *data, size_t size) {
    Params p;
    const size_t n = split_input(data, size, &p);
    return check_run(data, n, p);
}

}  // namespace fz
