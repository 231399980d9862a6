// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer III side information: widths per version, derived region counts,
// the three statuses, and that the whole record is always read.
#include <gtest/gtest.h>

#include "bitstream/bitstream.h"
#include "layer3/layer3.h"
#include "test_support.h"

namespace {

// One granule of one channel as it is to be written. The defaults form a record the reader
// accepts, so a test changes just the field it is about; the values 1, 2, 3 in the arrays make a
// swapped index visible.
struct Gr {
    uint32_t part2_3_length = 100, big_values = 10, global_gain = 150, scalefac_compress = 3;
    uint32_t ws = 0, block_type = 0, mixed = 0;
    uint32_t table_select[3] = {1, 2, 3};
    uint32_t subblock_gain[3] = {1, 2, 3};
    uint32_t region0 = 5, region1 = 2;
    uint32_t preflag = 1, scalefac_scale = 1, count1 = 1;
};

struct Layout {
    bool lsf = false;
    int channels = 2;
    uint32_t main_data_begin = 0x1A5, private_bits = 5;
    uint32_t scfsi[2][4] = {};
    // The reverse of SideInfo, where the channel comes first: gr[1][0] here is ch[0].gr[1] there.
    Gr gr[2][2];  // [granule][channel]
};

// Writes the record in reading order. A granule takes 59 bits for MPEG-1 and 63 for LSF, which has
// no preflag but a 9-bit scalefac_compress. Mono MPEG-1 is thus 9 + 5 + 4 + 2 x 59 = 136 bits and
// stereo LSF 8 + 2 + 2 x 63 = 136.
std::vector<uint8_t> write(const Layout &l) {
    ts::BitWriter w;
    w.put(l.main_data_begin, l.lsf ? 8 : 9);
    w.put(l.private_bits, l.lsf ? (l.channels == 1 ? 1 : 2) : (l.channels == 1 ? 5 : 3));
    if (!l.lsf)
        for (int ch = 0; ch < l.channels; ++ch)
            for (int g = 0; g < 4; ++g) w.put(l.scfsi[ch][g], 1);
    for (int gr = 0; gr < (l.lsf ? 1 : 2); ++gr)
        for (int ch = 0; ch < l.channels; ++ch) {
            const Gr &g = l.gr[gr][ch];
            w.put(g.part2_3_length, 12);
            w.put(g.big_values, 9);
            w.put(g.global_gain, 8);
            w.put(g.scalefac_compress, l.lsf ? 9 : 4);
            w.put(g.ws, 1);
            // Both branches write 22 bits (2 + 1 + 10 + 9 against 15 + 4 + 3), so the length of
            // the record does not depend on the window switching flag.
            if (g.ws) {
                w.put(g.block_type, 2);
                w.put(g.mixed, 1);
                w.put(g.table_select[0], 5);
                w.put(g.table_select[1], 5);
                for (int k = 0; k < 3; ++k) w.put(g.subblock_gain[k], 3);
            } else {
                for (int k = 0; k < 3; ++k) w.put(g.table_select[k], 5);
                w.put(g.region0, 4);
                w.put(g.region1, 3);
            }
            if (!l.lsf) w.put(g.preflag, 1);
            w.put(g.scalefac_scale, 1);
            w.put(g.count1, 1);
        }
    w.put(0xABCD, 16);  // a marker right behind the side information
    return w.bytes();
}

struct Parsed {
    ts::TestDecoder d;
    std::vector<uint8_t> bytes;
    int32_t status;
    int32_t bits;
    explicit Parsed(const Layout &l) {
        bytes = write(l);
        ts::load_window(d, bytes);
        Mp3dState *s = d.state();
        // version and channels must be in place before the call, because the reader can tell the
        // field widths only from them; the bytes carry neither.
        s->header.version = l.lsf ? 0 : 1;
        s->frame_params->channels = int16_t(l.channels);
        status = III_get_side_info(&s->side_info, s);
        // Taken right after the call, so it is the number of bits the reader used up.
        bits = sstell1(s);
    }
    const SideInfo &si() { return d.state()->side_info; }
};

}  // namespace

TEST(SideInfo, WidthsPerVersionAndChannelCount) {
    struct {
        bool lsf;
        int channels;
        int bits;
    } cases[] = {{false, 1, 136}, {false, 2, 256}, {true, 1, 72}, {true, 2, 136}};
    for (const auto &c : cases) {
        Layout l;
        l.lsf = c.lsf;
        l.channels = c.channels;
        // Values that need the full width of their field: 0x1A5 has its ninth bit set and 0xA5 its
        // eighth, so a read one bit too narrow would be noticed.
        l.main_data_begin = c.lsf ? 0xA5 : 0x1A5;
        l.private_bits = c.lsf ? (c.channels == 1 ? 1 : 3) : (c.channels == 1 ? 0x15 : 5);
        l.scfsi[0][2] = 1;
        l.gr[0][0].scalefac_compress = c.lsf ? 0x1F3 : 9;
        Parsed r(l);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.bits, c.bits) << c.lsf << c.channels;
        EXPECT_EQ(getbits1(16, r.d.state()), 0xABCDu) << "the reader ends right behind";
        EXPECT_EQ(r.si().main_data_begin, l.main_data_begin);
        EXPECT_EQ(r.si().private_bits, l.private_bits);
        // The layout sets this flag in both versions, but write() emits it for MPEG-1 alone.
        EXPECT_EQ(r.si().ch[0].scfsi[2], c.lsf ? 0u : 1u);
        const GranuleChannelInfo &g = r.si().ch[0].gr[0];
        EXPECT_EQ(g.scalefac_compress, l.gr[0][0].scalefac_compress);
        EXPECT_EQ(g.preflag, c.lsf ? 0u : 1u) << "LSF frames carry no preflag";
        EXPECT_EQ(g.region0_count, 5u);
        EXPECT_EQ(g.region1_count, 2u);
        EXPECT_EQ(g.table_select[2], 3u);
    }
}

TEST(SideInfo, WindowSwitchingDerivesRegionCounts) {
    struct {
        // Either pair adds up to 20, so with one added to each count regions 0 and 1 hold 9 + 13
        // or 8 + 14 = 22 entries between them. Only the pure short block gets 8 and 12.
        uint32_t block_type, mixed, r0, r1;
    } cases[] = {{2, 0, 8, 12}, {2, 1, 7, 13}, {1, 0, 7, 13}, {3, 1, 7, 13}};
    for (const auto &c : cases) {
        Layout l;
        Gr &g = l.gr[1][1];
        g.ws = 1;
        g.block_type = c.block_type;
        g.mixed = c.mixed;
        Parsed r(l);
        ASSERT_EQ(r.status, 0);
        const GranuleChannelInfo &got = r.si().ch[1].gr[1];
        EXPECT_EQ(got.block_type, c.block_type);
        EXPECT_EQ(got.mixed_block_flag, c.mixed);
        EXPECT_EQ(got.region0_count, c.r0);
        EXPECT_EQ(got.region1_count, c.r1);
        EXPECT_EQ(got.subblock_gain[2], 3u);
    }
}

TEST(SideInfo, FieldsNotCarriedKeepTheirValues) {
    Layout l;
    Parsed r(l);
    ASSERT_EQ(r.status, 0);
    Mp3dState *s = r.d.state();
    // Planted after a first parse; the same bytes, without window switching, carry neither field,
    // so a second parse has to leave both values alone.
    s->side_info.ch[0].gr[0].mixed_block_flag = 1;
    s->side_info.ch[0].gr[0].subblock_gain[1] = 6;
    ts::load_window(r.d, r.bytes);
    ASSERT_EQ(III_get_side_info(&s->side_info, s), 0);
    EXPECT_EQ(s->side_info.ch[0].gr[0].mixed_block_flag, 1u);
    EXPECT_EQ(s->side_info.ch[0].gr[0].subblock_gain[1], 6u);
    EXPECT_EQ(s->side_info.ch[0].gr[0].block_type, 0u) << "set when window switching is off";
}

TEST(SideInfo, StatusesAndTheWholeRecordIsStillRead) {
    struct Case {
        const char *what;
        // A plain function pointer is enough: the lambdas below capture nothing and edit a default
        // Layout.
        void (*make)(Layout &);
        int32_t want;
    } cases[] = {
        {"big_values 288 passes", [](Layout &l) { l.gr[0][0].big_values = 288; }, 0},
        {"big_values 289", [](Layout &l) { l.gr[0][1].big_values = 289; }, MP3D_ERR_BIG_VALUES},
        {"big_values 511", [](Layout &l) { l.gr[1][0].big_values = 511; }, MP3D_ERR_BIG_VALUES},
        {"block_type 0 with window switching, granule 1",
         [](Layout &l) {
             l.gr[1][1].ws = 1;
             l.gr[1][1].block_type = 0;
         },
         MP3D_ERR_BLOCK_TYPE},
        {"short block in a channel with scfsi",
         [](Layout &l) {
             l.scfsi[1][2] = 1;
             l.gr[0][1].ws = 1;
             l.gr[0][1].block_type = 2;
         },
         MP3D_ERR_SCFSI},
        {"short block in the other channel is valid",
         [](Layout &l) {
             l.scfsi[1][2] = 1;
             l.gr[1][0].ws = 1;
             l.gr[1][0].block_type = 2;
         },
         0},
        {"the first error wins",
         [](Layout &l) {
             l.gr[0][0].big_values = 300;
             l.gr[1][0].ws = 1;
             l.gr[1][0].block_type = 0;
         },
         MP3D_ERR_BIG_VALUES},
    };
    for (const Case &c : cases) {
        Layout l;
        c.make(l);
        Parsed r(l);
        EXPECT_EQ(r.status, c.want) << c.what;
        // Reading the marker after an error shows that the reader went on to the end of the record
        // instead of returning at the bad field.
        EXPECT_EQ(getbits1(16, r.d.state()), 0xABCDu) << c.what;
    }
}

TEST(SideInfo, BlockTypeZeroLeavesTheRegionCounts) {
    Layout l;
    l.gr[0][0].ws = 1;
    l.gr[0][0].block_type = 0;
    // Built by hand rather than through Parsed, whose constructor parses at once and leaves no
    // moment to plant the region counts.
    ts::TestDecoder d;
    Mp3dState *s = d.state();
    s->side_info.ch[0].gr[0].region0_count = 11;
    s->side_info.ch[0].gr[0].region1_count = 4;
    const auto bytes = write(l);
    ts::load_window(d, bytes);
    s->header.version = 1;
    s->frame_params->channels = 2;
    EXPECT_EQ(III_get_side_info(&s->side_info, s), MP3D_ERR_BLOCK_TYPE);
    EXPECT_EQ(s->side_info.ch[0].gr[0].region0_count, 11u);
    EXPECT_EQ(s->side_info.ch[0].gr[0].region1_count, 4u);
}
