// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer III Huffman decoding fused with requantisation: part 3 of a granule
// straight from the reservoir bytes to 576 spectral values at 2^25 = 1.0.
#include <string.h>

#include "layer3/layer3.h"
#include "tables/tables.h"

namespace {

constexpr int32_t kLines = 576;

// A right shift by a negative amount or by 32 and more gives 0: exponents
// far outside the representable range requantise to silence, not to a
// saturated value.
inline uint32_t shr_or_zero(uint32_t v, int32_t s) {
    return uint32_t(s) < 32u ? v >> s : 0u;
}

inline int32_t apply_sign(uint32_t m, uint32_t negative) {
    return int32_t(negative ? 0u - m : m);
}

// Two bytes, most significant first, in one load where the host is little
// endian (the copy compiles to byte loads where unaligned loads trap).
inline uint32_t two_bytes(const uint8_t *p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint16_t v;
    memcpy(&v, p, 2);
    return __builtin_bswap16(v);
#else
    return uint32_t(p[0]) << 8 | p[1];
#endif
}

inline uint32_t window_byte(const HuffmanWindow &w, int32_t i) {
    return (i >= 0 && i < w.limit) ? w.buffer[i] : 0u;
}

// Two bytes in below the valid bits. Callers guarantee V >= 0 here, so at
// least 16 bits are valid afterwards.
inline void refill(HuffmanWindow &w) {
    if (w.V <= 16) {
        const uint32_t two = w.P >= 0 && w.P + 1 < w.limit
                                 ? two_bytes(w.buffer + w.P)
                                 : (window_byte(w, w.P) << 8) | window_byte(w, w.P + 1);
        w.W |= two << (16 - w.V);
        w.P += 2;
        w.V += 16;
    }
}

inline void consume(HuffmanWindow &w, int32_t n) {
    w.W <<= n;
    w.V -= n;
}

// The right-aligned valid bits.
inline uint32_t valid_bits(const HuffmanWindow &w) {
    return w.V > 0 ? w.W >> (32 - w.V) : 0u;
}

inline uint32_t large(uint32_t x) {
    return pow43_large_table[x - 15];
}

// Quadratic interpolation between T[j], T[j+1], T[j+2] for the step-8
// (shift 3) and step-64 (shift 6) grids.
template <int kShift>
inline uint32_t interpolate(uint32_t j, int64_t f) {
    constexpr int64_t s = int64_t(1) << kShift;
    const int64_t t0 = large(j), t1 = large(j + 1), t2 = large(j + 2);
    int64_t a = t2 * (f * f - s * f) + t0 * (f * f - 3 * s * f);
    a >>= 1;
    a += t1 * (2 * s * f - f * f);
    return uint32_t(t0) + uint32_t(a >> (2 * kShift));
}

// |x|^(4/3) * 2^(e/4) for an escaped magnitude 15 <= x <= 8206.
inline uint32_t escaped_magnitude(uint32_t x, int32_t e) {
    const int32_t q = e >> 2;
    const uint64_t mk = pow2_quarter_table[e & 3];
    if (x <= 130) return shr_or_zero(uint32_t((large(x) * mk) >> 32), 20 - q);
    if (x < 1024) {
        const uint32_t j = x >> 3, f = x & 7;
        const uint32_t p = f ? interpolate<3>(j, f) : large(j);
        return shr_or_zero(uint32_t((p * mk) >> 32), 16 - q);
    }
    const uint32_t j = x >> 6, f = x & 63;
    const uint32_t p = f ? interpolate<6>(j, f) : large(j);
    return shr_or_zero(uint32_t((p * mk) >> 32), 12 - q);
}

// Walks one code from its first-level entry to its leaf. Refills only
// after the second-level index (the mid-code refill) and after the leaf.
template <bool kLinbitsTable>
inline uint32_t decode_code(HuffmanWindow &w, const uint16_t *tab) {
    // The index width of a pointer entry, and the entry it leads to.
    auto width = [](uint32_t e) {
        const uint32_t stored = (e >> 1) & 15;
        return kLinbitsTable ? int32_t(16 - stored) : int32_t(stored);
    };
    auto follow = [&](uint32_t e, int32_t n) {
        return uint32_t(tab[(e >> 5) + (w.W >> (32 - n))]);
    };
    uint32_t e = tab[w.W >> 27];
    if (!(e & 1)) {
        consume(w, 5);
        int32_t n = width(e);
        e = follow(e, n);
        if (!(e & 1)) {
            consume(w, n);
            refill(w);
            for (;;) {
                n = width(e);
                e = follow(e, n);
                if (e & 1) break;
                consume(w, n);
            }
        }
    }
    consume(w, int32_t((e >> 1) & 15));
    refill(w);
    return e;
}

// An escaped value: 15 plus the linbits field, then its sign bit; one
// refill after both.
inline int32_t linbits_value(HuffmanWindow &w, int32_t linbits, int32_t e) {
    const int32_t n = (linbits & 15) + 1;
    const uint32_t bits = w.W >> (32 - n);
    consume(w, n);
    refill(w);
    return apply_sign(escaped_magnitude(15 + (bits >> 1), e), bits & 1);
}

// A nonzero magnitude below 16: its sign bit, then the small table.
inline int32_t small_value(HuffmanWindow &w, uint32_t v, const uint32_t *row, int32_t shift) {
    const uint32_t negative = w.W >> 31;
    consume(w, 1);
    return apply_sign(row[v] >> shift, negative);
}

// Magnitudes of a band whose small-path shift lies outside 0..31: all 0.
const uint32_t kSilentRow[16] = {};

struct Band {
    const uint32_t *row;  // pow43_small_table[e & 3], or kSilentRow
    int32_t shift;        // 25 - (e >> 2), or 0 with kSilentRow
    int32_t e;
};

// A shift outside 0..31 gives 0 (the shift rule): the silent row with shift
// 0, so that the small path needs no clamp.
inline Band band_of(int32_t e) {
    const int32_t shift = 25 - (e >> 2);
    if (uint32_t(shift) < 32u) return Band{pow43_small_table[e & 3], shift, e};
    return Band{kSilentRow, 0, e};
}

void zero_pairs(int32_t *out, int32_t pairs) {
    memset(out, 0, size_t(pairs) * 2 * sizeof(int32_t));
}

void plain_pairs(HuffmanWindow &w, const uint16_t *tab, const Band &b, int32_t *out,
                 int32_t pairs) {
    for (int32_t i = 0; i < pairs; ++i, out += 2) {
        const uint32_t e = decode_code<false>(w, tab);
        const uint32_t x = (e >> 6) & 15, y = (e >> 11) & 15;
        const int32_t vx = x ? small_value(w, x, b.row, b.shift) : 0;
        const int32_t vy = y ? small_value(w, y, b.row, b.shift) : 0;
        out[0] = vx;
        out[1] = vy;
    }
}

void linbits_pairs(HuffmanWindow &w, const uint16_t *tab, int32_t linbits, const Band &b,
                   int32_t *out, int32_t pairs) {
    for (int32_t i = 0; i < pairs; ++i, out += 2) {
        const uint32_t e = decode_code<true>(w, tab);
        const uint32_t x = (e >> 6) & 15, y = (e >> 11) & 15;
        int32_t vx = 0, vy = 0;
        if (e & 0x20)
            vx = linbits_value(w, linbits, b.e);
        else if (x)
            vx = small_value(w, x, b.row, b.shift);
        if (e & 0x400)
            vy = linbits_value(w, linbits, b.e);
        else if (y)
            vy = small_value(w, y, b.row, b.shift);
        out[0] = vx;
        out[1] = vy;
    }
}

enum RegionKind { kZero, kPlain, kLinbits };

}  // namespace

int32_t III_linbits_value(HuffmanWindow *window, int32_t linbits, int32_t e) {
    return linbits_value(*window, linbits, e);
}

int32_t III_huffman_dequantize(int32_t *spectrum, Mp3dState *state,
                               const GranuleChannelInfo *granule, const int32_t *band_exponents,
                               int32_t bits_available, int32_t count1table_select,
                               const int32_t *region_counts, HuffmanResult *result) {
    MainDataReservoir &res = state->res;
    HuffmanWindow w;
    w.buffer = res.buffer;
    w.limit = res.fill_index < 0                                 ? 0
              : res.fill_index > int32_t(layout::kReservoirSize) ? int32_t(layout::kReservoirSize)
                                                                 : res.fill_index;
    const int32_t count_on_entry = res.cache_bits;
    const int32_t p_on_entry = res.read_index;
    w.V = count_on_entry < 0 ? 0 : count_on_entry > 32 ? 32 : count_on_entry;
    w.W = w.V > 0 ? res.cache << (32 - w.V) : 0u;
    w.P = res.read_index;
    refill(w);

    const uint8_t *widths = band_width_list(state, granule->band_width_list);
    int32_t pairs_left = int32_t(granule->big_values);
    int32_t band = 0, region_end = 0, r = 0;
    int32_t pos = 0;
    RegionKind kind = kZero;
    const uint16_t *tab = nullptr;
    int32_t linbits = 0;
    Band cur = band_of(0);

    // Big-values region, band by band; regions change only at band starts.
    while (pairs_left > 0) {
        const int32_t width = widths[band];
        if (width == 0) break;  // only with big_values beyond the list
        if (band >= region_end && r < 3) {
            region_end = band + region_counts[r] + 1;
            const uint32_t sel = granule->table_select[r] & 31;
            tab = htab_for_select[sel];
            kind = !tab ? kZero : sel >= 16 ? kLinbits : kPlain;
            linbits = sel >= 16 ? linbits_table[sel - 16] : 0;
            ++r;
        }
        cur = band_of(band_exponents[band]);
        ++band;
        pairs_left -= width;
        int32_t pairs = pairs_left < 0 ? width + pairs_left : width;
        if (pairs > (kLines - pos) / 2) pairs = (kLines - pos) / 2;
        int32_t *out = spectrum + pos;
        switch (kind) {
            case kZero:
                zero_pairs(out, pairs);
                break;
            case kPlain:
                plain_pairs(w, tab, cur, out, pairs);
                break;
            case kLinbits:
                linbits_pairs(w, tab, linbits, cur, out, pairs);
                break;
        }
        pos += 2 * pairs;
    }

    // Count1 region: quadruples while the budget lasts.
    const int32_t consumed = count_on_entry + 8 * (w.P - p_on_entry) - w.V;
    int32_t budget = bits_available - consumed;
    uint32_t snapshot = valid_bits(w);
    if (budget > 0) {
        int32_t left = pairs_left < 0 ? -pairs_left : 0;  // pairs of the current band
        uint32_t unit = 0;
        auto next_band = [&]() -> bool {
            const int32_t width = widths[band];
            if (width == 0) return false;
            cur = band_of(band_exponents[band]);
            ++band;
            left = width;
            unit = cur.row[1] >> cur.shift;
            return true;
        };
        if (left == 0) {
            if (!next_band()) goto done;
        } else {
            unit = cur.row[1] >> cur.shift;
        }
        // The snapshot is taken at each quadruple's start; its value is
        // worked out once, at the end.
        uint32_t snap_w = w.W;
        int32_t snap_v = w.V;
        while (budget > 0) {
            refill(w);
            snap_w = w.W;
            snap_v = w.V;
            uint32_t vwxy;
            int32_t bits;
            if (count1table_select) {
                vwxy = ~w.W >> 28;
                bits = 4;
            } else if (w.W >> 31) {
                vwxy = 0;
                bits = 1;
            } else {
                const uint32_t entry = count1a_lookup[(w.W >> 26) & 31];
                vwxy = entry & 15;
                bits = int32_t(entry >> 4);
            }
            consume(w, bits);
            budget -= bits;
            if (left >= 2 && pos + 4 <= kLines) {
                // Both pairs in this band and inside the granule: the loop
                // below without its checks.
                for (int i = 0; i < 4; ++i) {
                    int32_t v = 0;
                    if ((vwxy >> (3 - i)) & 1) {
                        const uint32_t negative = w.W >> 31;
                        consume(w, 1);
                        --budget;
                        v = apply_sign(unit, negative);
                    }
                    spectrum[pos + i] = v;
                }
                pos += 4;
                left -= 2;
                continue;
            }
            for (int half = 0; half < 2; ++half) {
                if (left == 0 && !next_band()) goto done_count1;
                if (pos >= kLines) goto done_count1;
                const uint32_t pair = half ? vwxy & 3 : vwxy >> 2;
                int32_t v[2] = {0, 0};
                for (int i = 0; i < 2; ++i) {
                    if (!((pair >> (1 - i)) & 1)) continue;
                    const uint32_t negative = w.W >> 31;
                    consume(w, 1);
                    --budget;
                    v[i] = apply_sign(unit, negative);
                }
                spectrum[pos] = v[0];
                spectrum[pos + 1] = v[1];
                pos += 2;
                --left;
            }
        }
    done_count1:
        snapshot = snap_v > 0 ? snap_w >> (32 - snap_v) : 0u;
    }

done:
    if (pos < kLines) memset(spectrum + pos, 0, size_t(kLines - pos) * sizeof(int32_t));
    res.cache = valid_bits(w);
    res.cache_bits = w.V;
    res.read_index = w.P;
    res.bits_read = int32_t(uint32_t(res.bits_read) + uint32_t(bits_available - budget));
    result->bit_balance = budget;
    result->window_snapshot = snapshot;
    result->end_position = pos;
    return MP3D_OK;
}
