// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer II: dequantisation tables, allocation, scale factor selection and
// scale factors, sample dequantisation, and the two calls of a frame.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "bitstream/bitstream.h"
#include "frame/frame.h"
#include "layer12/layer12.h"
#include "tables/tables.h"
#include "layer12_support.h"
#include "test_support.h"

namespace {

using ts::HeaderFields;

// ISO/IEC 11172-3 Table 3-B.4 in the decoder's class order (the grouped
// classes first): levels, C = num/den, D = 1/d_den.
struct QuantClass {
    int levels;
    // C and D are kept as exact fractions, so the fixed-point tables can be checked with integer
    // arithmetic and no floating-point rounding enters the expected values.
    uint64_t c_num, c_den;
    uint64_t d_den;
};
// The index matters beyond the order: from class 3 on, class k has 2^k - 1 levels and k-bit codes,
// so other helpers use k directly as the width. Classes 0 to 2 break that pattern and need their
// own level and bit tables.
const QuantClass kClasses[17] = {
    {3, 4, 3, 2},          {5, 8, 5, 2},          {9, 16, 9, 2},
    {7, 8, 7, 4},          {15, 16, 15, 8},       {31, 32, 31, 16},
    {63, 64, 63, 32},      {127, 128, 127, 64},   {255, 256, 255, 128},
    {511, 512, 511, 256},  {1023, 1024, 1023, 512}, {2047, 2048, 2047, 1024},
    {4095, 4096, 4095, 2048}, {8191, 8192, 8191, 4096}, {16383, 16384, 16383, 8192},
    {32767, 32768, 32767, 16384}, {65535, 65536, 65535, 32768},
};

using l12::icbrt_pow2;

}  // namespace

TEST(Layer2Tables, DequantisationConstantsFromTheStandardsFractions) {
    for (int k = 0; k < 17; ++k) {
        const QuantClass &q = kClasses[k];
        // Q30 with truncation: class 0 gives 4 * 2^30 / 3 = 1431655765. The largest C, 16/9 in
        // class 2, still fits a signed 32-bit entry, and the widest numerator reaches 2^46 here,
        // hence the 64-bit types.
        const int64_t c = int64_t((q.c_num << 30) / q.c_den);  // truncated
        const int64_t d = int64_t((uint64_t(1) << 30) / q.d_den);
        // Class 14 (16383 levels) is stored one below in both tables.
        const int64_t dev = k == 14 ? -1 : 0;
        EXPECT_EQ(MP2D_c[k], c + dev) << "class " << k;
        EXPECT_EQ(MP2D_d[k], d + dev) << "class " << k;
    }
}

TEST(Layer2Tables, ScaleFactorMultipliers) {
    for (int i = 0; i < 64; ++i) {
        int64_t want = int64_t(icbrt_pow2(93 - i));  // 2^(31 - i/3) truncated
        // Index 0 would be 2^31, one more than a signed 32-bit entry can hold, so the table
        // saturates.
        if (i == 0) want = INT32_MAX;
        // The exact values here are whole powers of two, 16384, 8192 and 2048, and the table
        // stores 16383, 8191 and 2047. Other whole powers, such as index 3, are stored exactly.
        if (i == 51 || i == 54 || i == 60) want -= 1;
        if (i == 63) want = 0;
        EXPECT_EQ(MP2D_multiple[i], want) << "index " << i;
    }
    EXPECT_EQ(MP2D_multiple[3], 1 << 30);
    EXPECT_EQ(MP2D_multiple[62], 1290);
}

namespace {

int nbal_of(int table, int sb) {
    // A row holds four exclusive upper subband limits followed by four offsets into
    // MP2D_alloc_table_array. The first limit above sb selects the offset; the entry there is the
    // width of the allocation field, and the entries behind it are the classes for allocation 1
    // upward.
    const uint8_t *idx = MP2D_alloc_count_index[table];
    for (int j = 0; j < 4; ++j)
        if (idx[j] > sb) return MP2D_alloc_table_array[idx[4 + j]];
    return 0;
}
// The allocation must not be 0, since offset + 0 is the field width and would come back looking
// like a class. Callers skip unallocated subbands first.
int class_of(int table, int sb, int alloc) {
    const uint8_t *idx = MP2D_alloc_count_index[table];
    for (int j = 0; j < 4; ++j)
        if (idx[j] > sb) return MP2D_alloc_table_array[idx[4 + j] + alloc];
    return -1;
}
const int kGroupLevels[3] = {3, 5, 9};
// Three samples share one number, so the width has to hold the cube of the level count: 27 in 5
// bits, 125 in 7 and 729 in 10.
const int kGroupBits[3] = {5, 7, 10};

// A Layer II frame built field by field. Codes are per sample; the builder
// groups them for the grouped classes.
struct L2Frame {
    HeaderFields h;
    // Has to be set by hand to the table the decoder will derive from the header. The builder
    // takes its field widths, classes and subband limit from it, so a mismatch would write a
    // stream that the decoder reads out of step.
    int table = 0;
    int alloc[2][32] = {};
    int scfsi[2][32] = {};
    // The three parts of the frame, four granules each. Parts that scfsi leaves out are not
    // written, so a test that compares decoded parts must fill the array with the values it
    // expects to be repeated.
    int scf[2][32][3] = {};            // by part
    uint32_t code[12][2][32][3] = {};  // [granule][ch][sb][sample]

    int channels() const { return h.mode == 3 ? 1 : 2; }
    int sblimit() const { return MP2D_sblimit[table]; }
    int jsbound() const { return h.mode == 1 ? 4 * h.mode_extension + 4 : sblimit(); }
    int chans_at(int sb) const { return sb < jsbound() ? channels() : 1; }

    std::vector<uint8_t> bytes() const {
        ts::BitWriter w;
        ts::put_header(w, h);
        const int nch = channels();
        for (int sb = 0; sb < sblimit(); ++sb)
            for (int ch = 0; ch < chans_at(sb); ++ch) w.put(uint32_t(alloc[ch][sb]), nbal_of(table, sb));
        // Above the joint stereo bound, channel 1 has no allocation field but still sends its own
        // selection and scale factors, so its presence is decided by channel 0's entry.
        auto alloc_of = [&](int ch, int sb) { return sb < jsbound() ? alloc[ch][sb] : alloc[0][sb]; };
        for (int sb = 0; sb < sblimit(); ++sb)
            for (int ch = 0; ch < nch; ++ch)
                if (alloc_of(ch, sb)) w.put(uint32_t(scfsi[ch][sb]), 2);
        for (int sb = 0; sb < sblimit(); ++sb)
            for (int ch = 0; ch < nch; ++ch) {
                if (!alloc_of(ch, sb)) continue;
                const int *p = scf[ch][sb];
                // The selection says which parts are sent: 0 sends three, 1 sends the first and
                // the last (the middle repeats the first), 2 sends one for the whole frame, and 3
                // sends two, the second serving the middle and the last part.
                switch (scfsi[ch][sb]) {
                    case 0: w.put(uint32_t(p[0]), 6); w.put(uint32_t(p[1]), 6); w.put(uint32_t(p[2]), 6); break;
                    case 1: w.put(uint32_t(p[0]), 6); w.put(uint32_t(p[2]), 6); break;
                    case 2: w.put(uint32_t(p[0]), 6); break;
                    default: w.put(uint32_t(p[0]), 6); w.put(uint32_t(p[1]), 6); break;
                }
            }
        for (int g = 0; g < 12; ++g)
            for (int sb = 0; sb < sblimit(); ++sb)
                for (int ch = 0; ch < chans_at(sb); ++ch) {
                    if (!alloc[ch][sb]) continue;
                    const int k = class_of(table, sb, alloc[ch][sb]);
                    const uint32_t *c = code[g][ch][sb];
                    if (k < 3) {
                        const uint32_t n = uint32_t(kGroupLevels[k]);
                        // The first sample is the lowest digit in base n. With three levels, codes
                        // 2, 0, 1 give 2 + 0 + 9 = 11. The builder does not limit the digits, so
                        // 1, 1, 3 yields 31, which a test below uses.
                        w.put(c[0] + n * c[1] + n * n * c[2], kGroupBits[k]);
                    } else {
                        for (int j = 0; j < 3; ++j) w.put(c[j], k);
                    }
                }
        // Fields that do not fit are cut off at the frame's end.
        std::vector<uint8_t> b = w.bytes();
        b.resize(ts::frame_bytes(h));
        return b;
    }
};

using l12::cat;
using Parsed = l12::Parsed<L2Frame>;

// Reads the frame's allocation and scale factors, then decodes granule 0
// into `buf` (channel 1 into `buf1`, if any).
void decode_granule0(Parsed &p, int32_t *buf, int32_t *buf1 = nullptr) {
    Mp3dState *s = p.s();
    // The order is fixed twice over: the three calls read consecutive fields from one bit
    // position, and the later ones need the allocation to know which fields exist.
    MP2D_decode_bitalloc(s->layer2_allocation, p.fp(), s);
    MP2D_decode_scale(s->layer2_scfsi, s->layer2_allocation, s->layer2_scalefactors, p.fp(), s);
    int32_t *const slots[2] = {buf, buf1};
    // Passes part 0, which covers granules 0 to 3. The output is three slots of 32 values per
    // channel, so a buffer needs 96 entries.
    MP2D_dequantize_sample(slots, s->layer2_allocation, s->layer2_scalefactors[0], p.fp(), s);
}

// 44.1 kHz mono at 64 kbit/s: allocation table 0 (Table 3-B.2a).
HeaderFields mono_table0() {
    HeaderFields h;
    h.layer_bits = 2;
    h.bitrate_index = 4;
    h.mode = 3;
    return h;
}

// Standard's value of one sample, C * (s + D) * 2^(1 - i/3), in Q28.
double reference_sample(int k, uint32_t code, int i) {
    // A grouped sample is treated as a code just wide enough for its levels: 2, 3 or 4 bits for 3,
    // 5 or 9. In class 0, code 1 has its top bit flipped to 3, which is -1, so s = -0.5 and adding
    // D = 0.5 gives exactly zero. Codes 0 and 2 give -2/3 and +2/3.
    const int b = k < 3 ? k + 2 : k;
    const uint32_t flipped = code ^ (1u << (b - 1));
    const int v = (flipped >> (b - 1)) ? int(flipped) - (1 << b) : int(flipped);
    const double s = double(v) / double(1 << (b - 1));
    const QuantClass &q = kClasses[k];
    const double sf = i == 63 ? 0.0 : pow(2.0, 1.0 - i / 3.0);
    return double(q.c_num) / double(q.c_den) * (s + 1.0 / double(q.d_den)) * sf * 268435456.0;
}

}  // namespace

TEST(Layer2, WorkedSamples) {
    struct Case {
        const char *what;
        int alloc;  // in table 0, subband 0
        int scf;
        uint32_t codes[3];
        int32_t want[3];
    };
    const Case cases[] = {
        {"class 0, index 3", 1, 3, {2, 0, 1}, {178956972, -178956970, 0}},
        {"class 16, index 0", 15, 0, {65535, 0, 32768}, {536879104, -536862720, 16384}},
        // A 5-bit group of 31 lies above 3^3 - 1 and splits into 1, 1, 0.
        {"grouped code 31", 1, 3, {1, 1, 3}, {0, 0, -178956970}},
    };
    for (const Case &c : cases) {
        L2Frame f;
        f.h = mono_table0();
        f.alloc[0][0] = c.alloc;
        f.scfsi[0][0] = 2;
        // Selection 2 sends just the first of these, and the decoder repeats it for the other
        // parts.
        f.scf[0][0][0] = f.scf[0][0][1] = f.scf[0][0][2] = c.scf;
        for (int j = 0; j < 3; ++j) f.code[0][0][0][j] = c.codes[j];
        Parsed p(f);
        ASSERT_EQ(p.status, MP3D_OK);
        int32_t buf[96];
        decode_granule0(p, buf);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(buf[32 * j], c.want[j]) << c.what << ", sample " << j;
    }
}

TEST(Layer2, EveryClassAgreesWithTheStandardsFormula) {
    // Table 0 reaches classes 0, 3 .. 16 (subband 0) and 1, 2 (subband 3).
    struct Pick { int sb, alloc; };
    std::vector<Pick> picks;
    for (int a = 1; a < 16; ++a) picks.push_back({0, a});
    picks.push_back({3, 2});
    picks.push_back({3, 4});
    const int indices[] = {0, 1, 3, 17, 40, 62, 63};
    uint32_t seed = 12345;
    for (const Pick &pk : picks) {
        const int k = class_of(0, pk.sb, pk.alloc);
        // The number of codes to draw from. For the ungrouped classes it is 2^k, one more than the
        // level count, so n - 1 below is the all-ones code.
        const uint32_t n = k < 3 ? uint32_t(kGroupLevels[k]) : 1u << k;
        for (int i : indices) {
            L2Frame f;
            f.h = mono_table0();
            f.alloc[0][pk.sb] = pk.alloc;
            f.scfsi[0][pk.sb] = 2;
            f.scf[0][pk.sb][0] = i;
            uint32_t codes[3];
            for (int j = 0; j < 3; ++j) {
                seed = seed * 1103515245u + 12345u;
                codes[j] = j == 0 ? 0 : j == 1 ? n - 1 : (seed >> 8) % n;
                f.code[0][0][pk.sb][j] = codes[j];
            }
            Parsed p(f);
            ASSERT_EQ(p.status, MP3D_OK);
            int32_t buf[96];
            decode_granule0(p, buf);
            for (int j = 0; j < 3; ++j) {
                const double want = reference_sample(k, codes[j], i);
                // The slack grows with the sample because the error of the truncated multipliers
                // scales with it. At full scale near 2^29 it adds about 5 units to the fixed 4,
                // and for index 63, where the value is zero, only the 4 remain.
                EXPECT_NEAR(double(buf[32 * j + pk.sb]), want, 4.0 + fabs(want) * 1e-8)
                    << "class " << k << " index " << i << " code " << codes[j];
            }
        }
    }
}

TEST(Layer2, JointStereoSharesCodesAboveTheBound) {
    // 48 kHz joint stereo, 112 kbit/s: table 0; mode_extension 0 gives jsbound 4.
    L2Frame f;
    f.h.layer_bits = 2;
    f.h.bitrate_index = 7;
    f.h.sampling_frequency = 1;
    f.h.mode = 1;
    f.h.mode_extension = 0;
    f.table = 0;
    f.alloc[0][0] = 1;   // channel 0 only below the bound
    f.alloc[0][5] = 2;   // class 1 (5 levels), both channels
    f.alloc[1][5] = 2;
    f.alloc[0][9] = 5;   // class 4 (15 levels, 4-bit codes)
    f.alloc[1][9] = 5;
    // Entries in order: (0, ch0), (5, ch0), (5, ch1), (9, ch0), (9, ch1).
    f.scfsi[0][0] = 0; f.scf[0][0][0] = 3; f.scf[0][0][1] = 6; f.scf[0][0][2] = 9;
    f.scfsi[0][5] = 2; f.scf[0][5][0] = f.scf[0][5][1] = f.scf[0][5][2] = 3;
    f.scfsi[1][5] = 1; f.scf[1][5][0] = f.scf[1][5][1] = 6; f.scf[1][5][2] = 12;
    f.scfsi[0][9] = 3; f.scf[0][9][0] = 4; f.scf[0][9][1] = f.scf[0][9][2] = 7;
    f.scfsi[1][9] = 2; f.scf[1][9][0] = f.scf[1][9][1] = f.scf[1][9][2] = 10;
    const uint32_t c5[3] = {4, 0, 3}, c9[3] = {14, 1, 8};
    for (int j = 0; j < 3; ++j) {
        f.code[0][0][5][j] = c5[j];
        f.code[0][0][9][j] = c9[j];
    }
    f.code[0][0][0][0] = 2;
    Parsed p(f);
    ASSERT_EQ(p.status, MP3D_OK);
    ASSERT_EQ(p.fp()->jsbound, 4);
    ASSERT_EQ(p.fp()->sblimit, 27);
    Mp3dState *s = p.s();

    const int32_t t0 = sstell1(s);
    MP2D_decode_bitalloc(s->layer2_allocation, p.fp(), s);
    // Below the bound four subbands send two 4-bit fields each, 32 bits. The 23 above send one
    // each, 28 + 36 + 8 = 72 bits, for a total of 104.
    EXPECT_EQ(sstell1(s) - t0, 2 * (3 * 4 + 1 * 4) + (7 * 4 + 12 * 3 + 4 * 2))
        << "one field per channel below the bound, one per subband above";
    // Allocations are stored as pairs at 2 * sb + ch, so these eight bytes cover subbands 0 to 3,
    // and index 10 below is subband 5 of channel 0.
    const uint8_t want_alloc[10] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(s->layer2_allocation, want_alloc, 8), 0);
    EXPECT_EQ(s->layer2_allocation[8], 0);              // subband 4, both channels
    EXPECT_EQ(s->layer2_allocation[10], 2);             // subband 5, channel 0
    EXPECT_EQ(s->layer2_allocation[11], 2);             // and its copy
    EXPECT_EQ(s->layer2_allocation[18], 5);             // subband 9
    EXPECT_EQ(s->layer2_allocation[19], 5);

    MP2D_decode_scale(s->layer2_scfsi, s->layer2_allocation, s->layer2_scalefactors, p.fp(), s);
    // Unlike the allocations, selections and scale factors are packed: there is one entry per
    // allocated subband and channel, in reading order, with no gaps. Whoever reads them must walk
    // the allocations in the same order to stay aligned.
    const uint8_t want_scfsi[5] = {0, 2, 1, 3, 2};
    // One row per part, one column per entry. The third column has selection 1 and reads 6, 6, 12;
    // the fourth has selection 3 and reads 4, 7, 7.
    const uint8_t want_parts[3][5] = {{3, 3, 6, 4, 10}, {6, 3, 6, 7, 10}, {9, 3, 12, 7, 10}};
    EXPECT_EQ(memcmp(s->layer2_scfsi, want_scfsi, 5), 0);
    for (int part = 0; part < 3; ++part)
        EXPECT_EQ(memcmp(s->layer2_scalefactors[part], want_parts[part], 5), 0) << "part " << part;

    int32_t buf[2][96];
    memset(buf, 0x55, sizeof buf);
    int32_t *const slots[2] = {buf[0], buf[1]};
    const int32_t t1 = sstell1(s);
    MP2D_dequantize_sample(slots, s->layer2_allocation, s->layer2_scalefactors[0], p.fp(), s);
    // Granule 0 takes 5 bits for the class 0 group, 7 for the class 1 group and three 4-bit codes,
    // 24 in all. Reading the shared codes again for channel 1 would add 19.
    EXPECT_EQ(sstell1(s) - t1, 5 + 7 + 3 * 4) << "the codes above the bound are read once";
    EXPECT_EQ(buf[0][0], 178956972);
    EXPECT_EQ(buf[1][0], 0) << "channel 1 has no allocation in subband 0";
    for (int j = 0; j < 3; ++j) {
        // Same codes, each channel's own scale factor (part 0).
        EXPECT_NEAR(buf[0][32 * j + 5], reference_sample(1, c5[j], 3), 4.0);
        EXPECT_NEAR(buf[1][32 * j + 5], reference_sample(1, c5[j], 6), 4.0);
        EXPECT_NEAR(buf[0][32 * j + 9], reference_sample(4, c9[j], 4), 4.0);
        EXPECT_NEAR(buf[1][32 * j + 9], reference_sample(4, c9[j], 10), 4.0);
    }
}

TEST(Layer2, AllZeroAllocationReadsNoScaleFactor) {
    L2Frame f;
    f.h = mono_table0();
    Parsed p(f);
    ASSERT_EQ(p.status, MP3D_OK);
    Mp3dState *s = p.s();
    MP2D_decode_bitalloc(s->layer2_allocation, p.fp(), s);
    const int32_t t = sstell1(s);
    MP2D_decode_scale(s->layer2_scfsi, s->layer2_allocation, s->layer2_scalefactors, p.fp(), s);
    // With nothing allocated, neither selections nor scale factors are in the stream. Dequantising
    // also reads nothing, but it still has to overwrite the painted buffer with zeros.
    EXPECT_EQ(sstell1(s), t);
    int32_t buf[96];
    memset(buf, 0x55, sizeof buf);
    int32_t *const slots[2] = {buf, nullptr};
    MP2D_dequantize_sample(slots, s->layer2_allocation, s->layer2_scalefactors[0], p.fp(), s);
    EXPECT_EQ(sstell1(s), t);
    for (int32_t v : buf) ASSERT_EQ(v, 0);
}

TEST(Layer2, SubbandsFromSblimitOnAreZero) {
    // 48 kHz stereo at 64 kbit/s: 32 per channel, table 2, sblimit 8.
    L2Frame f;
    f.h.layer_bits = 2;
    f.h.bitrate_index = 4;
    f.h.sampling_frequency = 1;
    f.table = 2;
    for (int ch = 0; ch < 2; ++ch)
        for (int sb = 0; sb < 8; ++sb) {
            f.alloc[ch][sb] = 1;
            f.scfsi[ch][sb] = 2;
            f.scf[ch][sb][0] = 20;
            // Codes 2, 0, 0 avoid the middle code 1, which in a three-level class is exactly zero
            // and would fail the nonzero check below.
            f.code[0][ch][sb][0] = 2;
        }
    Parsed p(f);
    ASSERT_EQ(p.status, MP3D_OK);
    ASSERT_EQ(p.fp()->sblimit, 8);
    int32_t buf[2][96];
    memset(buf, 0x55, sizeof buf);
    decode_granule0(p, buf[0], buf[1]);
    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < 3; ++j)
            for (int sb = 0; sb < 32; ++sb) {
                if (sb < 8)
                    EXPECT_NE(buf[ch][32 * j + sb], 0) << ch << " " << j << " " << sb;
                else
                    EXPECT_EQ(buf[ch][32 * j + sb], 0) << ch << " " << j << " " << sb;
            }
}

TEST(Layer2, GranulesUseTheirScaleFactorPartAndTheFrameTakesTwoCalls) {
    // Granule g reads part g / 4; the first call decodes granules 0 to 5,
    // the second 6 to 11, reading on where the first stopped.
    L2Frame f;
    f.h = mono_table0();
    f.alloc[0][1] = 5;  // class 6: 6-bit codes
    // Selection 0 with three different indices gives each part its own gain, a factor of two
    // apart, so a granule that used the wrong part would miss the expected values by far more than
    // the tolerance.
    f.scfsi[0][1] = 0;
    f.scf[0][1][0] = 3;
    f.scf[0][1][1] = 6;
    f.scf[0][1][2] = 9;
    for (int g = 0; g < 12; ++g)
        for (int j = 0; j < 3; ++j) f.code[g][0][1][j] = uint32_t(63 - 2 * g - j);
    Parsed p(f);
    ASSERT_EQ(p.status, MP3D_OK);
    Mp3dState *s = p.s();
    std::vector<int16_t> pcm(1152);
    for (int half = 0; half < 2; ++half) {
        // The flag is 1 when the next call has to read side information and 0 between the halves.
        // The second call depends on the allocation, scale factors and bit position the first one
        // left behind.
        ASSERT_EQ(s->frame_start, half == 0 ? 1 : 0);
        const int32_t t = sstell1(s);
        EXPECT_EQ(MP2D_decode_frame(pcm.data(), s), MP3D_OK);
        EXPECT_EQ(s->frame_start, half == 0 ? 0 : 1);
        // 88 allocation bits, one selection and three scale factors, then
        // six granules of three 6-bit codes.
        EXPECT_EQ(sstell1(s) - t, (half == 0 ? 88 + 2 + 18 : 0) + 6 * 3 * 6) << "half " << half;
        EXPECT_EQ(s->frame_status, 0);

        // The block handed on, in slot order, then recoded like the decoder's.
        std::vector<int32_t> want(576, 0), scratch(576);
        for (int i = 0; i < 6; ++i) {
            // Both halves cross a part boundary: the first covers granules 0 to 3 with part 0 and
            // 4 and 5 with part 1, the second 6 and 7 with part 1 and 8 to 11 with part 2.
            const int g = i + 6 * half;
            for (int j = 0; j < 3; ++j)
                want[size_t(32 * (3 * i + j) + 1)] =
                    int32_t(lround(reference_sample(6, f.code[g][0][1][j], f.scf[0][1][g / 4])));
        }
        MP2D_Recoder_MP2_To_MP3(want.data(), scratch.data());
        for (size_t n = 0; n < 576; ++n)
            ASSERT_NEAR(s->spectrum[0][n], want[n], 4) << "half " << half << " index " << n;
    }
}

using l12::Driver;

TEST(Layer2, ScaleFactor63WarnsInBothCallsOfItsFrameOnly) {
    L2Frame a;
    a.h = mono_table0();
    for (int sb = 0; sb < 3; ++sb) {
        a.alloc[0][sb] = 3;
        a.scfsi[0][sb] = 2;
        a.scf[0][sb][0] = sb == 2 ? 63 : 10;
        for (int g = 0; g < 12; ++g) a.code[g][0][sb][0] = a.code[g][0][sb][1] = 5;
    }
    // Frame b rewrites entry 0 and leaves the old 63 in place. The two MP3D_OK results expected
    // for it therefore show that the check is limited to the entries the current frame uses.
    L2Frame b;  // one entry: the 63 of frame a stays behind in byte 2
    b.h = mono_table0();
    b.alloc[0][0] = 3;
    b.scfsi[0][0] = 2;
    b.scf[0][0][0] = 10;
    L2Frame c;
    c.h = mono_table0();
    Driver dr(ts::with_end_marker(cat({a.bytes(), b.bytes(), c.bytes()})));
    EXPECT_EQ(dr.call(), MP3D_WARN_SCALEFACTOR);
    EXPECT_EQ(dr.call(), MP3D_WARN_SCALEFACTOR);
    EXPECT_EQ(dr.s()->layer2_scalefactors[0][2], 63);
    EXPECT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.s()->layer2_scalefactors[0][2], 63) << "left over from the earlier frame";
    EXPECT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.call(), MP3D_OK);
}

TEST(Layer2, ScaleFactor63Silences) {
    L2Frame f;
    f.h = mono_table0();
    f.alloc[0][0] = 15;
    f.scfsi[0][0] = 2;
    f.scf[0][0][0] = 63;
    // The lowest and highest codes of the widest class are the loudest input there is, so a
    // multiplier for index 63 that was even slightly above zero would show up in the samples.
    f.code[0][0][0][0] = 65535;
    f.code[0][0][0][1] = 0;
    Parsed p(f);
    ASSERT_EQ(p.status, MP3D_OK);
    int32_t buf[96];
    memset(buf, 0x55, sizeof buf);
    decode_granule0(p, buf);
    for (int32_t v : buf) ASSERT_EQ(v, 0);
}

TEST(Layer2, TruncatedInputWarnsInBothCalls) {
    L2Frame f;
    f.h = mono_table0();
    for (int sb = 0; sb < 27; ++sb) {
        f.alloc[0][sb] = 1;
        f.scfsi[0][sb] = 0;
        f.scf[0][sb][0] = f.scf[0][sb][1] = f.scf[0][sb][2] = 30;
    }
    Parsed p(f);
    ASSERT_EQ(p.status, MP3D_OK);
    Mp3dState *s = p.s();
    // The window ends 20 bytes into the frame, inside the scale factor
    // selection.
    s->bs.bytes_available = 20 - int32_t(s->bs.cursor - p.bytes.data());
    ASSERT_GT(s->bs.bytes_available, 0);
    std::vector<int16_t> pcm(1152);
    EXPECT_EQ(MP2D_decode_frame(pcm.data(), s), MP3D_OK);
    EXPECT_EQ(s->frame_status, MP3D_WARN_TRUNCATED);
    EXPECT_EQ(s->layer2_scalefactors[2][26], 0) << "read as zero bits past the window";
    // Clearing the status by hand shows that the second call sets the warning itself, since it too
    // reads beyond the window.
    s->frame_status = 0;
    EXPECT_EQ(MP2D_decode_frame(pcm.data(), s), MP3D_OK);
    EXPECT_EQ(s->frame_status, MP3D_WARN_TRUNCATED);
    EXPECT_EQ(s->frame_start, 1);
}

TEST(Layer2, DataRunningPastTheWindowThroughTheDriver) {
    // MPEG-2 24 kHz mono at 8 kbit/s: a 48-byte frame whose allocation asks
    // for some 85 bytes of scale factors, at the very end of the stream.
    L2Frame f;
    f.h.version_bits = 2;
    f.h.layer_bits = 2;
    f.h.bitrate_index = 1;
    f.h.sampling_frequency = 1;
    f.h.mode = 3;
    f.table = 4;
    // The scale factors keep their default of 0, so an index 63 cannot come from the frame's own
    // fields, only from the bytes read behind it.
    for (int sb = 0; sb < 30; ++sb) {
        f.alloc[0][sb] = 1;
        f.scfsi[0][sb] = 0;
    }
    ASSERT_EQ(f.bytes().size(), 48u);
    Driver dr(ts::with_end_marker(f.bytes()));
    // The reader runs dry in the scale factors of the first call (108), and
    // the 0xFF bytes behind the frame read as index 63, which is tested
    // later and so is the warning returned.
    EXPECT_EQ(dr.call(), MP3D_WARN_SCALEFACTOR);
    // The first call has already used up the input. The second therefore reports the end of the
    // stream, where a complete frame would have delivered its other half.
    EXPECT_EQ(dr.s()->bs.end_of_input, 1);
    EXPECT_EQ(dr.call(), MP3D_END_OF_DATA) << "the exhausted window ends the stream";
}
