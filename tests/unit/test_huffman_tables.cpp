// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The packed Huffman tables and the requantisation block, rebuilt from the
// standard's plain data and checked entry by entry.
#include <gtest/gtest.h>
#include <math.h>

#include <map>
#include <string>
#include <vector>

#include "huffman_reference.h"
#include "tables/tables.h"

namespace {

// One packed table and what is expected of it. Entries are 16 bits wide and bit 0 tells the two
// kinds apart. In a leaf, bits 1-4 hold the code bits used at this level, bits 6-9 x and bits
// 11-14 y, with 0x20 and 0x400 as their escape flags. In a pointer, bits 1-4 give the next index
// width and the bits from 5 up give the position of the next sub-table.
struct Packed {
    const char *name;
    const uint16_t *tab;
    int table;          // the table number whose codes it holds
    size_t entries;
    int levels;
    int first3;         // bits needed by the first three levels
    bool linbits;       // pointer width stored as 16 - n
    bool escapes;       // escape flags on x or y = 15
};

// The number in a name is not the table number: htab4 holds the codes of table 5. levels and
// first3 are compared for equality below, so a table packed differently needs its row changed too.
// For htab4, first3 is 8: 5 bits for the first index and 3 for the second.
const Packed kPacked[] = {
    {"htab1", htab1, 1, 32, 1, 5, false, false},
    {"htab2", htab2, 2, 34, 2, 6, false, false},
    {"htab3", htab3, 3, 34, 2, 6, false, false},
    {"htab4", htab4, 5, 48, 2, 8, false, false},
    {"htab5", htab5, 6, 38, 2, 7, false, false},
    {"htab6", htab6, 7, 74, 3, 10, false, false},
    {"htab7", htab7, 8, 72, 3, 11, false, false},
    {"htab8", htab8, 9, 66, 2, 9, false, false},
    {"htab9", htab9, 10, 116, 3, 11, false, false},
    {"htab10", htab10, 11, 110, 3, 11, false, false},
    {"htab11", htab11, 12, 98, 3, 10, false, false},
    {"htab12", htab12, 13, 382, 5, 15, false, true},
    {"htab13", htab13, 15, 330, 3, 13, false, true},
    {"htab14", htab14, 16, 384, 4, 15, true, true},
    {"htab15", htab15, 24, 316, 3, 12, true, true},
};

// Keeps leading zeros, since they are part of a code: binary(5, 4) gives "0101".
std::string binary(uint32_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) s += ((v >> i) & 1) ? '1' : '0';
    return s;
}

// Positions past the end of the string read as 0, so peek("101", 1, 4) sees 0100 and returns 4.
uint32_t peek(const std::string &bits, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 1 | uint32_t(at + size_t(i) < bits.size() &&
                                                        bits[at + size_t(i)] == '1');
    return v;
}

// With linbits a stored 13 means a width of 3. A stored 0 gives 16 with linbits and 0 without, and
// the caller's range check of 1 to 15 rejects both.
int width_of(const Packed &p, uint16_t e) {
    const int stored = (e >> 1) & 15;
    return p.linbits ? 16 - stored : stored;
}

// Visits every sub-table reachable from the first level and checks every
// entry against the code it stands for; returns the entries covered.
size_t check_subtable(const Packed &p, const std::map<std::string, std::pair<int, int>> &codes,
                      const std::string &prefix, size_t pos, int width, int level,
                      std::vector<int> &owner) {
    // Counts this sub-table's entries first; the recursion adds those of the sub-tables below it.
    size_t covered = size_t(1) << width;
    EXPECT_LE(pos + covered, p.entries) << p.name;
    // EXPECT_LE does not stop the test, so return before owner and tab are indexed past their
    // ends.
    if (pos + covered > p.entries) return 0;
    for (size_t i = 0; i < covered; ++i) {
        EXPECT_EQ(owner[pos + i], -1) << p.name << " entry " << pos + i << " used twice";
        // -1 marks an entry nobody has claimed. Two pointers to overlapping sub-tables show up
        // here as an entry used twice.
        owner[pos + i] = level;
    }
    for (uint32_t i = 0; i < (1u << width); ++i) {
        const uint16_t e = p.tab[pos + i];
        const std::string s = prefix + binary(i, width);
        if (e & 1) {
            const int bits = (e >> 1) & 15;
            EXPECT_GE(bits, 1) << p.name << " " << s;
            EXPECT_LE(bits, width) << p.name << " " << s;
            EXPECT_EQ(e >> 15, 0) << p.name << " " << s;
            // A leaf may use fewer bits than the index has, and then it is repeated for every
            // value of the unused bits. With width 5, index 01011 and a length of 3, the code is
            // the prefix plus 010, and the four entries 01000 to 01011 must all hold the same
            // leaf.
            const std::string code = s.substr(0, prefix.size() + size_t(bits));
            auto it = codes.find(code);
            EXPECT_NE(it, codes.end()) << p.name << ": leaf at " << s << " is no code";
            // Without a matching code there is no x and y to compare, and the end iterator must
            // not be dereferenced.
            if (it == codes.end()) continue;
            const int x = (e >> 6) & 15, y = (e >> 11) & 15;
            EXPECT_EQ(x, it->second.first) << p.name << " " << code;
            EXPECT_EQ(y, it->second.second) << p.name << " " << code;
            // The flag must be set exactly when the value is 15 and the table has escapes; a 15 in
            // a table without them must leave it clear.
            EXPECT_EQ(bool(e & 0x20), p.escapes && x == 15) << p.name << " " << code;
            EXPECT_EQ(bool(e & 0x400), p.escapes && y == 15) << p.name << " " << code;
        } else {
            const int n = width_of(p, e);
            EXPECT_GE(n, 1) << p.name;
            EXPECT_LE(n, 15) << p.name;
            EXPECT_LT(level, 5) << p.name << ": deeper than five levels at " << s;
            // A bad width or depth has already been reported. Not following the pointer bounds the
            // recursion even if pointers form a loop.
            if (level >= 5 || n < 1 || n > 15) continue;
            // A pointer uses up all the index bits of its level, so the whole of s becomes the
            // prefix of the next one.
            covered += check_subtable(p, codes, s, e >> 5, n, level + 1, owner);
        }
    }
    return covered;
}

struct WalkResult {
    int consumed = 0;
    uint16_t leaf = 0;
    std::vector<int> widths;  // index width of each level walked
};

// Decodes one code from a bit string through the packed table, the way the
// decoder steps through it: 5 bits, then each pointer's width.
WalkResult walk(const Packed &p, const std::string &bits) {
    WalkResult r;
    size_t at = 0, pos = 0;
    int width = 5;
    // One round more than the five levels allowed, so a code that is too deep still gets a result
    // and fails the level check in the caller.
    for (int level = 1; level <= 6; ++level) {
        r.widths.push_back(width);
        const uint16_t e = p.tab[pos + peek(bits, at, width)];
        if (e & 1) {
            // The leaf's length counts only the bits of its own level. After a first level of 5
            // bits, a leaf of length 2 gives 7 in total.
            r.consumed = int(at) + ((e >> 1) & 15);
            r.leaf = e;
            return r;
        }
        at += size_t(width);
        pos = e >> 5;
        width = width_of(p, e);
        if (pos >= p.entries) break;
    }
    // No code has this length, so a walk that ends without a leaf fails the comparison with the
    // code's size.
    r.consumed = -1;
    return r;
}

TEST(HuffmanTables, EveryEntryStandsForItsCode) {
    for (const Packed &p : kPacked) {
        std::map<std::string, std::pair<int, int>> codes;
        for (const href::Code &c : href::reference().big[p.table].codes)
            codes[c.bits] = {c.x, c.y};
        std::vector<int> owner(p.entries, -1);
        const size_t covered = check_subtable(p, codes, "", 0, 5, 1, owner);
        // No entry is claimed twice, so a total equal to the table size means that each entry is
        // reached exactly once and none is left over.
        EXPECT_EQ(covered, p.entries) << p.name << ": entries not reached from the first level";
    }
}

TEST(HuffmanTables, EveryCodeDecodesWithinTheLookAheadLimits) {
    for (const Packed &p : kPacked) {
        int levels = 0, first3 = 0;
        for (const href::Code &c : href::reference().big[p.table].codes) {
            // Whatever follows the code must not change the result.
            for (const char *pad : {"00000000000000000000", "11111111111111111111",
                                    "01010101010101010101"}) {
                const WalkResult r = walk(p, c.bits + pad);
                // Fatal, because without a proper leaf the field checks that follow mean nothing.
                ASSERT_EQ(r.consumed, int(c.bits.size())) << p.name << " code " << c.bits;
                EXPECT_EQ((r.leaf >> 6) & 15, c.x) << p.name << " " << c.bits;
                EXPECT_EQ((r.leaf >> 11) & 15, c.y) << p.name << " " << c.bits;
                EXPECT_EQ(bool(r.leaf & 0x20), p.escapes && c.x == 15) << p.name;
                EXPECT_EQ(bool(r.leaf & 0x400), p.escapes && c.y == 15) << p.name;
                const std::vector<int> &wd = r.widths;
                const int n = int(wd.size());
                EXPECT_LE(n, 5) << p.name << " " << c.bits;
                // A pair starts with at least 15 valid bits and the decoder
                // refills only after the second-level index and after the leaf.
                int f3 = 0;
                for (int i = 0; i < n && i < 3; ++i) f3 += wd[size_t(i)];
                EXPECT_LE(f3, 15) << p.name << " " << c.bits;
                int after = 0;
                // Sums the index widths from the third level on, which have to be served by the
                // bits present after the refill that follows the second index.
                for (int i = 2; i < n; ++i) after += wd[size_t(i)];
                EXPECT_LE(after, 8) << p.name << " " << c.bits;
                if (n <= 2) {
                    EXPECT_LE(c.bits.size(), 14u) << p.name << " " << c.bits;
                }
                // Both maxima are over index widths, not code lengths: a short code in a wide
                // sub-table still needs the full index to be valid.
                levels = std::max(levels, n);
                first3 = std::max(first3, f3);
            }
        }
        EXPECT_EQ(levels, p.levels) << p.name;
        EXPECT_EQ(first3, p.first3) << p.name;
    }
}

// Tables 16-23 share one code set and 24-31 another, which is why kPacked has a single row for
// each group. Both tests rely on the reference listing the codes in the same order.
TEST(HuffmanTables, LinbitsTablesShareTheirCodeSets) {
    const href::Reference &ref = href::reference();
    for (int t = 17; t < 24; ++t) {
        ASSERT_EQ(ref.big[t].codes.size(), ref.big[16].codes.size());
        for (size_t i = 0; i < ref.big[t].codes.size(); ++i)
            EXPECT_EQ(ref.big[t].codes[i].bits, ref.big[16].codes[i].bits) << t;
    }
    for (int t = 25; t < 32; ++t) {
        ASSERT_EQ(ref.big[t].codes.size(), ref.big[24].codes.size());
        for (size_t i = 0; i < ref.big[t].codes.size(); ++i)
            EXPECT_EQ(ref.big[t].codes[i].bits, ref.big[24].codes[i].bits) << t;
    }
}

TEST(HuffmanTables, SelectMapsTableNumbersToPackedTables) {
    // Entries not filled in below stay null, which is the expected value for table numbers without
    // codes.
    const uint16_t *expect[32] = {};
    for (const Packed &p : kPacked) expect[p.table] = p.tab;
    for (int t = 17; t < 24; ++t) expect[t] = htab14;
    for (int t = 25; t < 32; ++t) expect[t] = htab15;
    for (int t = 0; t < 32; ++t) {
        EXPECT_EQ(htab_for_select[t], expect[t]) << "table_select " << t;
        EXPECT_EQ(htab_for_select[t] == nullptr, !href::reference().big[t].codes.size())
            << "table_select " << t;
    }
}

TEST(RequantTables, LinbitsMatchTheStandard) {
    // The table starts at table_select 16, so index 0 belongs to table 16.
    for (int t = 16; t < 32; ++t)
        EXPECT_EQ(linbits_table[t - 16], href::reference().big[t].linbits) << t;
}

TEST(RequantTables, Count1ALookupFollowsTableA) {
    const std::vector<href::Code> &a = href::reference().count1[0];
    for (uint32_t i = 0; i < 32; ++i) {
        // The lookup is indexed by the five bits after a leading 0, and that 0 is put back here to
        // compare with whole codes. The length in an entry's upper bits therefore counts it as
        // well.
        const std::string bits = "0" + binary(i, 5);
        int found = 0;
        for (const href::Code &c : a) {
            if (bits.compare(0, c.bits.size(), c.bits) != 0) continue;
            ++found;
            EXPECT_EQ(count1a_lookup[i] >> 4, int(c.bits.size())) << bits;
            EXPECT_EQ(count1a_lookup[i] & 15, c.x) << bits;
        }
        // Exactly one match for each index shows that the codes starting with 0 leave no gap and
        // no ambiguity within six bits.
        EXPECT_EQ(found, 1) << bits;
    }
    // Every code that begins with 1 is the single bit meaning 0000.
    for (const href::Code &c : a)
        if (c.bits[0] == '1') {
            EXPECT_TRUE(c.bits == "1" && c.x == 0);
        }
}

TEST(RequantTables, OneBlockInOrder) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(pow43_large_table);
    // Offsets are in bytes. 464 is 116 values of 4 bytes for x = 15 to 130, the next 256 are 4
    // rows of 16 values, then come 16 bytes for the 4 quarter powers and 64 for the 16 linbits
    // values.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pow43_small_table), base + 464);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pow2_quarter_table), base + 720);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(linbits_table), base + 736);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(count1a_lookup), base + 800);
}

TEST(RequantTables, Pow43Large) {
    for (int x = 15; x <= 130; ++x) {
        const uint32_t t = pow43_large_table[x - 15];
        // The cube root is rounded to an integer and the cube tested in integers, so rounding in
        // cbrt cannot misclassify x.
        const int c = int(lround(cbrt(double(x))));
        if (c * c * c == x) {
            // Exact cubes: 64 is exact, 27 and 125 sit one below.
            const uint32_t exact = uint32_t(c * x) << 21;
            EXPECT_EQ(t, x == 64 ? exact : exact - 1) << x;
            continue;
        }
        // The entries are x^(4/3) scaled by 2^21 and rounded down. Cubes are handled above because
        // their product is an integer, where a tiny error in pow could move floor by one.
        const double v = pow(double(x), 4.0 / 3.0) * 2097152.0;
        ASSERT_GT(v - floor(v), 1e-4) << x;  // far enough from an integer for a double
        EXPECT_EQ(t, uint32_t(floor(v))) << x;
    }
    EXPECT_EQ(pow43_large_table[64 - 15], 1u << 29);
}

TEST(RequantTables, Pow43SmallAndQuarters) {
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(pow43_small_table[k][0], 0u);
        for (int x = 1; x < 16; ++x) {
            // Row k holds x^(4/3) * 2^(25 + k/4), rounded to nearest. The check after it keeps the
            // product away from a half, where the double's error could decide the rounding.
            const double v = pow(double(x), 4.0 / 3.0) * pow(2.0, 25 + k / 4.0);
            ASSERT_GT(fabs(v - floor(v) - 0.5), 1e-4) << k << " " << x;
            EXPECT_EQ(pow43_small_table[k][x], uint32_t(llround(v))) << k << " " << x;
        }
    }
    EXPECT_EQ(pow43_small_table[0][1], 1u << 25);
    // The largest entry, still below 2^31, so it fits a signed 32-bit value.
    EXPECT_EQ(pow43_small_table[3][15], 0x7C6E0305u);
    const uint32_t quarters[4] = {0x80000000u, 0x98380000u, 0xB5050000u, 0xD7450000u};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(pow2_quarter_table[k], quarters[k]);
        const double q31 = pow(2.0, 31 + k / 4.0);
        // 2^(31 + k/4) rounded to its upper 16 bits, with the lower 16 zero. For k = 1 the
        // quotient is about 38967.9, which rounds to 38968 = 0x9838.
        EXPECT_EQ(pow2_quarter_table[k], uint32_t(llround(q31 / 65536.0)) << 16) << k;
    }
}

}  // namespace
