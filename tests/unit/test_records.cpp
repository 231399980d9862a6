// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Host-visible records: exact offsets on 32-bit ARM, natural alignment on
// 64-bit hosts; the state fits the head room of block 0 everywhere.
#include <gtest/gtest.h>
#include <stddef.h>

#include "mp3d.h"
#include "state.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// The record layouts are pinned while compiling, so a changed field order, width or padding stops
// the build before a test runs. Sizes and offsets are literals for each pointer width, and only
// the partition of the region area is walked at run time. With 4-byte pointers a block is five
// 4-byte fields, and the table is the count plus two blocks: 4 + 2 * 20 = 44.
static_assert(sizeof(Mp3dMemBlock) == 20, "");
static_assert(sizeof(Mp3dMemTable) == 44, "");
static_assert(offsetof(Mp3dMemTable, block_count) == 0, "");
static_assert(offsetof(Mp3dMemTable, blocks[0].size) == 4, "");
static_assert(offsetof(Mp3dMemTable, blocks[0].type) == 8, "");
static_assert(offsetof(Mp3dMemTable, blocks[0].holds_spectrum) == 12, "");
static_assert(offsetof(Mp3dMemTable, blocks[0].reserved) == 16, "");
static_assert(offsetof(Mp3dMemTable, blocks[0].base) == 20, "");
static_assert(offsetof(Mp3dMemTable, blocks[1].size) == 24, "");
static_assert(offsetof(Mp3dMemTable, blocks[1].type) == 28, "");
static_assert(offsetof(Mp3dMemTable, blocks[1].holds_spectrum) == 32, "");
static_assert(offsetof(Mp3dMemTable, blocks[1].reserved) == 36, "");
static_assert(offsetof(Mp3dMemTable, blocks[1].base) == 40, "");
// The two fields at 56 and 58 take 2 bytes each, so the record ends at 60 with no tail padding.
static_assert(sizeof(Mp3dSession) == 60, "");
static_assert(offsetof(Mp3dSession, mem_table) == 0, "");
static_assert(offsetof(Mp3dSession, state) == 44, "");
static_assert(offsetof(Mp3dSession, reserved) == 48, "");
static_assert(offsetof(Mp3dSession, input) == 52, "");
static_assert(offsetof(Mp3dSession, input_length) == 56, "");
static_assert(offsetof(Mp3dSession, consumed) == 58, "");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// Same order and widths; pointers 8 bytes at 8-byte offsets.
static_assert(sizeof(Mp3dMemBlock) == 24, "");
static_assert(offsetof(Mp3dMemBlock, base) == 16, "");
static_assert(sizeof(Mp3dMemTable) == 56, "");
// The 4-byte count is followed by 4 bytes of padding, because the pointer in each block raises its
// alignment to 8; 8 + 2 * 24 gives 56.
static_assert(offsetof(Mp3dMemTable, blocks[0]) == 8, "");
static_assert(offsetof(Mp3dMemTable, blocks[1].size) == 32, "");
static_assert(offsetof(Mp3dMemTable, blocks[1].base) == 48, "");
// The last field ends at 84, and the size is rounded up to 88 to keep 8-byte alignment.
static_assert(sizeof(Mp3dSession) == 88, "");
static_assert(offsetof(Mp3dSession, state) == 56, "");
static_assert(offsetof(Mp3dSession, reserved) == 64, "");
static_assert(offsetof(Mp3dSession, input) == 72, "");
static_assert(offsetof(Mp3dSession, input_length) == 80, "");
static_assert(offsetof(Mp3dSession, consumed) == 82, "");
#else
#error "unexpected pointer width"
#endif

// Stands outside the pointer-width branches: these offsets must hold on both.
static_assert(sizeof(Mp3dFrameInfo) == 28, "");
static_assert(offsetof(Mp3dFrameInfo, sampling_rate) == 0, "");
static_assert(offsetof(Mp3dFrameInfo, channels) == 4, "");
static_assert(offsetof(Mp3dFrameInfo, frame_samples) == 8, "");
static_assert(offsetof(Mp3dFrameInfo, bitrate) == 12, "");
static_assert(offsetof(Mp3dFrameInfo, layer) == 16, "");
static_assert(offsetof(Mp3dFrameInfo, bytes_left) == 20, "");
static_assert(offsetof(Mp3dFrameInfo, version) == 24, "");

static_assert(sizeof(FrameHeader) == 24, "twelve signed 16-bit fields");
static_assert(sizeof(GranuleChannelInfo) == 21 * 4, "21 32-bit fields");
static_assert(layout::kRegionOffset <= 1636, "state and FrameParams fit the head room");
static_assert(layout::kScratch + 2304 == layout::kRegionAreaSize, "region area is 15892 bytes");

TEST(Records, RegionAreaPartitionIsContiguous) {
    // Must be listed in address order, with the end of the area as the closing entry.
    const uint32_t offs[] = {layout::kOverlap, layout::kPrevBlockTypes, layout::kReservoir,
                             layout::kLsfRaw, layout::kIsPositions, layout::kSynthesis,
                             layout::kScratch, layout::kRegionAreaSize};
    const uint32_t sizes[] = {2304, 256, 2048, 192, 52, 8736, 2304};
    // Equality rules out gaps as well as overlaps. Seven sizes link eight offsets, so the last
    // step checks that the scratch part ends at the area size: 13588 + 2304 = 15892 when counted
    // from 0.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(offs[i] + sizes[i], offs[i + 1]) << i;
}
