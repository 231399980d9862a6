// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer I: one frame of 12 slots per call, regrouped so that three frames
// give two blocks of 18 slots: A0-A11 + B0-B5, then B6-B11 + C0-C11.
#include <string.h>

#include "bitstream/bitstream.h"
#include "layer12/layer12.h"
#include "synthesis/synthesis.h"

namespace {

constexpr size_t kSlot = 32;  // values per slot
constexpr size_t kSlotBytes = kSlot * sizeof(int32_t);

// 2^nb / (2^nb - 1) * (s + 2^(1 - nb)) * scalefactor in Q28, truncating,
// with the factors' words at hand. The code's sign-flipped value times
// 2^(29 - nb) is the code moved to the top with its top bit inverted,
// shifted down by 3; the offset term is 2^(29 - nb).
inline int32_t dequantize(uint32_t code, int32_t nb, int32_t linear, int32_t scale) {
    const int32_t top = int32_t((code << (32 - nb)) ^ 0x80000000u);
    const int32_t x = (top >> 3) + (int32_t(1) << (29 - nb));
    const int32_t t = int32_t((int64_t(x) * linear) >> 28);
    return int32_t((int64_t(t) * scale) >> 28);
}

void hand_off(int16_t *pcm, int32_t nch, Mp3dState *s) {
    for (int32_t ch = 0; ch < nch; ++ch) {
        MP2D_Recoder_MP2_To_MP3(s->spectrum[ch], s->granule_scratch);
        MP2D_USE_MP3QMFS(s->spectrum[ch], s->synthesis_state + ch * layout::kSynthesisWords, pcm,
                         ch, nch, s);
    }
}

}  // namespace

void mp1_decode_init(Mp3dState *state) {
    state->frames_decoded = 0;
}

int32_t mp1_decode_frame_core(int32_t *const *frame_buffers, Mp3dState *state) {
    const FrameHeader &h = state->header;
    const int32_t nch = h.mode == 3 ? 1 : 2;
    const int32_t bound = h.mode == 1 ? 4 * h.mode_extension + 4 : 32;

    int32_t nb[2][32];
    int32_t scf[2][32];
    LocalBitReader bits(state);
    for (int32_t sb = 0; sb < 32; ++sb) {
        for (int32_t ch = 0; ch < nch; ++ch) {
            if (sb >= bound && ch == 1) {
                nb[1][sb] = nb[0][sb];
                continue;
            }
            const int32_t a = int32_t(bits.get_short(4));
            if (a == 15) {
                bits.store(state);
                return MP3D_ERR_ALLOCATION;
            }
            nb[ch][sb] = a ? a + 1 : 0;
        }
    }
    for (int32_t sb = 0; sb < 32; ++sb)
        for (int32_t ch = 0; ch < nch; ++ch)
            if (nb[ch][sb]) {
                scf[ch][sb] = int32_t(bits.get_short(6));
                if (scf[ch][sb] == 63) state->frame_status = MP3D_WARN_SCALEFACTOR;
            }

    // The scale factors' words, in place of their indexes (looked up once
    // per frame; the stack holds no more than the two arrays).
    for (int32_t ch = 0; ch < nch; ++ch)
        for (int32_t sb = 0; sb < 32; ++sb)
            if (nb[ch][sb]) scf[ch][sb] = state->sf_table[scf[ch][sb]];
    const int32_t *const linear = state->linear_table - 2;  // by nb
    for (int32_t slot = 0; slot < 12; ++slot) {
        const size_t base = size_t(slot) * kSlot;
        for (int32_t sb = 0; sb < bound; ++sb)
            for (int32_t ch = 0; ch < nch; ++ch) {
                const int32_t n = nb[ch][sb];
                frame_buffers[ch][base + sb] =
                    n ? dequantize(bits.get_short(n), n, linear[n], scf[ch][sb]) : 0;
            }
        for (int32_t sb = bound; sb < 32; ++sb) {
            const int32_t n = nb[0][sb];
            if (n == 0) {
                for (int32_t ch = 0; ch < nch; ++ch) frame_buffers[ch][base + sb] = 0;
                continue;
            }
            const uint32_t code = bits.get_short(n);
            for (int32_t ch = 0; ch < nch; ++ch)
                frame_buffers[ch][base + sb] = dequantize(code, n, linear[n], scf[ch][sb]);
        }
    }
    bits.store(state);
    return MP3D_OK;
}

int32_t mp1_decode_frame(int16_t *pcm, Mp3dState *state) {
    // Channel 1's frame lives in the overlap region: Layer I has no overlap.
    int32_t *const frame[2] = {state->granule_scratch, state->overlap_buffer};
    const int32_t status = mp1_decode_frame_core(frame, state);
    if (status) return status;

    const int32_t nch = state->header.mode == 3 ? 1 : 2;
    int32_t *const carry = state->overlap_buffer;
    switch (state->frames_decoded % 3) {
        case 0:
            for (int32_t ch = 0; ch < nch; ++ch)
                memcpy(state->spectrum[ch], frame[ch], 12 * kSlotBytes);
            state->frame_status = MP3D_NO_OUTPUT;
            break;
        case 1:
            for (int32_t ch = 0; ch < nch; ++ch)
                memcpy(state->spectrum[ch] + 12 * kSlot, frame[ch], 6 * kSlotBytes);
            // The recoding uses granule_scratch as its temporary, so channel
            // 0's second half moves next to channel 1's, which stays put.
            memcpy(carry + 12 * kSlot, frame[0] + 6 * kSlot, 6 * kSlotBytes);
            hand_off(pcm, nch, state);
            memcpy(state->spectrum[1], carry + 6 * kSlot, 6 * kSlotBytes);
            memcpy(state->spectrum[0], carry + 12 * kSlot, 6 * kSlotBytes);
            break;
        default:
            for (int32_t ch = 0; ch < nch; ++ch)
                memcpy(state->spectrum[ch] + 6 * kSlot, frame[ch], 12 * kSlotBytes);
            hand_off(pcm, nch, state);
            break;
    }
    return MP3D_OK;
}
