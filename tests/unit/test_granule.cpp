// Layer III granule driver: the lazily built band lists, the derived side
// information fields and the active subband count.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <sstream>

#include "layer3/layer3.h"
#include "tables/tables.h"
#include "test_support.h"

namespace {

// Band boundaries in lines from the standard's table, keyed by rate.
struct Bands {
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
    memset(&s->side_info, 0, sizeof s->side_info);
    int16_t pcm[1152];
    ASSERT_EQ(Mp3_Decode_Frame(pcm, s), 0);
}

}  // namespace

TEST(Granule, BandListsFollowTheStandardsBoundaries) {
    const Bands bands = read_bands();
    ASSERT_EQ(bands.long_b.size(), 9u);
    for (const Stream &st : kStreams) {
        ts::TestDecoder d;
        run_granule(d, st.version, st.sf);
        const BandWidthTables &t = d.state()->band_widths;
        const std::vector<int> &lb = bands.long_b.at(st.rate);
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
        const int long_part = st.version == 1 ? 8 : 6;
        total = 0;
        int i = 0;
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
