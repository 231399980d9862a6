#include "huffman_reference.h"

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace href {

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

}  // namespace href
