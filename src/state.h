// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The decoder's records: the whole changing state lives in Mp3dState at the
// base of block 0, FrameParams right after it, then the region area.
#ifndef MP3D_STATE_H
#define MP3D_STATE_H

#include <stddef.h>
#include <stdint.h>

#include "mp3d.h"

// Named routines and tables have C linkage and are exported.
#define MP3D_EXTERN extern "C" MP3D_API

// Reads bits out of the host's window, most significant first.
struct FrameBitReader {
    const uint8_t *window;    // `input` of the call that loaded the window
    const uint8_t *cursor;    // next byte of the window not yet fetched
    int32_t bytes_available;  // bytes of the window not yet fetched
    uint32_t cache;           // unread bits are the low cache_bits bits
    int32_t cache_bits;       // 0 to 32
    int32_t bit_position;     // bits delivered since the last reset; wraps
    int32_t end_of_input;     // a fetch found the window empty
};

// Layer III main data carried across frames, with its own bit reader.
struct MainDataReservoir {
    uint8_t *buffer;          // the 2048-byte reservoir region
    uint32_t cache;           // last four bytes loaded, unread bits low
    int32_t cache_bits;
    int32_t read_index;       // next byte to load into cache
    int32_t fill_index;       // one past the last byte appended
    int32_t bits_read;
    int16_t stored_bytes;
};

// The parsed frame header, fields stored as read.
struct FrameHeader {
    int16_t version;          // 1 MPEG-1, 0 MPEG-2, 2 MPEG-2.5
    int16_t layer;            // 1, 2, 3
    int16_t error_protection; // 1 when a CRC word follows
    int16_t bitrate_index;
    int16_t sampling_frequency;
    int16_t padding_bit;
    int16_t private_bit;
    int16_t mode;             // 0 stereo, 1 joint, 2 dual, 3 single
    int16_t mode_extension;
    int16_t copyright;
    int16_t original_home;
    int16_t emphasis;
};

struct FrameParams {
    FrameHeader *header;
    const uint8_t *alloc_table;   // Layer II: the state's layer2_alloc_rows, or null
    int16_t stereo_mode;
    int16_t alloc_table_index;    // -1 for none
    int16_t channels;
    int16_t jsbound;
    int16_t sblimit;
};

// Layer III side information of one granule and channel. Every field is a
// 32-bit integer; band_width_list names a list of BandWidthTables.
enum BandWidthListId : uint32_t { BWL_LONG = 0, BWL_SHORT = 1, BWL_MIXED = 2 };

struct GranuleChannelInfo {
    uint32_t part2_3_length;
    uint32_t big_values;
    uint32_t global_gain;
    uint32_t scalefac_compress;
    uint32_t window_switching_flag;
    uint32_t block_type;
    uint32_t mixed_block_flag;
    uint32_t table_select[3];
    uint32_t subblock_gain[3];
    uint32_t region0_count;
    uint32_t region1_count;
    uint32_t preflag;
    uint32_t scalefac_scale;
    uint32_t count1table_select;
    uint32_t band_width_list;     // BandWidthListId
    uint32_t long_band_count;     // 22, 8, 6 or 0
    uint32_t short_entry_count;   // 0, 30 or 39
};

struct SideInfoChannel {
    uint32_t scfsi[4];
    GranuleChannelInfo gr[2];
};

struct SideInfo {
    uint32_t main_data_begin;
    uint32_t private_bits;
    SideInfoChannel ch[2];
};

struct ScalefactorChannel {
    int16_t scalefac_l[23];
    int16_t scalefac_s[3][13];    // [window][band]
};

struct ScalefactorStore {
    ScalefactorChannel ch[2];
};

// Band widths in pairs of lines; each list totals 288 and ends with 0.
struct BandWidthTables {
    int32_t table_key;            // -1 until the first granule builds the lists
    uint8_t long_widths[23];
    uint8_t short_widths[40];
    uint8_t mixed_widths[39];
};

struct Mp3dState {
    FrameBitReader bs;
    MainDataReservoir res;
    int16_t input_exhausted;      // sticky: the window ran dry

    int32_t frame_start_bit;

    FrameHeader header;
    FrameParams *frame_params;

    // frame driver
    int32_t frame_start;
    int16_t granule_index;
    int16_t channels;
    int16_t granules_per_frame;
    uint8_t sync_lost;
    uint8_t simd_level;           // SimdLevel: the twins this decoder runs
    uint32_t frames_decoded;
    int32_t frame_status;
    uint32_t ready;               // kReady once init succeeded, else 0

    // stream lock
    int32_t stream_locked;
    int32_t locked_version;
    int32_t locked_sampling_frequency;
    int32_t locked_layer;
    // Refusals by the lock in a row whose headers agree among themselves:
    // the third lets the lock go, so that a damaged first header or a
    // second stream behind the first does not cost the rest.
    int16_t lock_refusals;
    int16_t refused_version;
    int16_t refused_sampling_frequency;
    int16_t refused_layer;

    // Layer III
    SideInfo side_info;
    ScalefactorStore scalefactors;
    int16_t last_decoded_index;
    int16_t active_subbands[2];
    int16_t prev_active_subbands[2];
    BandWidthTables band_widths;

    // Layer II
    uint8_t layer2_allocation[64];
    uint8_t layer2_scfsi[64];
    uint8_t layer2_scalefactors[3][64];
    // Per subband: byte offset of its row in MP2D_alloc_table_array (one
    // byte instead of a pointer keeps the record small on 64-bit hosts).
    uint8_t layer2_alloc_rows[32];

    // region references
    int32_t *spectrum[2];         // the two GranuleSpectrum buffers, 576 each
    int32_t *overlap_buffer;      // 2 x 288
    int32_t *prev_block_types;    // 2 x 32
    int32_t *lsf_raw_scalefactors;// 45
    uint8_t *is_positions;        // 45
    int32_t *synthesis_state;     // 2 x 1092
    int32_t *granule_scratch;     // 576

    // table references
    const int32_t (*s_freq)[4];
    const int16_t (*bitrate)[15];
    const int16_t (*MP2D_bitrate)[15];
    const int16_t (*MP1D_bitrate)[15];
    const int32_t *MP2D_sblimit;
    const int32_t (*MP2D_jsb_table)[4];
    const uint8_t *MP2D_alloc_table_array;
    const uint8_t (*MP2D_alloc_count_index)[8];
    const int32_t *index_array_III_get_side_info;
    const int32_t *sfbtable;
    const int32_t *slen;
    const int32_t *sfbtable_short_mixed_block;
    const int32_t *sfbtable_long_mixed_block;
    const int32_t (*nr_of_sfb_block)[3][4];
    const int32_t *is_ratio_table;
    const int32_t (*LSF_k_val_table)[31][2];
    const int16_t (*sfBandIndex)[110];
    const int16_t (*sfBandIndex_s)[13];
    const int32_t *Cs_Ca_tbl_lf;
    const int32_t *coef_cos_short;
    const int32_t *coef_cos_long;
    const int32_t *idct_III_coeff;
    const int32_t (*imdct_win_lf_root)[36];
    const int32_t *sf_table;
    const int32_t *linear_table;
    const int32_t *MP2D_c;
    const int32_t *MP2D_d;
    const int32_t *MP2D_multiple;
    const int32_t *armACMP3_DWindow;

    Mp3dSession *owner;
};

// What a successful init leaves in `ready` (block 0 is zeroed first, so
// a failed init or a block nobody initialised does not hold it).
constexpr uint32_t kReady = 0x6D703364;

// Memory plan.
namespace layout {
constexpr uint32_t kBlock0Size = MP3D_BLOCK0_SIZE;
constexpr uint32_t kBlock1Size = MP3D_BLOCK1_SIZE;
constexpr uint32_t kRegionAreaSize = 15892;
constexpr uint32_t kHeadRoom = kBlock0Size - kRegionAreaSize;  // 1636
// Offsets inside the region area.
constexpr uint32_t kOverlap = 0;             // 2304
constexpr uint32_t kPrevBlockTypes = 2304;   // 256
constexpr uint32_t kReservoir = 2560;        // 2048
constexpr uint32_t kLsfRaw = 4608;           // 192
constexpr uint32_t kIsPositions = 4800;      // 52
constexpr uint32_t kSynthesis = 4852;        // 8736
constexpr uint32_t kScratch = 13588;         // 2304
constexpr uint32_t kReservoirSize = 2048;
constexpr uint32_t kSynthesisWords = 1092;   // per channel

constexpr size_t align4(size_t n) { return (n + 3) & ~size_t(3); }
constexpr size_t kFrameParamsOffset = align4(sizeof(Mp3dState));
constexpr size_t kRegionOffset = align4(kFrameParamsOffset + sizeof(FrameParams));
}  // namespace layout

static_assert(layout::kRegionOffset <= layout::kHeadRoom,
              "state and FrameParams must fit in the first 1636 bytes of block 0");

// Convenience accessors shared by the stages.
inline FrameParams *frame_params(Mp3dState *s) { return s->frame_params; }
inline const uint8_t *band_width_list(const Mp3dState *s, uint32_t id) {
    return id == BWL_SHORT ? s->band_widths.short_widths
         : id == BWL_MIXED ? s->band_widths.mixed_widths
                           : s->band_widths.long_widths;
}

#endif
