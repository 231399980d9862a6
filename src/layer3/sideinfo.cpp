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

    si->main_data_begin = getbits1(w[0], s);
    si->private_bits = getbits1(channels == 1 ? w[1] : w[2], s);
    if (!lsf) {
        for (int32_t ch = 0; ch < channels; ++ch) {
            for (int32_t g = 0; g < 4; ++g) {
                si->ch[ch].scfsi[g] = getbits1(1, s);
                if (si->ch[ch].scfsi[g]) scfsi_set[ch] = true;
            }
        }
    }
    for (int32_t gr = 0; gr < w[3]; ++gr) {
        for (int32_t ch = 0; ch < channels; ++ch) {
            GranuleChannelInfo &g = si->ch[ch].gr[gr];
            g.part2_3_length = getbits1(12, s);
            g.big_values = getbits1(9, s);
            if (g.big_values > 288 && !error) error = MP3D_ERR_BIG_VALUES;
            g.global_gain = getbits1(8, s);
            g.scalefac_compress = getbits1(lsf ? 9 : 4, s);
            g.window_switching_flag = getbits1(1, s);
            if (g.window_switching_flag) {
                g.block_type = getbits1(2, s);
                g.mixed_block_flag = getbits1(1, s);
                g.table_select[0] = getbits1(5, s);
                g.table_select[1] = getbits1(5, s);
                for (int32_t k = 0; k < 3; ++k) g.subblock_gain[k] = getbits1(3, s);
                if (g.block_type == 0 && !error) {
                    error = MP3D_ERR_BLOCK_TYPE;  // region counts left as they were
                } else {
                    g.region0_count = (g.block_type == 2 && !g.mixed_block_flag) ? 8 : 7;
                    g.region1_count = 20 - g.region0_count;
                }
                if (!lsf && g.block_type == 2 && scfsi_set[ch] && !error) error = MP3D_ERR_SCFSI;
            } else {
                for (int32_t k = 0; k < 3; ++k) g.table_select[k] = getbits1(5, s);
                g.region0_count = getbits1(4, s);
                g.region1_count = getbits1(3, s);
                g.block_type = 0;
            }
            if (!lsf) g.preflag = getbits1(1, s);
            g.scalefac_scale = getbits1(1, s);
            g.count1table_select = getbits1(1, s);
        }
    }
    return error;
}
