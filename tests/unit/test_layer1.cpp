// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer I: dequantisation tables, allocation, scale factors and samples of a
// frame, and the regrouping of three frames into two blocks.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "bitstream/bitstream.h"
#include "frame/frame.h"
#include "layer12/layer12.h"
#include "synthesis/synthesis.h"
#include "tables/tables.h"
#include "layer12_support.h"
#include "test_support.h"

namespace {

using ts::HeaderFields;

using l12::icbrt_pow2;

}  // namespace

TEST(Layer1Tables, ScaleFactorsRoundedToNearest) {
    for (int i = 0; i < 63; ++i) {
        // round(y) = floor((floor(2y) + 1) / 2), and 2 * 2^(29 - i/3) is the
        // cube root of 2^(90 - i).
        const int64_t want = int64_t((icbrt_pow2(90 - i) + 1) / 2);
        EXPECT_EQ(sf_table[i], want) << "index " << i;
    }
    EXPECT_EQ(sf_table[0], 536870912);
    EXPECT_EQ(sf_table[3], 268435456);
    // The loop stops at index 62 because its formula would still give 256 for 63: the cube root of
    // 2^27 is 512, and 513 / 2 is 256. The table holds zero there instead, which matches the
    // silent samples that ScaleFactor63WarnsAndSilences expects.
    EXPECT_EQ(sf_table[63], 0);
}

TEST(Layer1Tables, LinearFactorsTruncated) {
    for (int nb = 2; nb <= 15; ++nb) {
        // This is 2^nb / (2^nb - 1) in Q28, cut by the integer division. For nb 2 it is 2^30 / 3 =
        // 357913941. The table starts at the narrowest width, hence the index nb - 2, and the
        // shift reaches 2^43 at nb 15, so the arithmetic needs 64 bits.
        const uint64_t want = (uint64_t(1) << (28 + nb)) / ((uint64_t(1) << nb) - 1);
        EXPECT_EQ(uint64_t(linear_table[nb - 2]), want) << "nb " << nb;
    }
}

namespace {

// A Layer I frame built field by field: allocation values as coded (nb - 1,
// 0 for none), scale factor indices, and one code per slot, channel and
// subband. Channel 1's allocation above the bound is channel 0's.
struct L1Frame {
    HeaderFields h;
    int alloc[2][32] = {};
    int scf[2][32] = {};
    uint32_t code[12][2][32] = {};

    // Frame length follows from these two fields: 384 samples at 32 kHz last 12 ms, which at 128
    // kbit/s is 1536 bits or 192 bytes. A test that allocates many wide subbands has to raise the
    // bitrate, because bytes() cuts whatever does not fit.
    L1Frame() {
        h.layer_bits = 3;
        h.bitrate_index = 4;      // 128 kbit/s
        h.sampling_frequency = 2; // 32 kHz: 192-byte frames
    }
    int channels() const { return h.mode == 3 ? 1 : 2; }
    // In joint stereo, mode_extension 0 to 3 puts the bound at subband 4, 8, 12 or 16. In the
    // other modes a bound of 32 means that no subband shares its codes.
    int bound() const { return h.mode == 1 ? 4 * h.mode_extension + 4 : 32; }
    // Gives the code width in bits, not the coded value: a coded 3 means 4-bit codes, and 0 means
    // nothing is sent. From the bound up, alloc[1] is ignored, so a test sets channel 0's entry to
    // switch on both channels.
    int nb(int ch, int sb) const {
        const int a = sb < bound() ? alloc[ch][sb] : alloc[0][sb];
        return a ? a + 1 : 0;
    }
    // Writes the fields in the order the decoder must read them: allocations, scale factors, then
    // the codes slot by slot, with the subband outside and the channel inside. Above the bound,
    // allocations and codes are written once per subband, but scale factors still once per
    // channel.
    std::vector<uint8_t> bytes() const {
        ts::BitWriter w;
        ts::put_header(w, h);
        const int nch = channels();
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < (sb < bound() ? nch : 1); ++ch) w.put(uint32_t(alloc[ch][sb]), 4);
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < nch; ++ch)
                if (nb(ch, sb)) w.put(uint32_t(scf[ch][sb]), 6);
        for (int s = 0; s < 12; ++s)
            for (int sb = 0; sb < 32; ++sb)
                for (int ch = 0; ch < (sb < bound() ? nch : 1); ++ch)
                    if (nb(ch, sb)) w.put(code[s][ch][sb], nb(ch, sb));
        std::vector<uint8_t> b = w.bytes();
        // Brings the frame to the length its header implies: a short payload is padded with zero
        // bytes and a long one is cut. Without this the next frame's header in a joined stream
        // would not sit where the decoder looks for it.
        b.resize(ts::frame_bytes(h));
        return b;
    }
    // Counts the same fields that bytes() writes after the header, so a test can compare it with
    // the bits the decoder consumed. Any change to the field layout in bytes() has to be repeated
    // here.
    size_t payload_bits() const {
        const int nch = channels();
        size_t n = 4 * size_t(bound() * nch + (32 - bound()));
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < nch; ++ch)
                if (nb(ch, sb)) n += 6;
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < (sb < bound() ? nch : 1); ++ch) n += 12 * size_t(nb(ch, sb));
        return n;
    }
};

using l12::cat;
using Parsed = l12::Parsed<L1Frame>;

// A frame's 12 slots per channel, decoded on their own.
struct Decoded {
    std::vector<int32_t> ch[2];
    int32_t status = -1;
    int32_t frame_status = 0;
    int32_t bits = 0;
};
// Runs the core decoder on a freshly parsed frame, so the bit count starts after what parsing has
// already consumed. The check on the parse status is EXPECT, since ASSERT cannot be used in a
// function that returns a value.
Decoded decode_core(const L1Frame &f, uint32_t fill = 0x55555555u) {
    Parsed p(f);
    Decoded r;
    EXPECT_EQ(p.status, MP3D_OK);
    // Both buffers are painted before decoding, which lets a test tell a sample written as zero
    // from one that was not written at all.
    for (auto &c : r.ch) c.assign(384, int32_t(fill));
    int32_t *const bufs[2] = {r.ch[0].data(), r.ch[1].data()};
    const int32_t t = sstell1(p.s());
    r.status = mp1_decode_frame_core(bufs, p.s());
    r.bits = sstell1(p.s()) - t;
    r.frame_status = p.s()->frame_status;
    return r;
}

// The standard's value, 2^nb / (2^nb - 1) * (s + 2^(1 - nb)) * scalefactor, Q28.
double reference_sample(int nb, uint32_t code, int i) {
    // Codes are offset binary: flipping the top bit gives two's complement, which the next line
    // sign-extends. With nb 4, code 14 becomes 6 and s = 0.75, so (0.75 + 0.125) * 16/15 = 0.933.
    // Code 0 becomes -8 and gives -0.933, so the scale is symmetric about zero.
    const uint32_t flipped = code ^ (1u << (nb - 1));
    const int v = (flipped >> (nb - 1)) ? int(flipped) - (1 << nb) : int(flipped);
    const double s = double(v) / double(1 << (nb - 1));
    const double sf = i == 63 ? 0.0 : pow(2.0, 1.0 - i / 3.0);
    return double(1 << nb) / double((1 << nb) - 1) * (s + pow(2.0, 1 - nb)) * sf * 268435456.0;
}

}  // namespace

// The expected numbers include the fixed-point path's own rounding, so they are compared exactly.
// For nb 2, index 0 and code 2 the formula gives 357913941.33, but the wanted value is 357913940,
// twice the 178956970 of index 3. Code 0 goes the other way, from -178956970.67 to -178956971.
TEST(Layer1, WorkedSamples) {
    struct Case {
        int nb, scf;
        uint32_t codes[4];
        int32_t want[4];
        int count;
    };
    const Case cases[] = {
        {2, 3, {0, 1, 2, 3}, {-178956971, 0, 178956970, 357913941}, 4},
        {2, 0, {0, 1, 2, 3}, {-357913942, 0, 357913940, 715827882}, 4},
        {15, 0, {0, 32767}, {-536854528, 536887296}, 2},
    };
    for (const Case &c : cases) {
        L1Frame f;
        f.h.mode = 3;
        f.alloc[0][7] = c.nb - 1;
        f.scf[0][7] = c.scf;
        for (int s = 0; s < 12; ++s) f.code[s][0][7] = c.codes[s % c.count];
        const Decoded d = decode_core(f);
        ASSERT_EQ(d.status, MP3D_OK);
        for (int s = 0; s < 12; ++s)
            EXPECT_EQ(d.ch[0][size_t(32 * s + 7)], c.want[s % c.count]) << "nb " << c.nb << " slot " << s;
    }
}

TEST(Layer1, EveryWidthAgreesWithTheStandardsFormula) {
    L1Frame f;
    f.h.mode = 3;
    // Widths 2 to 15 each appear twice, which takes 128 + 28 * 6 + 24 * 119 = 3152 bits. The
    // default 192-byte frame has 1536 bits, while this bitrate gives 5376.
    f.h.bitrate_index = 14;  // 448 kbit/s: room for every width at once
    const int indices[] = {0, 2, 3, 20, 45, 62};
    uint32_t seed = 99;
    for (int sb = 0; sb < 28; ++sb) {
        const int nb = 2 + sb % 14;
        f.alloc[0][sb] = nb - 1;
        // The six indices and the 14 widths run at different periods, so the two subbands of one
        // width get different scale factors: nb 2 has index 0 in subband 0 and index 3 in subband
        // 14.
        f.scf[0][sb] = indices[sb % 6];
        for (int s = 0; s < 12; ++s) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t top = (1u << nb) - 1;
            // Slots 0 to 2 hold the lowest code, the highest below all ones, and all ones. The
            // remaining slots take the remainder modulo top, which cannot produce all ones.
            f.code[s][0][sb] = s == 0 ? 0 : s == 1 ? top - 1 : s == 2 ? top : (seed >> 9) % top;
        }
    }
    const Decoded d = decode_core(f);
    ASSERT_EQ(d.status, MP3D_OK);
    EXPECT_EQ(size_t(d.bits), f.payload_bits());
    for (int sb = 0; sb < 32; ++sb)
        for (int s = 0; s < 12; ++s) {
            const int32_t got = d.ch[0][size_t(32 * s + sb)];
            // Subbands 28 to 31 have no allocation, yet the decoder must write zeros there, or the
            // paint from decode_core would show.
            if (sb >= 28) {
                EXPECT_EQ(got, 0);
                continue;
            }
            const double want = reference_sample(f.nb(0, sb), f.code[s][0][sb], f.scf[0][sb]);
            EXPECT_NEAR(double(got), want, 6.0) << "nb " << f.nb(0, sb) << " slot " << s;
        }
}

TEST(Layer1, JointStereoSharesCodesAboveTheBound) {
    L1Frame f;
    f.h.mode = 1;
    f.h.mode_extension = 0;  // bound 4
    f.alloc[0][0] = 1;
    f.alloc[1][0] = 2;
    f.scf[0][0] = 3;
    f.scf[1][0] = 6;
    // Channel 1's own entry for subband 4 stays 0. Its samples can match the formula below only if
    // the decoder takes the width and the codes from channel 0 and the scale factor, 9 instead of
    // 3, from channel 1.
    f.alloc[0][4] = 3;  // nb 4 for both channels
    f.scf[0][4] = 3;
    f.scf[1][4] = 9;
    f.alloc[0][31] = 1;
    f.scf[0][31] = 10;
    f.scf[1][31] = 1;
    for (int s = 0; s < 12; ++s) {
        f.code[s][0][0] = uint32_t(s % 3);
        f.code[s][1][0] = uint32_t(s % 7);
        f.code[s][0][4] = uint32_t(14 - s);
        f.code[s][0][31] = uint32_t(s % 3);
    }
    const Decoded d = decode_core(f);
    ASSERT_EQ(d.status, MP3D_OK);
    // 4 x 2 + 28 allocation fields, six scale factors, codes once per subband above 4.
    EXPECT_EQ(d.bits, 4 * (8 + 28) + 6 * 6 + 12 * (2 + 3 + 4 + 2));
    for (int s = 0; s < 12; ++s) {
        const size_t i = size_t(32 * s);
        EXPECT_NEAR(d.ch[0][i], reference_sample(2, f.code[s][0][0], 3), 6.0);
        EXPECT_NEAR(d.ch[1][i], reference_sample(3, f.code[s][1][0], 6), 6.0);
        EXPECT_NEAR(d.ch[0][i + 4], reference_sample(4, f.code[s][0][4], 3), 6.0);
        EXPECT_NEAR(d.ch[1][i + 4], reference_sample(4, f.code[s][0][4], 9), 6.0);
        EXPECT_NEAR(d.ch[0][i + 31], reference_sample(2, f.code[s][0][31], 10), 6.0);
        EXPECT_NEAR(d.ch[1][i + 31], reference_sample(2, f.code[s][0][31], 1), 6.0);
        for (int sb : {1, 2, 3, 5, 17, 30}) {
            EXPECT_EQ(d.ch[0][i + size_t(sb)], 0);
            EXPECT_EQ(d.ch[1][i + size_t(sb)], 0);
        }
    }
}

TEST(Layer1, SingleChannelReadsOneFieldOfEach) {
    L1Frame f;
    f.h.mode = 3;
    f.alloc[0][0] = 4;
    f.alloc[0][31] = 4;
    f.scf[0][0] = 5;
    f.scf[0][31] = 6;
    const Decoded d = decode_core(f, 0x12345678u);
    ASSERT_EQ(d.status, MP3D_OK);
    // Subbands 0 and 31 use 5-bit codes, so the sum is 128 + 12 + 120 = 260 bits. A decoder that
    // read a second channel's fields would overshoot it.
    EXPECT_EQ(d.bits, 32 * 4 + 2 * 6 + 12 * 2 * 5);
    EXPECT_EQ(d.ch[1][0], 0x12345678) << "channel 1's buffer is not touched";
}

TEST(Layer1, AllocationFifteenEndsTheFrame) {
    for (int sb : {0, 31}) {
        L1Frame f;
        f.alloc[0][3] = 5;
        f.scf[0][3] = 7;
        // The 15 sits in channel 1, the second field of its subband, so the bits read are whole
        // pairs: 8 for subband 0 and 256 for subband 31. In the second case the valid entry in
        // subband 3 has already been read, and still no sample may be written.
        f.alloc[1][sb] = 15;
        const Decoded d = decode_core(f, 0x0BADF00Du);
        EXPECT_EQ(d.status, MP3D_ERR_ALLOCATION);
        EXPECT_EQ(d.bits, 4 * 2 * (sb + 1)) << "nothing read after the value 15";
        for (int ch = 0; ch < 2; ++ch)
            for (int32_t v : d.ch[ch]) ASSERT_EQ(v, 0x0BADF00D) << "subband " << sb;
    }
}

TEST(Layer1, ScaleFactor63WarnsAndSilences) {
    L1Frame f;
    f.h.mode = 3;
    f.alloc[0][2] = 14;
    f.scf[0][2] = 63;
    f.alloc[0][3] = 1;
    f.scf[0][3] = 3;
    for (int s = 0; s < 12; ++s) f.code[s][0][2] = 32767, f.code[s][0][3] = 2;
    const Decoded d = decode_core(f);
    ASSERT_EQ(d.status, MP3D_OK);
    // The warning is reported through frame_status while the return value stays MP3D_OK, so a
    // caller has to look at both.
    EXPECT_EQ(d.frame_status, MP3D_WARN_SCALEFACTOR);
    for (int s = 0; s < 12; ++s) {
        EXPECT_EQ(d.ch[0][size_t(32 * s + 2)], 0);
        EXPECT_EQ(d.ch[0][size_t(32 * s + 3)], 178956970) << "decoding goes on";
    }
}

namespace {

// A stereo frame whose every slot, channel and subband has its own code.
L1Frame busy_frame(int seed) {
    L1Frame f;
    for (int ch = 0; ch < 2; ++ch)
        for (int sb = 0; sb < 8; ++sb) {
            f.alloc[ch][sb] = 3;  // nb 4
            // The modulus keeps the indices at 19 or below, clear of the warning index 63, and the
            // codes below stay at 14 or less, under the all-ones pattern of 4 bits.
            f.scf[ch][sb] = (seed + 3 * sb + ch) % 20;
        }
    for (int s = 0; s < 12; ++s)
        for (int ch = 0; ch < 2; ++ch)
            for (int sb = 0; sb < 8; ++sb)
                f.code[s][ch][sb] = uint32_t((7 * s + 3 * sb + 5 * ch + 11 * seed) % 15);
    return f;
}

using l12::Driver;

// The synthesis of expected blocks (slot order, Q28) in a decoder of its
// own, with its own history.
struct Reference {
    // This decoder's synthesis history carries over from one block() call to the next. A test must
    // therefore ask for the blocks in stream order, once each, and start a new Reference where the
    // decoder under test has cleared its history.
    ts::TestDecoder d;
    int16_t pcm[1152];
    void clear_history() { memset(d.state()->synthesis_state, 0, 2 * 1092 * sizeof(int32_t)); }
    const int16_t *block(const std::vector<int32_t> block[2]) {
        Mp3dState *s = d.state();
        for (int16_t &v : pcm) v = 0x5A5A;
        for (int ch = 0; ch < 2; ++ch) {
            memcpy(s->spectrum[ch], block[ch].data(), 576 * sizeof(int32_t));
            // Recoding has to come before synthesis, because it turns the slot-ordered block into
            // the layout that MP2D_USE_MP3QMFS is given. Each channel has its own 1092 words of
            // history.
            MP2D_Recoder_MP2_To_MP3(s->spectrum[ch], s->granule_scratch);
            MP2D_USE_MP3QMFS(s->spectrum[ch], s->synthesis_state + ch * 1092, pcm, ch, 2, s);
        }
        return pcm;
    }
};

// Block of `first` slots [a0, a0 + na) followed by `second` slots [b0, ...).
void make_block(std::vector<int32_t> out[2], const Decoded &first, int a0, int na,
                const Decoded &second, int b0) {
    // A block is 18 slots of 32 values, so the second frame supplies 18 - na slots. A decoded
    // frame holds 12, so a0 + na and b0 + 18 - na must not exceed 12; the calls below use 12 + 6
    // and 6 + 12.
    for (int ch = 0; ch < 2; ++ch) {
        out[ch].assign(576, 0);
        memcpy(out[ch].data(), first.ch[ch].data() + 32 * a0, size_t(32 * na) * sizeof(int32_t));
        memcpy(out[ch].data() + 32 * na, second.ch[ch].data() + 32 * b0,
               size_t(32 * (18 - na)) * sizeof(int32_t));
    }
}

}  // namespace

TEST(Layer1, ThreeFramesMakeTwoBlocks) {
    std::vector<L1Frame> frames;
    std::vector<Decoded> dec;
    std::vector<uint8_t> stream;
    for (int i = 0; i < 6; ++i) {
        frames.push_back(busy_frame(i));
        dec.push_back(decode_core(frames.back()));
        const auto b = frames.back().bytes();
        stream.insert(stream.end(), b.begin(), b.end());
    }
    Driver dr(ts::with_end_marker(stream));
    Reference ref;
    // Three frames of 12 slots fill exactly two blocks of 18. The second run shows that the cycle
    // starts over after the third frame, and since ref lives outside the loop, that the synthesis
    // history continues across it.
    for (int run = 0; run < 2; ++run) {
        const Decoded &A = dec[size_t(3 * run)], &B = dec[size_t(3 * run + 1)],
                      &C = dec[size_t(3 * run + 2)];
        ASSERT_EQ(dr.call(), MP3D_NO_OUTPUT) << "run " << run;
        EXPECT_TRUE(dr.pcm_untouched());
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(memcmp(dr.s()->spectrum[ch], A.ch[ch].data(), 384 * sizeof(int32_t)), 0)
                << "frame A kept, channel " << ch;

        ASSERT_EQ(dr.call(), MP3D_OK);
        std::vector<int32_t> blk[2];
        make_block(blk, A, 0, 12, B, 0);
        EXPECT_EQ(memcmp(dr.pcm, ref.block(blk), sizeof dr.pcm), 0) << "A0-A11 + B0-B5";
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(memcmp(dr.s()->spectrum[ch], B.ch[ch].data() + 6 * 32, 192 * sizeof(int32_t)), 0)
                << "B6-B11 carried, channel " << ch;

        ASSERT_EQ(dr.call(), MP3D_OK);
        make_block(blk, B, 6, 6, C, 0);
        EXPECT_EQ(memcmp(dr.pcm, ref.block(blk), sizeof dr.pcm), 0) << "B6-B11 + C0-C11";
    }
}

TEST(Layer1, FailedFrameAdvancesThePhase) {
    const L1Frame a = busy_frame(1), c = busy_frame(2), e = busy_frame(3);
    L1Frame b = busy_frame(4);
    // The bad allocation makes the middle frame of the cycle fail. The failure still uses up its
    // place, so c is handled as the third frame and not as a repeat of the second.
    b.alloc[1][20] = 15;
    Driver dr(ts::with_end_marker(cat({a.bytes(), b.bytes(), c.bytes(), e.bytes()})));
    EXPECT_EQ(dr.call(), MP3D_NO_OUTPUT);
    EXPECT_EQ(dr.call(), MP3D_ERR_ALLOCATION);
    EXPECT_TRUE(dr.pcm_untouched());
    // Phase 2 completes the block from what the buffers hold: A0-A5 (the
    // carried slots that B would have replaced were never written), then C.
    ASSERT_EQ(dr.call(), MP3D_OK);
    Reference ref;  // the failure cleared the histories
    std::vector<int32_t> blk[2];
    make_block(blk, decode_core(a), 0, 6, decode_core(c), 0);
    EXPECT_EQ(memcmp(dr.pcm, ref.block(blk), sizeof dr.pcm), 0);
    EXPECT_EQ(dr.call(), MP3D_NO_OUTPUT) << "frame e starts the next run";
}

TEST(Layer1, GarbageAfterAFrameThenPhaseZeroStillSaysNoOutput) {
    const L1Frame a = busy_frame(5), b = busy_frame(6), c = busy_frame(7);
    const L1Frame d = busy_frame(8), e = busy_frame(9), g = busy_frame(10);
    Driver dr(ts::with_end_marker(
        cat({a.bytes(), b.bytes(), std::vector<uint8_t>(40, 0x55), c.bytes(), d.bytes(), e.bytes(),
             g.bytes()})));
    EXPECT_EQ(dr.call(), MP3D_NO_OUTPUT);
    EXPECT_EQ(dr.call(), MP3D_ERR_NEXT_SYNC) << "b is followed by garbage";
    // Plants a mark in the synthesis history so that the next call can be seen to clear it. That
    // call produces no samples, so the PCM could not show it.
    dr.s()->synthesis_state[5] = 77;
    // The search skips b's body and the garbage (sync_lost), and c is phase
    // 0 again: no samples, and the call must say so although it cleared the
    // histories.
    EXPECT_EQ(dr.call(), MP3D_NO_OUTPUT);
    EXPECT_TRUE(dr.pcm_untouched());
    EXPECT_EQ(dr.s()->synthesis_state[5], 0);
    EXPECT_EQ(dr.s()->sync_lost, 0);
    ASSERT_EQ(dr.call(), MP3D_OK);
    Reference ref;
    std::vector<int32_t> blk[2];
    make_block(blk, decode_core(c), 0, 12, decode_core(d), 0);
    EXPECT_EQ(memcmp(dr.pcm, ref.block(blk), sizeof dr.pcm), 0) << "c0-c11 + d0-d5";
    // Frame e completes the second block and g opens a new cycle, which confirms that counting
    // restarted at c rather than at the frame before the garbage.
    EXPECT_EQ(dr.call(), MP3D_OK);
    EXPECT_EQ(dr.call(), MP3D_NO_OUTPUT);
}
