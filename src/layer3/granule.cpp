// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer III granule driver: per channel scale factors, exponents, Huffman
// decoding and the reservoir correction; then joint stereo; then per
// channel reordering, hybrid filterbank and synthesis.
#include <string.h>

#include "bitstream/bitstream.h"
#include "layer3/layer3.h"
#include "synthesis/synthesis.h"
#include "tables/tables.h"

// Preemphasis of long bands 11 to 20.
static const int32_t kPretab[10] = {1, 1, 1, 1, 2, 2, 3, 3, 3, 2};

// Row of aPackedScalefactorBands for each band-list key.
static const uint8_t kPackedRow[9] = {0, 0, 1, 2, 3, 0, 4, 5, 6};

// Widths are in pairs of spectral lines: a long list adds up to 288 (576 lines), and each of the
// three windows of a short list to 96. A row holds no width for the last band, which takes the
// rest. Bytes 0 to 15 describe the long bands, 16 to 25 the short ones.
static void build_band_widths(BandWidthTables &t, int32_t key) {
    const uint8_t *row = aPackedScalefactorBands[kPackedRow[key]];
    int32_t sum = 0;
    for (int32_t b = 0; b < 21; ++b) {
        t.long_widths[b] = b < 6 ? row[0] : row[b - 5];
        sum += t.long_widths[b];
    }
    t.long_widths[21] = uint8_t(288 - sum);
    t.long_widths[22] = 0;

    sum = 0;
    // A short band takes three neighbouring entries, one per window, but its width counts once in
    // sum, because the total of 96 is per window.
    for (int32_t b = 0; b < 12; ++b) {
        const uint8_t w = b < 3 ? row[16] : row[17 + b - 3];
        for (int32_t win = 0; win < 3; ++win) t.short_widths[3 * b + win] = w;
        sum += w;
    }
    for (int32_t win = 0; win < 3; ++win) t.short_widths[36 + win] = uint8_t(96 - sum);
    t.short_widths[39] = 0;

    // MPEG-1 keys are 6 to 8. The split must match long_band_count in derive_fields. The 31 bytes
    // copied are short bands 3 to 12 in three windows, 30 entries, and the closing zero.
    const int32_t long_part = key >= 6 ? 8 : 6;
    memcpy(t.mixed_widths, t.long_widths, size_t(long_part));
    memcpy(t.mixed_widths + long_part, t.short_widths + 9, 31);
    t.table_key = key;
}

// The counts describe the list that band_width_list selects, and III_band_exponents relies on
// them, so this runs first. The largest total is 39 entries, within the 40 of band_exponents.
static void derive_fields(GranuleChannelInfo &g, bool mpeg1) {
    if (g.window_switching_flag && g.block_type == 2) {
        if (g.mixed_block_flag) {
            g.band_width_list = BWL_MIXED;
            g.long_band_count = mpeg1 ? 8 : 6;
            g.short_entry_count = 30;
        } else {
            g.band_width_list = BWL_SHORT;
            g.long_band_count = 0;
            g.short_entry_count = 39;
        }
    } else {
        g.band_width_list = BWL_LONG;
        g.long_band_count = 22;
        g.short_entry_count = 0;
    }
}

// Works in place: the array comes in with scale factors and leaves with exponents in quarter
// powers of two. With global_gain 180, scalefac_scale 1 and a scale factor of 5, an entry becomes
// 70 - (5 << 2) = 50, or 2^12.5.
void III_band_exponents(const GranuleChannelInfo *gi, bool ms, int32_t *band_exponents) {
    const GranuleChannelInfo &g = *gi;
    const int32_t lbc = int32_t(g.long_band_count);
    const int32_t entries = lbc + int32_t(g.short_entry_count);
    if (g.short_entry_count) {
        if (g.subblock_gain[0] | g.subblock_gain[1] | g.subblock_gain[2]) {
            // The later shift makes a gain step 8 quarter powers with either scale (4 << 1 or 2 <<
            // 2), a factor of 1/4.
            const int32_t m = g.scalefac_scale ? 2 : 4;
            for (int32_t e = lbc; e < entries; ++e)
                band_exponents[e] += int32_t(g.subblock_gain[(e - lbc) % 3]) * m;
        }
    } else if (g.preflag) {
        for (int32_t b = 11; b <= 20; ++b) band_exponents[b] += kPretab[b - 11];
    }
    // Quarter powers of two: 110 instead of 210 scales the spectrum by
    // 2^25; mid/side frames take the matrix's 2^-1/2 here, for both
    // channels at once.
    const int32_t base = int32_t(g.global_gain) - 110 - (ms ? 2 : 0);
    const unsigned shift = g.scalefac_scale ? 2 : 1;
    for (int32_t e = 0; e < entries; ++e)
        band_exponents[e] = base - int32_t(uint32_t(band_exponents[e]) << shift);
}

int32_t Mp3_Decode_Frame(int16_t *pcm, Mp3dState *s) {
    const FrameHeader &h = s->header;
    const int32_t gr = s->granule_index;
    const int32_t nch = s->channels;
    const bool mpeg1 = h.version == 1;
    const bool ms = h.mode == 1 && (h.mode_extension & 2);

    const int32_t group = mpeg1 ? 2 : (h.version == 0 ? 1 : 0);
    // The key doubles as an index into kPackedRow, so sampling_frequency has to be 0 to 2. The
    // widths are rebuilt only when the key changes.
    const int32_t key = 3 * group + h.sampling_frequency;
    if (key != s->band_widths.table_key) build_band_widths(s->band_widths, key);

    for (int32_t ch = 0; ch < nch; ++ch) derive_fields(s->side_info.ch[ch].gr[gr], mpeg1);

    int32_t result = 0;
    for (int32_t ch = 0; ch < nch; ++ch) {
        GranuleChannelInfo &g = s->side_info.ch[ch].gr[gr];
        int32_t band_exponents[40] = {};
        const int32_t part2_bits =
            mpeg1 ? III_get_scale_factors(&s->scalefactors, &s->side_info, gr, ch, s, band_exponents)
                  : III_get_LSF_scale_factors(&s->scalefactors, &s->side_info, gr, ch, s,
                                              band_exponents);

        III_band_exponents(&g, ms, band_exponents);

        // 63 exceeds the entries of every band list, so that region takes all bands left. With
        // window switching the third region is empty, which is why its table is not checked below.
        int32_t region_counts[3];
        if (g.window_switching_flag) {
            region_counts[0] = (g.block_type == 2 && !g.mixed_block_flag) ? 8 : 7;
            region_counts[1] = 63;
            region_counts[2] = 0;
        } else {
            region_counts[0] = int32_t(g.region0_count);
            region_counts[1] = int32_t(g.region1_count);
            region_counts[2] = 63;
        }

        // part2_3_length covers scale factors and Huffman data together; what the scale factors
        // used comes off first.
        const int32_t bits_available = int32_t(g.part2_3_length) - part2_bits;
        if (bits_available < 0) return MP3D_ERR_PART2_3_LENGTH;
        auto missing = [](uint32_t t) { return t == 4 || t == 14; };
        if (missing(g.table_select[0]) || missing(g.table_select[1]) ||
            (!g.window_switching_flag && missing(g.table_select[2])))
            return MP3D_ERR_HUFFMAN_TABLE;

        HuffmanResult hr;
        int32_t *spectrum = s->spectrum[ch];
        result = III_huffman_dequantize(spectrum, s, &g, band_exponents, bits_available,
                                        int32_t(g.count1table_select), region_counts, &hr);

        // Unread bits are skipped so that the next read starts at the end of this data: 40 go as
        // 16, 16 and 8.
        if (hr.bit_balance > 0) {
            int32_t left = hr.bit_balance;
            while (left > 16) {
                hgetbits(16, s);
                left -= 16;
            }
            hgetbits(left, s);
        } else if (hr.bit_balance < 0) {
            // The cache goes back to its snapshot before the rewind, which then steps back over
            // the bits read too far.
            s->res.cache = hr.window_snapshot;
            rewindNbits(-hr.bit_balance, s);
            // The last quadruple crossed the end of the granule's data.
            if (hr.end_position > 3)
                for (int32_t i = hr.end_position - 4; i < hr.end_position; ++i) spectrum[i] = 0;
        }

        const int32_t n = hr.end_position;
        if (g.block_type != 2) {
            // One subband more than the values reach: n = 0 gives 1, n = 20 gives 3 and n = 576
            // gives 33. Short blocks leave both counts as they were.
            s->prev_active_subbands[ch] = s->active_subbands[ch];
            // floor((n + 16) / 18) + 1 for every n from 0 to 576.
            s->active_subbands[ch] = int16_t((((n + 16) * 3641) >> 16) + 1);
        }
        // Is -1 for an empty spectrum. Each channel overwrites it, so III_stereo runs with the
        // value of channel 1.
        s->last_decoded_index = int16_t(n - 1);
    }

    if (h.mode == 1 && h.mode_extension != 0) {
        if (s->side_info.ch[0].gr[gr].block_type != s->side_info.ch[1].gr[gr].block_type)
            return MP3D_ERR_STEREO_BLOCK_TYPE;
        III_stereo(s->spectrum[0], &s->scalefactors, &s->side_info.ch[1].gr[gr], s);
    }

    // A separate loop, since stereo processing needs both spectra complete before either is
    // filtered. pcm is first passed on here, after the error returns.
    for (int32_t ch = 0; ch < nch; ++ch) {
        const GranuleChannelInfo &g = s->side_info.ch[ch].gr[gr];
        III_reorder(s->spectrum[ch], &g, s->frame_params, s);
        III_hybrid(s->spectrum[ch], ch, &g, s);
        qmfs_granule(s, pcm, ch, nch);
    }
    return result;
}
