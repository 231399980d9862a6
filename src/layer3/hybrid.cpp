// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Hybrid filterbank: alias reduction, IMDCT (36-point long, three 12-point
// short), window and overlap-add, two subbands per step. Output is the
// synthesis input at 2^23 = 1.0, not frequency-inverted.
#include <stdlib.h>
#include <string.h>

#include "fixed_point.h"
#include "layer3/hybrid_long.h"
#include "layer3/hybrid_simd.h"
#include "layer3/layer3.h"
#include "simd_level.h"
#include "tables/tables.h"

using fx::add_w;
using fx::asr;
using fx::mulr;
using fx::shl_w;
using fx::sub_w;

// Stores the addresses of the constant tables in the state. The transforms below, scalar and
// vector, read their coefficients through these pointers, so this must run before the first
// granule is filtered.
void init_hybridTables(Mp3dState *s) {
    s->Cs_Ca_tbl_lf = Cs_Ca_tbl_lf;
    s->coef_cos_short = coef_cos_short;
    s->coef_cos_long = coef_cos_long;
    s->idct_III_coeff = idct_III_coeff;
    s->imdct_win_lf_root = imdct_win_lf_root;
    s->armACMP3_DWindow = armACMP3_DWindow;
}


namespace {

// The scalar twins: mulr for every product, the tables of the state.
struct ScalarProducts {
    static int32_t mul(int32_t a, int32_t k) { return fx::mulr(a, k); }
    // The index in the first argument is ignored: the scalar form computes current-window and
    // previous-window products the same way, with one rounded multiply.
    static int32_t mul_cur(int, int32_t a, int32_t w) { return fx::mulr(a, w); }
    static int32_t mul_prev(int32_t a, int32_t w) { return fx::mulr(a, w); }
    static int32_t half(int32_t a) { return fx::half(a); }
    static int32_t avg(int32_t a, int32_t b) { return fx::avg(a, b); }
    template <int n, class F>
    static void each(F f) {
        // One index at a time in ascending order, where a vector version may handle several
        // indices together.
        for (int i = 0; i < n; ++i) f(i);
    }
    static const int32_t *cs_ca(const Mp3dState *st) { return st->Cs_Ca_tbl_lf; }
    static const int32_t *idct(const Mp3dState *st) { return st->idct_III_coeff; }
    static const int32_t *cos_long(const Mp3dState *st) { return st->coef_cos_long; }
    static const int32_t *cos_short(const Mp3dState *st) { return st->coef_cos_short; }
};

}  // namespace

// The scalar reference: the shared long-pair template with ScalarProducts plugged in. The check
// build compares the vector versions with it bit for bit, so a change in rounding here has to be
// matched in each of them.
void imdct_long_pair_c(int32_t *x, int32_t reduction_count, int32_t block_type,
                       int32_t prev_block_type, int32_t *stored, const Mp3dState *st) {
    long_pair_with<ScalarProducts>(x, reduction_count, block_type, prev_block_type, stored, st);
}

// Pair a must run first. With reduction_a of 2 or more its alias reduction also changes the first
// 8 values of x + 36, and pair b has to transform the changed values.
void imdct_long_quad_c(int32_t *x, int32_t reduction_a, int32_t reduction_b, int32_t block_type,
                       int32_t prev_block_type, int32_t *stored, const Mp3dState *st) {
    imdct_long_pair_c(x, reduction_a, block_type, prev_block_type, stored, st);
    imdct_long_pair_c(x + 36, reduction_b, block_type, prev_block_type, stored + 18, st);
}

void imdct_short_dct_c(const int32_t *x, int32_t *work, const Mp3dState *st) {
    short_dct_with<ScalarProducts>(x, work, st);
}

void imdct_short_window_c(const int32_t *y, int32_t *out, int32_t *stored, int32_t prev_block_type,
                          const Mp3dState *st) {
    short_window_with<ScalarProducts>(y, out, stored, prev_block_type, st);
}

// Each subband goes through work completely before out is written, so x and out may be the same
// array, as short_pair_twin passes them. A subband takes 18 values of spectrum and 9 stored
// values.
void imdct_short_pair_c(const int32_t *x, int32_t *out, int32_t *stored, int32_t prev_block_type,
                        const Mp3dState *st) {
    int32_t work[18];
    for (int sb = 0; sb < 2; ++sb) {
        imdct_short_dct_c(x + 18 * sb, work, st);
        imdct_short_window_c(work, out + 18 * sb, stored + 9 * sb, prev_block_type, st);
    }
}

void imdct_overlap_pair_c(int32_t *out, int32_t *stored, int32_t prev_block_type,
                          const Mp3dState *st) {
    overlap_pair_with<ScalarProducts>(out, stored, prev_block_type, st);
}

// The build's choice of twin. With MP3D_CHECK_SIMD the scalar twin runs on
// copies of the inputs and any difference aborts.
#if defined(MP3D_TWIN) && defined(MP3D_CHECK_SIMD) && MP3D_CHECK_SIMD
static void check_equal(const int32_t *a, const int32_t *b, int n) {
    // A bitwise comparison without tolerance: a difference of one unit in the last place aborts.
    if (memcmp(a, b, size_t(n) * sizeof(int32_t))) abort();
}
#endif

// The twin of the decoder's level: SSE4.1 where it has it, else the build's
// own twin, else (and at SIMD_SCALAR) the reference.
static inline void long_pair_twin(int32_t *x, int32_t n, int32_t k, int32_t pk, int32_t *stored,
                                  const Mp3dState *st) {
#if defined(MP3D_HAVE_SSE2)
    // The tests run from the highest level down, and each one returns, so a decoder set to a lower
    // level falls through to the next choice. The ARM DSP and V6M choices further down depend on
    // the build alone.
    if (st->simd_level >= SIMD_SSE41) return imdct_long_pair_sse41(x, n, k, pk, stored, st);
#endif
#if defined(MP3D_TWIN)
    if (st->simd_level >= SIMD_BASE) return MP3D_TWIN(imdct_long_pair)(x, n, k, pk, stored, st);
#endif
#if defined(MP3D_ARM_DSP)
    imdct_long_pair_dsp(x, n, k, pk, stored, st);
#elif defined(MP3D_ARM_V6M)
    imdct_long_pair_v6m(x, n, k, pk, stored, st);
#else
    imdct_long_pair_c(x, n, k, pk, stored, st);
#endif
}

static inline void overlap_pair_twin(int32_t *out, int32_t *stored, int32_t pk,
                                     const Mp3dState *st) {
#if defined(MP3D_HAVE_SSE2)
    if (st->simd_level >= SIMD_SSE41) return imdct_overlap_pair_sse41(out, stored, pk, st);
#endif
#if defined(MP3D_TWIN)
    if (st->simd_level >= SIMD_BASE) return MP3D_TWIN(imdct_overlap_pair)(out, stored, pk, st);
#endif
#if defined(MP3D_ARM_DSP)
    imdct_overlap_pair_dsp(out, stored, pk, st);
#elif defined(MP3D_ARM_V6M)
    imdct_overlap_pair_v6m(out, stored, pk, st);
#else
    imdct_overlap_pair_c(out, stored, pk, st);
#endif
}

static inline void long_pair(int32_t *x, int32_t n, int32_t k, int32_t pk, int32_t *stored,
                             const Mp3dState *st) {
#if defined(MP3D_TWIN) && defined(MP3D_CHECK_SIMD) && MP3D_CHECK_SIMD
    // With n >= 2 the butterflies cross into the next subband, so its first 8 values are compared
    // too. At the top pair, i = 30 with an alias limit of 31 gives n = 1 and len = 36, which ends
    // exactly at value 576; a fixed 44 would read past the spectrum.
    const int len = n >= 2 ? 44 : 36;  // the pair, and subband i+2's first 8
    int32_t rx[44], rs[18];
    memcpy(rx, x, size_t(len) * sizeof(int32_t));
    memcpy(rs, stored, sizeof rs);
    // The reference works on copies taken beforehand, because the chosen twin overwrites both x
    // and stored.
    imdct_long_pair_c(rx, n, k, pk, rs, st);
    long_pair_twin(x, n, k, pk, stored, st);
    check_equal(rx, x, len);
    check_equal(rs, stored, 18);
#else
    long_pair_twin(x, n, k, pk, stored, st);
#endif
}

// Two long pairs with the same windows: at one go with AVX2, else pair by
// pair.
static inline void long_quad(int32_t *x, int32_t na, int32_t nb, int32_t k, int32_t pk,
                             int32_t *stored, const Mp3dState *st) {
#if defined(MP3D_HAVE_SSE2)
    if (st->simd_level >= SIMD_AVX2) {
#if defined(MP3D_TWIN) && defined(MP3D_CHECK_SIMD) && MP3D_CHECK_SIMD
        // Pair a's spill lands inside pair b's 36 values and is covered by the 72; only pair b's
        // own spill needs the extra 8.
        const int len = nb >= 2 ? 80 : 72;  // both pairs, and subband i+4's first 8
        int32_t rx[80], rs[36];
        memcpy(rx, x, size_t(len) * sizeof(int32_t));
        memcpy(rs, stored, sizeof rs);
        imdct_long_quad_c(rx, na, nb, k, pk, rs, st);
        imdct_long_quad_avx2(x, na, nb, k, pk, stored, st);
        check_equal(rx, x, len);
        check_equal(rs, stored, 36);
#else
        imdct_long_quad_avx2(x, na, nb, k, pk, stored, st);
#endif
        return;
    }
#endif
    // Pair a comes before pair b for the same reason as in imdct_long_quad_c: b's input includes
    // what a's alias reduction writes.
    long_pair(x, na, k, pk, stored, st);
    long_pair(x + 36, nb, k, pk, stored + 18, st);
}

// NEON, or SSE4.1 where the processor has it, at the decoder's level; else
// (SSE2 too) the scalar pair.
static inline void short_pair_twin(int32_t *x, int32_t *stored, int32_t pk, const Mp3dState *st) {
#if defined(MP3D_TWIN) && defined(MP3D_HAVE_NEON)
    // x is passed as both input and output, so a twin used here has to work in place.
    if (st->simd_level >= SIMD_BASE) return imdct_short_pair_neon(x, x, stored, pk, st);
#endif
#if defined(MP3D_HAVE_SSE2)
    if (st->simd_level >= SIMD_AVX2) return imdct_short_pair_avx2(x, x, stored, pk, st);
    if (st->simd_level >= SIMD_SSE41) return imdct_short_pair_sse41(x, x, stored, pk, st);
#endif
#if defined(MP3D_ARM_DSP)
    imdct_short_pair_dsp(x, x, stored, pk, st);
#else
    imdct_short_pair_c(x, x, stored, pk, st);
#endif
}

static inline void short_pair(int32_t *x, int32_t *stored, int32_t pk, const Mp3dState *st) {
#if defined(MP3D_TWIN) && defined(MP3D_CHECK_SIMD) && MP3D_CHECK_SIMD
    // Short pairs get no alias reduction, so nothing outside the pair's 36 values changes and no
    // extra 8 are compared.
    int32_t rx[36], rs[18];
    memcpy(rx, x, sizeof rx);
    memcpy(rs, stored, sizeof rs);
    imdct_short_pair_c(rx, rx, rs, pk, st);
    short_pair_twin(x, stored, pk, st);
    check_equal(rx, x, 36);
    check_equal(rs, stored, 18);
#else
    short_pair_twin(x, stored, pk, st);
#endif
}

static inline void overlap_pair(int32_t *out, int32_t *stored, int32_t pk, const Mp3dState *st) {
#if defined(MP3D_TWIN) && defined(MP3D_CHECK_SIMD) && MP3D_CHECK_SIMD
    // ro is left unset on purpose: the overlap step has no spectrum input and must write all 36
    // outputs for the comparison to hold.
    int32_t ro[36], rs[18];
    memcpy(rs, stored, sizeof rs);
    imdct_overlap_pair_c(ro, rs, pk, st);
    overlap_pair_twin(out, stored, pk, st);
    check_equal(ro, out, 36);
    check_equal(rs, stored, 18);
#else
    overlap_pair_twin(out, stored, pk, st);
#endif
}

// Runs the version that suits the state's level, including the comparison in a check build.
void imdct_long_pair(int32_t *x, int32_t reduction_count, int32_t block_type,
                     int32_t prev_block_type, int32_t *stored, const Mp3dState *state) {
    long_pair(x, reduction_count, block_type, prev_block_type, stored, state);
}
// This and imdct_short_window run the scalar code at any level; only the combined short pair has
// vector versions here.
void imdct_short_dct(const int32_t *x, int32_t *work, const Mp3dState *state) {
    imdct_short_dct_c(x, work, state);
}
void imdct_short_window(const int32_t *work, int32_t *out, int32_t *stored, int32_t prev_block_type,
                        const Mp3dState *state) {
    imdct_short_window_c(work, out, stored, prev_block_type, state);
}
void imdct_overlap_pair(int32_t *out, int32_t *stored, int32_t prev_block_type,
                        const Mp3dState *state) {
    overlap_pair(out, stored, prev_block_type, state);
}

// Filters one channel's granule in place, two subbands per step. Subbands below the active count
// are transformed; those above it only play out what the previous granule stored. Both loops
// record the block type used, which selects the previous window next time.
void imdct_granule(int32_t *spectrum, int32_t alias_limit, Mp3dState *state, int32_t channel,
                   int32_t mixed, int32_t block_type) {
    // 32 subbands of 9 stored values make 288 per channel.
    int32_t *overlap = state->overlap_buffer + 288 * channel;
    int32_t *prev_types = state->prev_block_types + 32 * channel;
    int32_t count = state->active_subbands[channel];
    // III_hybrid can store a count of 33, so this also serves as the cap that keeps i below 32.
    // Odd counts round up through the step of two: 5 runs pairs 0, 2 and 4, which covers subbands
    // 0 to 5.
    if (count >= 31) count = 32;
    int32_t work[18];
    int32_t i = 0;
    for (; i < count; i += 2) {
        // In a mixed granule the lowest pair uses the normal long window, type 0, whatever the
        // granule's block type.
        const int32_t k = (mixed && i < 2) ? 0 : block_type;
        const int32_t pk = prev_types[i];
        if (k != 2) {
            // The number of alias boundaries from subband i upwards. The pair itself acts on at
            // most two: the one between its subbands and the one above it. A limit of 1 gives n =
            // 1 at i = 0 and n = 0 from i = 2 on.
            const int32_t n = i < alias_limit ? alias_limit - i : 0;
            if (i + 2 < count && k == block_type && pk == prev_types[i + 2]) {
                // The next pair has the same windows (not short, not mixed).
                const int32_t nb = i + 2 < alias_limit ? alias_limit - i - 2 : 0;
                long_quad(spectrum + 18 * i, n, nb, k, pk, overlap + 9 * i, state);
                // The continue skips the update at the loop's end, so both pairs are recorded
                // here. The extra i += 2 and the loop's own step together advance four subbands.
                prev_types[i] = prev_types[i + 2] = k;
                i += 2;
                continue;
            }
            long_pair(spectrum + 18 * i, n, k, pk, overlap + 9 * i, state);
        } else {
            short_pair(spectrum + 18 * i, overlap + 9 * i, pk, state);
        }
        prev_types[i] = k;
    }
    // No input above the count: only the stored halves of the previous
    // granule remain to be played out; above its count there is nothing.
    for (; i < 32; i += 2) {
        // The block type still matters without input, because it is recorded for the next granule
        // even where nothing is played out.
        const int32_t k = (mixed && i < 2) ? 0 : block_type;
        const int32_t pk = prev_types[i];
        if (i < state->prev_active_subbands[channel]) {
            if (k == 2) {
                // A zero transform result goes through the short window, so the output comes from
                // the stored half alone. The window only reads work, so one clearing serves both
                // subbands.
                memset(work, 0, sizeof work);
                for (int32_t sb = i; sb < i + 2; ++sb)
                    imdct_short_window_c(work, spectrum + 18 * sb, overlap + 9 * sb, pk, state);
            } else {
                overlap_pair(spectrum + 18 * i, overlap + 9 * i, pk, state);
            }
        }
        prev_types[i] = k;
    }
}

// Settles how many alias boundaries and subbands need work, then runs the filterbank.
// imdct_granule takes its count from the state, so active_subbands must be final before the call.
void III_hybrid(int32_t *spectrum, int32_t channel, const GranuleChannelInfo *gci,
                Mp3dState *state) {
    const FrameHeader &h = state->header;
    // Mode 1 is joint stereo; bit 1 of the extension switches on mid/side coding and bit 0
    // intensity coding.
    const bool ms = h.mode == 1 && (h.mode_extension & 2);
    const bool is = h.mode == 1 && (h.mode_extension & 1);
    const int32_t mixed = gci->window_switching_flag && gci->mixed_block_flag;
    int32_t alias_limit = 31;
    int32_t n = state->active_subbands[channel];
    if (gci->window_switching_flag && gci->block_type == 2) {
        // A limit of 0 turns alias reduction off for purely short granules. In mixed ones the
        // first long pair handles the one or two lowest boundaries; the short pairs above do none.
        if (!gci->mixed_block_flag)
            alias_limit = 0;
        else
            alias_limit = (h.version == 2 && h.sampling_frequency == 2) ? 2 : 1;
        // The old count must be saved before it is replaced below, since the second loop of
        // imdct_granule uses it to find subbands with stored halves. The search then starts from
        // all 32.
        state->prev_active_subbands[channel] = state->active_subbands[channel];
        n = 32;
    }
    if (ms || is || gci->block_type == 2) {
        // Stereo can have zeroed or filled subbands, and short granules get
        // no count from the driver.
        if (n > 32) n = 32;
        // Searches downwards for the highest subband with a nonzero value; n ends as its index
        // plus one, or 0 for a silent granule.
        for (; n > 0; --n) {
            const int32_t *sb = spectrum + 18 * (n - 1);
            bool zero = true;
            for (int m = 0; m < 18 && zero; ++m) zero = sb[m] == 0;
            if (!zero) break;
        }
        // One subband more than the last nonzero one, because alias reduction can carry values
        // across the boundary above it. With subband 4 the last nonzero, n is 5 and the count 6. A
        // silent granule gets 1, so the first pair still runs.
        state->active_subbands[channel] = int16_t(n + 1);
    }
    imdct_granule(spectrum, alias_limit, state, channel, mixed, int32_t(gci->block_type));
}
