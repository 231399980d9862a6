// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Short streams cut off at every byte offset, and damaged at every byte in
// turn: every run ends cleanly, with documented statuses only; the output
// of the frames before the damage is exact, and from a few frames after it
// (once the decoder is back on the frame grid and, for Layer III, past the
// frames whose main data reach back into the damage) the output is again
// exactly that of the undamaged stream.
//
// A run for offset d resumes the undamaged run at the last frame start
// whose reads all lie before d (a frame's decoding reads its own bytes and
// the first two of the next frame), so that the cost per offset is the
// rest of the stream. Every kFullRunStride-th offset is decoded from the
// start instead, which checks that the frames before the damage really do
// not depend on it.
#include <gtest/gtest.h>

#include <algorithm>

#include "fuzz_input.h"
#include "robust_support.h"

namespace {

constexpr size_t kMaxBytes = 8192;
constexpr size_t kFullRunStride = 61;

// One output block of the undamaged run and the frame it belongs to.
struct Block {
    size_t begin, end;  // sample range in the output
    size_t frame;       // index into the anatomy's frames
};

struct Case {
    std::string name;
    std::vector<uint8_t> stream;  // audio with the end marker
    size_t audio = 0;             // bytes before the end marker
    std::vector<anatomy::Frame> frames;
    size_t max_frame = 0;
    host::Result ref;
    std::vector<rb::Snapshot> before;   // before each call of the undamaged run
    std::vector<size_t> frame_of_call;  // frame whose bytes each call reads
    std::vector<Block> blocks;
};

size_t frame_ending_at(const std::vector<anatomy::Frame> &frames, size_t end) {
    for (size_t f = 0; f < frames.size(); ++f)
        if (frames[f].end == end) return f;
    return SIZE_MAX;
}

// Cuts the stream after the last whole frame within kMaxBytes.
bool make_case(const rb::TestStream &s, Case *c) {
    std::vector<uint8_t> audio = rb::strip_tags(s.bytes);
    std::vector<anatomy::Frame> frames = anatomy::scan_frames(audio.data(), audio.size());
    if (frames.size() < 6 || frames[0].begin != 0) return false;
    size_t n = 0;
    while (n < frames.size() && frames[n].end <= kMaxBytes) ++n;
    if (n < 6) return false;
    frames.resize(n);
    audio.resize(frames.back().end);
    c->name = s.name;
    c->audio = audio.size();
    c->stream = audio;
    c->stream.insert(c->stream.end(), host::kEndMarker, 0xFF);
    c->frames = frames;
    for (const anatomy::Frame &f : frames) c->max_frame = std::max(c->max_frame, f.end - f.begin);
    return true;
}

void record_reference(Case &c, host::Run &run) {
    run.opt.keep_trace = true;
    c.before.clear();
    do {
        c.before.push_back(rb::save(run));
    } while (run.step());
    c.ref = run.result;
    const std::vector<host::Call> &calls = c.ref.calls;
    size_t sample = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        // A Layer II frame's first half consumes nothing; the frame is the
        // one its second half consumes.
        size_t end = calls[i].offset + size_t(calls[i].consumed);
        if (calls[i].info.layer == 2 && calls[i].consumed == 0 && i + 1 < calls.size())
            end = calls[i + 1].offset + size_t(calls[i + 1].consumed);
        c.frame_of_call.push_back(frame_ending_at(c.frames, end));
        if (host::has_samples(calls[i].status)) {
            const size_t n = 576 * size_t(calls[i].info.channels);
            c.blocks.push_back(Block{sample, sample + n, c.frame_of_call.back()});
            sample += n;
        }
    }
}

// Output samples of the undamaged run from blocks whose frames satisfy pred.
template <class Pred>
size_t prefix_samples(const Case &c, Pred keep) {
    size_t n = 0;
    for (const Block &b : c.blocks) {
        if (!keep(b.frame)) break;
        n = b.end;
    }
    return n;
}

// The first call whose reads reach `limit` or beyond, stepped back to a
// frame start: the run can be resumed there.
size_t resume_index(const Case &c, size_t limit, size_t reach_extra) {
    size_t i = 0;
    while (i < c.frame_of_call.size() && c.frame_of_call[i] != SIZE_MAX &&
           c.frames[c.frame_of_call[i]].end + reach_extra <= limit)
        ++i;
    while (i > 0 && !c.before[i].frame_start) --i;
    return i;
}

// Resumes the undamaged run at call `index` over the stream as it is now;
// under an address sanitizer the bytes outside each window are poisoned.
void run_from(host::Run &run, fz::Checker &checker, const Case &c, size_t index) {
    checker.failure.clear();
    checker.guard_stream(run.stream, run.size);
    rb::restore(run, c.before[index]);
    std::copy(c.ref.pcm.begin(), c.ref.pcm.begin() + long(run.result.pcm.size()),
              run.result.pcm.begin());
    std::copy(c.ref.calls.begin(), c.ref.calls.begin() + long(run.result.calls.size()),
              run.result.calls.begin());
    while (run.step()) {
    }
    checker.guard_stream(nullptr, 0);
}

bool contains_at(const std::vector<int16_t> &hay, size_t at, const std::vector<int16_t> &ref,
                 size_t begin, size_t end) {
    return at + (end - begin) <= hay.size() &&
           std::equal(ref.begin() + long(begin), ref.begin() + long(end), hay.begin() + long(at));
}

std::vector<Case> cases() {
    // Per family (layer and version) the first compliance stream and the
    // first encoder stream, by name: the compliance streams bring what
    // encoders rarely write (0xFF padding, mode changes, long reservoir
    // reaches), the encoder streams what they usually do.
    std::vector<Case> out;
    std::vector<std::string> seen;
    for (const rb::TestStream &s : rb::all_streams()) {
        // Streams damaged on purpose would stand for the family their
        // damaged first header names.
        if (s.name.rfind("damage/", 0) == 0) continue;
        Case c;
        if (!make_case(s, &c)) continue;
        const bool compliance = s.name.rfind("conformance/", 0) == 0;
        const std::string key = rb::family(c.frames[0].h) + (compliance ? "-compliance" : "");
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        out.push_back(std::move(c));
    }
    return out;
}

TEST(Damage, TruncatedAtEveryOffset) {
    for (Case &c : cases()) {
        fz::Checker checker;
        host::Run run(c.stream.data(), c.stream.size(), host::Options(), host::Feed(), &checker);
        record_reference(c, run);
        ASSERT_EQ(checker.failure, "") << c.name;
        ASSERT_FALSE(c.ref.guard_tripped) << c.name;
        for (const Block &b : c.blocks) ASSERT_NE(b.frame, SIZE_MAX) << c.name;
        run.opt.keep_trace = false;
        std::vector<uint8_t> &bytes = c.stream;
        for (size_t t = 0; t <= c.audio; ++t) {
            // The host's end marker right behind the cut.
            uint8_t saved[host::kEndMarker];
            std::copy(bytes.begin() + long(t), bytes.begin() + long(t + host::kEndMarker), saved);
            std::fill(bytes.begin() + long(t), bytes.begin() + long(t + host::kEndMarker), 0xFF);
            run.size = t + host::kEndMarker;
            run_from(run, checker, c, t % kFullRunStride == 0 ? 0 : resume_index(c, t, 0));
            std::copy(saved, saved + host::kEndMarker, bytes.begin() + long(t));

            const std::string what = c.name + " cut at " + std::to_string(t);
            ASSERT_EQ(checker.failure, "") << what;
            ASSERT_FALSE(run.result.guard_tripped) << what;
            // Exactly the frames that end before the cut.
            const size_t p = prefix_samples(c, [&](size_t f) { return c.frames[f].end <= t; });
            ASSERT_EQ(run.result.pcm.size(), p) << what;
            ASSERT_TRUE(contains_at(run.result.pcm, 0, c.ref.pcm, 0, p)) << what;
        }
        run.size = c.stream.size();
        printf("%s: %zu frames, cut at %zu offsets\n", c.name.c_str(), c.frames.size(),
               c.audio + 1);
    }
}

// Frame from which the damaged run must match the undamaged one again,
// given the damaged frame k and the frame j from which the damaged run took
// every frame on the true frame grid. The call that decodes frame j may
// still clear the filter histories after it (a search that skipped bytes),
// so the histories are whole again only behind frame j + 1.
size_t clean_from(const Case &c, size_t k, size_t j) {
    const anatomy::Header &h = c.frames[k].h;
    // Layer I: 12 slots a frame against 16 slots of synthesis history, and
    // a block holds parts of two frames.
    if (h.layer == 1) return j + 4;
    // Layer II: the first half of frame j + 1 may still hear the history.
    if (h.layer == 2) return j + 2;
    // Layer III: the first frame g whose main data lie wholly in frames
    // the damaged run appended as they are; behind the later of g and
    // j + 1, one granule hears the overlap and one the synthesis history.
    const size_t first = std::max(k + 1, j);
    if (first >= c.frames.size()) return SIZE_MAX;
    size_t g = first;
    while (g < c.frames.size() && (c.frames[g].data_start == SIZE_MAX ||
                                   c.frames[g].data_start < c.frames[first].side_end))
        ++g;
    return std::max(g, j + 1) + (h.version == 1 ? 1 : 2);
}

// The first frame after k from which the damaged run took every frame on
// the true frame grid: each consumed to its true end by a call that began
// on it, or by one that skipped to it and reported its bit rate.
size_t back_on_grid(const Case &c, const std::vector<host::Call> &calls, size_t k) {
    std::vector<bool> on_grid(c.frames.size(), false);
    size_t next = 0;  // frames are consumed in order
    for (const host::Call &call : calls) {
        const size_t end = call.offset + size_t(call.consumed);
        while (next < c.frames.size() && c.frames[next].end < end) ++next;
        if (call.consumed == 0 || next == c.frames.size() || c.frames[next].end != end) continue;
        const anatomy::Frame &fr = c.frames[next];
        on_grid[next] = on_grid[next] || call.offset == fr.begin ||
                        (call.offset < fr.begin &&
                         (host::has_samples(call.status) || call.status == MP3D_NO_OUTPUT) &&
                         call.info.bitrate == fr.h.kbps);
    }
    size_t j = c.frames.size();
    while (j > k + 1 && on_grid[j - 1]) --j;
    return j == c.frames.size() ? SIZE_MAX : j;
}

TEST(Damage, EveryByteDamagedInTurn) {
    for (Case &c : cases()) {
        fz::Checker checker;
        host::Run run(c.stream.data(), c.stream.size(), host::Options(), host::Feed(), &checker);
        record_reference(c, run);
        ASSERT_EQ(checker.failure, "") << c.name;
        const std::vector<int16_t> &R = c.ref.pcm;
        size_t tails_checked = 0, locked_wrong = 0, max_lost = 0;
        for (size_t d = 0; d < c.audio; ++d) {
            const uint8_t flip = uint8_t(1 + (d * 167 + 13) % 255);
            c.stream[d] ^= flip;
            run_from(run, checker, c, d % kFullRunStride == 0 ? 0 : resume_index(c, d, 2));
            c.stream[d] ^= flip;

            const std::string what =
                c.name + " damaged at " + std::to_string(d) + " (xor " + std::to_string(flip) + ")";
            ASSERT_EQ(checker.failure, "") << what;
            ASSERT_FALSE(run.result.guard_tripped) << what;
            const std::vector<int16_t> &D = run.result.pcm;
            // The frames whose reads end before the damage, exactly.
            const size_t p = prefix_samples(c, [&](size_t f) { return c.frames[f].end + 2 <= d; });
            ASSERT_TRUE(contains_at(D, 0, R, 0, p)) << what;

            // The first call that succeeds locks version, sampling rate and
            // layer; when damage made that call read other values, the lock
            // refuses the next three frames before it lets go, and the
            // stream's own rate comes back in frame_info.
            const host::Call *lock = nullptr;
            for (const host::Call &call : run.result.calls)
                if (call.status == MP3D_OK) {
                    lock = &call;
                    break;
                }
            const Mp3dFrameInfo &ri = c.ref.calls[0].info;
            const bool wrong_lock =
                lock && (lock->info.sampling_rate != ri.sampling_rate ||
                         lock->info.version != ri.version || lock->info.layer != ri.layer);
            const size_t refused = wrong_lock ? 3 : 0;
            locked_wrong += wrong_lock;
            size_t k = 0;
            while (c.frames[k].end <= d) ++k;
            const size_t j = back_on_grid(c, run.result.calls, k);
            // At most two frames lost to the search for the next header,
            // unless the damage made a header claim a longer frame that
            // ends on a later header. A header right behind a 0xFF byte
            // (streams padded with 0xFF) may be passed over: a search
            // standing on that byte finds a sync word there, and the
            // refused header takes the 6 bytes the reader fetched for it.
            bool swallowed = false;
            for (const host::Call &call : run.result.calls)
                swallowed |= size_t(call.consumed) > c.max_frame &&
                             (host::has_samples(call.status) || call.status == MP3D_NO_OUTPUT) &&
                             call.info.bitrate != c.frames[k].h.kbps;
            size_t hidden = 0;
            for (size_t f = k + 1; f < j && f < c.frames.size(); ++f)
                hidden += c.stream[c.frames[f].begin - 1] == 0xFF;
            if (!swallowed && k + 3 + hidden + refused < c.frames.size()) {
                ASSERT_LE(j, k + 3 + hidden + refused) << what << ": lost the frame grid";
            }
            if (j == SIZE_MAX) continue;
            max_lost = std::max(max_lost, j - k - 1);
            const size_t from = clean_from(c, k, j);
            size_t r0 = SIZE_MAX, r1 = 0;
            for (const Block &b : c.blocks) {
                if (b.frame >= from && r0 == SIZE_MAX) r0 = b.begin;
                // Layer I: the phase of the three-frame grouping at the end
                // decides which samples of the last frames come out.
                if (c.frames[0].h.layer != 1 || b.frame + 3 <= c.frames.size()) r1 = b.end;
            }
            if (from == SIZE_MAX || r0 == SIZE_MAX || r0 >= r1) continue;
            if (c.frames[0].h.layer != 1) {
                // The damaged run ends with the undamaged run's tail.
                ASSERT_GE(D.size(), R.size() - r0) << what;
                ASSERT_TRUE(contains_at(D, D.size() - (R.size() - r0), R, r0, R.size()))
                    << what << ": the output from frame " << from << " on differs";
            } else {
                bool found = false;
                for (size_t at = p; at + (r1 - r0) <= D.size() && !found; ++at)
                    found = contains_at(D, at, R, r0, r1);
                ASSERT_TRUE(found) << what << ": the output of frames " << from << " on is missing";
            }
            ++tails_checked;
        }
        printf(
            "%s: %zu frames, %zu bytes damaged, %zu tails compared, %zu runs locked on a "
            "damaged first header (and released), at most %zu frames lost behind the damaged "
            "one\n",
            c.name.c_str(), c.frames.size(), c.audio, tails_checked, locked_wrong, max_lost);
    }
}

}  // namespace
