// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Joint stereo: mid/side and intensity, in place on both channels'
// requantised spectra (bitstream order, before reordering). Intensity cuts
// the granule into runs with one position each; one loop applies them.
#include <stdlib.h>
#include <string.h>

#include "fixed_point.h"
#include "layer3/hybrid_simd.h"
#include "layer3/layer3.h"
#include "simd_level.h"

namespace {

const int32_t kPosNone = 31;  // below the bound, or an illegal position
const int32_t kInvSqrt2 = 0x5A82799A;  // 2^-0.5

bool is_long_granule(const GranuleChannelInfo *g) {
    return !g->window_switching_flag || g->block_type != 2;
}

// MPEG-1 positions run 0-6; 7 is illegal and so, here, are 8-15 (bands
// with 4-bit scale factors), which the factor table does not cover.
// MPEG-2/2.5 positions run 0-30; 31 marks the illegal ones.
int16_t position(int32_t v, int32_t lsf) {
    const int32_t limit = lsf ? 30 : 6;
    return int16_t(v > limit || v < 0 ? kPosNone : v);
}

struct RunList {
    int32_t *runs;
    int32_t count;
    void add(int32_t first, int32_t last, int32_t pos) {
        if (first > last) return;
        runs[3 * count] = first;
        runs[3 * count + 1] = last;
        runs[3 * count + 2] = pos;
        ++count;
    }
};

bool run_has_signal(const int32_t *right, const int16_t *F, int32_t r, int32_t last) {
    if (F[r] > last) return false;  // above the last decoded value all is 0
    for (int32_t i = F[r + 1] - 1; i >= F[r]; --i)
        if (right[i]) return true;
    return false;
}

// Walks down from `start`; three trackers take turns, so each follows one
// window, and each closes at the first run with signal in channel 1.
void descend(int32_t *flags, const int32_t *right, const int16_t *F, int32_t start,
             int32_t last) {
    bool open[3] = {true, true, true};
    int32_t t = 0, open_count = 3;
    for (int32_t r = start; r >= 0; --r) {
        if (!open_count) {
            flags[r] = 0;
        } else if (!open[t]) {
            flags[r] = 0;
        } else if (run_has_signal(right, F, r, last)) {
            flags[r] = 0;
            open[t] = false;
            --open_count;
        } else {
            flags[r] = 1;
        }
        t = t == 2 ? 0 : t + 1;
    }
}

int32_t lowest_marked(const int32_t *flags, int32_t n) {
    for (int32_t r = 0; r < n; ++r)
        if (flags[r]) return r;
    return n - 1;
}

void add_flagged_runs(RunList &list, const int16_t *F, const int32_t *flags, const int16_t *pos,
                      int32_t r0, int32_t n) {
    list.add(0, F[r0] - 1, kPosNone);
    for (int32_t r = r0; r < n; ++r) list.add(F[r], F[r + 1] - 1, flags[r] ? pos[r] : kPosNone);
}

}  // namespace

void set_intensity_illpos(ScalefactorStore *store, const GranuleChannelInfo *g1,
                          Mp3dState *state) {
    ScalefactorChannel &c = store->ch[1];
    const uint8_t *ip = state->is_positions;
    if (is_long_granule(g1)) {
        for (int b = 0; b < 21; ++b) c.scalefac_l[b] = ip[b];
        return;
    }
    int i = 0, first = 0;
    if (g1->mixed_block_flag) {
        for (; i < 6; ++i) c.scalefac_l[i] = ip[i];
        first = 3;
    }
    for (int b = first; b < 12; ++b)
        for (int w = 0; w < 3; ++w) c.scalefac_s[w][b] = ip[i++];
}

void copy_scale_fac_short_test(const ScalefactorStore *store, int16_t *position_list,
                               int32_t first_band, int32_t offset, int32_t lsf) {
    const ScalefactorChannel &c = store->ch[1];
    int16_t *out = position_list + offset;
    for (int32_t b = first_band; b < 13; ++b)
        for (int w = 0; w < 3; ++w)
            *out++ = position(c.scalefac_s[w][b < 12 ? b : 11], lsf);  // band 12 has none
}

void stereo_apply_runs_c(int32_t *left, int32_t *right, const int32_t *runs, int32_t ms,
                         int32_t intensity, int32_t run_count, const int32_t *factor_table) {
    if (!intensity) {
        if (!ms) return;
        for (int i = 0; i < 576; ++i) {
            const int32_t l = left[i], r = right[i];
            left[i] = fx::add_w(l, r);
            right[i] = fx::sub_w(l, r);
        }
        return;
    }
    for (int32_t n = 0; n < run_count; ++n) {
        const int32_t first = runs[3 * n], last = runs[3 * n + 1], pos = runs[3 * n + 2];
        if (pos == kPosNone) {
            if (!ms) continue;
            for (int32_t i = first; i <= last; ++i) {
                const int32_t l = left[i], r = right[i];
                left[i] = fx::add_w(l, r);
                right[i] = fx::sub_w(l, r);
            }
            continue;
        }
        const int32_t kl = factor_table[2 * pos], kr = factor_table[2 * pos + 1];
        for (int32_t i = first; i <= last; ++i) {
            const int32_t l = left[i];
            if (ms) {
                // The doubling and 2^-0.5 give sqrt(2): undo the mid/side
                // factor the exponent already put on these values.
                left[i] = fx::mulr(fx::dbl_w(fx::mulr(l, kl)), kInvSqrt2);
                right[i] = fx::mulr(fx::dbl_w(fx::mulr(l, kr)), kInvSqrt2);
            } else {
                left[i] = fx::mulr(l, kl);
                right[i] = fx::mulr(l, kr);
            }
        }
    }
}

void stereo_apply_runs(int32_t *left, int32_t *right, const int32_t *runs, int32_t ms,
                       int32_t intensity, int32_t run_count, const int32_t *factor_table) {
#if defined(MP3D_TWIN)
#if defined(MP3D_CHECK_SIMD) && MP3D_CHECK_SIMD
    // The scalar twin on copies; any difference aborts.
    int32_t rl[576], rr[576];
    memcpy(rl, left, sizeof rl);
    memcpy(rr, right, sizeof rr);
    stereo_apply_runs_c(rl, rr, runs, ms, intensity, run_count, factor_table);
    MP3D_TWIN(stereo_apply_runs)(left, right, runs, ms, intensity, run_count, factor_table);
    if (memcmp(rl, left, sizeof rl) || memcmp(rr, right, sizeof rr)) abort();
#else
    MP3D_TWIN(stereo_apply_runs)(left, right, runs, ms, intensity, run_count, factor_table);
#endif
#else
    stereo_apply_runs_c(left, right, runs, ms, intensity, run_count, factor_table);
#endif
}

// The run loop at the decoder's level: SSE4.1 where it has it, the scalar
// reference at SIMD_SCALAR, else the build's choice.
static void apply_runs(int32_t *left, int32_t *right, const int32_t *runs, int32_t ms,
                       int32_t intensity, int32_t run_count, const int32_t *factor_table,
                       int32_t level) {
#if defined(MP3D_HAVE_SSE2)
    if (level >= SIMD_SSE41)
        return stereo_apply_runs_sse41(left, right, runs, ms, intensity, run_count, factor_table);
#endif
    if (level == SIMD_SCALAR)
        return stereo_apply_runs_c(left, right, runs, ms, intensity, run_count, factor_table);
    stereo_apply_runs(left, right, runs, ms, intensity, run_count, factor_table);
}

void III_stereo(int32_t *spectrum, ScalefactorStore *store, const GranuleChannelInfo *g1,
                Mp3dState *state) {
    const FrameHeader &h = state->header;
    const int32_t lsf = h.version == 0 || h.version == 2;
    const int32_t ms = h.mode == 1 && (h.mode_extension & 2);
    const int32_t intensity = h.mode == 1 && (h.mode_extension & 1);
    const int32_t key = 3 * h.version + h.sampling_frequency;
    if (lsf) set_intensity_illpos(store, g1, state);
    if (state->frame_params->channels < 2) return;

    int32_t *left = spectrum, *right = spectrum + 576;
    const int32_t *factors =
        lsf ? state->LSF_k_val_table[g1->scalefac_compress & 1][0] : state->is_ratio_table;
    RunList list{state->granule_scratch, 0};
    if (intensity) {
        const int16_t *rec = state->sfBandIndex[key];
        const ScalefactorChannel &c = store->ch[1];
        const int32_t last = state->last_decoded_index;
        int16_t pos[40];
        int32_t flags[40] = {};
        if (is_long_granule(g1)) {
            const int16_t *F = rec;
            for (int b = 0; b < 21; ++b) pos[b] = position(c.scalefac_l[b], lsf);
            int32_t j = 0;
            while (j < 22 && F[j] <= last) ++j;
            list.add(0, F[j] - 1, kPosNone);
            for (int32_t b = j; b < 21; ++b) list.add(F[b], F[b + 1] - 1, pos[b]);
            if (j <= 21) {
                // Band 21 has no scale factor and borrows band 20's position;
                // MPEG-2/2.5 only when band 20 is an intensity band itself.
                const int32_t top = (lsf && j == 21) ? 0 : pos[20];
                list.add(F[21], 575, top);
            }
        } else if (!g1->mixed_block_flag) {
            const int16_t *F = rec + 23;
            const int32_t H = 39;
            copy_scale_fac_short_test(store, pos, 0, 0, lsf);
            int32_t j = 0;
            while (j <= 36 && F[j] <= last) j += 3;
            if (j > 36) j = 38;
            for (int32_t r = j; r < H; ++r) flags[r] = 1;
            descend(flags, right, F, j, last);
            if (lsf) {
                // Band 12 borrows band 11's position of its window only when
                // that band is an intensity band itself.
                for (int w = 0; w < 3; ++w)
                    if (!flags[33 + w]) pos[36 + w] = 0;
            }
            add_flagged_runs(list, F, flags, pos, lowest_marked(flags, H), H);
        } else {
            const int16_t *F = rec + 65;
            const int32_t G = lsf ? 6 : 8, H = G + 30;
            for (int b = 0; b < G; ++b) pos[b] = position(c.scalefac_l[b], lsf);
            copy_scale_fac_short_test(store, pos, 3, G, lsf);
            if (F[G] > last) {
                for (int32_t r = G; r < H; ++r) flags[r] = 1;
                descend(flags, right, F, G, last);
                add_flagged_runs(list, F, flags, pos, lowest_marked(flags, H), H);
            } else {
                int32_t r1 = 0;
                while (r1 < H - 1 && F[r1] <= last) ++r1;
                list.add(0, F[r1] - 1, kPosNone);
                for (int32_t r = r1; r < H; ++r) list.add(F[r], F[r + 1] - 1, pos[r]);
            }
        }
    }
    apply_runs(left, right, list.runs, ms, intensity, list.count, factors, state->simd_level);

    // Channel 1's filterbank must cover what intensity copied from channel 0.
    const int16_t n = state->active_subbands[0] > state->active_subbands[1]
                          ? state->active_subbands[0] : state->active_subbands[1];
    state->active_subbands[0] = state->active_subbands[1] = n;
}
