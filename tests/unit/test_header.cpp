// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Sync search, header parsing, frame lengths, the next-frame test, the
// Layer II table choice and the stream reset.
#include <gtest/gtest.h>
#include <string.h>

#include "bitstream/bitstream.h"
#include "frame/frame.h"
#include "test_support.h"

namespace {

using ts::HeaderFields;

// A frame of header h (zero body) followed by `tail` (default: the next
// frame's header and padding), loaded into a fresh decoder's reader.
struct Parse {
    // Declared before status, and the constructor body uses it only after bytes is filled, so one
    // Parse holds a decoder whose header has been read once. Tests then alter the state or the
    // bytes and call decode_info again themselves.
    ts::TestDecoder d;
    // The reader's cursor points into this storage (the sync search test subtracts bytes.data()
    // from it), so it has to live as long as the decoder reads. Tests that patch the bytes load
    // the window again before parsing.
    std::vector<uint8_t> bytes;
    int32_t status = -1;
    // The window is laid out as prefix, frame, gap, tail. The gap is zero bytes that push the next
    // header away from where the frame length says it is; next_sync = false leaves the tail all
    // zero.
    Parse(const std::vector<uint8_t> &prefix, const HeaderFields &h, size_t tail = 16,
          bool next_sync = true, size_t gap = 0) {
        bytes = prefix;
        auto f = ts::silent_frame(h);
        bytes.insert(bytes.end(), f.begin(), f.end());
        bytes.insert(bytes.end(), gap, 0);
        std::vector<uint8_t> t(tail, 0);
        // The size check keeps the two writes inside t, since one test asks for a tail of 0 bytes.
        if (next_sync && tail >= 2) {
            t[0] = 0xFF;
            t[1] = 0xFB;
        }
        bytes.insert(bytes.end(), t.begin(), t.end());
        ts::load_window(d, bytes);
        status = decode_info(d.state());
    }
    Mp3dState *s() { return d.state(); }
};

HeaderFields l3(int bri = 9, int sf = 0) {
    HeaderFields h;
    h.bitrate_index = bri;
    h.sampling_frequency = sf;
    return h;
}

}  // namespace

// The valid case is judged by the parse in the constructor. A refused one first builds an ordinary
// l3() frame, then has its four header bytes overwritten and is parsed a second time, so only the
// header differs from a window that is accepted.
TEST(Header, StatusesOnCraftedHeaders) {
    struct Case {
        const char *what;
        HeaderFields h;
        int32_t want;
    };
    std::vector<Case> cases;
    HeaderFields h = l3();
    cases.push_back({"valid", h, MP3D_OK});
    h = l3(); h.layer_bits = 0; cases.push_back({"layer bits 00", h, MP3D_ERR_LAYER});
    h = l3(); h.version_bits = 1; cases.push_back({"version bits 01", h, MP3D_ERR_VERSION});
    h = l3(); h.bitrate_index = 15; cases.push_back({"bitrate 15", h, MP3D_ERR_BITRATE});
    h = l3(); h.bitrate_index = 0; cases.push_back({"free format", h, MP3D_ERR_BITRATE});
    h = l3(); h.sampling_frequency = 3; cases.push_back({"frequency 3", h, MP3D_ERR_SAMPLE_RATE});
    for (const Case &c : cases) {
        // Frames with a refused header have no real length; give them one.
        Parse p({}, c.h.bitrate_index == 15 || c.h.bitrate_index == 0 || c.h.sampling_frequency == 3 ||
                            c.h.layer_bits == 0 || c.h.version_bits == 1
                        ? l3()
                        : c.h);
        if (c.want != MP3D_OK) {
            ts::BitWriter w;
            ts::put_header(w, c.h);
            memcpy(p.bytes.data(), w.bytes().data(), 4);
            ts::load_window(p.d, p.bytes);
            p.status = decode_info(p.s());
        }
        EXPECT_EQ(p.status, c.want) << c.what;
    }
}

// Works on raw header bytes, so the version and layer decoding is checked apart from the header
// writer. For example 0xF3 is 1111 0011: version bits 10 give version 0, layer bits 01 give layer
// 3. Version 1 is MPEG-1 and version 2 is MPEG-2.5.
TEST(Header, ByteExamples) {
    struct {
        uint8_t b1;
        int32_t status;
        int version, layer;
    } cases[] = {
        {0xF3, MP3D_OK, 0, 3},   // MPEG-2 Layer III
        {0xE3, MP3D_OK, 2, 3},   // MPEG-2.5 Layer III
        {0xEB, MP3D_ERR_VERSION, -1, -1},
        {0xFB, MP3D_OK, 1, 3},
        {0xFD, MP3D_OK, 1, 2},
        {0xFF, MP3D_OK, 1, 1},
    };
    for (const auto &c : cases) {
        // Bit rate index 4, frequency 0, no padding, stereo.
        HeaderFields h;
        // The fields are taken back out of b1 so that the built frame has the length the patched
        // header will announce; otherwise the next header would not be found behind it.
        h.version_bits = (c.b1 >> 3) & 3;
        h.layer_bits = (c.b1 >> 1) & 3;
        h.protection_bit = c.b1 & 1;
        h.bitrate_index = 4;
        Parse p({}, c.status == MP3D_OK ? h : l3());
        p.bytes[1] = c.b1;
        // 0x40 is 0100 00 0 0: bit rate index 4, frequency index 0, padding 0 and the private bit
        // 0.
        p.bytes[2] = 0x40;
        ts::load_window(p.d, p.bytes);
        EXPECT_EQ(decode_info(p.s()), c.status) << std::hex << int(c.b1);
        if (c.status == MP3D_OK) {
            EXPECT_EQ(p.s()->header.version, c.version);
            EXPECT_EQ(p.s()->header.layer, c.layer);
        }
    }
}

TEST(Header, FrameLengthsOfEveryLayerAndVersion) {
    // The worked numbers first: {version bits, layer bits, bitrate, freq, pad, bytes}.
    struct {
        int vb, lb, bri, sf, pad;
        size_t bytes;
    } worked[] = {
        {3, 1, 9, 0, 0, 417}, {3, 1, 9, 0, 1, 418},   // MPEG-1 L3 128k 44.1k
        {3, 3, 1, 2, 0, 48},  {3, 3, 1, 2, 1, 52},    // MPEG-1 L1 32k 32k
        {2, 1, 1, 0, 0, 26},                          // MPEG-2 L3 8k 22.05k
        {0, 2, 14, 2, 1, 2881},                       // the longest frame
    };
    for (const auto &w : worked) {
        HeaderFields h;
        h.version_bits = w.vb;
        h.layer_bits = w.lb;
        h.bitrate_index = w.bri;
        h.sampling_frequency = w.sf;
        h.padding_bit = w.pad;
        EXPECT_EQ(ts::frame_bytes(h), w.bytes);
    }
    // Every combination: the next header is expected exactly there.
    for (int vb : {3, 2, 0})
        for (int lb : {3, 2, 1})
            for (int bri = 1; bri <= 14; ++bri)
                for (int sf = 0; sf <= 2; ++sf)
                    for (int pad = 0; pad <= 1; ++pad) {
                        HeaderFields h;
                        h.version_bits = vb;
                        h.layer_bits = lb;
                        h.bitrate_index = bri;
                        h.sampling_frequency = sf;
                        h.padding_bit = pad;
                        // Runs for 3 * 3 * 14 * 3 * 2 = 756 headers. A decoder length wrong by
                        // even one byte would look for the next sync in the wrong place and fail
                        // here.
                        Parse ok({}, h);
                        ASSERT_EQ(ok.status, MP3D_OK) << vb << lb << bri << sf << pad;
                        Parse off({}, h, 16, true, 1);  // one byte late: missed
                        ASSERT_EQ(off.status, MP3D_ERR_NEXT_SYNC) << vb << lb << bri << sf << pad;
                    }
}

// Seven bytes behind the frame mean "load more data", while enough bytes without a sync mean the
// frame is refused. The two statuses must stay apart, because a caller can cure only the first by
// supplying input.
TEST(Header, NextFrameTestNeedsEightBytesBehindTheFrame) {
    Parse enough({}, l3(), 8);
    EXPECT_EQ(enough.status, MP3D_OK);
    Parse seven({}, l3(), 7);
    EXPECT_EQ(seven.status, MP3D_ERR_NOT_ENOUGH_DATA);
    Parse damaged({}, l3(), 16, false);
    EXPECT_EQ(damaged.status, MP3D_ERR_NEXT_SYNC);
}

// The offset counts the bytes skipped before the header: 300 is the last one that still succeeds.
TEST(Header, SyncSearchReachesOffset300AndNoFurther) {
    Parse at300(std::vector<uint8_t>(300, 0), l3());
    EXPECT_EQ(at300.status, MP3D_OK);
    Parse at301(std::vector<uint8_t>(301, 0), l3());
    EXPECT_EQ(at301.status, MP3D_ERR_SYNC);
    // A failed search must leave the cursor past the bytes it has rejected, so that a retry makes
    // progress and does not scan them again.
    EXPECT_GE(at301.s()->bs.cursor - at301.bytes.data(), 301);
    // This Parse only supplies a decoder; its own status is not checked. The empty window loaded
    // next is what the test is about.
    Parse empty({}, l3(), 0);
    ts::load_window(empty.d, {});
    EXPECT_EQ(decode_info(empty.s()), MP3D_ERR_SYNC) << "the window ended during the search";
}

// Whether a search counts depends on header.bitrate_index left by the previous header: 0, as in a
// fresh decoder, makes it quiet. A quiet search adds the skipped bytes to the bit position and
// leaves sync_lost alone; a later one does the reverse.
TEST(Header, FirstSearchIsQuietLaterSearchesCount) {
    Parse first(std::vector<uint8_t>(100, 0x55), l3());
    ASSERT_EQ(first.status, MP3D_OK);
    EXPECT_EQ(first.s()->sync_lost, 0);
    // 100 skipped bytes plus the four header bytes: 800 + 32 = 832 bits.
    EXPECT_EQ(sstell1(first.s()), 8 * 100 + 32) << "quiet: skipped bytes count";

    Mp3dState *s = first.s();
    HandleError(s);  // header keeps bitrate_index 9: the next search counts
    std::vector<uint8_t> again(100, 0x55);
    auto f = ts::silent_frame(l3());
    again.insert(again.end(), f.begin(), f.end());
    // Eight bytes starting with a sync, the least that the next-frame test accepts behind a frame.
    again.insert(again.end(), {0xFF, 0xFB, 0, 0, 0, 0, 0, 0});
    ts::load_window(first.d, again);
    ASSERT_EQ(decode_info(s), MP3D_OK);
    // One search adds one, however many bytes it skips.
    EXPECT_EQ(s->sync_lost, 1);
    EXPECT_EQ(sstell1(s), 32) << "skipped bytes do not count";
}

// A refused free format header still stores its bit rate index of 0, and that stored 0 is what
// silences the following search.
TEST(Header, FreeFormatMakesTheNextSearchQuiet) {
    HeaderFields h = l3();
    h.bitrate_index = 0;
    Parse p({}, l3());
    ts::BitWriter w;
    ts::put_header(w, h);
    memcpy(p.bytes.data(), w.bytes().data(), 4);
    ts::load_window(p.d, p.bytes);
    p.s()->header.bitrate_index = 5;  // as if a header had been read before
    EXPECT_EQ(decode_info(p.s()), MP3D_ERR_BITRATE);
    EXPECT_EQ(p.s()->header.bitrate_index, 0);
    // Cleared so that the final check sees only what the search over the ten zero bytes adds.
    p.s()->sync_lost = 0;
    std::vector<uint8_t> g(10, 0);
    auto f = ts::silent_frame(l3());
    g.insert(g.end(), f.begin(), f.end());
    g.insert(g.end(), {0xFF, 0xFB, 0, 0, 0, 0, 0, 0});
    // The reset keeps the header, so the index of 0 is still there when the next search begins.
    HandleError(p.s());
    ts::load_window(p.d, g);
    EXPECT_EQ(decode_info(p.s()), MP3D_OK);
    EXPECT_EQ(p.s()->sync_lost, 0);
}

// The frame has frequency index 1. A lock on index 0 refuses it, a lock on index 1 accepts it, and
// a lock on another layer refuses it with the same status as a wrong frequency. The accepted
// header in between keeps the refusals from adding up.
TEST(Header, LockedStreamRefusesOtherParameters) {
    Parse p({}, l3(9, 1));
    Mp3dState *s = p.s();
    s->stream_locked = 1;
    s->locked_version = 1;
    s->locked_layer = 3;
    s->locked_sampling_frequency = 0;
    HandleError(s);
    ts::load_window(p.d, p.bytes);
    EXPECT_EQ(decode_info(s), MP3D_ERR_SAMPLE_RATE);
    s->locked_sampling_frequency = 1;
    HandleError(s);
    ts::load_window(p.d, p.bytes);
    EXPECT_EQ(decode_info(s), MP3D_OK);
    s->locked_layer = 2;
    HandleError(s);
    ts::load_window(p.d, p.bytes);
    EXPECT_EQ(decode_info(s), MP3D_ERR_SAMPLE_RATE);
}

// The lock lets go at the third refusal in a row of headers with the same
// version, sampling frequency and layer; that header is still refused.
TEST(Header, LockLetsGoAfterThreeAgreeingRefusals) {
    ts::TestDecoder d;
    Mp3dState *s = d.state();
    // Keeps each offered window alive to the end of the test, since the reader points into its
    // bytes. When the outer vector grows, the inner vectors are moved and their bytes stay where
    // they are.
    std::vector<std::vector<uint8_t>> windows;
    const auto offer = [&](const HeaderFields &h) {
        windows.push_back(ts::silent_frame(h));
        windows.back().insert(windows.back().end(), {0xFF, 0xFB, 0, 0, 0, 0, 0, 0});
        HandleError(s);  // leaves the count alone
        ts::load_window(d, windows.back());
        return decode_info(s);
    };
    // Sets the lock to MPEG-1 Layer III with frequency index 0 but leaves lock_refusals alone, so
    // the callers clear or preset the count themselves.
    const auto lock = [&] {
        s->stream_locked = 1;
        s->locked_version = 1;
        s->locked_layer = 3;
        s->locked_sampling_frequency = 0;
    };
    const HeaderFields own = l3(9, 0), k48 = l3(9, 1), k32 = l3(9, 2);
    HeaderFields layer2 = own;
    layer2.layer_bits = 2;

    lock();
    EXPECT_EQ(offer(k48), MP3D_ERR_SAMPLE_RATE);
    EXPECT_EQ(s->lock_refusals, 1);
    EXPECT_EQ(s->refused_sampling_frequency, 1);
    EXPECT_EQ(offer(k48), MP3D_ERR_SAMPLE_RATE);
    EXPECT_EQ(s->lock_refusals, 2);
    EXPECT_EQ(offer(k48), MP3D_ERR_SAMPLE_RATE) << "the third is still refused";
    EXPECT_EQ(s->stream_locked, 0);
    EXPECT_EQ(s->lock_refusals, 0);
    EXPECT_EQ(offer(k48), MP3D_OK);

    // Refusals that disagree start the count anew; one of the stream's own
    // headers, or a header read without a lock, sets it to 0.
    struct {
        // Traced, the counts run 1 1 1, then 1 2 1, then 1 1 2, then 1 2 0, then 1 0 1 2. None
        // reaches three, which is why the lock must still hold after each run.
        std::vector<HeaderFields> headers;
        int count;
    } runs[] = {
        {{k48, k32, k48}, 1}, {{k48, k48, k32}, 1},      {{k48, layer2, layer2}, 2},
        {{k48, k48, own}, 0}, {{k48, own, k48, k48}, 2},
    };
    for (const auto &r : runs) {
        lock();
        s->lock_refusals = 0;
        for (const HeaderFields &h : r.headers) offer(h);
        EXPECT_EQ(s->stream_locked, 1);
        EXPECT_EQ(s->lock_refusals, r.count);
    }
    s->stream_locked = 0;
    // A planted count of 2 shows that accepting a header without a lock clears it; starting from 0
    // would prove nothing.
    s->lock_refusals = 2;
    EXPECT_EQ(offer(k32), MP3D_OK);
    EXPECT_EQ(s->lock_refusals, 0);

    // Headers refused before the lock test leave the count as it is.
    lock();
    s->lock_refusals = 0;
    // Brings the count to 1, so that either a clear or an increment by the bad header would show.
    offer(k48);
    HeaderFields bad_rate = own;
    bad_rate.bitrate_index = 15;
    EXPECT_EQ(offer(bad_rate), MP3D_ERR_BITRATE);
    EXPECT_EQ(s->lock_refusals, 1);

    // Initialisation sets it to 0.
    s->lock_refusals = 2;
    ASSERT_EQ(mp3d_decode_init(&d.session()), MP3D_OK);
    EXPECT_EQ(s->lock_refusals, 0);
}

// The choice rests on the bit rate per channel together with the sampling frequency. At 48 kbit/s
// per channel, 48 kHz gets table 2 with 8 subbands while 32 kHz gets table 3 with 12.
TEST(Header, Layer2AllocationTableChoice) {
    struct {
        int vb, bri, sf, mode;
        int table, sblimit;
    } cases[] = {
        {3, 8, 1, 0, 0, 27},   // 48 kHz stereo 112 kbit/s: 56 per channel
        {3, 6, 1, 0, 2, 8},    // 48 kHz stereo 96: 48 per channel
        {3, 10, 0, 0, 1, 30},  // 44.1 kHz stereo 192
        {3, 2, 2, 3, 3, 12},   // 32 kHz mono 48
        {3, 4, 0, 3, 0, 27},   // 44.1 kHz mono 64
        {3, 4, 0, 0, 2, 8},    // 44.1 kHz stereo 64: 32 per channel
        {3, 11, 2, 0, 1, 30},  // 32 kHz stereo 224: 112 per channel
        {2, 5, 0, 0, 4, 30},   // MPEG-2: always table 4
        {2, 14, 2, 3, 4, 30},
    };
    for (const auto &c : cases) {
        HeaderFields h;
        h.version_bits = c.vb;
        h.layer_bits = 2;
        h.bitrate_index = c.bri;
        h.sampling_frequency = c.sf;
        h.mode = c.mode;
        Parse p({}, h);
        ASSERT_EQ(p.status, MP3D_OK);
        const FrameParams *fp = p.s()->frame_params;
        EXPECT_EQ(fp->alloc_table_index, c.table) << c.bri << " " << c.sf << " " << c.mode;
        EXPECT_EQ(fp->sblimit, c.sblimit);
        // Modes 0 and 3 are not joint stereo, so the bound lies at the subband limit and no
        // subband is shared between channels.
        EXPECT_EQ(fp->jsbound, c.sblimit);
        EXPECT_EQ(fp->alloc_table, p.s()->layer2_alloc_rows);
        // Rows from sblimit up hold 96, and the last coded subband must not. With a limit of 8,
        // entry 7 differs from 96 and entries 8 to 31 equal it.
        EXPECT_EQ(p.s()->layer2_alloc_rows[c.sblimit - 1] != 96, true);
        for (int sb = c.sblimit; sb < 32; ++sb) EXPECT_EQ(p.s()->layer2_alloc_rows[sb], 96);
    }
}

TEST(Header, Layer2RowsAndJointStereoBound) {
    HeaderFields h;
    h.layer_bits = 2;
    h.bitrate_index = 10;  // 44.1 kHz stereo 192: table 1
    h.mode = 1;
    h.mode_extension = 2;
    Parse p({}, h);
    ASSERT_EQ(p.status, MP3D_OK);
    // Three entries of 0, eight of 16, twelve of 32 and seven of 40 make the 30 coded subbands;
    // the last two hold the filler 96.
    const uint8_t want[32] = {0,  0,  0,  16, 16, 16, 16, 16, 16, 16, 16, 32, 32, 32, 32, 32,
                              32, 32, 32, 32, 32, 32, 32, 40, 40, 40, 40, 40, 40, 40, 96, 96};
    EXPECT_EQ(memcmp(p.s()->layer2_alloc_rows, want, 32), 0);
    // Mode extension 2 puts the joint stereo bound at (2 + 1) * 4 = 12.
    EXPECT_EQ(p.s()->frame_params->jsbound, 12);
    EXPECT_EQ(p.s()->frame_params->stereo_mode, 1);

    // A second frame with the same table does not rebuild the rows.
    p.s()->layer2_alloc_rows[31] = 7;
    HandleError(p.s());
    ts::load_window(p.d, p.bytes);
    ASSERT_EQ(decode_info(p.s()), MP3D_OK);
    EXPECT_EQ(p.s()->layer2_alloc_rows[31], 7);
}

// Each field is first given a value other than its reset value, so an untouched field cannot pass
// by luck. frame_start is set to 0 for this reason, as the reset sets it to 1.
TEST(Header, StreamResetClearsReaderReservoirAndCounters) {
    Parse p({}, l3());
    Mp3dState *s = p.s();
    s->res.fill_index = 300;
    s->res.read_index = 200;
    s->res.bits_read = 1234;
    s->res.stored_bytes = 99;
    s->res.buffer[10] = 5;
    s->overlap_buffer[3] = 8;
    s->granule_index = 1;
    s->frames_decoded = 7;
    s->frame_start = 0;
    s->synthesis_state[0] = 42;
    s->input_exhausted = 1;
    EXPECT_EQ(HandleError(s), 0);
    EXPECT_EQ(s->res.fill_index, 0);
    EXPECT_EQ(s->res.read_index, 0);
    EXPECT_EQ(s->res.bits_read, 0);
    EXPECT_EQ(s->res.stored_bytes, 0);
    EXPECT_EQ(s->res.buffer[10], 0);
    EXPECT_EQ(s->overlap_buffer[3], 0);
    // Not planted above: reading the header in the constructor has already moved the bit position.
    EXPECT_EQ(s->bs.bit_position, 0);
    EXPECT_EQ(s->bs.cache_bits, 0);
    EXPECT_EQ(s->granule_index, 0);
    EXPECT_EQ(s->frames_decoded, 0u);
    EXPECT_EQ(s->frame_start, 1);
    // Left alone.
    EXPECT_EQ(s->synthesis_state[0], 42);
    EXPECT_EQ(s->input_exhausted, 1);
    // The kept index is what lets the first search after a reset count as a lost sync.
    EXPECT_EQ(s->header.bitrate_index, 9);
}
