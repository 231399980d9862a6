// The standard's Layer III Huffman codes as plain data (tests/data/iso/
// huffman.txt), and an encoder built on them for main data in the tests.
#ifndef MP3D_TEST_HUFFMAN_REFERENCE_H
#define MP3D_TEST_HUFFMAN_REFERENCE_H

#include <string>
#include <vector>

#include "test_support.h"

namespace href {

struct Code {
    int x = 0, y = 0;         // for count1: x holds vwxy
    std::string bits;         // '0'/'1', first bit first
};

struct BigTable {
    bool present = false;
    int linbits = 0;
    std::vector<Code> codes;
};

struct Reference {
    BigTable big[32];
    std::vector<Code> count1[2];  // A, B
};

// Parsed once; fails the calling test when the file is missing.
const Reference &reference();

// The code of (x, y) in a table (x, y below 16).
const Code &code_of(int table, int x, int y);

// Writes one big-values pair: the code, then for x and for y the linbits
// field (escaped values of tables 16..31) and the sign bit of a nonzero
// value. Magnitudes up to 15 + 2^linbits - 1.
void put_pair(ts::BitWriter &w, int table, int x, int y, bool neg_x = false, bool neg_y = false);

// Writes a count1 quadruple (vwxy, v in bit 3) with table A (0) or B (1),
// then the sign bits of its nonzero values; `signs` has the shape of vwxy
// (bit 3 the sign of v), a set bit meaning negative.
void put_quad(ts::BitWriter &w, int table, int vwxy, int signs = 0);

// Bits one pair or quadruple takes.
int pair_bits(int table, int x, int y);
int quad_bits(int table, int vwxy);

void put_bits(ts::BitWriter &w, const std::string &bits);

}  // namespace href

#endif
