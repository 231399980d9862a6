// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The stream lock lets go after three refused headers that agree among
// themselves: a damaged first header that locked the decoder to the wrong
// version, rate or layer costs a few frames, not the stream, and a second
// stream of another rate behind the first is decoded too, with its own
// rate in frame_info.
#include <gtest/gtest.h>

#include <algorithm>

#include "fuzz_input.h"
#include "robust_support.h"
#include "test_support.h"

namespace {

struct Decoded {
    host::Result r;
    std::string failure;  // the first broken interface rule, if any
};

// Decodes a stream without tags as it stands (the end marker appended),
// with every per-call check of the fuzz targets.
Decoded decode(const std::vector<uint8_t> &audio) {
    host::Options opt;
    opt.keep_trace = true;
    opt.strip_tags = false;
    fz::Checker checker;
    Decoded d;
    d.r = host::decode_fed(audio.data(), audio.size(), opt, host::Feed(), &checker);
    d.failure = checker.failure;
    return d;
}

// Samples of the calls from `first` on.
std::vector<int16_t> samples_from(const host::Result &r, size_t first) {
    size_t skip = 0;
    for (size_t i = 0; i < first; ++i)
        if (host::has_samples(r.calls[i].status)) skip += 576 * size_t(r.calls[i].info.channels);
    return std::vector<int16_t>(r.pcm.begin() + long(skip), r.pcm.end());
}

// Index of the call after the third refusal by the lock, or SIZE_MAX.
size_t call_after_release(const host::Result &r) {
    int refusals = 0;
    for (size_t i = 0; i < r.calls.size(); ++i)
        if (r.calls[i].status == MP3D_ERR_SAMPLE_RATE && ++refusals == 3) return i + 1;
    return SIZE_MAX;
}

// From the call after the release on, the damaged run must be what a
// fresh decoder makes of `clean` (the undamaged stream) from the frame that
// call ends: the same statuses, consumed counts and samples. A fresh
// decoder is the right yardstick because the refusals reset the stream
// (reservoir, filter histories, Layer I phase), as a new start does.
void expect_tail_of_clean(const host::Result &damaged, const std::vector<uint8_t> &clean,
                          const std::string &what) {
    const size_t i = call_after_release(damaged);
    ASSERT_LT(i, damaged.calls.size()) << what << ": the lock never let go";
    const host::Call &c = damaged.calls[i];
    const size_t end = c.offset + size_t(c.consumed);
    const std::vector<anatomy::Frame> frames = anatomy::scan_frames(clean.data(), clean.size());
    const auto f = std::find_if(frames.begin(), frames.end(),
                                [&](const anatomy::Frame &fr) { return fr.end == end; });
    // A Layer II frame's first call consumes nothing: its second call ends it.
    const size_t end2 = c.consumed == 0 && i + 1 < damaged.calls.size()
                            ? damaged.calls[i + 1].offset + size_t(damaged.calls[i + 1].consumed)
                            : end;
    const auto f2 = std::find_if(frames.begin(), frames.end(),
                                 [&](const anatomy::Frame &fr) { return fr.end == end2; });
    const auto frame = f != frames.end() ? f : f2;
    ASSERT_NE(frame, frames.end()) << what << ": call " << i + 1 << " ends off the frame grid";
    const std::vector<uint8_t> tail(clean.begin() + long(frame->begin), clean.end());
    const Decoded fresh = decode(tail);
    ASSERT_EQ(fresh.failure, "") << what;
    ASSERT_EQ(damaged.calls.size() - i, fresh.r.calls.size()) << what;
    // The first of these calls also consumed the rest of the refused frame
    // before it.
    for (size_t k = 0; k < fresh.r.calls.size(); ++k) {
        ASSERT_EQ(damaged.calls[i + k].status, fresh.r.calls[k].status) << what << ", call " << k;
        if (k > 0) {
            ASSERT_EQ(damaged.calls[i + k].consumed, fresh.r.calls[k].consumed)
                << what << ", call " << k;
        }
    }
    EXPECT_TRUE(samples_from(damaged, i) == fresh.r.pcm) << what;
}

// The damaged cases, with the flip that made them: undoing it gives the
// undamaged stream they were cut from.
struct DamageCase {
    const char *file;
    size_t byte;
    uint8_t flip;
    size_t blocks;  // decoded before the lock could let go
};

TEST(LockRelease, DamagedFirstHeaderCostsAFewFrames) {
    const DamageCase cases[] = {
        // MPEG-2 Layer III read as MPEG-2.5: frame 0 swallows frame 1, the
        // lock refuses frames 2 to 4, frame 5 reaches back into the
        // reservoir (37), frame 6 decodes.
        {"damage/first-header-version-flip-m2-l3.mp3", 1, 0x10, 1},
        // Layer I read as Layer III: frames 0 to 2 make one frame, the lock
        // refuses frames 3 to 5, frames 6 and 7 give a block.
        {"damage/first-header-layer-flip-l1.mp1", 1, 0x04, 2},
    };
    for (const DamageCase &dc : cases) {
        const std::vector<uint8_t> damaged = ts::read_file(ts::data_path(dc.file));
        std::vector<uint8_t> clean = damaged;
        clean[dc.byte] ^= dc.flip;
        const Decoded d = decode(damaged);
        ASSERT_EQ(d.failure, "") << dc.file;
        EXPECT_GT(d.r.blocks, dc.blocks) << dc.file;
        expect_tail_of_clean(d.r, clean, dc.file);
    }
}

// Two streams back to back, 44.1 kHz then 48 kHz: the first is decoded
// exactly as on its own, the second from a few frames in (the three
// refused by the lock, and what the search for the next header skips
// inside frames full of false sync words), and frame_info reports 48000 Hz
// from the first block after the change on.
TEST(LockRelease, SecondStreamOfAnotherRate) {
    const std::pair<const char *, const char *> pairs[] = {
        {"streams/l3-m1-44k-joint-128.mp3", "streams/l3-m1-48k-stereo-v0-tones.mp3"},
        {"streams/l2-tl-44k-joint-160.mp2", "streams/l2-tl-48k-stereo-224.mp2"},
    };
    for (const auto &p : pairs) {
        const std::vector<uint8_t> a = rb::strip_tags(ts::read_file(ts::data_path(p.first)));
        const std::vector<uint8_t> b = rb::strip_tags(ts::read_file(ts::data_path(p.second)));
        std::vector<uint8_t> both = a;
        both.insert(both.end(), b.begin(), b.end());
        const std::string what = std::string(p.first) + " + " + p.second;
        const Decoded da = decode(a), db = decode(b), d = decode(both);
        ASSERT_EQ(d.failure, "") << what;
        ASSERT_GE(d.r.pcm.size(), da.r.pcm.size()) << what;
        EXPECT_TRUE(std::equal(da.r.pcm.begin(), da.r.pcm.end(), d.r.pcm.begin())) << what;
        ASSERT_GE(d.r.blocks, da.r.blocks) << what;
        const size_t lost = da.r.blocks + db.r.blocks - d.r.blocks;
        EXPECT_LE(lost, 16u) << what;
        bool changed = false;
        for (const host::Call &c : d.r.calls) {
            if (!host::has_samples(c.status)) continue;
            // The first call whose bytes reach into the second stream.
            if (c.offset + size_t(c.consumed) > a.size()) changed = true;
            EXPECT_EQ(c.info.sampling_rate, changed ? 48000 : 44100) << what << " at " << c.offset;
        }
        EXPECT_TRUE(changed) << what;
        // Four blocks behind the lost ones the filter histories are whole
        // again: from there on the output is the second stream's own.
        ASSERT_LT(lost + 4, db.r.blocks) << what;
        const size_t ch = size_t(db.r.channels);
        const size_t tail = (db.r.blocks - lost - 4) * 576 * ch;
        EXPECT_TRUE(
            std::equal(db.r.pcm.end() - long(tail), db.r.pcm.end(), d.r.pcm.end() - long(tail)))
            << what;
        printf("%s: %zu of %zu blocks of the second stream lost\n", what.c_str(), lost,
               db.r.blocks);
    }
}

// Every bit of the first header flipped in turn, one stream per layer,
// each with a flip that gives a valid header of another version, rate or
// layer whose frame ends on a real header: no flip costs more than 8
// blocks against the undamaged decode.
TEST(LockRelease, FirstHeaderBitSweep) {
    const char *streams[] = {
        "streams/l1-32k-mono.mp1",
        "streams/l2-tl-32k-joint-256-quiet.mp2",
        "streams/l3-m2-24k-stereo-160-crc.mp3",
    };
    for (const char *name : streams) {
        const std::vector<uint8_t> audio = rb::strip_tags(ts::read_file(ts::data_path(name)));
        const Decoded clean = decode(audio);
        ASSERT_EQ(clean.failure, "") << name;
        std::string losses;
        for (int bit = 31; bit >= 0; --bit) {
            std::vector<uint8_t> damaged = audio;
            damaged[size_t(31 - bit) / 8] ^= uint8_t(1u << (bit % 8));
            const Decoded d = decode(damaged);
            const std::string what = std::string(name) + ", header bit " + std::to_string(bit);
            ASSERT_EQ(d.failure, "") << what;
            ASSERT_FALSE(d.r.guard_tripped) << what;
            const long lost = long(clean.r.blocks) - long(d.r.blocks);
            EXPECT_LE(lost, 8) << what;
            losses += " " + std::to_string(lost);
        }
        printf("%s: %zu blocks; lost per flip of header bit 31 to 0:%s\n", name, clean.r.blocks,
               losses.c_str());
    }
}

}  // namespace
