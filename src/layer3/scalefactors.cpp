// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer III scale factors (part 2 of a granule's main data), read from the
// main-data reservoir into the per-channel store and, in requantisation
// order, into the granule's band_exponents.
#include <string.h>

#include "bitstream/bitstream.h"
#include "layer3/layer3.h"

// A read of 0 bits yields 0 and leaves the reader alone.
static inline int32_t read_bits(int32_t n, Mp3dState *state) {
    return n > 0 ? int32_t(hgetbits_inline(n, state)) : 0;
}

// The subtraction is unsigned, so the difference stays right even if the bit counter wraps between
// the two readings.
static inline int32_t bits_since(const Mp3dState *state, int32_t start) {
    return int32_t(uint32_t(state->res.bits_read) - uint32_t(start));
}

// mixed_block_flag is read only after this returns true: the side information does not rewrite it
// when window_switching_flag is 0, so it may hold an older granule's value.
static inline bool is_short(const GranuleChannelInfo &gi) {
    return gi.window_switching_flag && gi.block_type == 2;
}

// Values come band by band with the three windows side by side, so out receives 3 * (ranges[2] -
// ranges[0]) of them in bitstream order while the store is indexed by window first.
void fill_scale_factors_short(int16_t (*short_store)[13], int32_t scalefac_compress,
                              const int32_t *ranges, Mp3dState *state, int32_t *out) {
    // Both widths hang on the same four bits: entries 0-15 of slen hold the first width, 16-31 the
    // second. A value of 5 picks slen[5] and slen[21].
    const int32_t slen1 = state->slen[scalefac_compress & 15];
    const int32_t slen2 = state->slen[16 + (scalefac_compress & 15)];
    for (int32_t band = ranges[0]; band < ranges[1]; ++band)
        for (int w = 0; w < 3; ++w) {
            const int32_t v = read_bits(slen1, state);
            short_store[w][band] = int16_t(v);
            *out++ = v;
        }
    for (int32_t band = ranges[1]; band < ranges[2]; ++band)
        for (int w = 0; w < 3; ++w) {
            const int32_t v = read_bits(slen2, state);
            short_store[w][band] = int16_t(v);
            *out++ = v;
        }
    // The end band has no transmitted factor. Rows have 13 entries, so ranges[2] may be at most
    // 12.
    for (int w = 0; w < 3; ++w) short_store[w][ranges[2]] = 0;
}

int32_t III_get_scale_factors(ScalefactorStore *store, SideInfo *side_info, int32_t granule,
                              int32_t channel, Mp3dState *state, int32_t *band_exponents) {
    const int32_t start = hsstell(state);
    const GranuleChannelInfo &gi = side_info->ch[channel].gr[granule];
    ScalefactorChannel &sf = store->ch[channel];
    const int32_t compress = int32_t(gi.scalefac_compress & 15);
    const int32_t slen1 = state->slen[compress];
    const int32_t slen2 = state->slen[16 + compress];

    // The first five entries of sfbtable bound the four long-block groups; the short-block ranges
    // follow at index 5.
    if (is_short(gi) && !gi.mixed_block_flag) {
        fill_scale_factors_short(sf.scalefac_s, compress, state->sfbtable + 5, state,
                                 band_exponents + gi.long_band_count);
    } else if (is_short(gi)) {
        // The long bands of a mixed block all use slen1. Their values come first in the stream and
        // in band_exponents, with the short ones from long_band_count on.
        const int32_t *lr = state->sfbtable_long_mixed_block;
        for (int32_t band = lr[0]; band < lr[1]; ++band) {
            const int32_t v = read_bits(slen1, state);
            sf.scalefac_l[band] = int16_t(v);
            band_exponents[band] = v;
        }
        fill_scale_factors_short(sf.scalefac_s, compress, state->sfbtable_short_mixed_block, state,
                                 band_exponents + gi.long_band_count);
    } else {
        // Granule 1 keeps granule 0's values of every group whose scfsi bit
        // is set; the side information refuses short blocks in such a channel
        // (status 45), so those were long-block values.
        const uint32_t *scfsi = side_info->ch[channel].scfsi;
        for (int g = 0; g < 4; ++g) {
            if (granule != 0 && scfsi[g]) continue;
            const int32_t n = g < 2 ? slen1 : slen2;
            // A group that is kept consumes no bits, so the store has to survive from granule 0 to
            // granule 1.
            for (int32_t band = state->sfbtable[g]; band < state->sfbtable[g + 1]; ++band)
                sf.scalefac_l[band] = int16_t(read_bits(n, state));
        }
        sf.scalefac_l[21] = 0;
        // Copied from the store after the loop, not while reading, so that groups kept from
        // granule 0 reach band_exponents too.
        for (int band = 0; band < 21; ++band) band_exponents[band] = sf.scalefac_l[band];
    }
    return bits_since(state, start);
}

// Splits scalefac_compress into four field widths and a row of the block-count table, then reads
// the values into state. III_get_LSF_scale_factors takes them from lsf_raw_scalefactors, and
// set_intensity_illpos takes channel 1's positions from is_positions. preflag is derived here
// because the LSF side information does not carry it.
void III_get_LSF_scale_data(SideInfo *side_info, int32_t granule, int32_t channel,
                            Mp3dState *state) {
    GranuleChannelInfo &gi = side_info->ch[channel].gr[granule];
    const int kind = is_short(gi) ? (gi.mixed_block_flag ? 2 : 1) : 0;
    gi.preflag = 0;

    int32_t sl[4];
    int row;
    const int32_t ext = state->header.mode_extension;
    // Channel 1 under intensity stereo has its own split. The low bit dropped here is the one
    // III_stereo uses to choose the factor table.
    if ((ext == 1 || ext == 3) && channel == 1) {
        const uint32_t x = gi.scalefac_compress >> 1;
        if (x < 180) {
            // Mixed radix 36 and 6: x = 100 gives widths 2, 4, 4, 0.
            sl[0] = int32_t(x / 36);
            sl[1] = int32_t((x % 36) / 6);
            sl[2] = int32_t((x % 36) % 6);
            sl[3] = 0;
            row = 3;
        } else if (x < 244) {
            const uint32_t t = x - 180;
            sl[0] = int32_t((t >> 4) & 3);
            sl[1] = int32_t((t >> 2) & 3);
            sl[2] = int32_t(t & 3);
            sl[3] = 0;
            row = 4;
        } else {
            const uint32_t t = x - 244;
            sl[0] = int32_t(t / 3);
            sl[1] = int32_t(t % 3);
            sl[2] = 0;
            sl[3] = 0;
            row = 5;
        }
    } else {
        const uint32_t x = gi.scalefac_compress;
        if (x < 400) {
            // For example, x = 300: 300 >> 4 is 18, giving 3 and 3, and the low four bits give 3
            // and 0.
            sl[0] = int32_t((x >> 4) / 5);
            sl[1] = int32_t((x >> 4) % 5);
            sl[2] = int32_t((x >> 2) & 3);
            sl[3] = int32_t(x & 3);
            row = 0;
        } else if (x < 500) {
            const uint32_t t = x - 400;
            sl[0] = int32_t((t >> 2) / 5);
            sl[1] = int32_t((t >> 2) % 5);
            sl[2] = int32_t(t & 3);
            sl[3] = 0;
            row = 1;
        } else {
            const uint32_t t = x - 500;
            sl[0] = int32_t(t / 3);
            sl[1] = int32_t(t % 3);
            sl[2] = 0;
            sl[3] = 0;
            row = 2;
            gi.preflag = 1;
        }
    }
    // scalefac_compress is a 9-bit field; a larger value cannot come from the
    // side information, but keep every read length sane all the same.
    for (int j = 0; j < 4; ++j)
        if (sl[j] > 16) sl[j] = 16;

    int32_t *raw = state->lsf_raw_scalefactors;
    uint8_t *is_pos = state->is_positions;
    // Entries the loop below does not reach must read as 0, since the caller copies more bands
    // than are transmitted.
    memset(raw, 0, 45 * sizeof(int32_t));
    int i = 0;
    for (int j = 0; j < 4; ++j) {
        const int32_t n = state->nr_of_sfb_block[row][kind][j];
        // The largest value of a field marks an illegal intensity position.
        const int32_t largest = sl[j] ? (1 << sl[j]) - 1 : -1;
        // A field of width 0 still advances i, storing zeros, so later groups land on their own
        // bands.
        for (int32_t m = 0; m < n && i < 45; ++m, ++i) {
            const int32_t v = read_bits(sl[j], state);
            raw[i] = v;
            // With width 3, a 7 becomes 31 and a 6 stays 6. At width 0 largest is -1, which no
            // value equals, so the position is a legal 0.
            if (channel == 1) is_pos[i] = v == largest ? 31 : uint8_t(v);
        }
    }
}

int32_t III_get_LSF_scale_factors(ScalefactorStore *store, SideInfo *side_info, int32_t granule,
                                  int32_t channel, Mp3dState *state, int32_t *band_exponents) {
    // Taken before the call below, which does all the reading.
    const int32_t start = hsstell(state);
    III_get_LSF_scale_data(side_info, granule, channel, state);
    const GranuleChannelInfo &gi = side_info->ch[channel].gr[granule];
    ScalefactorChannel &sf = store->ch[channel];
    const int32_t *raw = state->lsf_raw_scalefactors;

    if (is_short(gi)) {
        // Band 12 takes raw entries the read never filled, so it is 0.
        const int first = gi.mixed_block_flag ? 3 : 0;
        const int base = gi.mixed_block_flag ? 6 : 0;
        int32_t *out = band_exponents + gi.long_band_count;
        if (gi.mixed_block_flag)
            for (int band = 0; band < 6; ++band) {
                sf.scalefac_l[band] = int16_t(raw[band]);
                band_exponents[band] = raw[band];
            }
        for (int band = first; band < 13; ++band)
            for (int w = 0; w < 3; ++w) {
                // In a mixed block raw[0..5] are the long bands, so band 4, window 2 is raw[6 + 3
                // + 2] = raw[11].
                const int32_t v = raw[base + 3 * (band - first) + w];
                sf.scalefac_s[w][band] = int16_t(v);
                *out++ = v;
            }
    } else {
        for (int band = 0; band < 21; ++band) {
            sf.scalefac_l[band] = int16_t(raw[band]);
            band_exponents[band] = raw[band];
        }
        sf.scalefac_l[21] = 0;
    }
    return bits_since(state, start);
}
