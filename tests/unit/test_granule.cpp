// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer III granule driver: the lazily built band lists, the derived side
// information fields and the active subband count.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <sstream>

#include "bitstream/bitstream.h"
#include "layer3/layer3.h"
#include "tables/tables.h"
#include "test_support.h"

namespace {

// Band boundaries in lines from the standard's table, keyed by rate.
struct Bands {
    // Boundaries keyed by sampling rate in Hz. A vector has one entry more than there are bands,
    // since band b runs from entry b to entry b + 1.
    std::map<int, std::vector<int>> long_b, short_b;
};

Bands read_bands() {
    Bands b;
    std::string line;
    const auto text = ts::read_file(ts::data_path("iso/scalefactor-bands.txt"));
    std::istringstream lines(std::string(text.begin(), text.end()));
    while (std::getline(lines, line)) {
        std::istringstream ls(line);
        std::string kind;
        int rate;
        if (!(ls >> kind >> rate) || (kind != "long" && kind != "short")) continue;
        std::vector<int> v;
        int x;
        while (ls >> x) v.push_back(x);
        (kind == "long" ? b.long_b : b.short_b)[rate] = v;
    }
    return b;
}

struct Stream {
    int version, sf, rate;
};
const Stream kStreams[9] = {{1, 0, 44100}, {1, 1, 48000}, {1, 2, 32000},
                            {0, 0, 22050}, {0, 1, 24000}, {0, 2, 16000},
                            {2, 0, 11025}, {2, 1, 12000}, {2, 2, 8000}};

// One silent granule through the driver, which builds the lists.
void run_granule(ts::TestDecoder &d, int version, int sf) {
    Mp3dState *s = d.state();
    s->header.version = int16_t(version);
    s->header.sampling_frequency = int16_t(sf);
    s->header.mode = 3;
    s->channels = 1;
    s->granule_index = 0;
    // Zero side information asks for no main data, so the granule decodes with an empty reservoir;
    // the band lists follow from the version and frequency set above.
    memset(&s->side_info, 0, sizeof s->side_info);
    int16_t pcm[1152];
    // A failed ASSERT here leaves only this helper, not the test that called it.
    ASSERT_EQ(Mp3_Decode_Frame(pcm, s), 0);
}

}  // namespace

// The lists hold widths in pairs of lines, half the distance between two boundaries, so a complete
// list adds up to 288 pairs for 576 lines and ends with a zero entry. The short list has three
// entries per band, one per window.
TEST(Granule, BandListsFollowTheStandardsBoundaries) {
    const Bands bands = read_bands();
    ASSERT_EQ(bands.long_b.size(), 9u);
    for (const Stream &st : kStreams) {
        ts::TestDecoder d;
        run_granule(d, st.version, st.sf);
        const BandWidthTables &t = d.state()->band_widths;
        const std::vector<int> &lb = bands.long_b.at(st.rate);
        // The text may have no short row of its own for 11025 and 12000 Hz; the 16000 Hz row,
        // which these rates share, is then used instead.
        const std::vector<int> &sb = bands.short_b.count(st.rate)
                                         ? bands.short_b.at(st.rate)
                                         : bands.short_b.at(st.rate == 11025 || st.rate == 12000 ? 16000 : st.rate);
        int total = 0;
        for (int b = 0; b < 22; ++b) {
            EXPECT_EQ(2 * t.long_widths[b], lb[b + 1] - lb[b]) << st.rate << " long " << b;
            total += t.long_widths[b];
        }
        EXPECT_EQ(total, 288);
        EXPECT_EQ(t.long_widths[22], 0);
        total = 0;
        for (int b = 0; b < 13; ++b)
            for (int w = 0; w < 3; ++w) {
                EXPECT_EQ(2 * t.short_widths[3 * b + w], sb[b + 1] - sb[b]) << st.rate << " short " << b;
                total += t.short_widths[3 * b + w];
            }
        EXPECT_EQ(total, 288);
        EXPECT_EQ(t.short_widths[39], 0);
        // A mixed list starts with long bands, 8 in MPEG-1 and 6 otherwise, and goes on with the
        // short list from band 3: entry 3 * 3 = 9, then 10 bands of three windows, 30 entries.
        const int long_part = st.version == 1 ? 8 : 6;
        total = 0;
        int i = 0;
        // Walks to the zero at the end, so i becomes the number of entries; without that end mark
        // in the right place the sum and the count would be wrong.
        for (; t.mixed_widths[i]; ++i) total += t.mixed_widths[i];
        EXPECT_EQ(total, 288) << st.rate;
        EXPECT_EQ(i, long_part + 30) << st.rate;
        EXPECT_EQ(memcmp(t.mixed_widths, t.long_widths, size_t(long_part)), 0);
        EXPECT_EQ(memcmp(t.mixed_widths + long_part, t.short_widths + 9, 30), 0);
    }
}

TEST(Granule, LongListAt44k) {
    ts::TestDecoder d;
    run_granule(d, 1, 0);
    const uint8_t want[23] = {2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 8, 10, 12, 14, 17, 21, 25, 27, 38, 79, 0};
    EXPECT_EQ(memcmp(d.state()->band_widths.long_widths, want, 23), 0);
    EXPECT_EQ(d.state()->band_widths.table_key, 6);
}

TEST(Granule, ListsAreRebuiltOnlyWhenTheStreamKindChanges) {
    ts::TestDecoder d;
    run_granule(d, 1, 0);
    // A deliberately wrong width tells the two cases apart: it survives when the list is kept and
    // turns back into 2 when it is built anew.
    d.state()->band_widths.long_widths[0] = 99;
    run_granule(d, 1, 0);
    EXPECT_EQ(d.state()->band_widths.long_widths[0], 99) << "same kind: kept";
    run_granule(d, 1, 1);
    EXPECT_EQ(d.state()->band_widths.table_key, 7);
    EXPECT_EQ(d.state()->band_widths.long_widths[0], 2) << "44.1 -> 48 kHz: rebuilt";
    // MPEG-2 16 kHz and MPEG-2.5 11.025/12 kHz share a row.
    uint8_t rows[3][23];
    const int kinds[3][2] = {{0, 2}, {2, 0}, {2, 1}};
    for (int k = 0; k < 3; ++k) {
        run_granule(d, kinds[k][0], kinds[k][1]);
        memcpy(rows[k], d.state()->band_widths.long_widths, 23);
    }
    EXPECT_EQ(memcmp(rows[0], rows[1], 23), 0);
    EXPECT_EQ(memcmp(rows[0], rows[2], 23), 0);
}

TEST(Granule, DerivedSideInformationFields) {
    // The first four values go in, the last three are expected. Only block type 2 leaves the long
    // list, so the mixed flag has no effect with type 3. Entry counts are 13 * 3 = 39 for short
    // blocks, and 8 or 6 long bands plus 10 * 3 = 30 for mixed ones.
    struct {
        int version;
        uint32_t ws, bt, mixed;
        uint32_t list, lbc, sec;
    } cases[] = {
        {1, 0, 0, 0, BWL_LONG, 22, 0},  {1, 1, 1, 0, BWL_LONG, 22, 0},
        {1, 1, 3, 1, BWL_LONG, 22, 0},  {1, 1, 2, 0, BWL_SHORT, 0, 39},
        {1, 1, 2, 1, BWL_MIXED, 8, 30}, {0, 1, 2, 1, BWL_MIXED, 6, 30},
        {2, 1, 2, 1, BWL_MIXED, 6, 30},
    };
    for (const auto &c : cases) {
        ts::TestDecoder d;
        Mp3dState *s = d.state();
        s->header.version = int16_t(c.version);
        s->header.mode = 3;
        s->channels = 1;
        GranuleChannelInfo &g = s->side_info.ch[0].gr[0];
        g.window_switching_flag = c.ws;
        g.block_type = c.bt;
        g.mixed_block_flag = c.mixed;
        g.region0_count = 7;
        g.region1_count = 13;
        int16_t pcm[1152];
        ASSERT_EQ(Mp3_Decode_Frame(pcm, s), 0);
        EXPECT_EQ(g.band_width_list, c.list);
        EXPECT_EQ(g.long_band_count, c.lbc);
        EXPECT_EQ(g.short_entry_count, c.sec);
    }
}

namespace {

// A decoder whose reservoir holds `data` from index 4, positioned at its
// first bit, with a mono (or stereo) MPEG-1 44.1 kHz frame header.
void prepare(ts::TestDecoder &d, const std::vector<uint8_t> &data, int channels = 1,
             int mode = 3, int mode_extension = 0) {
    Mp3dState *s = d.state();
    s->header.version = 1;
    s->header.sampling_frequency = 0;
    s->header.mode = int16_t(mode);
    s->header.mode_extension = int16_t(mode_extension);
    s->channels = int16_t(channels);
    s->frame_params->channels = int16_t(channels);
    s->granule_index = 0;
    memset(&s->side_info, 0, sizeof s->side_info);
    MainDataReservoir &r = s->res;
    memset(r.buffer, 0, layout::kReservoirSize);
    // Starts at index 4, so read and fill index are shifted by the same amount; the data must fit
    // in the reservoir behind it.
    memcpy(r.buffer + 4, data.data(), data.size());
    r.read_index = 4;
    r.fill_index = 4 + int32_t(data.size());
    r.cache = 0;
    r.cache_bits = 0;
    r.bits_read = 0;
    hinitbuf(s);
}

// Reference reader, most significant bit first and independent of the decoder: bit 10 is in byte 1
// and is shifted down by 7 - 2 = 5.
uint32_t bits_at(const std::vector<uint8_t> &data, size_t bit, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        const size_t b = bit + size_t(i);
        v = (v << 1) | ((data[b / 8] >> (7 - b % 8)) & 1u);
    }
    return v;
}

}  // namespace

// The array goes in with scale factors and comes back with exponents. By the expected values, one
// scale factor step costs 2, or 4 with scalefac_scale 1, one step of subblock gain costs 8, and
// mid/side costs 2; global_gain 210 alone gives 100.
TEST(Granule, ExponentsFromScaleFactorsGainsAndMidSide) {
    // Long granule, preflag, all scale factors 0, global_gain 210.
    GranuleChannelInfo g{};
    g.global_gain = 210;
    g.preflag = 1;
    g.long_band_count = 22;
    int32_t e[40] = {};
    III_band_exponents(&g, false, e);
    // preflag adds 1, 1, 1, 1, 2, 2, 3, 3, 3 and 2 to the scale factors of bands 11 to 20, at a
    // cost of 2 per step.
    const int32_t want_long[22] = {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100,
                                   98,  98,  98,  98,  96,  96,  94,  94,  94,  96,  100};
    for (int b = 0; b < 22; ++b) EXPECT_EQ(e[b], want_long[b]) << b;
    EXPECT_EQ(e[22], 0) << "entries past the list stay";

    // Mid/side lowers every exponent by 2; scalefac_scale doubles the step.
    int32_t ms[40] = {};
    ms[5] = 3;
    g.preflag = 0;
    III_band_exponents(&g, true, ms);
    EXPECT_EQ(ms[0], 98);
    EXPECT_EQ(ms[5], 98 - 6);
    int32_t scaled[40] = {};
    scaled[5] = 3;
    g.scalefac_scale = 1;
    III_band_exponents(&g, false, scaled);
    EXPECT_EQ(scaled[5], 100 - 12);

    // Pure short granule, subblock gains 1, 0, 2 with scalefac_scale 1.
    GranuleChannelInfo sh{};
    sh.global_gain = 210;
    sh.scalefac_scale = 1;
    sh.subblock_gain[0] = 1;
    sh.subblock_gain[2] = 2;
    sh.short_entry_count = 39;
    int32_t es[40] = {};
    es[4] = 1;  // band 1, window 1: scale factor 1
    III_band_exponents(&sh, false, es);
    for (int i = 0; i < 39; ++i) {
        // Entry i belongs to window i % 3. Window 0 has gain 1 and loses 8, window 2 has gain 2
        // and loses 16; entry 4 loses 4 more for its scale factor at the doubled step.
        const int want = 100 - (i % 3 == 0 ? 8 : i % 3 == 2 ? 16 : 0) - (i == 4 ? 4 : 0);
        EXPECT_EQ(es[i], want) << i;
    }
    // Mixed: the long part takes no subblock gain.
    GranuleChannelInfo mx = sh;
    mx.long_band_count = 8;
    mx.short_entry_count = 30;
    int32_t em[40] = {};
    III_band_exponents(&mx, false, em);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(em[i], 100);
    // Windows are counted from the first short entry, not from the list's start: entry 8 is window
    // 0 (100 - 8), entry 9 window 1, entry 10 window 2 (100 - 16).
    EXPECT_EQ(em[8], 92);
    EXPECT_EQ(em[9], 100);
    EXPECT_EQ(em[10], 84);
}

TEST(Granule, StatusesOfTheGranule) {
    struct Case {
        const char *what;
        void (*setup)(Mp3dState *);
        int32_t want;
    } cases[] = {
        {"scale factors longer than part2_3_length", [](Mp3dState *s) {
             GranuleChannelInfo &g = s->side_info.ch[0].gr[0];
             g.scalefac_compress = 15;  // 11 x 4 + 10 x 3 = 74 bits
             g.part2_3_length = 73;
         }, MP3D_ERR_PART2_3_LENGTH},
        {"exactly the scale factor bits", [](Mp3dState *s) {
             GranuleChannelInfo &g = s->side_info.ch[0].gr[0];
             g.scalefac_compress = 15;
             g.part2_3_length = 74;
         }, MP3D_OK},
        {"table_select 14", [](Mp3dState *s) { s->side_info.ch[0].gr[0].table_select[1] = 14; },
         MP3D_ERR_HUFFMAN_TABLE},
        {"table_select[2] 4 without window switching",
         [](Mp3dState *s) { s->side_info.ch[0].gr[0].table_select[2] = 4; },
         MP3D_ERR_HUFFMAN_TABLE},
        {"a stale table_select[2] under window switching", [](Mp3dState *s) {
             GranuleChannelInfo &g = s->side_info.ch[0].gr[0];
             g.window_switching_flag = 1;
             g.block_type = 1;
             // Window switching leaves two regions, so the third selector is not used and table 4,
             // which the standard does not define, causes no error.
             g.table_select[2] = 4;
         }, MP3D_OK},
    };
    for (const Case &c : cases) {
        ts::TestDecoder d;
        prepare(d, std::vector<uint8_t>(64, 0));
        c.setup(d.state());
        int16_t pcm[1152];
        EXPECT_EQ(Mp3_Decode_Frame(pcm, d.state()), c.want) << c.what;
    }
}

TEST(Granule, JointStereoNeedsEqualBlockTypes) {
    for (int same = 0; same <= 1; ++same) {
        ts::TestDecoder d;
        prepare(d, std::vector<uint8_t>(64, 0), 2, 1, 2);
        Mp3dState *s = d.state();
        GranuleChannelInfo &g0 = s->side_info.ch[0].gr[0];
        g0.window_switching_flag = 1;
        g0.block_type = 2;
        // Copying makes both channels short; otherwise channel 1 keeps block type 0 and joint
        // stereo (mode 1) is refused.
        if (same) s->side_info.ch[1].gr[0] = g0;
        int16_t pcm[1152];
        EXPECT_EQ(Mp3_Decode_Frame(pcm, s), same ? MP3D_OK : MP3D_ERR_STEREO_BLOCK_TYPE);
    }
}

// The active count is the number of 18-line subbands the end position reaches, rounded up, plus
// one: 20 / 18 gives 2, plus 1 is 3. It is not capped at 32, as 560 and 576 give 33.
TEST(Granule, EndPositionGivesActiveSubbandsAndLastIndex) {
    // Table 0 regions write zero pairs without reading bits, so big_values
    // alone sets the end position.
    const int ends[][2] = {{0, 1}, {2, 2}, {18, 2}, {20, 3}, {558, 32}, {560, 33}, {576, 33}};
    for (const auto &e : ends) {
        ts::TestDecoder d;
        prepare(d, std::vector<uint8_t>(64, 0xA5));
        Mp3dState *s = d.state();
        // A recognisable old count, which the driver has to move to prev_active_subbands before it
        // writes the new one.
        s->active_subbands[0] = 17;
        s->side_info.ch[0].gr[0].big_values = uint32_t(e[0] / 2);
        int16_t pcm[1152];
        ASSERT_EQ(Mp3_Decode_Frame(pcm, s), MP3D_OK);
        EXPECT_EQ(s->active_subbands[0], e[1]) << e[0];
        EXPECT_EQ(s->prev_active_subbands[0], 17);
        EXPECT_EQ(s->last_decoded_index, e[0] - 1);
        EXPECT_EQ(hsstell(s), 0) << "no bit consumed";
    }
}

TEST(Granule, ReservoirEndsExactlyAfterEachChannelsPart2And3) {
    // Random main data and side information: whatever the Huffman decoder
    // leaves unread or reads too far, the driver puts the reservoir exactly
    // part2_3_length bits on per channel. Where only count1 quadruples are
    // decoded (big_values 0), an overrun is stepped back over with the
    // snapshot, so the next bits are the stream's own; when the big-values
    // region itself overruns (damaged data) only the count is restored.
    uint32_t seed = 12345;
    auto rnd = [&seed](uint32_t n) {
        // Wraps modulo 2^32, so the sequence is fixed; the low 8 bits are dropped because they
        // repeat with short periods in such a generator.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    // Tables 4 and 14 are left out, since selecting them is an error.
    const uint32_t tables[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 20, 23, 24, 28, 31};
    int checked = 0, exact = 0;
    for (int iter = 0; iter < 400; ++iter) {
        // Large enough: two channels take at most 2 * (74 + 1999) = 4146 of the 9600 bits.
        std::vector<uint8_t> data(1200);
        for (auto &b : data) b = uint8_t(rnd(256));
        const int channels = 1 + int(rnd(2));
        const bool count1_only = iter % 2 == 0;
        ts::TestDecoder d;
        prepare(d, data, channels, channels == 1 ? 3 : 0);
        Mp3dState *s = d.state();
        uint32_t total = 0;
        for (int ch = 0; ch < channels; ++ch) {
            GranuleChannelInfo &g = s->side_info.ch[ch].gr[0];
            g.scalefac_compress = rnd(16);
            g.big_values = count1_only ? 0 : rnd(289);
            g.global_gain = 100 + rnd(120);
            for (auto &t : g.table_select) t = tables[rnd(20)];
            g.region0_count = rnd(16);
            g.region1_count = rnd(8);
            g.count1table_select = rnd(2);
            // At least 74 bits, the most that long-block scale factors take. Short blocks can need
            // up to 126, and a granule refused for that is skipped below.
            g.part2_3_length = 74 + rnd(2000);
            if (rnd(4) == 0) {
                g.window_switching_flag = 1;
                g.block_type = 1 + rnd(3);
                g.mixed_block_flag = g.block_type == 2 ? rnd(2) : 0;
            }
            total += g.part2_3_length;
        }
        if (channels == 2) s->side_info.ch[1].gr[0].scalefac_compress = 15;
        int16_t pcm[1152];
        if (Mp3_Decode_Frame(pcm, s) != MP3D_OK) continue;
        ASSERT_EQ(uint32_t(hsstell(s)), total) << iter;
        ++checked;
        if (count1_only) {
            ASSERT_EQ(hgetbits(13, s), bits_at(data, total, 13)) << iter;
            ++exact;
        }
    }
    // Skipped iterations could otherwise empty the test; of the 400, 200 have count1 quadruples
    // only.
    EXPECT_GT(checked, 300);
    EXPECT_GT(exact, 150);
}
