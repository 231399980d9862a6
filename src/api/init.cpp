// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Memory query, initialisation and the table bindings.
#include <string.h>

#include "api/api.h"
#include "fixed_point.h"
#include "frame/frame.h"
#include "layer12/layer12.h"
#include "layer3/layer3.h"
#include "simd_level.h"
#include "tables/tables.h"

static const char kVersionText[] =
    "KORVALE-TONEWORX_MP3D_ARM_02.10.00_CORTEX-A8  build on Jul  7 2011 11:02:16";
static_assert(sizeof(kVersionText) == 76, "75 characters and the terminator");

const char *mp3d_decode_versionInfo(void) { return kVersionText; }

int32_t mulr(int32_t a, int32_t c) { return fx::mulr(a, c); }

int32_t mp3d_query_dec_mem(Mp3dMemTable *table) {
    if (!table) return MP3D_ERR_INIT;
    table->block_count = 2;
    table->blocks[0].size = layout::kBlock0Size;
    table->blocks[0].type = 1;
    table->blocks[0].holds_spectrum = 0;
    table->blocks[0].base = nullptr;
    table->blocks[1].size = layout::kBlock1Size;
    table->blocks[1].type = 1;
    table->blocks[1].holds_spectrum = 1;
    table->blocks[1].base = nullptr;
    return MP3D_OK;
}

// The block that takes the spectrum buffers: block 1 when it says so, else
// block 0 when it says so; null when neither does.
static uint8_t *spectrum_base(const Mp3dSession *d) {
    uint8_t *candidate = nullptr;
    bool flagged = false;
    if (d->mem_table.blocks[0].holds_spectrum) {
        candidate = static_cast<uint8_t *>(d->mem_table.blocks[0].base);
        flagged = true;
    }
    if (d->mem_table.blocks[1].holds_spectrum) {
        candidate = static_cast<uint8_t *>(d->mem_table.blocks[1].base);
        flagged = true;
    }
    return flagged ? candidate : nullptr;
}

// The spectrum buffers: at the first multiple of 8 strictly above the base.
static int32_t *spectrum_start(uint8_t *block) {
    return reinterpret_cast<int32_t *>((uintptr_t(block) + 8) & ~uintptr_t(7));
}

static uintptr_t align_up(uintptr_t p, uintptr_t a) { return (p + a - 1) & ~(a - 1); }

int32_t MP3D_init_huffman(uint8_t *area_start, int32_t bytes_left_in_block, Mp3dSession *d,
                          Mp3dState *s) {
    uint8_t *spectrum_block = spectrum_base(d);
    if (!spectrum_block) return MP3D_ERR_INIT;
    if (bytes_left_in_block < int32_t(layout::kRegionAreaSize)) return MP3D_ERR_INIT;
    if (!s) return MP3D_OK;  // check only
    int32_t *spectrum = spectrum_start(spectrum_block);
    s->spectrum[0] = spectrum;
    s->spectrum[1] = spectrum + 576;
    s->overlap_buffer = reinterpret_cast<int32_t *>(area_start + layout::kOverlap);
    s->prev_block_types = reinterpret_cast<int32_t *>(area_start + layout::kPrevBlockTypes);
    s->res.buffer = area_start + layout::kReservoir;
    s->lsf_raw_scalefactors = reinterpret_cast<int32_t *>(area_start + layout::kLsfRaw);
    s->is_positions = area_start + layout::kIsPositions;
    s->synthesis_state = reinterpret_cast<int32_t *>(area_start + layout::kSynthesis);
    s->granule_scratch = reinterpret_cast<int32_t *>(area_start + layout::kScratch);
    memset(s->res.buffer, 0, layout::kReservoirSize);
    return MP3D_OK;
}

void MP3D_init_tables(Mp3dState *s) {
    s->s_freq = s_freq;
    s->bitrate = bitrate;
    s->MP2D_bitrate = MP2D_bitrate;
    s->MP1D_bitrate = MP1D_bitrate;
    s->MP2D_sblimit = MP2D_sblimit;
    s->MP2D_jsb_table = MP2D_jsb_table;
    s->MP2D_alloc_table_array = MP2D_alloc_table_array;
    s->MP2D_alloc_count_index = MP2D_alloc_count_index;
    s->index_array_III_get_side_info = index_array_III_get_side_info;
    s->sfbtable = sfbtable;
    s->slen = slen;
    s->sfbtable_short_mixed_block = sfbtable_short_mixed_block;
    s->sfbtable_long_mixed_block = sfbtable_long_mixed_block;
    s->nr_of_sfb_block = nr_of_sfb_block;
    s->is_ratio_table = is_ratio_table;
    s->LSF_k_val_table = LSF_k_val_table;
    s->sfBandIndex = sfBandIndex;
    s->sfBandIndex_s = sfBandIndex_s;
    s->sf_table = sf_table;
    s->linear_table = linear_table;
    // The filterbank and synthesis tables.
    init_hybridTables(s);
}

int32_t Mp3_Decode_Init(Mp3dState *s) {
    MP2D_decode_init(s);
    mp1_decode_init(s);
    HandleError(s);
    FrameParams *fp = s->frame_params;
    fp->header = &s->header;
    fp->alloc_table_index = -1;
    fp->alloc_table = nullptr;
    s->prev_active_subbands[0] = 32;
    s->prev_active_subbands[1] = 32;
    memset(s->synthesis_state, 0, 2 * layout::kSynthesisWords * sizeof(int32_t));
    return MP3D_OK;
}

// The state's pointers sit at the base of block 0: a base they cannot be
// read at would fault at the first decode call (on ARM, a bus error).
static_assert(alignof(Mp3dState) == alignof(void *), "block 0 must be pointer-aligned");

int32_t mp3d_decode_init(Mp3dSession *d) {
    if (!d || !d->mem_table.blocks[0].base) return MP3D_ERR_INIT;
    uint8_t *base = static_cast<uint8_t *>(d->mem_table.blocks[0].base);
    const uint32_t size = d->mem_table.blocks[0].size;
    // A block smaller than the query's answer is refused even where this
    // build's state would fit in it, so that no host comes to rely on that.
    if (uintptr_t(base) % alignof(Mp3dState) != 0 || size < layout::kBlock0Size)
        return MP3D_ERR_INIT;
    // Placement, checked before anything is written.
    const uintptr_t fp_addr = align_up(uintptr_t(base) + sizeof(Mp3dState), 4);
    const uintptr_t area_addr = align_up(fp_addr + sizeof(FrameParams), 4);
    const uintptr_t used = area_addr - uintptr_t(base);
    // Room left for the region area; blocks past 2 GiB are simply large.
    const uint32_t room = used > size ? 0 : size - uint32_t(used);
    const int32_t left = used > size ? -1 : (room > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(room));
    if (MP3D_init_huffman(reinterpret_cast<uint8_t *>(area_addr), left, d, nullptr))
        return MP3D_ERR_INIT;

    // The spectrum block holds whatever the host's memory held: Layer I
    // completes a block from slots an earlier call left there, and after a
    // first frame that failed (or a first stereo frame after mono ones)
    // nothing wrote them; they must read as silence. Cleared before block
    // 0, which a host may have let it overlap.
    memset(spectrum_start(spectrum_base(d)), 0, 2 * 576 * sizeof(int32_t));
    memset(base, 0, size);
    Mp3dState *s = reinterpret_cast<Mp3dState *>(base);
    d->state = s;
    s->owner = d;
    s->frame_params = reinterpret_cast<FrameParams *>(fp_addr);
    MP3D_init_tables(s);
    MP3D_init_huffman(reinterpret_cast<uint8_t *>(area_addr), left, d, s);
    s->band_widths.table_key = -1;
    Mp3_Decode_Init(s);
    s->frame_start = 1;
    s->stream_locked = 0;
    s->lock_refusals = 0;
    s->sync_lost = 0;
    s->simd_level = uint8_t(simd_detect_level());
    s->ready = kReady;
    return MP3D_OK;
}
