// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Frame headers as the stream reads them, ahead of the decoder: a header's
// fields and frame length, the first frame of a stretch of bytes, and how
// many bits a Layer I or II frame's allocation asks for.
#include "api/stream/stream.h"
#include "frame/frame.h"
#include "tables/tables.h"

namespace stream {

namespace {

const int16_t kKbps[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}}};
const int32_t kRates[3] = {44100, 48000, 32000};

// Reads bits of a frame held in p[0, n), as the decoder's frame reader
// does; `short_of` tells that they ran past the bytes held.
struct FrameBits {
    const uint8_t *p;
    uint32_t n, at = 0;
    bool short_of = false;
    uint32_t get(int bits) {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i, ++at) {
            if (at >= 8 * n) {
                short_of = true;
                return 0;
            }
            v = (v << 1) | ((p[at >> 3] >> (7 - (at & 7))) & 1u);
        }
        return v;
    }
};

}  // namespace

bool parse_header(const uint8_t *p, Header &h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int vbits = (p[1] >> 3) & 3, lbits = (p[1] >> 1) & 3;
    const int bi = p[2] >> 4, fi = (p[2] >> 2) & 3;
    if (vbits == 1 || lbits == 0 || bi == 0 || bi == 15 || fi == 3) return false;
    h.version = vbits == 3 ? 1 : vbits == 2 ? 0 : 2;
    h.layer = 4 - lbits;
    h.sf = fi;
    h.crc = (p[1] & 1) == 0;
    const bool mpeg1 = h.version == 1;
    const int32_t br = int32_t(kKbps[mpeg1][h.layer - 1][bi]) * 1000;
    h.rate = kRates[fi] >> (mpeg1 ? 0 : h.version == 0 ? 1 : 2);
    const int32_t pad = (p[2] >> 1) & 1;
    h.channels = (p[3] >> 6) == 3 ? 1 : 2;
    if (h.layer == 1) {
        h.length = uint32_t((12 * br / h.rate + pad) * 4);
        h.samples = 384;
    } else if (h.layer == 2 || mpeg1) {
        h.length = uint32_t(144 * br / h.rate + pad);
        h.samples = 1152;
    } else {
        h.length = uint32_t(72 * br / h.rate + pad);
        h.samples = 576;
    }
    return true;
}

bool same_kind(const Header &a, const Header &b) {
    return a.version == b.version && a.layer == b.layer && a.sf == b.sf;
}

// The first frame in data[0, n): the first header whose frame is followed
// by a header of the same kind, or ends within the data when it is all
// there is (`at_end`).
bool find_first_frame(const uint8_t *data, uint32_t n, bool at_end, uint32_t &offset, Header &h) {
    return first_frame_in(data, n, n, at_end, offset, h) == 1;
}

// The same search over the first `cap` bytes of a stretch of which only
// data[0, n) is in yet: 1 found, 0 none within cap, -1 not known until
// more bytes are in (a header whose successor lies beyond n), so that the
// answer never depends on how much was in when it was asked.
int first_frame_in(const uint8_t *data, uint32_t n, uint32_t cap, bool at_end, uint32_t &offset,
                   Header &h) {
    for (uint32_t i = 0; i + 4 <= cap; ++i) {
        if (i + 4 > n) return -1;
        if (data[i] != 0xFF || !parse_header(data + i, h)) continue;
        const uint32_t next = i + h.length;
        if (next + 4 <= cap && next + 4 > n && !at_end) return -1;
        Header h2;
        const bool followed = next + 4 <= n && parse_header(data + next, h2) && same_kind(h, h2);
        if (followed || (at_end && next <= n)) {
            offset = i;
            return 1;
        }
    }
    return 0;
}

// Bits the decoder reads of the Layer I or II frame at p (both calls of a
// Layer II frame), from the header on: the allocation decides how many
// samples follow. UINT32_MAX when the allocation is not all in p[0, n).
uint32_t layer12_bits(const uint8_t *p, uint32_t n, const Header &h) {
    FrameBits r{p, n};
    r.at = h.crc ? 48 : 32;
    const int mode = p[3] >> 6, ext = (p[3] >> 4) & 3, nch = mode == 3 ? 1 : 2;
    uint32_t samples = 0;  // bits of the codes of one slot (Layer I) or granule (II)
    if (h.layer == 1) {
        const int bound = mode == 1 ? 4 * ext + 4 : 32;
        int nb[2][32];
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < nch; ++ch) {
                if (sb >= bound && ch == 1) {
                    nb[1][sb] = nb[0][sb];
                    continue;
                }
                const int a = int(r.get(4));
                if (a == 15) return r.short_of ? UINT32_MAX : r.at;  // the call stops here
                nb[ch][sb] = a ? a + 1 : 0;
                samples += uint32_t(nb[ch][sb]);
            }
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < nch; ++ch) r.at += nb[ch][sb] ? 6 : 0;
        return r.short_of ? UINT32_MAX : r.at + 12 * samples;
    }
    const int bi = p[2] >> 4;
    const int table = int(layer2_table(h.version, bi, nch, h.sf));
    const int sblimit = int(MP2D_sblimit[table]);
    const int jsbound = mode == 1 ? int(MP2D_jsb_table[1][ext]) : sblimit;
    uint8_t alloc[64];
    int count = 0;
    static const uint8_t kGrouped[3] = {5, 7, 10};
    auto code_bits = [&](int sb, int a) {
        const int k = MP2D_alloc_table_array[layer2_alloc_row(table, sb) + a];
        return uint32_t(k < 3 ? kGrouped[k] : 3 * k);
    };
    for (int sb = 0; sb < jsbound; ++sb) {
        const int nbal = MP2D_alloc_table_array[layer2_alloc_row(table, sb)];
        for (int ch = 0; ch < nch; ++ch) {
            alloc[count] = uint8_t(r.get(nbal));
            if (alloc[count]) samples += code_bits(sb, alloc[count]);
            count++;
        }
    }
    for (int sb = jsbound; sb < sblimit; ++sb) {
        alloc[count] = alloc[count + 1] =
            uint8_t(r.get(MP2D_alloc_table_array[layer2_alloc_row(table, sb)]));
        if (alloc[count]) samples += code_bits(sb, alloc[count]);
        count += 2;
    }
    // Scale factor selection, then one to three scale factors each.
    const int entries_of = jsbound * nch + 2 * (sblimit - jsbound);
    static const uint8_t kScf[4] = {18, 12, 6, 12};
    uint32_t scf_bits = 0;
    for (int i = 0; i < entries_of; ++i)
        if (alloc[i]) scf_bits += kScf[r.get(2)];
    return r.short_of ? UINT32_MAX : r.at + scf_bits + 12 * samples;
}

}  // namespace stream
