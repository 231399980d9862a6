// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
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

// Places bytes (and 8 zero bytes after them) in the reservoir after its
// 4-byte prefix, as a compaction leaves them, with an empty reader, then
// consumes `lead` bits through the reservoir's own reader.
void place_in_reservoir(Mp3dState *s, std::vector<uint8_t> bytes, int lead);

// The requantised magnitude of x with exponent e, from the rules: the
// small table for values below 16 (and for 15 in tables without linbits),
// T[x] x 2^(k/4) with interpolation between grid points for escaped ones.
uint32_t small_magnitude(uint32_t x, int e);
uint32_t escaped_magnitude(uint32_t x, int e);

// Bits of a byte buffer, first bit highest; bytes at or past `size` are 0.
struct BitSource {
    const uint8_t *buf;
    long size;
    long pos;  // bit position
    uint32_t get(int n);
};

// A reference decoding of part 3, code by code with the plain code lists:
// the spectrum, the end position and the bits consumed. `widths` is the
// granule's band-width list in pairs, ended by 0.
struct Part3 {
    std::vector<int32_t> spectrum;
    int end = 0;
    int consumed = 0;
};
Part3 decode_part3(BitSource src, const uint8_t *widths, const int32_t *exps,
                   const uint32_t *table_select, uint32_t big_values, const int32_t *regions,
                   int bits_available, int count1table);

}  // namespace href

#endif
