// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The frame driver and framing: calls per frame, accounting, statuses,
// recovery, the stream lock, the reservoir across frames.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <random>

#include "bitstream/bitstream.h"
#include "frame/frame.h"
#include "test_support.h"

namespace {

using ts::HeaderFields;

// The frame is 144 * 128000 / 44100 = 417 bytes long, rounded down; the header's 4 bytes and 32
// bytes of stereo side information leave the 381 bytes of main data that the reservoir tests count
// with.
HeaderFields mpeg1_l3() { return HeaderFields(); }  // 128 kbit/s 44.1 kHz stereo
HeaderFields mono(HeaderFields h) {
    h.mode = 3;
    return h;
}

// In a mono stream nothing but the clean-up after a failure or a lost sync
// touches the second channel's synthesis history: a probe there shows
// whether the histories were cleared.
int32_t &probe(Mp3dState *s) { return s->synthesis_state[layout::kSynthesisWords + 100]; }
HeaderFields header(int vb, int lb, int bri, int sf, int mode = 0) {
    HeaderFields h;
    h.version_bits = vb;
    h.layer_bits = lb;
    h.bitrate_index = bri;
    h.sampling_frequency = sf;
    h.mode = mode;
    return h;
}

// A Layer III frame whose side information is zero except main_data_begin
// (and whatever `side` writes after it).
std::vector<uint8_t> l3_frame(const HeaderFields &h, uint32_t main_data_begin,
                              void (*side)(ts::BitWriter &) = nullptr) {
    ts::BitWriter w;
    ts::put_header(w, h);
    const bool lsf = h.version_bits != 3;
    // The side information opens with this field, 9 bits wide in MPEG-1 and 8 in the lower
    // sampling rate versions, so `side` starts writing at the private bits.
    w.put(main_data_begin, lsf ? 8 : 9);
    if (side) side(w);
    // Zero padding makes part2_3_length and big_values 0 in the granules that `side` left alone,
    // so they decode as silence without taking main data.
    w.pad_to(ts::frame_bytes(h));
    return w.bytes();
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (const auto &p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

std::vector<uint8_t> repeat(const std::vector<uint8_t> &f, int n) {
    std::vector<uint8_t> v;
    for (int i = 0; i < n; ++i) v.insert(v.end(), f.begin(), f.end());
    return v;
}

// Drives the decoder call by call over a byte stream (no tag handling, no
// end marker unless the stream has one).
struct Driver {
    ts::TestDecoder d;
    std::vector<uint8_t> stream;
    size_t pos = 0;
    Mp3dFrameInfo info{};
    int16_t pcm[1152];
    explicit Driver(std::vector<uint8_t> s) : stream(std::move(s)) {}
    // Acts as a host would: offers the rest of the stream, decodes, then moves on by what the
    // decoder consumed. A call that consumes 0 bytes, such as the first half of a Layer II frame,
    // leaves the next call with the same window.
    int32_t call(size_t max_window = 32767) {
        Mp3dSession &ss = d.session();
        ss.input = stream.data() + pos;
        const size_t left = stream.size() - pos;
        // input_length is an int16_t, so the remainder is cut to at most 32767 before the cast; a
        // longer stream is seen through a sliding window.
        ss.input_length = int16_t(left < max_window ? left : max_window);
        const int32_t st = mp3d_decode_frame(&ss, &info, pcm);
        // Failed calls count too: a refused header has its bytes consumed, and a host that ignored
        // them would offer the same header again.
        pos += size_t(ss.consumed);
        return st;
    }
    int32_t consumed() { return d.session().consumed; }
    Mp3dState *s() { return d.state(); }
};

}  // namespace

// The three refused calls must leave both session and state alone, which the planted count and the
// still empty reader show; the last call then decodes from the start as if they had not happened.
TEST(Driver, NullArgumentsChangeNothing) {
    Driver dr(ts::with_end_marker(repeat(ts::silent_frame(mpeg1_l3()), 2)));
    Mp3dSession &ss = dr.d.session();
    ss.input = dr.stream.data();
    ss.input_length = int16_t(dr.stream.size());
    ss.consumed = 1234;
    EXPECT_EQ(mp3d_decode_frame(nullptr, &dr.info, dr.pcm), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(mp3d_decode_frame(&ss, nullptr, dr.pcm), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(mp3d_decode_frame(&ss, &dr.info, nullptr), MP3D_ERR_ARGUMENT);
    EXPECT_EQ(ss.consumed, 1234);
    EXPECT_EQ(dr.s()->bs.cursor, nullptr);
    EXPECT_EQ(dr.call(), MP3D_OK);
}

TEST(Driver, CallsPerFrameForEveryLayerAndVersion) {
    struct Case {
        const char *what;
        HeaderFields h;
        std::vector<std::pair<int32_t, bool>> pattern;  // status, consumes the frame
        int frame_samples;
        int calls_per_frame;
    };
    const Case cases[] = {
        {"MPEG-1 Layer III", header(3, 1, 9, 0), {{0, true}, {0, false}}, 1152, 2},
        {"MPEG-2 Layer III", header(2, 1, 8, 1), {{0, true}}, 576, 1},
        {"MPEG-2.5 Layer III", header(0, 1, 5, 2), {{0, true}}, 576, 1},
        {"MPEG-1 Layer II", header(3, 2, 10, 0), {{0, false}, {0, true}}, 1152, 2},
        {"MPEG-2 Layer II", header(2, 2, 8, 0, 3), {{0, false}, {0, true}}, 576, 2},
        {"MPEG-1 Layer I", header(3, 3, 4, 1), {{210, true}, {0, true}, {0, true}}, 1152, 1},
        {"MPEG-2 Layer I", header(2, 3, 4, 2, 3), {{210, true}, {0, true}, {0, true}}, 576, 1},
    };
    for (const Case &c : cases) {
        const auto frame = ts::silent_frame(c.h);
        const int frames = 6;
        Driver dr(ts::with_end_marker(repeat(frame, frames)));
        size_t total = 0;
        const size_t calls = size_t(frames * c.calls_per_frame);
        for (size_t i = 0; i < calls; ++i) {
            const auto &want = c.pattern[i % c.pattern.size()];
            ASSERT_EQ(dr.call(), want.first) << c.what << " call " << i;
            EXPECT_EQ(dr.consumed(), want.second ? int32_t(frame.size()) : 0) << c.what << " call " << i;
            EXPECT_EQ(dr.info.frame_samples, c.frame_samples) << c.what;
            EXPECT_EQ(dr.info.layer, 4 - c.h.layer_bits);
            EXPECT_EQ(dr.info.channels, c.h.mode == 3 ? 1 : 2);
            total += size_t(dr.consumed());
        }
        EXPECT_EQ(total, frame.size() * frames) << c.what;
        EXPECT_EQ(dr.s()->stream_locked, 1);
    }
}

TEST(Driver, FrameInfoAndBytesLeft) {
    const auto f = ts::silent_frame(header(2, 1, 8, 1));  // MPEG-2 L3 64 kbit/s 24 kHz
    Driver dr(ts::with_end_marker(repeat(f, 3)));
    ASSERT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.info.sampling_rate, 24000);
    EXPECT_EQ(dr.info.bitrate, 64);
    EXPECT_EQ(dr.info.version, 0);
    EXPECT_EQ(dr.info.bytes_left, int32_t(dr.stream.size() - f.size()));
}

// At the very start nothing was in sync, so skipping 100 zero bytes does not count as a lost sync:
// the planted probe survives, and the skipped bytes are added to the first call's consumption.
TEST(Driver, GarbageBeforeTheFirstLayer3FrameIsConsumedWithIt) {
    const auto f = ts::silent_frame(mono(mpeg1_l3()));
    Driver dr(ts::with_end_marker(cat({std::vector<uint8_t>(100, 0x00), repeat(f, 3)})));
    probe(dr.s()) = 5;
    ASSERT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.consumed(), int32_t(100 + f.size()));
    EXPECT_EQ(probe(dr.s()), 5) << "a quiet search clears nothing";
    EXPECT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.consumed(), 0);
}

// The frame is 626 bytes long and starts at 100. The second call consumes 626 bytes counted from
// the window's start, which ends 100 short of the frame's end at 726. The third call has to skip
// those 100 bytes, which counts as a lost sync, and the fourth reports the skip together with the
// second frame.
TEST(Driver, GarbageBeforeALayer2StreamEndsTheFirstFrameEarly) {
    const auto f = ts::silent_frame(header(3, 2, 10, 0, 3));
    Driver dr(ts::with_end_marker(cat({std::vector<uint8_t>(100, 0x00), repeat(f, 3)})));
    ASSERT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.consumed(), 0);
    ASSERT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.consumed(), int32_t(f.size())) << "stops 100 bytes before the frame's end";
    probe(dr.s()) = 5;
    ASSERT_EQ(dr.call(), MP3D_OK) << "skips the 100 bytes";
    EXPECT_EQ(probe(dr.s()), 0) << "the lost sync cleared the histories";
    ASSERT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.consumed(), int32_t(100 + f.size()));
}

// Frame 1 passes its look at the following header and gives two granules. Frame 2 is followed by
// 0x55 bytes, so the third call refuses it although its own bytes are intact; decoding picks up at
// frame 3.
TEST(Driver, GarbageAfterAFrameFailsItsNextFrameTest) {
    const auto f = ts::silent_frame(mono(mpeg1_l3()));
    Driver dr(ts::with_end_marker(cat({f, f, std::vector<uint8_t>(50, 0x55), f, f})));
    std::vector<int32_t> statuses;
    bool cleared = false;
    for (int i = 0; i < 12 && dr.pos < dr.stream.size(); ++i) {
        probe(dr.s()) = 9;
        const int32_t st = dr.call();
        statuses.push_back(st);
        if (st == MP3D_OK && probe(dr.s()) == 0) cleared = true;
        if (st == MP3D_END_OF_DATA) break;
    }
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(statuses[0], MP3D_OK);
    EXPECT_EQ(statuses[1], MP3D_OK);
    EXPECT_EQ(statuses[2], MP3D_ERR_NEXT_SYNC) << "the intact frame before the garbage is refused";
    EXPECT_TRUE(cleared) << "the first call that decodes again clears the histories";
    // The frames behind the garbage decode: four OK calls after the failure.
    int ok_after = 0;
    for (size_t i = 3; i < statuses.size(); ++i) ok_after += statuses[i] == MP3D_OK;
    EXPECT_EQ(ok_after, 4);
}

TEST(Driver, LastFrameWithoutEightFollowingBytes) {
    const auto f = ts::silent_frame(mpeg1_l3());
    auto stream = repeat(f, 2);
    // These four bytes are a header of the same kind as the frames', so the failure of the third
    // call comes from too few bytes behind the second frame, not from a wrong header.
    stream.insert(stream.end(), {0xFF, 0xFB, 0x90, 0x00});
    Driver dr(stream);
    EXPECT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.call(), MP3D_ERR_NOT_ENOUGH_DATA);
}

// An empty window marks the input as ended, and that mark outlives the call: full windows
// afterwards decode nothing until mp3d_decode_init.
TEST(Driver, EmptyWindowEndsTheStreamUntilInitialisedAgain) {
    const auto f = ts::silent_frame(mpeg1_l3());
    Driver dr(ts::with_end_marker(repeat(f, 3)));
    Mp3dSession &ss = dr.d.session();
    ss.input = dr.stream.data();
    ss.input_length = 0;
    EXPECT_EQ(mp3d_decode_frame(&ss, &dr.info, dr.pcm), MP3D_END_OF_DATA);
    for (int i = 0; i < 3; ++i) {
        const int32_t st = dr.call();
        EXPECT_TRUE(st == MP3D_END_OF_DATA || st == MP3D_ERR_NOT_ENOUGH_DATA) << st;
    }
    ASSERT_EQ(mp3d_decode_init(&ss), MP3D_OK);
    dr.pos = 0;
    EXPECT_EQ(dr.call(), MP3D_OK);
}

TEST(Driver, FreeFormatAndForeignParameters) {
    HeaderFields free_format = mpeg1_l3();
    free_format.bitrate_index = 0;
    ts::BitWriter w;
    ts::put_header(w, free_format);
    // A free-format header names no bitrate to work out a length from. Padding to the length of an
    // ordinary 128 kbit/s frame puts the next header exactly one such frame later.
    w.pad_to(417);
    const auto f = ts::silent_frame(mpeg1_l3());
    const auto other = ts::silent_frame(header(3, 1, 9, 1));  // 48 kHz
    Driver dr(ts::with_end_marker(cat({f, w.bytes(), f, other, f})));
    // The first frame decodes even though a free-format header follows it: the next-frame test
    // lets that header pass, and it is refused only when its own turn comes.
    EXPECT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.call(), MP3D_ERR_BITRATE);
    int32_t st;
    do st = dr.call(); while (st == MP3D_ERR_SYNC);
    EXPECT_EQ(st, MP3D_OK);
    EXPECT_EQ(dr.call(), MP3D_OK);
    const size_t before = dr.pos;
    EXPECT_EQ(dr.call(), MP3D_ERR_SAMPLE_RATE) << "the stream is locked to 44.1 kHz";
    // The refused header and the reader's two bytes of look-ahead: the
    // reset empties the cache, so every fetched byte counts.
    EXPECT_EQ(dr.pos - before, 6u);
}

// main_data_begin says how many bytes before the frame its data start. Frame 1 asks for 100 with
// nothing stored and fails, but its 381 bytes go into the reservoir, and that is enough for frame
// 2, which asks for 300.
TEST(Driver, MainDataBeginBeyondTheReservoir) {
    const HeaderFields h = mpeg1_l3();
    Driver dr(ts::with_end_marker(cat({l3_frame(h, 100), l3_frame(h, 300), l3_frame(h, 0)})));
    EXPECT_EQ(dr.call(), MP3D_ERR_NOT_ENOUGH_DATA);
    EXPECT_EQ(dr.consumed(), int32_t(ts::frame_bytes(h))) << "the frame counts as consumed";
    const MainDataReservoir &r = dr.s()->res;
    // Bytes still to be read: those between the two indices plus those already moved into the bit
    // cache.
    EXPECT_EQ(r.fill_index - r.read_index + r.cache_bits / 8, 381) << "its data stay";
    EXPECT_EQ(dr.call(), MP3D_OK) << "reaches back into the first frame's data only";
    EXPECT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.call(), MP3D_OK);
}

// Each `side` writes the start of the first granule's fields for channel 0, in stream order, and
// leaves the rest zero.
TEST(Driver, SideInformationStatusesThenTheNextFrameDecodes) {
    struct Case {
        const char *what;
        void (*side)(ts::BitWriter &);
        int32_t want;
    } cases[] = {
        {"big_values", [](ts::BitWriter &w) {
             w.put(0, 3 + 8);          // private bits, scfsi of both channels
             w.put(0, 12);             // part2_3_length
             // The 576 lines of a granule are 288 pairs at most, so 300 is out of range; the 9-bit
             // field can hold up to 511.
             w.put(300, 9);            // big_values
         }, MP3D_ERR_BIG_VALUES},
        {"block type", [](ts::BitWriter &w) {
             w.put(0, 3 + 8);
             w.put(0, 12 + 9 + 8 + 4);
             w.put(1, 1);              // window switching
             w.put(0, 2);              // block_type 0
         }, MP3D_ERR_BLOCK_TYPE},
        {"scfsi", [](ts::BitWriter &w) {
             w.put(0, 3);
             // A set scfsi bit shares scale factors between granules, which the standard rules out
             // when short blocks are used.
             w.put(0x1, 4);            // channel 0 scfsi 0001
             w.put(0, 4);
             w.put(0, 12 + 9 + 8 + 4);
             w.put(1, 1);
             w.put(2, 2);              // short block
         }, MP3D_ERR_SCFSI},
    };
    const HeaderFields h = mpeg1_l3();
    for (const Case &c : cases) {
        // The good frame in front takes the first two calls, so the damaged one is met on the
        // third; the two behind it give the recovery a frame whose successor is there to be
        // tested.
        Driver dr(ts::with_end_marker(cat({l3_frame(h, 0), l3_frame(h, 0, c.side), l3_frame(h, 0),
                                           l3_frame(h, 0)})));
        EXPECT_EQ(dr.call(), MP3D_OK);
        EXPECT_EQ(dr.call(), MP3D_OK);
        EXPECT_EQ(dr.call(), c.want) << c.what;
        int32_t st;
        int guard = 0;
        do st = dr.call(); while (st == MP3D_ERR_SYNC && ++guard < 10);
        EXPECT_EQ(st, MP3D_OK) << c.what;
    }
}

// Sixteen frames store 16 * 381 = 6096 bytes in total. The last check wants a count below 2048 +
// 762 = 2810, so one reduction is not enough: 6096 - 2048 is 4048, and only a second one brings it
// down to 2000.
TEST(Driver, ReservoirCountersDropBy2048BytesTogether) {
    const HeaderFields h = mpeg1_l3();
    Driver dr(ts::with_end_marker(repeat(l3_frame(h, 0), 16)));
    bool dropped = false;
    int16_t last = 0;
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(dr.call(), MP3D_OK) << i;
        const int16_t stored = dr.s()->res.stored_bytes;
        if (stored < last) dropped = true;
        last = stored;
        // Unread bytes, as the difference of two counters: lowering just one of them would throw
        // it off by 2048, far outside the 0 to 762 allowed below.
        const int32_t held = int32_t(dr.s()->res.stored_bytes) - dr.s()->res.bits_read / 8;
        EXPECT_GE(held, 0);
        EXPECT_LE(held, 381 * 2);
    }
    EXPECT_TRUE(dropped);
    EXPECT_LT(dr.s()->res.stored_bytes, 2048 + 2 * 381);
}

TEST(Driver, MoreThan2889BytesInOneCallIsCapped) {
    // MPEG-2.5 Layer II at 8 kHz: a 144-byte frame whose successor is
    // damaged, then 50 bytes of garbage and a 2880-byte frame. The search
    // behind the refused header skips 190 bytes, which together with the
    // 2880-byte frame make one call consume more than 2889 bytes.
    const auto small = ts::silent_frame(header(0, 2, 1, 2, 3));
    const auto big = ts::silent_frame(header(0, 2, 14, 2, 3));
    ASSERT_EQ(small.size(), 144u);
    ASSERT_EQ(big.size(), 2880u);
    Driver dr(ts::with_end_marker(cat({small, std::vector<uint8_t>(50, 0), big, big})));
    EXPECT_EQ(dr.call(), MP3D_ERR_NEXT_SYNC);
    EXPECT_EQ(dr.consumed(), 6);
    EXPECT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.consumed(), 0);
    EXPECT_EQ(dr.call(), MP3D_ERR_SYNC);
    EXPECT_EQ(dr.consumed(), 2889);
    EXPECT_EQ(dr.info.bytes_left, int32_t(dr.stream.size() - 6) - 2889);
    EXPECT_EQ(dr.s()->input_exhausted, 0);
}

TEST(Driver, Layer1PhaseStartsAgainAfterAStreamReset) {
    const auto f = ts::silent_frame(header(3, 3, 4, 1, 3));
    Driver dr(ts::with_end_marker(cat({f, f, std::vector<uint8_t>(10, 0), f, f, f})));
    EXPECT_EQ(dr.call(), MP3D_NO_OUTPUT);
    EXPECT_EQ(dr.call(), MP3D_ERR_NEXT_SYNC) << "the frame before the damage";
    // The search behind it skips bytes (sync_lost): the histories are
    // cleared, yet the call that wrote no samples still says so.
    probe(dr.s()) = 3;
    EXPECT_EQ(dr.call(), MP3D_NO_OUTPUT) << "phase 0 again";
    EXPECT_EQ(probe(dr.s()), 0);
    EXPECT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.call(), MP3D_OK);
}

// The counts are frame length minus 4 header bytes minus side information: 417 - 4 - 17 = 396 for
// mono, 417 - 4 - 32 = 381 for stereo, and 208 - 4 - 17 = 187 for MPEG-2 stereo.
TEST(Framing, MainDataBytesOfALayer3Frame) {
    // {header, bytes without CRC word and padding}; the CRC word takes 2
    // bytes off, the padding byte adds one.
    const struct {
        HeaderFields h;
        int32_t bytes;
    } cases[] = {
        {mono(mpeg1_l3()), 396},
        {mpeg1_l3(), 381},
        {header(2, 1, 8, 0), 187},  // MPEG-2 64 kbit/s 22.05 kHz: 208-byte frame
    };
    for (const auto &c : cases)
        for (int crc = 0; crc < 2; ++crc)
            for (int pad = 0; pad < 2; ++pad) {
                HeaderFields h = c.h;
                // The header bit is inverted: 0 announces a CRC word.
                h.protection_bit = 1 - crc;
                h.padding_bit = pad;
                ts::TestDecoder d;
                const auto bytes = repeat(ts::silent_frame(h), 2);
                ts::load_window(d, bytes);
                ASSERT_EQ(decode_info(d.state()), MP3D_OK);
                hdr_to_frps(d.state());
                EXPECT_EQ(main_data_slots(d.state()), c.bytes - 2 * crc + pad)
                    << c.bytes << " crc " << crc << " pad " << pad;
            }
}

TEST(Driver, Layer2AncillaryDataIsDroppedAtTheFrameEnd) {
    // 40 bytes of 0xFF after the samples: sync-like, so a frame end that
    // left them unread would make the next search find them.
    const HeaderFields h = header(3, 2, 10, 0, 3);
    ts::BitWriter w;
    ts::put_header(w, h);
    // Zero allocations leave no samples to read, so the decoder is done long before the last 40
    // bytes and has to skip ahead to the frame's end.
    w.pad_to(ts::frame_bytes(h) - 40);
    w.pad_to(ts::frame_bytes(h), 0xFF);
    const auto f = w.bytes();
    Driver dr(ts::with_end_marker(repeat(f, 4)));
    for (int i = 0; i < 8; ++i) {
        probe(dr.s()) = 7;
        ASSERT_EQ(dr.call(), MP3D_OK) << i;
        EXPECT_EQ(dr.consumed(), i % 2 ? int32_t(f.size()) : 0) << i;
        EXPECT_EQ(probe(dr.s()), 7) << "no lost sync, nothing cleared; call " << i;
    }
}

TEST(Driver, CrcWordIsSkippedNotVerified) {
    HeaderFields h = mono(mpeg1_l3());
    h.protection_bit = 0;
    const auto right = ts::silent_frame(h);
    auto wrong = right;
    // With protection_bit 0 the 16-bit CRC word follows the 4-byte header directly, so it occupies
    // bytes 4 and 5; the two masks damage only that word.
    wrong[4] ^= 0x5A;
    wrong[5] ^= 0xC3;
    Driver a(ts::with_end_marker(repeat(right, 3))), b(ts::with_end_marker(repeat(wrong, 3)));
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(a.call(), MP3D_OK) << i;
        ASSERT_EQ(b.call(), MP3D_OK) << i;
        EXPECT_EQ(a.consumed(), b.consumed()) << i;
        EXPECT_EQ(memcmp(a.pcm, b.pcm, 576 * sizeof(int16_t)), 0) << i;
    }
}

TEST(Driver, GarbageBeforeALayer1StreamEndsTheFirstFrameEarly) {
    const auto f = ts::silent_frame(header(3, 3, 14, 0, 3));  // 448 kbit/s 44.1 kHz: 484 bytes
    ASSERT_EQ(f.size(), 484u);
    Driver dr(ts::with_end_marker(cat({std::vector<uint8_t>(100, 0x00), repeat(f, 4)})));
    EXPECT_EQ(dr.call(), MP3D_NO_OUTPUT);
    EXPECT_EQ(dr.consumed(), int32_t(f.size())) << "stops 100 bytes before the frame's end";
    probe(dr.s()) = 5;
    EXPECT_EQ(dr.call(), MP3D_OK) << "skips the 100 bytes";
    EXPECT_EQ(dr.consumed(), int32_t(100 + f.size()));
    EXPECT_EQ(probe(dr.s()), 0) << "the lost sync cleared the histories";
    EXPECT_EQ(dr.s()->sync_lost, 0);
}

TEST(Driver, OnlyACallThatReturns0LocksTheStream) {
    const auto f = ts::silent_frame(header(3, 3, 4, 1, 3));
    Driver dr(ts::with_end_marker(repeat(f, 3)));
    EXPECT_EQ(dr.call(), MP3D_NO_OUTPUT);
    EXPECT_EQ(dr.s()->stream_locked, 0) << "a warning does not lock";
    EXPECT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.s()->stream_locked, 1);
    EXPECT_EQ(dr.s()->locked_version, 1);
    EXPECT_EQ(dr.s()->locked_layer, 1);
    EXPECT_EQ(dr.s()->locked_sampling_frequency, 1);
}

TEST(Driver, RefusedHeaderLeavesFrameInfoButBytesLeft) {
    const auto f = ts::silent_frame(mpeg1_l3());
    const auto other = ts::silent_frame(header(3, 1, 9, 1));  // 48 kHz
    Driver dr(ts::with_end_marker(cat({f, other, f})));
    ASSERT_EQ(dr.call(), MP3D_OK);
    ASSERT_EQ(dr.call(), MP3D_OK);
    Mp3dFrameInfo before = dr.info;
    before.bytes_left = -77;
    dr.info = before;
    const size_t left = dr.stream.size() - dr.pos;
    ASSERT_EQ(dr.call(), MP3D_ERR_SAMPLE_RATE);
    EXPECT_EQ(dr.info.bytes_left, int32_t(left) - 6);
    // Puts the planted value back, so the comparison below covers the whole struct and finds
    // changes in the other fields only.
    dr.info.bytes_left = before.bytes_left;
    EXPECT_EQ(memcmp(&dr.info, &before, sizeof before), 0) << "the other six fields are kept";
}

// Once an empty window has been seen, later calls still parse a header, fill in the frame info and
// consume a frame's bytes, but return before decoding. No call returns 0, so the stream stays
// unlocked.
TEST(Driver, ExhaustedInputStillParsesHeadersAndReportsConsumed) {
    const auto f = ts::silent_frame(mono(mpeg1_l3()));
    const auto stream = ts::with_end_marker(repeat(f, 4));
    ts::TestDecoder d;
    Mp3dSession &ss = d.session();
    Mp3dFrameInfo info{};
    int16_t pcm[1152];
    ss.input = stream.data();
    ss.input_length = 0;
    EXPECT_EQ(mp3d_decode_frame(&ss, &info, pcm), MP3D_END_OF_DATA);
    EXPECT_EQ(ss.consumed, 0);
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        ss.input = stream.data() + pos;
        ss.input_length = int16_t(stream.size() - pos);
        memset(&info, 0, sizeof info);
        pcm[0] = 1234;
        EXPECT_EQ(mp3d_decode_frame(&ss, &info, pcm), MP3D_END_OF_DATA) << i;
        EXPECT_EQ(ss.consumed, int32_t(f.size())) << i;
        EXPECT_EQ(info.sampling_rate, 44100) << "the header step succeeded; call " << i;
        EXPECT_EQ(info.bytes_left, int32_t(stream.size() - pos - f.size())) << i;
        EXPECT_EQ(pcm[0], 1234) << "nothing decoded; call " << i;
        pos += size_t(ss.consumed);
    }
    EXPECT_EQ(d.state()->stream_locked, 0);
}

TEST(Driver, BytesLeftIsNeverNegative) {
    // The second call of a Layer II frame goes on where the first stopped;
    // a window that the host shortened meanwhile cannot hold the frame.
    // The reader stays inside the 10 bytes (a heap block of exactly that
    // size): the silent half needs none of them, the skip to the frame's
    // end runs dry, and the next call says so.
    const auto f = ts::silent_frame(header(3, 2, 10, 0, 3));
    Driver dr(ts::with_end_marker(repeat(f, 2)));
    ASSERT_EQ(dr.call(), MP3D_OK);
    ASSERT_EQ(dr.consumed(), 0);
    dr.info.bytes_left = -5;
    const std::vector<uint8_t> shortened(dr.stream.begin(), dr.stream.begin() + 10);
    Mp3dSession &ss = dr.d.session();
    ss.input = shortened.data();
    ss.input_length = 10;
    EXPECT_EQ(mp3d_decode_frame(&ss, &dr.info, dr.pcm), MP3D_OK);
    EXPECT_GE(ss.consumed, 0);
    EXPECT_LE(ss.consumed, 10);
    EXPECT_EQ(dr.info.bytes_left, 10 - ss.consumed);
    EXPECT_EQ(mp3d_decode_frame(&ss, &dr.info, dr.pcm), MP3D_END_OF_DATA);
    EXPECT_GE(dr.info.bytes_left, 0);
}

// Frames whose headers chain correctly (every next-frame test passes) and
// whose bodies are random: side information, allocations and main data of
// every layer and version take hostile values. Under the sanitizer build
// any access outside the decoder's memory fails the test; here the host-
// visible results are checked against what the interface promises.
TEST(Driver, RandomFrameBodiesKeepTheInterfacePromises) {
    std::mt19937 rng(20240611);
    const int32_t known[] = {0,  1,  31, 32, 33, 34, 36, 37,  38,  40,  41, 43,
                             44, 45, 46, 47, 48, 108, 207, 210};
    for (int stream = 0; stream < 400; ++stream) {
        const int version_bits = std::array<int, 3>{3, 2, 0}[rng() % 3];
        // Two streams in three are Layer III on average; the rest are split between Layer II and
        // Layer I, and the reserved code 0 is left out, as version code 1 is above.
        const int layer_bits = rng() % 3 ? 1 : 2 + int(rng() % 2);
        // Keeps to 1 to 14: 0 is free format and 15 is invalid, and either would break the chain
        // of headers.
        const int bitrate_index = 1 + int(rng() % 14);
        const HeaderFields base = header(version_bits, layer_bits, bitrate_index, int(rng() % 3));
        std::vector<uint8_t> bytes;
        const int frames = 4 + int(rng() % 12);
        for (int f = 0; f < frames; ++f) {
            // Version, layer and sampling frequency stay those of the stream, since a change would
            // be refused; the fields below may differ from frame to frame.
            HeaderFields h = base;
            if (rng() % 2) h.bitrate_index = 1 + int(rng() % 14);
            h.padding_bit = int(rng() % 2);
            h.protection_bit = int(rng() % 2);
            h.mode = int(rng() % 4);
            h.mode_extension = int(rng() % 4);
            ts::BitWriter w;
            ts::put_header(w, h);
            const size_t len = ts::frame_bytes(h);
            // Three draws combined with AND leave a bit set one time in eight, so sparse bodies
            // carry many zero or small fields, while the others are evenly random.
            const bool sparse = rng() % 2;
            while (w.bytes().size() < len) w.put(sparse ? (rng() & rng() & rng()) & 0xFF : rng() & 0xFF, 8);
            bytes.insert(bytes.end(), w.bytes().begin(), w.bytes().end());
        }
        Driver dr(ts::with_end_marker(bytes));
        const size_t window = rng() % 4 ? 32767 : 1 + rng() % 3000;
        for (int call = 0; call < 4 * frames + 8 && dr.pos < dr.stream.size(); ++call) {
            const size_t at = dr.pos;
            const int32_t st = dr.call(window);
            ASSERT_TRUE(std::find(std::begin(known), std::end(known), st) != std::end(known)) << st;
            ASSERT_GE(dr.consumed(), 0);
            ASSERT_LE(dr.consumed(), MP3D_MIN_WINDOW);
            ASSERT_LE(dr.pos, dr.stream.size());
            ASSERT_GE(dr.info.bytes_left, 0);
            if (st == MP3D_OK && dr.consumed()) {
                EXPECT_EQ(dr.info.bytes_left,
                          int32_t(std::min(dr.stream.size() - at, window)) - dr.consumed());
            }
            if (st == MP3D_END_OF_DATA) break;
        }
    }
}

// A call that goes on with a frame begun earlier reads the header and, for
// Layer II, the allocation and scale factors from the state: each is tested
// again before it indexes a table. Out of range, the frame is given up
// with a stream reset (36) and the next frame decodes.
TEST(Driver, ValuesKeptBetweenTheCallsOfAFrameAreTestedAgain) {
    struct Case {
        const char *what;
        bool layer2;
        void (*spoil)(Mp3dState *);
    } cases[] = {
        {"version 3", true, [](Mp3dState *s) { s->header.version = 3; }},
        {"layer 0", true, [](Mp3dState *s) { s->header.layer = 0; }},
        {"bitrate_index 15", true, [](Mp3dState *s) { s->header.bitrate_index = 15; }},
        {"bitrate_index -1", false, [](Mp3dState *s) { s->header.bitrate_index = -1; }},
        {"sampling_frequency 3", false, [](Mp3dState *s) { s->header.sampling_frequency = 3; }},
        {"mode 7", true, [](Mp3dState *s) { s->header.mode = 7; }},
        {"sblimit 40", true, [](Mp3dState *s) { s->frame_params->sblimit = 40; }},
        {"jsbound 33", true, [](Mp3dState *s) { s->frame_params->jsbound = 33; }},
        {"3 channels", true, [](Mp3dState *s) { s->frame_params->channels = 3; }},
        {"no rows", true, [](Mp3dState *s) { s->frame_params->alloc_table = nullptr; }},
        {"row past the table", true, [](Mp3dState *s) { s->layer2_alloc_rows[3] = 200; }},
        {"allocation 200", true, [](Mp3dState *s) { s->layer2_allocation[0] = 200; }},
        {"scale factor 64", true, [](Mp3dState *s) { s->layer2_scalefactors[2][5] = 64; }},
    };
    for (const Case &c : cases) {
        // Layer II: between the halves; MPEG-1 Layer III: between the granules.
        const auto f =
            c.layer2 ? ts::silent_frame(header(3, 2, 10, 0, 0)) : ts::silent_frame(mpeg1_l3());
        Driver dr(ts::with_end_marker(repeat(f, 3)));
        ASSERT_EQ(dr.call(), MP3D_OK) << c.what;
        // Applied after the first call of a frame, when no fresh header is read that would
        // overwrite the value before it is used.
        c.spoil(dr.s());
        EXPECT_EQ(dr.call(), MP3D_ERR_SYNC) << c.what;
        EXPECT_EQ(dr.s()->frame_start, 1) << c.what;
        int32_t st = -1;
        for (int i = 0; i < 8 && st != MP3D_OK && st != MP3D_END_OF_DATA; ++i) st = dr.call();
        EXPECT_EQ(st, MP3D_OK) << c.what << ": the next frame decodes";
    }
}
