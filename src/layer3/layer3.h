// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer III: side information, scale factors, the granule driver, Huffman
// decoding with requantisation, stereo, reordering, hybrid filterbank.
#ifndef MP3D_LAYER3_H
#define MP3D_LAYER3_H

#include "state.h"

// Side information.
MP3D_EXTERN int32_t III_get_side_info(SideInfo *side_info, Mp3dState *state);

// Scale factors. Both readers return the bits they consumed.
MP3D_EXTERN int32_t III_get_scale_factors(ScalefactorStore *store, SideInfo *side_info,
                                          int32_t granule, int32_t channel, Mp3dState *state,
                                          int32_t *band_exponents);
MP3D_EXTERN int32_t III_get_LSF_scale_factors(ScalefactorStore *store, SideInfo *side_info,
                                              int32_t granule, int32_t channel,
                                              Mp3dState *state, int32_t *band_exponents);
MP3D_EXTERN void III_get_LSF_scale_data(SideInfo *side_info, int32_t granule, int32_t channel,
                                        Mp3dState *state);
// short_store is the channel's scalefac_s ([3][13], window-major); ranges
// are (first band, first band read with slen2, end band).
MP3D_EXTERN void fill_scale_factors_short(int16_t (*short_store)[13], int32_t scalefac_compress,
                                          const int32_t *ranges, Mp3dState *state,
                                          int32_t *out);

// Granule driver.
MP3D_EXTERN int32_t Mp3_Decode_Frame(int16_t *pcm, Mp3dState *state);
// Turns the scale factors in band_exponents into requantisation exponents
// (subblock gain or pretab, global gain, the mid/side offset).
void III_band_exponents(const GranuleChannelInfo *granule, bool ms, int32_t *band_exponents);

// Huffman decoding fused with requantisation.
struct HuffmanResult {
    int32_t bit_balance;      // bits_available minus bits consumed
    uint32_t window_snapshot; // cache word before the last quadruple
    int32_t end_position;     // values written before the zero fill
};
// The decoder's private bit window over the reservoir bytes. Bytes at or
// past `limit` (the reservoir's fill position, at most its size) read as 0,
// so damaged data can never make the window read outside the buffer; P
// still advances past them, as the position the reader reached.
struct HuffmanWindow {
    uint32_t W;               // next bits, left-aligned
    int32_t V;                // valid bits in W
    int32_t P;                // index of the next byte not yet in W
    const uint8_t *buffer;    // the reservoir bytes
    int32_t limit;            // first index that reads as 0
};
MP3D_EXTERN int32_t III_huffman_dequantize(int32_t *spectrum, Mp3dState *state,
                                           const GranuleChannelInfo *granule,
                                           const int32_t *band_exponents,
                                           int32_t bits_available, int32_t count1table_select,
                                           const int32_t *region_counts, HuffmanResult *result);
// An escaped value: reads linbits and the sign, returns the signed value
// requantised with exponent e.
MP3D_EXTERN int32_t III_linbits_value(HuffmanWindow *window, int32_t linbits, int32_t e);

// Stereo.
MP3D_EXTERN void III_stereo(int32_t *spectrum, ScalefactorStore *store,
                            const GranuleChannelInfo *granule_channel_info_1, Mp3dState *state);
MP3D_EXTERN void set_intensity_illpos(ScalefactorStore *store,
                                      const GranuleChannelInfo *granule_channel_info_1,
                                      Mp3dState *state);
MP3D_EXTERN void copy_scale_fac_short_test(const ScalefactorStore *store, int16_t *position_list,
                                           int32_t first_band, int32_t offset, int32_t lsf);
// runs: run_count triples (first, last inclusive, position or 31).
MP3D_EXTERN void stereo_apply_runs(int32_t *left, int32_t *right, const int32_t *runs,
                                   int32_t ms, int32_t intensity, int32_t run_count,
                                   const int32_t *factor_table);

// Reordering.
MP3D_EXTERN void III_reorder(int32_t *spectrum, const GranuleChannelInfo *granule_channel_info,
                             FrameParams *frame_params, Mp3dState *state);
// The short bands band..12 (widths w, the first at word p) each from
// (window, line) to (line, window) order, in place through scratch (3 x
// the widest band). Scalar reference and NEON twin (hidden, not exported).
void reorder_bands_c(int32_t *spectrum, const int32_t *w, int32_t band, int32_t p,
                     int32_t *scratch);
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
void reorder_bands_neon(int32_t *spectrum, const int32_t *w, int32_t band, int32_t p,
                        int32_t *scratch);
#endif

// Hybrid filterbank.
MP3D_EXTERN void init_hybridTables(Mp3dState *state);
MP3D_EXTERN void III_hybrid(int32_t *spectrum, int32_t channel,
                            const GranuleChannelInfo *granule_channel_info, Mp3dState *state);
MP3D_EXTERN void imdct_granule(int32_t *spectrum, int32_t alias_limit, Mp3dState *state,
                               int32_t channel, int32_t mixed, int32_t block_type);
// Subbands i and i+1 at x[0..35]; with reduction count 2 the first eight
// values of subband i+2 (x[36..43]) are updated too. stored: 18 values.
MP3D_EXTERN void imdct_long_pair(int32_t *x, int32_t reduction_count, int32_t block_type,
                                 int32_t prev_block_type, int32_t *stored,
                                 const Mp3dState *state);
MP3D_EXTERN void imdct_short_dct(const int32_t *x, int32_t *work, const Mp3dState *state);
MP3D_EXTERN void imdct_short_window(const int32_t *work, int32_t *out, int32_t *stored,
                                    int32_t prev_block_type, const Mp3dState *state);
MP3D_EXTERN void imdct_overlap_pair(int32_t *out, int32_t *stored, int32_t prev_block_type,
                                    const Mp3dState *state);

#endif
