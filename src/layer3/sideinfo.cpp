// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer III side information, read from the frame bit reader. The whole
// record is always read, so the reader ends behind it even after an error;
// only the first error found is reported.
#include "bitstream/bitstream.h"
#include "layer3/layer3.h"

int32_t III_get_side_info(SideInfo *si, Mp3dState *s) {
    const bool lsf = s->header.version != 1;
    const int32_t *w = s->index_array_III_get_side_info + (lsf ? 4 : 0);
    const int32_t channels = s->frame_params->channels;
    int32_t error = 0;
    bool scfsi_set[2] = {false, false};
    // Nothing else reads the frame reader meanwhile: its fields in locals
    // (every field is 1 to 12 bits).
    LocalBitReader bits(s);

    si->main_data_begin = bits.get_short(w[0]);
    si->private_bits = bits.get_short(channels == 1 ? w[1] : w[2]);
    if (!lsf) {
        for (int32_t ch = 0; ch < channels; ++ch) {
            for (int32_t g = 0; g < 4; ++g) {
                si->ch[ch].scfsi[g] = bits.get_short(1);
                if (si->ch[ch].scfsi[g]) scfsi_set[ch] = true;
            }
        }
    }
    for (int32_t gr = 0; gr < w[3]; ++gr) {
        for (int32_t ch = 0; ch < channels; ++ch) {
            GranuleChannelInfo &g = si->ch[ch].gr[gr];
            g.part2_3_length = bits.get_short(12);
            g.big_values = bits.get_short(9);
            if (g.big_values > 288 && !error) error = MP3D_ERR_BIG_VALUES;
            g.global_gain = bits.get_short(8);
            g.scalefac_compress = bits.get_short(lsf ? 9 : 4);
            g.window_switching_flag = bits.get_short(1);
            if (g.window_switching_flag) {
                g.block_type = bits.get_short(2);
                g.mixed_block_flag = bits.get_short(1);
                g.table_select[0] = bits.get_short(5);
                g.table_select[1] = bits.get_short(5);
                for (int32_t k = 0; k < 3; ++k) g.subblock_gain[k] = bits.get_short(3);
                if (g.block_type == 0 && !error) {
                    error = MP3D_ERR_BLOCK_TYPE;  // region counts left as they were
                } else {
                    g.region0_count = (g.block_type == 2 && !g.mixed_block_flag) ? 8 : 7;
                    g.region1_count = 20 - g.region0_count;
                }
                if (!lsf && g.block_type == 2 && scfsi_set[ch] && !error) error = MP3D_ERR_SCFSI;
            } else {
                for (int32_t k = 0; k < 3; ++k) g.table_select[k] = bits.get_short(5);
                g.region0_count = bits.get_short(4);
                g.region1_count = bits.get_short(3);
                g.block_type = 0;
            }
            if (!lsf) g.preflag = bits.get_short(1);
            g.scalefac_scale = bits.get_short(1);
            g.count1table_select = bits.get_short(1);
        }
    }
    bits.store(s);
    return error;
}
