// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Every granule of real encoder output: the scale factor bits plus the
// Huffman bits, after the granule driver's correction, land exactly on
// part2_3_length, a valid stream never runs past a granule's data, and
// the spectrum equals a plain code-by-code decoding of the same bits.
// The streams (tests/data/lame/) were made with lame from a sox signal of a
// sine sweep, pink noise and clicks (short blocks), 2.1 s:
//   lame --resample 44.1 -b 128 mix.wav sweep_noise_clicks_44k_128.mp3
//   lame --resample 22.05 -b 64 mix.wav sweep_noise_clicks_22k_64.mp3
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "bitstream/bitstream.h"
#include "frame/frame.h"
#include "huffman_reference.h"
#include "layer3/layer3.h"
#include "test_support.h"

namespace {

// Band widths in pairs from tests/data/iso/scalefactor-bands.txt.
struct Bands {
    std::vector<int> long_w, short_w;  // per band
};

std::map<int, Bands> load_bands() {
    std::map<int, Bands> out;
    std::ifstream in(ts::data_path("iso/scalefactor-bands.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind;
        int rate;
        if (!(ls >> kind >> rate) || (kind != "long" && kind != "short")) continue;
        std::vector<int> b;
        int v;
        while (ls >> v) b.push_back(v);
        std::vector<int> &w = kind == "long" ? out[rate].long_w : out[rate].short_w;
        for (size_t i = 1; i < b.size(); ++i) w.push_back((b[i] - b[i - 1]) / 2);
    }
    return out;
}

void build_lists(Mp3dState *s, const Bands &b, bool mpeg1) {
    BandWidthTables &t = s->band_widths;
    for (int i = 0; i < 22; ++i) t.long_widths[i] = uint8_t(b.long_w[size_t(i)]);
    t.long_widths[22] = 0;
    for (int band = 0; band < 13; ++band)
        for (int w = 0; w < 3; ++w) t.short_widths[3 * band + w] = uint8_t(b.short_w[size_t(band)]);
    t.short_widths[39] = 0;
    const int lbc = mpeg1 ? 8 : 6;
    int k = 0;
    for (int i = 0; i < lbc; ++i) t.mixed_widths[k++] = t.long_widths[i];
    for (int i = 9; i <= 39; ++i) t.mixed_widths[k++] = t.short_widths[i];
}

struct Stats {
    int granules = 0, short_blocks = 0, mixed = 0, count1_zero_end = 0, positive = 0,
        linbits = 0, lsf_intensity = 0, overruns = 0;
    bool strict = true;
};

// The granule driver's steps that concern the bits: derived fields, scale
// factors, exponents, regions, the Huffman call and the correction.
void decode_granule(Mp3dState *s, int gr, Stats &st) {
    const bool mpeg1 = s->header.version == 1;
    for (int ch = 0; ch < s->channels; ++ch) {
        GranuleChannelInfo &gi = s->side_info.ch[ch].gr[gr];
        const bool sw = gi.window_switching_flag && gi.block_type == 2;
        if (sw && gi.mixed_block_flag) {
            gi.band_width_list = BWL_MIXED;
            gi.long_band_count = mpeg1 ? 8 : 6;
            gi.short_entry_count = 30;
        } else if (sw) {
            gi.band_width_list = BWL_SHORT;
            gi.long_band_count = 0;
            gi.short_entry_count = 39;
        } else {
            gi.band_width_list = BWL_LONG;
            gi.long_band_count = 22;
            gi.short_entry_count = 0;
        }
    }
    for (int ch = 0; ch < s->channels; ++ch) {
        GranuleChannelInfo &gi = s->side_info.ch[ch].gr[gr];
        const int32_t start = hsstell(s);
        int32_t exps[40] = {};
        const int32_t part2 =
            mpeg1 ? III_get_scale_factors(&s->scalefactors, &s->side_info, gr, ch, s, exps)
                  : III_get_LSF_scale_factors(&s->scalefactors, &s->side_info, gr, ch, s, exps);
        ASSERT_EQ(hsstell(s) - start, part2);
        III_band_exponents(&gi, s->header.mode == 1 && (s->header.mode_extension & 2), exps);
        int32_t regions[3];
        if (gi.window_switching_flag) {
            regions[0] = gi.block_type == 2 && !gi.mixed_block_flag ? 8 : 7;
            regions[1] = 63;
            regions[2] = 0;
        } else {
            regions[0] = int32_t(gi.region0_count);
            regions[1] = int32_t(gi.region1_count);
            regions[2] = 63;
        }
        const int32_t bits_available = int32_t(gi.part2_3_length) - part2;
        ASSERT_GE(bits_available, 0);
        for (int r = 0; r < (gi.window_switching_flag ? 2 : 3); ++r)
            ASSERT_TRUE(gi.table_select[r] != 4 && gi.table_select[r] != 14);
        // The same bits decoded code by code with the plain code lists.
        href::BitSource src{s->res.buffer, s->res.fill_index,
                            long(s->res.read_index) * 8 - s->res.cache_bits};
        const href::Part3 ref = href::decode_part3(
            src, band_width_list(s, gi.band_width_list), exps, gi.table_select, gi.big_values,
            regions, bits_available, int32_t(gi.count1table_select));
        int32_t values[576];
        HuffmanResult res{};
        III_huffman_dequantize(values, s, &gi, exps, bits_available,
                               int32_t(gi.count1table_select), regions, &res);
        ASSERT_EQ(std::vector<int32_t>(values, values + 576), ref.spectrum) << "granule " << st.granules;
        ASSERT_EQ(res.end_position, ref.end);
        ASSERT_EQ(bits_available - res.bit_balance, ref.consumed);
        // Encoder output's count1 region ends on the granule's last bit or
        // at line 576, and its big values never overrun.
        if (st.strict) {
            ASSERT_GE(res.bit_balance, 0) << "granule " << st.granules;
            ASSERT_GE(res.end_position, int32_t(2 * gi.big_values));
            if (res.bit_balance > 0) {
                ASSERT_EQ(res.end_position, 576);
            }
        }
        ASSERT_LE(res.end_position, 576);
        for (int i = res.end_position; i < 576; ++i) ASSERT_EQ(values[i], 0);
        if (res.bit_balance > 0) {
            ++st.positive;
            for (int32_t left = res.bit_balance; left > 0; left -= 16)
                hgetbits(left > 16 ? 16 : left, s);
        } else if (res.bit_balance < 0) {
            ++st.overruns;
            s->res.cache = res.window_snapshot;
            rewindNbits(-res.bit_balance, s);
        } else {
            ++st.count1_zero_end;
        }
        ASSERT_EQ(hsstell(s) - start, int32_t(gi.part2_3_length)) << "granule " << st.granules;
        ++st.granules;
        st.short_blocks += gi.block_type == 2;
        st.mixed += gi.block_type == 2 && gi.mixed_block_flag;
        for (int r = 0; r < 3; ++r) st.linbits += gi.table_select[r] >= 16;
        st.lsf_intensity += !mpeg1 && ch == 1 && (s->header.mode_extension & 1);
    }
}

Stats run_stream(const std::string &name, bool strict) {
    Stats st;
    std::vector<uint8_t> data = ts::with_end_marker(ts::read_file(ts::data_path(name)));
    // Leading padding before the first frame is the host loop's business.
    size_t first = 0;
    while (first + 1 < data.size() && !(data[first] == 0xFF && (data[first + 1] & 0xE0) == 0xE0))
        ++first;
    data.erase(data.begin(), data.begin() + long(first));
    EXPECT_GT(data.size(), 1000u) << name;
    if (data.size() < 1000) return st;
    st.strict = strict;
    static const std::map<int, Bands> bands = load_bands();
    ts::TestDecoder d;
    Mp3dState *s = d.state();
    ts::load_window(d, data);
    bool built = false;
    int frames = 0, skipped = 0;
    for (;;) {
        const int32_t status = Mp3_Decode_Info(s);
        // A stream cut from a longer one starts with frames whose main data
        // began before the cut; they are skipped, as the driver does.
        if (status == MP3D_ERR_NOT_ENOUGH_DATA && frames == 0 && ++skipped < 16) continue;
        if (status) break;
        if (!built) {
            const int rate = s->s_freq[s->header.version][s->header.sampling_frequency];
            build_lists(s, bands.at(rate), s->header.version == 1);
            built = true;
        }
        for (int gr = 0; gr < s->granules_per_frame; ++gr) {
            decode_granule(s, gr, st);
            if (testing::Test::HasFatalFailure()) return st;
        }
        EXPECT_EQ(Mp3_Decode_End(s), 0);
        ++frames;
    }
    EXPECT_GT(frames, 70) << name;
    return st;
}

void report(const char *name, const Stats &st) {
    printf("%s: granules %d, short %d (mixed %d), linbits regions %d, ending on the last bit %d, "
           "with bits left %d, overrun %d, MPEG-2 intensity %d\n", name, st.granules,
           st.short_blocks, st.mixed, st.linbits, st.count1_zero_end, st.positive, st.overruns,
           st.lsf_intensity);
}

TEST(GranuleBits, Mpeg1Lame128k) {
    const Stats st = run_stream("lame/sweep_noise_clicks_44k_128.mp3", true);
    EXPECT_GT(st.granules, 300);
    EXPECT_GT(st.short_blocks, 0);
    EXPECT_GT(st.linbits, 0);
    report("lame 44.1 kHz", st);
}

TEST(GranuleBits, Mpeg2Lame64k) {
    const Stats st = run_stream("lame/sweep_noise_clicks_22k_64.mp3", true);
    EXPECT_GT(st.granules, 150);
    EXPECT_GT(st.short_blocks, 0);
    report("lame 22.05 kHz", st);
}

// The conformance streams, where the suite has them.
TEST(GranuleBits, ConformanceStreams) {
    int found = 0;
    for (const char *name : {"l3-compl.bit", "l3-he_mode.bit", "l3-si.bit", "l3-sin1k0db.bit",
                             "M2L3_compl24.bit"}) {
        const std::string path = std::string("conformance/") + name;
        if (ts::read_file(ts::data_path(path)).empty()) continue;
        ++found;
        const Stats st = run_stream(path, false);
        if (testing::Test::HasFatalFailure()) return;
        report(name, st);
    }
    if (!found) GTEST_SKIP() << "no conformance streams in tests/data/conformance";
}

}  // namespace
