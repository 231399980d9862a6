// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Memory query, initialisation and the version text.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "api/api.h"
#include "state.h"
#include "tables/tables.h"
#include "test_support.h"

namespace {

// Checks the set-up side of the decoder API: what the memory query reports, which memory the
// initialiser accepts, where it places the state and its regions, plus the version text and the
// mulr helper. Blocks plays the caller: it runs the query, owns both buffers and writes their
// sizes and bases into the session, which a test may spoil before calling mp3d_decode_init. The
// session holds raw pointers into the vectors, and state() is null before an init.
struct Blocks {
    std::vector<uint8_t> b0, b1;
    Mp3dSession s{};
    explicit Blocks(size_t off0 = 0, size_t off1 = 0, size_t size0 = MP3D_BLOCK0_SIZE) {
        mp3d_query_dec_mem(&s.mem_table);
        // 16 spare bytes so that the bases can be moved off alignment.
        b0.assign(size0 + 16, 0);
        b1.assign(MP3D_BLOCK1_SIZE + 16, 0);
        s.mem_table.blocks[0].size = uint32_t(size0);
        s.mem_table.blocks[0].base = align16(b0.data()) + off0;
        s.mem_table.blocks[1].base = align16(b1.data()) + off1;
    }
    static uint8_t *align16(uint8_t *p) {
        // Rounds up to a multiple of 16: 0x1001 becomes 0x1010, and 0x1010 stays. From there the
        // chosen offset alone decides the misalignment.
        return reinterpret_cast<uint8_t *>((uintptr_t(p) + 15) & ~uintptr_t(15));
    }
    Mp3dState *state() { return static_cast<Mp3dState *>(s.state); }
};

}  // namespace

TEST(Query, NullTableIsRefused) { EXPECT_EQ(mp3d_query_dec_mem(nullptr), MP3D_ERR_INIT); }

TEST(Query, FillsTheTableAndLeavesReservedWords) {
    Mp3dMemTable t;
    // The fill makes each checked field prove that the query wrote it; the reserved words get
    // their own patterns to prove that it did not.
    memset(&t, 0x5A, sizeof t);
    t.blocks[0].reserved = 0x11111111;
    t.blocks[1].reserved = 0x22222222;
    ASSERT_EQ(mp3d_query_dec_mem(&t), MP3D_OK);
    EXPECT_EQ(t.block_count, 2);
    EXPECT_EQ(t.blocks[0].size, 17528u);
    EXPECT_EQ(t.blocks[0].type, 1u);
    EXPECT_EQ(t.blocks[0].holds_spectrum, 0u);
    EXPECT_EQ(t.blocks[0].base, nullptr);
    EXPECT_EQ(t.blocks[1].size, 4696u);
    EXPECT_EQ(t.blocks[1].type, 1u);
    EXPECT_EQ(t.blocks[1].holds_spectrum, 1u);
    EXPECT_EQ(t.blocks[1].base, nullptr);
    EXPECT_EQ(t.blocks[0].reserved, 0x11111111u);
    EXPECT_EQ(t.blocks[1].reserved, 0x22222222u);
}

TEST(Init, RefusesUnusableMemory) {
    EXPECT_EQ(mp3d_decode_init(nullptr), MP3D_ERR_INIT);
    struct Case {
        const char *what;
        // Each function breaks a session that would otherwise initialise, so the refusal comes
        // from that change.
        void (*spoil)(Mp3dSession &);
    } cases[] = {
        {"null block 0 base", [](Mp3dSession &s) { s.mem_table.blocks[0].base = nullptr; }},
        {"null block 1 base", [](Mp3dSession &s) { s.mem_table.blocks[1].base = nullptr; }},
        {"no spectrum block", [](Mp3dSession &s) {
             s.mem_table.blocks[0].holds_spectrum = 0;
             s.mem_table.blocks[1].holds_spectrum = 0;
         }},
    };
    for (const Case &c : cases) {
        Blocks b;
        c.spoil(b.s);
        EXPECT_EQ(mp3d_decode_init(&b.s), MP3D_ERR_INIT) << c.what;
    }
}

TEST(Init, SpectrumBuffersStrictlyAboveTheBaseOnAMultipleOf8) {
    for (size_t off : {0, 1, 4, 7}) {
        Blocks b(0, off);
        ASSERT_EQ(mp3d_decode_init(&b.s), MP3D_OK);
        const uint8_t *base = static_cast<uint8_t *>(b.s.mem_table.blocks[1].base);
        const uint8_t *spectrum = reinterpret_cast<uint8_t *>(b.state()->spectrum[0]);
        EXPECT_EQ(uintptr_t(spectrum) % 8, 0u);
        // The buffer must not sit at the base itself: an aligned base gives a distance of 8,
        // offset 1 gives 7 and offset 7 gives 1.
        EXPECT_EQ(spectrum - base, off == 0 ? 8 : long(8 - off)) << off;
        EXPECT_EQ(b.state()->spectrum[1], b.state()->spectrum[0] + 576);
    }
}

TEST(Init, Block0HoldsSpectrumWhenOnlyItSaysSo) {
    Blocks b(0, 0, MP3D_BLOCK0_SIZE);
    b.s.mem_table.blocks[0].holds_spectrum = 1;
    b.s.mem_table.blocks[1].holds_spectrum = 0;
    // A null base is accepted here because the flag now names block 0; the same null is refused
    // above, where block 1 holds the spectrum.
    b.s.mem_table.blocks[1].base = nullptr;
    ASSERT_EQ(mp3d_decode_init(&b.s), MP3D_OK);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(b.state()->spectrum[0]),
              static_cast<uint8_t *>(b.s.mem_table.blocks[0].base) + 8);
}

TEST(Init, PlacesStateParamsAndRegions) {
    // The second offset keeps the state aligned but leaves the 16-byte boundary, which shows that
    // the layout follows the given base.
    for (size_t off : {size_t(0), alignof(Mp3dState) <= 4 ? size_t(4) : size_t(8)}) {
        Blocks b(off);
        ASSERT_EQ(mp3d_decode_init(&b.s), MP3D_OK);
        uint8_t *base = static_cast<uint8_t *>(b.s.mem_table.blocks[0].base);
        Mp3dState *s = b.state();
        EXPECT_EQ(static_cast<void *>(s), static_cast<void *>(base));
        EXPECT_EQ(s->owner, &b.s);
        EXPECT_EQ(reinterpret_cast<uint8_t *>(s->frame_params), base + layout::kFrameParamsOffset);
        // The distances below are plain byte counts, so a region that changes size shows up in the
        // ones after it. For example, res.buffer has 4608 - 2560 = 2048 bytes before the next
        // region.
        uint8_t *area = base + layout::kRegionOffset;
        EXPECT_EQ(reinterpret_cast<uint8_t *>(s->overlap_buffer), area + 0);
        EXPECT_EQ(reinterpret_cast<uint8_t *>(s->prev_block_types), area + 2304);
        EXPECT_EQ(s->res.buffer, area + 2560);
        EXPECT_EQ(reinterpret_cast<uint8_t *>(s->lsf_raw_scalefactors), area + 4608);
        EXPECT_EQ(s->is_positions, area + 4800);
        EXPECT_EQ(reinterpret_cast<uint8_t *>(s->synthesis_state), area + 4852);
        EXPECT_EQ(reinterpret_cast<uint8_t *>(s->granule_scratch), area + 13588);
        // Stream initialisation.
        EXPECT_EQ(s->frame_start, 1);
        EXPECT_EQ(s->stream_locked, 0);
        EXPECT_EQ(s->sync_lost, 0);
        EXPECT_EQ(s->band_widths.table_key, -1);
        EXPECT_EQ(s->prev_active_subbands[0], 32);
        EXPECT_EQ(s->prev_active_subbands[1], 32);
        // The params point back into the state, so a state copied to another address would still
        // refer to the old one.
        EXPECT_EQ(s->frame_params->header, &s->header);
        EXPECT_EQ(s->frame_params->alloc_table_index, -1);
        EXPECT_EQ(s->frame_params->alloc_table, nullptr);
        EXPECT_EQ(s->input_exhausted, 0);
        EXPECT_EQ(s->granule_index, 0);
        EXPECT_EQ(s->frames_decoded, 0u);
    }
}

TEST(Init, BindsEveryTable) {
    ts::TestDecoder d;
    const Mp3dState *s = d.state();
    // These compare addresses, not contents: the state must point at the shared tables themselves,
    // and a copy with equal values would fail.
    EXPECT_EQ(s->s_freq, s_freq);
    EXPECT_EQ(s->bitrate, bitrate);
    EXPECT_EQ(s->MP2D_bitrate, MP2D_bitrate);
    EXPECT_EQ(s->MP1D_bitrate, MP1D_bitrate);
    EXPECT_EQ(s->MP2D_sblimit, MP2D_sblimit);
    EXPECT_EQ(s->MP2D_jsb_table, MP2D_jsb_table);
    EXPECT_EQ(s->MP2D_alloc_table_array, MP2D_alloc_table_array);
    EXPECT_EQ(s->MP2D_alloc_count_index, MP2D_alloc_count_index);
    EXPECT_EQ(s->index_array_III_get_side_info, index_array_III_get_side_info);
    EXPECT_EQ(s->sfbtable, sfbtable);
    EXPECT_EQ(s->slen, slen);
    EXPECT_EQ(s->sfbtable_short_mixed_block, sfbtable_short_mixed_block);
    EXPECT_EQ(s->sfbtable_long_mixed_block, sfbtable_long_mixed_block);
    EXPECT_EQ(s->nr_of_sfb_block, nr_of_sfb_block);
    EXPECT_EQ(s->is_ratio_table, is_ratio_table);
    EXPECT_EQ(s->LSF_k_val_table, LSF_k_val_table);
    EXPECT_EQ(s->sfBandIndex, sfBandIndex);
    EXPECT_EQ(s->sfBandIndex_s, sfBandIndex_s);
    EXPECT_EQ(s->Cs_Ca_tbl_lf, Cs_Ca_tbl_lf);
    EXPECT_EQ(s->coef_cos_short, coef_cos_short);
    EXPECT_EQ(s->coef_cos_long, coef_cos_long);
    EXPECT_EQ(s->idct_III_coeff, idct_III_coeff);
    EXPECT_EQ(s->imdct_win_lf_root, imdct_win_lf_root);
    EXPECT_EQ(s->sf_table, sf_table);
    EXPECT_EQ(s->linear_table, linear_table);
    EXPECT_EQ(s->MP2D_c, MP2D_c);
    EXPECT_EQ(s->MP2D_d, MP2D_d);
    EXPECT_EQ(s->MP2D_multiple, MP2D_multiple);
    EXPECT_EQ(s->armACMP3_DWindow, armACMP3_DWindow);
}

// A block 0 below the queried size, or at a base the state's pointers
// cannot be read at (a bus error on ARM at the first call), is refused
// before anything is written.
TEST(Init, SmallOrMisalignedBlock0IsRefusedWithNothingWritten) {
    {
        Blocks b(0, 0, MP3D_BLOCK0_SIZE);
        EXPECT_EQ(mp3d_decode_init(&b.s), MP3D_OK) << "the queried size initialises";
    }
    // The first three cases are too small at an aligned base; the rest are large enough but off
    // pointer alignment. With 8-byte pointers the last two offsets are 7 and 4, with 4-byte
    // pointers 3 and 2.
    struct Case {
        size_t off, size;
    } cases[] = {
        {0, MP3D_BLOCK0_SIZE - 1},
        // Room for the state and the regions, less than the query asks for.
        {0, layout::kRegionOffset + layout::kRegionAreaSize},
        {0, 15892},
        {1, MP3D_BLOCK0_SIZE},
        {2, MP3D_BLOCK0_SIZE},
        {3, MP3D_BLOCK0_SIZE},
        {alignof(void *) - 1, MP3D_BLOCK0_SIZE},
        {alignof(void *) / 2, MP3D_BLOCK0_SIZE + 8},
    };
    for (const Case &c : cases) {
        Blocks b(c.off, 0, c.size);
        uint8_t *base = static_cast<uint8_t *>(b.s.mem_table.blocks[0].base);
        memset(base, 0xAB, c.size);
        // A marker that is never dereferenced; together with the 0xAB fill it reveals a write to
        // the block or to the session's state pointer.
        b.s.state = reinterpret_cast<void *>(0x1234);
        EXPECT_EQ(mp3d_decode_init(&b.s), MP3D_ERR_INIT) << c.off << " " << c.size;
        for (size_t i = 0; i < c.size; ++i) ASSERT_EQ(base[i], 0xAB) << c.off << " " << i;
        EXPECT_EQ(b.s.state, reinterpret_cast<void *>(0x1234));
    }
    // Every pointer-aligned base initialises.
    for (size_t off = alignof(void *); off < 16; off += alignof(void *)) {
        // With 8-byte pointers this runs for offset 8 alone, with 4-byte pointers for 4, 8 and 12.
        Blocks b(off);
        EXPECT_EQ(mp3d_decode_init(&b.s), MP3D_OK) << off;
    }
}

TEST(Init, AgainMidStreamEqualsAFreshStart) {
    Blocks b;
    ASSERT_EQ(mp3d_decode_init(&b.s), MP3D_OK);
    uint8_t *base = static_cast<uint8_t *>(b.s.mem_table.blocks[0].base);
    // The snapshot starts from zeroed memory and includes the pointers stored in the state, so it
    // can only be compared with another init of the same session at the same base.
    const std::vector<uint8_t> fresh(base, base + MP3D_BLOCK0_SIZE);

    // Walk a few frames so that histories, reservoir and the lock change.
    ts::HeaderFields h;  // MPEG-1 Layer III 128 kbit/s 44.1 kHz stereo
    std::vector<uint8_t> stream;
    for (int i = 0; i < 4; ++i) {
        auto f = ts::silent_frame(h);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    stream = ts::with_end_marker(stream);
    Mp3dFrameInfo info;
    int16_t pcm[1152];
    size_t pos = 0;
    // One call more than there are frames, each starting where the previous one stopped consuming.
    for (int i = 0; i < 5; ++i) {
        b.s.input = stream.data() + pos;
        b.s.input_length = int16_t(stream.size() - pos);
        mp3d_decode_frame(&b.s, &info, pcm);
        pos += size_t(b.s.consumed);
    }
    // Proves that the walk changed the state; otherwise the comparison at the end would show
    // little.
    ASSERT_EQ(b.state()->stream_locked, 1);
    // Silent frames may leave these histories at zero, so nonzero values are planted for the
    // second init to clear.
    b.state()->synthesis_state[5] = 77;
    b.state()->overlap_buffer[7] = 99;

    ASSERT_EQ(mp3d_decode_init(&b.s), MP3D_OK);
    const std::vector<uint8_t> again(base, base + MP3D_BLOCK0_SIZE);
    // The comparison covers every byte of block 0; block 1, which holds the spectrum, is left out.
    EXPECT_TRUE(fresh == again);
}

TEST(Version, TextIsConstantAndExact) {
    const char *expected =
        "KORVALE-TONEWORX_MP3D_ARM_02.10.00_CORTEX-A8  build on Jul  7 2011 11:02:16";
    const char *before = mp3d_decode_versionInfo();
    ASSERT_EQ(strlen(before), 75u);
    // 76 bytes take in the terminating zero after the 75 characters.
    EXPECT_EQ(memcmp(before, expected, 76), 0);
    ts::TestDecoder d;
    EXPECT_EQ(mp3d_decode_versionInfo(), before);
    EXPECT_STREQ(mp3d_decode_versionInfo(), expected);
}

// The wanted values equal (a * c + 2^30) >> 31, limited to 32 bits. For 1 and 0x40000000 that is
// 2^31 >> 31 = 1, whereas rounding to the high word first and doubling afterwards would give 0.
// INT32_MIN squared gives 2^62 >> 31 = 2^31, one too large, hence INT32_MAX.
TEST(Mulr, RoundsDoublesAndSaturates) {
    struct {
        int32_t a, c, want;
    } cases[] = {
        {0x40000000, 0x40000000, 0x20000000},
        {INT32_MIN, INT32_MIN, INT32_MAX},
        {1, 0x40000000, 1},            // 0.5 rounds up
        {-1, 0x40000000, 0},           // -0.5 rounds toward +inf
        {0x12345678, 0x7FFFFFFF, 0x12345678},
        {INT32_MAX, INT32_MIN, -INT32_MAX},
    };
    for (const auto &c : cases) EXPECT_EQ(mulr(c.a, c.c), c.want) << c.a << " " << c.c;
}
