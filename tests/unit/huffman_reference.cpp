// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "huffman_reference.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <map>
#include <sstream>

#include "bitstream/bitstream.h"
#include "tables/tables.h"

namespace href {

// Parses a listing of Huffman codes into plain lists and builds on them writers for pairs and
// quadruples, bit counts taken from those writers, and a slow decoder that matches codes one bit
// at a time. Writers and decoder use the same lists and field order, so decode_part3 can read back
// what put_pair and put_quad emit. Magnitudes come from the decoder's own power tables, with the
// arithmetic on them written out here. A missing listing or an unknown code aborts the process.
static Reference load() {
    Reference r;
    std::ifstream in(ts::data_path("iso/huffman.txt"));
    if (!in) {
        fprintf(stderr, "missing %s\n", ts::data_path("iso/huffman.txt").c_str());
        abort();
    }
    std::string line;
    int table = -1, count1 = -1;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string word;
        ls >> word;
        if (word == "table") {
            std::string lb;
            ls >> table >> lb;
            ls >> r.big[table].linbits;
            r.big[table].present = true;
            // Each heading clears the other kind's index, so a data row goes to the list of the
            // heading last seen.
            count1 = -1;
        } else if (word == "count1") {
            std::string which;
            ls >> which;
            count1 = which == "A" ? 0 : 1;
            table = -1;
        } else if (count1 >= 0) {
            std::istringstream all(line);
            int v, w, x, y, len;
            Code c;
            all >> v >> w >> x >> y >> len >> c.bits;
            // Packs the four values with v on top, so 1 0 1 0 gives 10; the Code's own y stays 0.
            c.x = v << 3 | w << 2 | x << 1 | y;
            r.count1[count1].push_back(c);
        } else if (table >= 0) {
            std::istringstream all(line);
            int len;
            Code c;
            all >> c.x >> c.y >> len >> c.bits;
            r.big[table].codes.push_back(c);
        }
    }
    return r;
}

const Reference &reference() {
    static const Reference r = load();
    return r;
}

const Code &code_of(int table, int x, int y) {
    for (const Code &c : reference().big[table].codes)
        if (c.x == x && c.y == y) return c;
    fprintf(stderr, "no code (%d, %d) in table %d\n", x, y, table);
    abort();
}

void put_bits(ts::BitWriter &w, const std::string &bits) {
    for (char ch : bits) w.put(ch == '1', 1);
}

static void put_value(ts::BitWriter &w, int linbits, int v, bool neg) {
    // Exactly 15 still needs its linbits field, holding 0, because code 15 is the escape mark.
    // With linbits 4, a value of 20 writes 5 in four bits and then its sign.
    if (linbits && v >= 15) w.put(uint32_t(v - 15), linbits);
    if (v) w.put(neg, 1);
}

void put_pair(ts::BitWriter &w, int table, int x, int y, bool neg_x, bool neg_y) {
    const int lb = reference().big[table].linbits;
    put_bits(w, code_of(table, x < 15 ? x : 15, y < 15 ? y : 15).bits);
    put_value(w, lb, x, neg_x);
    put_value(w, lb, y, neg_y);
}

int pair_bits(int table, int x, int y) {
    ts::BitWriter w;
    put_pair(w, table, x, y);
    return int(w.bits());
}

void put_quad(ts::BitWriter &w, int table, int vwxy, int signs) {
    for (const Code &c : reference().count1[table])
        if (c.x == vwxy) {
            put_bits(w, c.bits);
            // Signs go out from v down to y with zeros skipped: vwxy 10 with signs 8 writes 1 for
            // v, then 0 for x.
            for (int b = 3; b >= 0; --b)
                if ((vwxy >> b) & 1) w.put((signs >> b) & 1, 1);
            return;
        }
    abort();
}

int quad_bits(int table, int vwxy) {
    ts::BitWriter w;
    put_quad(w, table, vwxy);
    return int(w.bits());
}

void place_in_reservoir(Mp3dState *s, std::vector<uint8_t> bytes, int lead) {
    bytes.resize(bytes.size() + 8, 0);
    memcpy(s->res.buffer + 4, bytes.data(), bytes.size());
    s->res.fill_index = 4 + int32_t(bytes.size());
    s->res.read_index = 4;
    s->res.cache = 0;
    s->res.cache_bits = 0;
    s->res.bits_read = 0;
    for (int n = lead; n > 0; n -= 16) hgetbits(n > 16 ? 16 : n, s);
}

static uint32_t shr_or_zero(uint32_t v, int s) { return s >= 0 && s < 32 ? v >> s : 0; }
static uint32_t T(uint32_t x) { return pow43_large_table[x - 15]; }

uint32_t small_magnitude(uint32_t x, int e) {
    // e splits into 4q + k, where k picks the table row and q moves the shift: e = 101 takes row 1
    // with a shift of 0.
    return shr_or_zero(pow43_small_table[e & 3][x & 15], 25 - (e >> 2));
}

uint32_t escaped_magnitude(uint32_t x, int e) {
    const int q = e >> 2;
    const uint64_t m = pow2_quarter_table[e & 3];
    if (x <= 130) return shr_or_zero(uint32_t((T(x) * m) >> 32), 20 - q);
    const int step = x < 1024 ? 3 : 6;  // grid of 8 or of 64
    // The coarser grid keeps lookups within 15 to 130, the range T also serves directly: x = 131
    // gives j = 16, and x = 8206 gives j = 128, so j + 2 is 130.
    const uint32_t j = x >> step;
    const int64_t f = x & ((1u << step) - 1), s = int64_t(1) << step;
    uint32_t p = T(j);
    if (f) {
        // A quadratic through T(j), T(j + 1) and T(j + 2), scaled by s squared. For f = 3 and s =
        // 8 the weights of T(j + 2), T(j) and T(j + 1) are -15/2, -63/2 and 39; they sum to 0, so
        // equal grid values give back T(j).
        int64_t a = int64_t(T(j + 2)) * (f * f - s * f) + int64_t(T(j)) * (f * f - 3 * s * f);
        a >>= 1;
        a += int64_t(T(j + 1)) * (2 * s * f - f * f);
        p = T(j) + uint32_t(a >> (2 * step));
    }
    // Makes up for the grid: 8^(4/3) = 2^4 and 64^(4/3) = 2^8, so the shift of 20 used above drops
    // to 16 or 12.
    return shr_or_zero(uint32_t((p * m) >> 32), (x < 1024 ? 16 : 12) - q);
}

uint32_t BitSource::get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos) {
        const long byte = pos >> 3;
        const uint32_t b = byte >= 0 && byte < size ? (buf[byte] >> (7 - (pos & 7))) & 1 : 0;
        v = v << 1 | b;
    }
    return v;
}

using CodeMap = std::map<std::string, std::pair<int, int>>;

static const CodeMap &code_map(int table, int count1) {
    static std::map<int, CodeMap> maps;
    // The offset keeps count1 tables apart from big-value tables 0 to 31 in one cache. References
    // into a std::map stay valid as keys are added.
    const int key = count1 >= 0 ? 100 + count1 : table;
    CodeMap &m = maps[key];
    if (m.empty()) {
        const std::vector<Code> &codes =
            count1 >= 0 ? reference().count1[count1] : reference().big[table].codes;
        for (const Code &c : codes) m[c.bits] = {c.x, c.y};
    }
    return m;
}

static std::pair<int, int> read_code(BitSource &src, const CodeMap &m) {
    std::string s;
    for (;;) {
        s += src.get(1) ? '1' : '0';
        auto it = m.find(s);
        if (it != m.end()) return it->second;
        if (s.size() > 32) abort();
    }
}

Part3 decode_part3(BitSource src, const uint8_t *widths, const int32_t *exps,
                   const uint32_t *table_select, uint32_t big_values, const int32_t *regions,
                   int bits_available, int count1table) {
    Part3 out;
    out.spectrum.assign(576, 0);
    const long start = src.pos;
    // The table of each band: region r spans regions[r] + 1 bands.
    int region_of[40];
    for (int b = 0, r = 0, left = regions[0] + 1; b < 40; ++b) {
        // r stops at 2, so the last region takes all remaining bands. With regions 7 and 5, bands
        // 0 to 7 get region 0, 8 to 13 region 1, the rest region 2.
        if (left == 0 && r < 2) left = regions[++r] + 1;
        region_of[b] = r;
        --left;
    }
    int pos = 0, band = 0, in_band = 0;
    for (uint32_t pair = 0; pair < big_values; ++pair) {
        while (widths[band] && in_band == widths[band]) ++band, in_band = 0;
        if (!widths[band]) break;
        const int table = int(table_select[region_of[band]]);
        const int e = exps[band];
        int v[2] = {0, 0};
        if (table) {
            const std::pair<int, int> xy = read_code(src, code_map(table, -1));
            const int lb = reference().big[table].linbits;
            v[0] = xy.first;
            v[1] = xy.second;
            for (int i = 0; i < 2; ++i) {
                // An escape with a zero linbits field stays 15 but still uses escaped_magnitude;
                // without linbits, 15 uses small_magnitude.
                const bool escaped = lb && v[i] == 15;
                if (escaped) v[i] += int(src.get(lb));
                if (!v[i]) continue;
                const bool neg = src.get(1);
                const uint32_t m = escaped ? escaped_magnitude(uint32_t(v[i]), e)
                                           : small_magnitude(uint32_t(v[i]), e);
                out.spectrum[size_t(pos + i)] = neg ? -int32_t(m) : int32_t(m);
            }
        }
        pos += 2;
        ++in_band;
    }
    int budget = bits_available - int(src.pos - start);
    // The budget is checked only before a quadruple, so the last one may run past bits_available;
    // its values are kept and its bits counted in consumed.
    while (budget > 0) {
        const long before = src.pos;
        const int vwxy = read_code(src, code_map(0, count1table)).first;
        budget -= int(src.pos - before);
        bool ended = false;
        // Each half is handled as a pair because a band, and with it the exponent, may change
        // between them. If the bands run out, the sign bits of what is left stay unread.
        for (int half = 0; half < 2 && !ended; ++half) {
            while (widths[band] && in_band == widths[band]) ++band, in_band = 0;
            if (!widths[band]) {
                ended = true;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (!((vwxy >> (3 - 2 * half - i)) & 1)) continue;
                const bool neg = src.get(1);
                --budget;
                const uint32_t m = small_magnitude(1, exps[band]);
                out.spectrum[size_t(pos + i)] = neg ? -int32_t(m) : int32_t(m);
            }
            pos += 2;
            ++in_band;
        }
        if (ended) break;
    }
    out.end = pos;
    out.consumed = int(src.pos - start);
    return out;
}

}  // namespace href
