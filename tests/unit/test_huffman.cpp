// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Huffman decoding with requantisation: main data written with the
// standard's codes, placed in the reservoir, decoded and compared with the
// values it must give.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "bitstream/bitstream.h"
#include "huffman_reference.h"
#include "layer3/layer3.h"
#include "tables/tables.h"

namespace {

// MPEG-1 44.1 kHz band widths in pairs of lines.
const uint8_t kLong44[23] = {2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 8, 10, 12, 14, 17, 21, 25, 27, 38, 79, 0};

using href::escaped_magnitude;
using href::small_magnitude;

int32_t signed_value(uint32_t m, bool neg) { return neg ? -int32_t(m) : int32_t(m); }

// Main data under construction: the bits and the spectrum they stand for.
struct Granule {
    ts::BitWriter w;
    std::vector<int32_t> expect = std::vector<int32_t>(576, 0);
    int pos = 0;
    size_t start_bits = 0;

    void pair(int table, int x, int y, int e, bool nx = false, bool ny = false) {
        href::put_pair(w, table, x, y, nx, ny);
        const bool lin = href::reference().big[table].linbits > 0;
        auto value = [&](int v, bool neg) {
            if (v == 0) return 0;
            const uint32_t m = lin && v >= 15 ? escaped_magnitude(uint32_t(v), e)
                                              : small_magnitude(uint32_t(v), e);
            return signed_value(m, neg);
        };
        expect[size_t(pos)] = value(x, nx);
        expect[size_t(pos) + 1] = value(y, ny);
        pos += 2;
    }
    void zero_pair() { pos += 2; }
    // Bits before the granule, consumed through the reservoir's reader.
    void lead(uint32_t bits, int n) {
        w.put(bits, n);
        start_bits = w.bits();
    }
    // A quadruple whose values fall into bands with exponents e0 (v, w) and
    // e1 (x, y); stored values stop at line 576.
    void quad(int table, int vwxy, int signs, int e0, int e1) {
        href::put_quad(w, table, vwxy, signs);
        for (int i = 0; i < 4 && pos < 576; ++i) {
            const int b = 3 - i;
            if ((vwxy >> b) & 1)
                expect[size_t(pos)] = signed_value(small_magnitude(1, i < 2 ? e0 : e1),
                                                   (signs >> b) & 1);
            ++pos;
        }
    }
    int bits() const { return int(w.bits() - start_bits); }
};

struct Rig {
    ts::TestDecoder d;
    Mp3dState *s;
    GranuleChannelInfo gi{};
    int32_t exps[40] = {};
    int32_t regions[3] = {63, 63, 63};
    int32_t values[576];
    HuffmanResult out{};

    Rig() : s(d.state()) {
        memcpy(s->band_widths.long_widths, kLong44, sizeof kLong44);
        gi.band_width_list = BWL_LONG;
        for (int i = 0; i < 576; ++i) values[i] = 0x5A5A5A5A;
    }
    void load(const ts::BitWriter &w, int lead) { href::place_in_reservoir(s, w.bytes(), lead); }
    void run(int bits_available, int count1table) {
        III_huffman_dequantize(values, s, &gi, exps, bits_available, count1table, regions, &out);
    }
    std::vector<int32_t> spectrum() const { return std::vector<int32_t>(values, values + 576); }
};

// Widths of the long bands, for the tests that walk them.
int band_start(int band) {
    int p = 0;
    for (int b = 0; b < band; ++b) p += 2 * kLong44[b];
    return p;
}

TEST(Huffman, RegionsChangeOnlyAtBandBoundaries) {
    Rig rig;
    Granule g;
    const int lead = 13;
    g.w.put(0x1ABC, lead);
    g.start_bits = g.w.bits();
    // Region 0: band 0; region 1: bands 1-2; region 2: the rest.
    rig.regions[0] = 0;
    rig.regions[1] = 1;
    rig.gi.table_select[0] = 5;
    rig.gi.table_select[1] = 2;
    rig.gi.table_select[2] = 24;
    rig.gi.big_values = 14;  // ends inside band 6 (3 pairs), one pair left
    for (int b = 0; b < 22; ++b) rig.exps[b] = 40 + 3 * b - (b & 1) * 17;
    int band = 0, in_band = 0;
    for (int p = 0; p < 14; ++p) {
        const int table = band == 0 ? 5 : band <= 2 ? 2 : 24;
        const int top = table == 5 ? 3 : table == 2 ? 2 : 30;
        const int x = (p * 7 + 1) % (top + 1), y = (p * 5 + 2) % (top + 1);
        g.pair(table, x, y, rig.exps[band], (p & 1) != 0, (p & 2) != 0);
        if (++in_band == kLong44[band]) ++band, in_band = 0;
    }
    // Count1 with table A: the first quadruple straddles bands 6 and 7.
    ASSERT_EQ(g.pos, band_start(7) - 2);
    g.quad(0, 0xF, 0x5, rig.exps[6], rig.exps[7]);
    g.quad(0, 0x6, 0x2, rig.exps[7], rig.exps[7]);
    g.quad(0, 0x0, 0x0, rig.exps[8], rig.exps[8]);
    g.quad(0, 0x9, 0x8, rig.exps[8], rig.exps[8]);
    const int bits = g.bits();
    g.w.put(0xC3, 8);  // what follows the granule
    rig.load(g.w, lead);
    rig.run(bits, 0);

    EXPECT_EQ(rig.spectrum(), g.expect);
    EXPECT_EQ(rig.out.bit_balance, 0);
    EXPECT_EQ(rig.out.end_position, g.pos);
    EXPECT_EQ(rig.s->res.bits_read, lead + bits);
    EXPECT_EQ(hgetbits(8, rig.s), 0xC3u);
}

TEST(Huffman, TableSelectZeroRegionWritesZerosAndReadsNothing) {
    Rig rig;
    Granule g;
    rig.regions[0] = 2;  // bands 0-2 with table 0
    rig.regions[1] = 63;
    rig.gi.table_select[0] = 0;
    rig.gi.table_select[1] = 1;
    rig.gi.big_values = 8;
    for (int b = 0; b < 22; ++b) rig.exps[b] = 100;
    for (int p = 0; p < 6; ++p) g.zero_pair();
    g.pair(1, 1, 1, 100, true, false);
    g.pair(1, 0, 1, 100, false, true);
    const int bits = g.bits();
    rig.load(g.w, 0);
    rig.run(bits, 1);
    EXPECT_EQ(rig.spectrum(), g.expect);
    EXPECT_EQ(rig.out.bit_balance, 0);
    EXPECT_EQ(rig.out.end_position, 16);
}

TEST(Huffman, BigValuesZeroStartsCount1AtTheFirstBand) {
    Rig rig;
    Granule g;
    rig.gi.big_values = 0;
    rig.exps[0] = 90;
    rig.exps[1] = 77;
    rig.exps[2] = 50;
    g.quad(1, 0xF, 0x1, 90, 90);  // band 0 holds two pairs
    g.quad(1, 0x3, 0x1, 77, 77);
    g.quad(1, 0x8, 0x0, 50, 50);
    const int bits = g.bits();
    rig.load(g.w, 0);
    rig.run(bits, 1);
    EXPECT_EQ(rig.spectrum(), g.expect);
    EXPECT_EQ(rig.out.end_position, 12);
    EXPECT_EQ(rig.out.bit_balance, 0);
    EXPECT_EQ(rig.values[0], int32_t(small_magnitude(1, 90)));
    EXPECT_EQ(rig.values[3], -int32_t(small_magnitude(1, 90)));
}

TEST(Huffman, Count1StopsAtLine576) {
    Rig rig;
    Granule g;
    rig.gi.table_select[0] = rig.gi.table_select[1] = rig.gi.table_select[2] = 1;
    rig.gi.big_values = 287;
    for (int b = 0; b < 22; ++b) rig.exps[b] = 64;
    for (int p = 0; p < 287; ++p) g.pair(1, 0, 0, 64);
    const int big = g.bits();
    // v and w land on lines 574 and 575; x and y have no place, so their
    // sign bits are not read.
    g.quad(1, 0xF, 0xC, 64, 64);  // its x and y sign bits stay unread
    rig.load(g.w, 0);
    rig.run(big + 40, 1);
    EXPECT_EQ(rig.out.end_position, 576);
    EXPECT_EQ(rig.out.bit_balance, 40 - 4 - 2);
    EXPECT_EQ(rig.values[574], -int32_t(small_magnitude(1, 64)));
    EXPECT_EQ(rig.values[575], -int32_t(small_magnitude(1, 64)));
    EXPECT_EQ(rig.spectrum(), g.expect);
}

TEST(Huffman, BudgetExactlyZeroAfterBigValues) {
    Rig rig;
    Granule g;
    rig.gi.table_select[0] = rig.gi.table_select[1] = rig.gi.table_select[2] = 7;
    rig.gi.big_values = 5;
    for (int b = 0; b < 22; ++b) rig.exps[b] = 70;
    g.lead(0x15, 5);
    for (int p = 0; p < 5; ++p) g.pair(7, p, 5 - p, 70, true, false);
    const int bits = g.bits();
    href::put_quad(g.w, 0, 0xF);  // present, but beyond the granule's bits
    rig.load(g.w, 5);
    rig.run(bits, 0);
    EXPECT_EQ(rig.out.bit_balance, 0);
    EXPECT_EQ(rig.out.end_position, 10);
    EXPECT_EQ(rig.spectrum(), g.expect);
    // No quadruple: the snapshot is the window at the end of big values.
    EXPECT_EQ(rig.out.window_snapshot, rig.s->res.cache);
}

// Three count1 endings: exactly on the budget, and 3 bits past it (a last
// quadruple of 4 bits begun with one bit left), repaired the way the
// granule driver does it.
TEST(Huffman, Count1BudgetEndsAndOverrunRepair) {
    for (int overrun : {0, 3}) {
        Rig rig;
        Granule g;
        const int lead = 9;
        g.w.put(0x155, lead);
        g.start_bits = g.w.bits();
        rig.gi.table_select[0] = rig.gi.table_select[1] = rig.gi.table_select[2] = 16;
        rig.gi.big_values = 3;
        for (int b = 0; b < 22; ++b) rig.exps[b] = 80;
        g.pair(16, 15, 16, 80, false, true);  // linbits fields 0 and 1
        g.pair(16, 3, 0, 80);
        g.pair(16, 1, 15, 80, true, false);
        g.quad(1, 0xA, 0x2, 80, 80);
        int bits = g.bits();
        if (overrun) {
            // The granule's last bit starts a quadruple 1111 (vwxy 0000)
            // whose other three bits belong to what follows: 0xE5.
            g.w.put(1, 1);
            bits += 1;
            g.w.put(0xE5, 8);
        } else {
            g.w.put(0x0F, 8);
        }
        rig.load(g.w, lead);
        rig.run(bits, 1);
        EXPECT_EQ(rig.out.bit_balance, -overrun);
        EXPECT_EQ(rig.out.end_position, overrun ? 14 : 10);
        std::vector<int32_t> got = rig.spectrum();
        for (int i = 0; i < 10; ++i) EXPECT_EQ(got[size_t(i)], g.expect[size_t(i)]) << i;
        for (int i = 10; i < 576; ++i) ASSERT_EQ(got[size_t(i)], 0) << i;
        EXPECT_EQ(rig.s->res.bits_read, lead + bits + overrun);
        if (overrun) {
            // The snapshot holds the bits from the last quadruple on.
            rig.s->res.cache = rig.out.window_snapshot;
            rewindNbits(overrun, rig.s);
            EXPECT_EQ(rig.s->res.bits_read, lead + bits);
            EXPECT_EQ(hgetbits(8, rig.s), 0xE5u);
        } else {
            EXPECT_EQ(hgetbits(8, rig.s), 0x0Fu);
        }
    }
}

// x = 15 with a linbits field of 0 goes the large-table way; the same 15
// from table 15 (no linbits) goes through the small table. The two differ
// in the lowest bits at some exponents.
TEST(Huffman, FifteenTakesTheLargeTableOnlyWithLinbits) {
    int differ = 0;
    for (int e : {0, 54, 57, 61, 80, 83}) {
        int32_t got[2];
        for (int t = 0; t < 2; ++t) {
            const int table = t ? 15 : 16;
            Rig rig;
            Granule g;
            rig.gi.table_select[0] = rig.gi.table_select[1] = rig.gi.table_select[2] = table;
            rig.gi.big_values = 1;
            rig.exps[0] = e;
            g.pair(table, 15, 0, e);
            rig.load(g.w, 0);
            rig.run(g.bits(), 0);
            got[t] = rig.values[0];
            EXPECT_EQ(rig.out.bit_balance, 0);
        }
        EXPECT_EQ(uint32_t(got[0]), escaped_magnitude(15, e)) << e;
        EXPECT_EQ(uint32_t(got[1]), small_magnitude(15, e)) << e;
        differ += got[0] != got[1];
    }
    EXPECT_GE(differ, 3);
}

struct EscapeCase {
    int linbits;
    uint32_t x;
    int e;
    uint32_t magnitude;  // 0 where the shift rule gives silence
};

TEST(Huffman, EscapedValues) {
    const EscapeCase cases[] = {
        {8, 130, 80, 0x2928DB98},   // T[130] directly
        {8, 130, 83, 0x4538D0E0},
        {8, 131, 64, 0x029951C2},   // j = 16, f = 3 on the grid of 8
        {8, 131, 67, 0x045EEDF9},
        {10, 1024, 48, 0x0285145F}, // T[16] on the grid of 64
        {10, 1024, 51, 0x043CE3F4},
        {13, 8206, 48, 0x2868CC6C}, // all 13 bits set: j = 128
        {13, 8206, 51, 0x43F5CFDC},
        {4, 15, 83, 0x03E37026},
        // The shift rule: silence, not saturation, for large exponents...
        {4, 15, 84, 0},
        {8, 130, 84, 0},
        {8, 131, 68, 0},
        {10, 1023, 68, 0},
        {10, 1024, 52, 0},
        {13, 8206, 52, 0},
        {13, 8206, 400, 0},
        // ...and for very small ones.
        {13, 8206, -100, 0},
        {4, 15, -1000, 0},
    };
    for (const EscapeCase &c : cases) {
        for (int neg = 0; neg < 2; ++neg) {
            std::vector<uint8_t> buf(64, 0xFF);
            HuffmanWindow w;
            const uint32_t field = (c.x - 15) << 1 | uint32_t(neg);
            const int n = c.linbits + 1;
            // The field and its sign bit on top, then 1s.
            w.W = (field << (32 - n)) | ((1u << (32 - n)) - 1);
            w.V = 20;
            w.P = 0;
            w.buffer = buf.data();
            w.limit = int32_t(buf.size());
            const int32_t v = III_linbits_value(&w, c.linbits, c.e);
            EXPECT_EQ(v, signed_value(c.magnitude, neg)) << c.x << " e " << c.e;
            EXPECT_EQ(uint32_t(v < 0 ? -v : v), escaped_magnitude(c.x, c.e));
            if (c.magnitude) {
                const double exact = pow(double(c.x), 4.0 / 3.0) * pow(2.0, c.e / 4.0);
                EXPECT_NEAR(double(c.magnitude) / exact, 1.0, 1e-5) << c.x << " e " << c.e;
            }
            // Field and sign consumed, then one refill.
            EXPECT_EQ(w.V, 20 - n + (20 - n <= 16 ? 16 : 0));
        }
    }
}

TEST(Huffman, SmallPathAtTheTopExponents) {
    for (int e : {103, 104}) {
        Rig rig;
        Granule g;
        rig.gi.table_select[0] = rig.gi.table_select[1] = rig.gi.table_select[2] = 15;
        rig.gi.big_values = 1;
        rig.exps[0] = e;
        g.pair(15, 15, 15, e, false, true);
        rig.load(g.w, 0);
        rig.run(g.bits(), 0);
        EXPECT_EQ(rig.values[0], e == 103 ? 0x7C6E0305 : 0);
        EXPECT_EQ(rig.values[1], e == 103 ? -0x7C6E0305 : 0);
        EXPECT_EQ(rig.out.bit_balance, 0);
    }
}

TEST(Huffman, ShortBlockListAndEveryTable) {
    // Every table in turn over a pure short block's list: each pair takes
    // the next (x, y) of the table, so every code is decoded once.
    const uint8_t short44[40] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5,
                                 5, 6, 6, 6, 7, 7, 7, 9, 9, 9, 11, 11, 11, 15, 15, 15, 28, 28,
                                 28, 0};
    for (int table = 1; table < 32; ++table) {
        if (!href::reference().big[table].present || href::reference().big[table].codes.empty())
            continue;
        Rig rig;
        memcpy(rig.s->band_widths.short_widths, short44, sizeof short44);
        rig.gi.band_width_list = BWL_SHORT;
        rig.gi.table_select[0] = rig.gi.table_select[1] = uint32_t(table);
        rig.regions[0] = 8;
        rig.regions[1] = 63;
        rig.regions[2] = 0;
        Granule g;
        g.lead(0x5, 3);
        const std::vector<href::Code> &codes = href::reference().big[table].codes;
        const int lb = href::reference().big[table].linbits;
        rig.gi.big_values = uint32_t(codes.size() > 288 ? 288 : codes.size());
        int band = 0, in_band = 0;
        for (int b = 0; b < 39; ++b) rig.exps[b] = 60 + (b % 7) * 5;
        for (size_t i = 0; i < rig.gi.big_values; ++i) {
            int x = codes[i].x, y = codes[i].y;
            // Escaped values with the largest field the table allows.
            if (lb && x == 15) x = 15 + (1 << lb) - 1;
            if (lb && y == 15) y = 15 + int(i % (size_t(1) << lb));
            g.pair(table, x, y, rig.exps[band], (i & 1) != 0, (i & 4) != 0);
            if (++in_band == short44[band]) ++band, in_band = 0;
        }
        g.quad(0, 0x0, 0, 0, 0);
        const int bits = g.bits();
        rig.load(g.w, 3);
        rig.run(bits, 0);
        EXPECT_EQ(rig.spectrum(), g.expect) << "table " << table;
        EXPECT_EQ(rig.out.bit_balance, 0) << "table " << table;
    }
}

// Damaged data may walk the window past the filled bytes and past the
// buffer's end: those bytes read as zero and nothing outside the buffer is
// touched.
TEST(Huffman, WindowStaysInsideTheReservoir) {
    Rig rig;
    uint8_t *buf = rig.s->res.buffer;
    memset(buf, 0xFF, layout::kReservoirSize);
    rig.s->res.read_index = int32_t(layout::kReservoirSize) - 6;
    rig.s->res.fill_index = int32_t(layout::kReservoirSize);
    rig.s->res.cache = 0xFFFFFFFF;
    rig.s->res.cache_bits = 32;
    rig.gi.table_select[0] = rig.gi.table_select[1] = rig.gi.table_select[2] = 31;
    rig.gi.big_values = 288;
    for (int b = 0; b < 22; ++b) rig.exps[b] = 40;
    rig.run(100000, 0);
    EXPECT_EQ(rig.out.end_position, 576);
    EXPECT_GT(rig.s->res.read_index, int32_t(layout::kReservoirSize));

    // Bytes at and past the fill position read as zero whatever they hold.
    std::vector<int32_t> first;
    for (uint8_t stale : {0x00, 0xFF, 0x6D}) {
        Rig r2;
        ts::BitWriter w;
        href::put_pair(w, 24, 20, 3);
        href::put_pair(w, 24, 1, 0);
        r2.gi.table_select[0] = r2.gi.table_select[1] = r2.gi.table_select[2] = 24;
        r2.gi.big_values = 40;  // far more than the data holds
        r2.load(w, 0);
        memset(r2.s->res.buffer + r2.s->res.fill_index - 8, stale,
               layout::kReservoirSize - size_t(r2.s->res.fill_index - 8));
        r2.s->res.fill_index -= 8;
        r2.run(2000, 0);
        if (first.empty())
            first = r2.spectrum();
        else
            EXPECT_EQ(r2.spectrum(), first) << int(stale);
    }
}

}  // namespace
