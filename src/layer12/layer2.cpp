// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer II: allocation, scale factor selection and scale factors, and the
// dequantisation of twelve granules of three samples per subband, handed on
// six granules (576 samples per channel) per call.
#include "bitstream/bitstream.h"
#include "fixed_point.h"
#include "layer12/layer12.h"
#include "synthesis/synthesis.h"
#include "tables/tables.h"

namespace {

// Allocation bytes of the frame: one per channel below jsbound, two equal
// ones per subband from jsbound to sblimit.
inline int32_t allocation_count(const FrameParams *fp) {
    return fp->jsbound * fp->channels + 2 * (fp->sblimit - fp->jsbound);
}

inline const uint8_t *alloc_row(const Mp3dState *s, const FrameParams *fp, int32_t sb) {
    return s->MP2D_alloc_table_array + fp->alloc_table[sb];
}

// C * (s + D) in Q28 before the scale factor, for a b-bit code of class k.
inline int32_t dequantize_code(uint32_t code, int32_t b, int32_t k, const Mp3dState *s) {
    // Inverting the top bit turns the offset code into two's complement.
    const uint32_t flipped = code ^ (1u << (b - 1));
    const int32_t v = int32_t(flipped << (32 - b)) >> (32 - b);
    const int32_t f = int32_t(uint32_t(v) * (uint32_t(1) << (31 - b)) + uint32_t(s->MP2D_d[k]));
    return fx::dbl_w(fx::mulhi_r(f, s->MP2D_c[k]));
}

// C * (s + D) * scalefactor in Q28 for a b-bit code of class k.
inline int32_t dequantize(uint32_t code, int32_t b, int32_t k, int32_t scf, const Mp3dState *s) {
    return fx::dbl_w(fx::mulhi_r(dequantize_code(code, b, k, s), s->MP2D_multiple[scf]));
}

// The three codes of one subband and granule, each with its width b.
struct Codes {
    uint32_t c[3];
    int32_t b;
};

// Digits of a grouped code, least significant first; the last one is taken
// modulo n too, for codes of a damaged stream beyond n^3 - 1.
template <uint32_t N>
inline void ungroup(uint32_t code, Codes &r) {
    r.c[0] = code % N;
    code /= N;
    r.c[1] = code % N;
    r.c[2] = (code / N) % N;
}

inline Codes read_codes(int32_t k, LocalBitReader &s) {
    Codes r;
    switch (k) {
        case 0:
            ungroup<3>(s.get_short(5), r);
            break;
        case 1:
            ungroup<5>(s.get_short(7), r);
            break;
        case 2:
            ungroup<9>(s.get_short(10), r);
            break;
        default:
            for (int32_t j = 0; j < 3; ++j) r.c[j] = s.get_short(k);
            r.b = k;
            return r;
    }
    r.b = k + 2;
    return r;
}

// dequantize_code of every digit of the grouped classes (3, 5 and 9 steps),
// worked out once per call: most low allocations are grouped, and a look-up
// gives the same word as the multiply.
struct GroupedValues {
    int32_t v[3][9];
};

inline void grouped_values(GroupedValues &g, const Mp3dState *s) {
    static const int32_t kSteps[3] = {3, 5, 9};
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t d = 0; d < kSteps[k]; ++d)
            g.v[k][d] = dequantize_code(uint32_t(d), k + 2, k, s);
}

// dequantize_code with the tables in hand: the code moved to the top with
// its top bit inverted is v 2^(32 - b), so half of it is v 2^(31 - b).
inline int32_t code_value(uint32_t code, int32_t b, int32_t d, int32_t c) {
    const int32_t u = int32_t((code << (32 - b)) ^ 0x80000000u);
    return fx::dbl_w(fx::mulhi_r(fx::add_w(u >> 1, d), c));
}

// The three values of one subband and granule before the scale factor,
// read as read_codes does.
inline void read_values(int32_t k, LocalBitReader &s, const GroupedValues &g, const int32_t *C,
                        const int32_t *D, int32_t *v) {
    if (k >= 3) {
        const int32_t d = D[k], c = C[k];
        for (int32_t j = 0; j < 3; ++j) v[j] = code_value(s.get_short(k), k, d, c);
        return;
    }
    const Codes c = read_codes(k, s);
    for (int32_t j = 0; j < 3; ++j) v[j] = g.v[k][c.c[j]];
}

inline int32_t recoded(int32_t v, int32_t m) {
    return fx::asr(fx::dbl_w(fx::mulhi_r(v, m)), 5);
}

// Class of each allocation entry for the call, or -1 for an entry that
// sends nothing: the table look-up is the same for all six granules.
void entry_classes(int8_t *classes, const uint8_t *allocation, const FrameParams *fp,
                   const Mp3dState *state) {
    int32_t n = 0;
    for (int32_t sb = 0; sb < fp->jsbound; ++sb) {
        const uint8_t *row = alloc_row(state, fp, sb);
        for (int32_t ch = 0; ch < fp->channels; ++ch, ++n)
            classes[n] = allocation[n] ? int8_t(row[allocation[n]]) : int8_t(-1);
    }
    for (int32_t sb = fp->jsbound; sb < fp->sblimit; ++sb, n += 2)
        classes[n] = allocation[n] ? int8_t(alloc_row(state, fp, sb)[allocation[n]]) : int8_t(-1);
}

// MP2D_dequantize_sample and the recoding of its three slots in one pass:
// granule gi's samples go straight to the synthesis layout (subband sb,
// slot t at 18 sb + t) at 2^23 = 1.0, rounded toward minus infinity.
void dequantize_recoded(int32_t *const *spectrum, int32_t gi, const int8_t *classes,
                        const uint8_t *scf, const FrameParams *fp, const GroupedValues &g,
                        Mp3dState *state) {
    const int8_t *a = classes;
    const int32_t nch = fp->channels;
    const int32_t t0 = 3 * gi;
    const int32_t *const C = state->MP2D_c, *const D = state->MP2D_d;
    const int32_t *const M = state->MP2D_multiple;
    LocalBitReader bits(state);
    for (int32_t sb = 0; sb < fp->jsbound; ++sb) {
        for (int32_t ch = 0; ch < nch; ++ch) {
            int32_t *out = spectrum[ch] + 18 * sb + t0;
            const int32_t k = *a++;
            if (k < 0) {
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            int32_t v[3];
            read_values(k, bits, g, C, D, v);
            const int32_t m = M[*scf++];
            for (int32_t j = 0; j < 3; ++j) out[j] = recoded(v[j], m);
        }
    }
    for (int32_t sb = fp->jsbound; sb < fp->sblimit; ++sb) {
        const int32_t k = *a;
        a += 2;
        int32_t *out0 = spectrum[0] + 18 * sb + t0, *out1 = spectrum[1] + 18 * sb + t0;
        if (k < 0) {
            out0[0] = out0[1] = out0[2] = 0;
            out1[0] = out1[1] = out1[2] = 0;
            continue;
        }
        int32_t v[3];
        read_values(k, bits, g, C, D, v);
        const int32_t m0 = M[scf[0]], m1 = M[scf[1]];
        scf += 2;
        for (int32_t j = 0; j < 3; ++j) {
            out0[j] = recoded(v[j], m0);
            out1[j] = recoded(v[j], m1);
        }
    }
    bits.store(state);
    for (int32_t ch = 0; ch < nch; ++ch)
        for (int32_t sb = fp->sblimit; sb < 32; ++sb) {
            int32_t *out = spectrum[ch] + 18 * sb + t0;
            out[0] = out[1] = out[2] = 0;
        }
}

}  // namespace

void MP2D_decode_init(Mp3dState *state) {
    state->MP2D_c = MP2D_c;
    state->MP2D_d = MP2D_d;
    state->MP2D_multiple = MP2D_multiple;
    state->frame_params->alloc_table_index = -1;
    state->frame_params->alloc_table = nullptr;
}

void MP2D_decode_bitalloc(uint8_t *allocation, FrameParams *fp, Mp3dState *state) {
    LocalBitReader bits(state);
    int32_t n = 0;
    for (int32_t sb = 0; sb < fp->jsbound; ++sb) {
        const int32_t nbal = alloc_row(state, fp, sb)[0];
        for (int32_t ch = 0; ch < fp->channels; ++ch)
            allocation[n++] = uint8_t(bits.get_short(nbal));
    }
    for (int32_t sb = fp->jsbound; sb < fp->sblimit; ++sb) {
        const uint8_t a = uint8_t(bits.get_short(alloc_row(state, fp, sb)[0]));
        allocation[n++] = a;
        allocation[n++] = a;
    }
    bits.store(state);
}

void MP2D_decode_scale(uint8_t *scfsi, const uint8_t *allocation, uint8_t (*scalefactors)[64],
                       FrameParams *fp, Mp3dState *state) {
    const int32_t count = allocation_count(fp);
    LocalBitReader bits(state);
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        if (allocation[i]) scfsi[n++] = uint8_t(bits.get_short(2));
    const int32_t entries = n;
    for (n = 0; n < entries; ++n) {
        uint8_t *p0 = &scalefactors[0][n], *p1 = &scalefactors[1][n], *p2 = &scalefactors[2][n];
        switch (scfsi[n]) {
            case 0:
                *p0 = uint8_t(bits.get_short(6));
                *p1 = uint8_t(bits.get_short(6));
                *p2 = uint8_t(bits.get_short(6));
                break;
            case 1:
                *p0 = *p1 = uint8_t(bits.get_short(6));
                *p2 = uint8_t(bits.get_short(6));
                break;
            case 2:
                *p0 = *p1 = *p2 = uint8_t(bits.get_short(6));
                break;
            default:
                *p0 = uint8_t(bits.get_short(6));
                *p1 = *p2 = uint8_t(bits.get_short(6));
                break;
        }
    }
    bits.store(state);
}

void MP2D_dequantize_sample(int32_t *const *slots, const uint8_t *allocation,
                            const uint8_t *scalefactor_part, FrameParams *fp, Mp3dState *state) {
    const uint8_t *a = allocation;
    const uint8_t *scf = scalefactor_part;
    const int32_t nch = fp->channels;
    LocalBitReader bits(state);
    for (int32_t sb = 0; sb < fp->jsbound; ++sb) {
        const uint8_t *row = alloc_row(state, fp, sb);
        for (int32_t ch = 0; ch < nch; ++ch) {
            int32_t *out = slots[ch] + sb;
            const uint8_t alloc = *a++;
            if (alloc == 0) {
                out[0] = out[32] = out[64] = 0;
                continue;
            }
            const int32_t k = row[alloc];
            const Codes c = read_codes(k, bits);
            const int32_t i = *scf++;
            for (int32_t j = 0; j < 3; ++j) out[32 * j] = dequantize(c.c[j], c.b, k, i, state);
        }
    }
    for (int32_t sb = fp->jsbound; sb < fp->sblimit; ++sb) {
        const uint8_t alloc = *a;
        a += 2;
        int32_t *out0 = slots[0] + sb, *out1 = slots[1] + sb;
        if (alloc == 0) {
            out0[0] = out0[32] = out0[64] = 0;
            out1[0] = out1[32] = out1[64] = 0;
            continue;
        }
        const int32_t k = alloc_row(state, fp, sb)[alloc];
        const Codes c = read_codes(k, bits);
        const int32_t i0 = *scf++, i1 = *scf++;
        for (int32_t j = 0; j < 3; ++j) {
            out0[32 * j] = dequantize(c.c[j], c.b, k, i0, state);
            out1[32 * j] = dequantize(c.c[j], c.b, k, i1, state);
        }
    }
    bits.store(state);
    for (int32_t ch = 0; ch < nch; ++ch)
        for (int32_t sb = fp->sblimit; sb < 32; ++sb)
            slots[ch][sb] = slots[ch][32 + sb] = slots[ch][64 + sb] = 0;
}

int32_t MP2D_decode_frame(int16_t *pcm, Mp3dState *state) {
    FrameParams *fp = state->frame_params;
    const int32_t first = state->frame_start == 1;
    if (first) {
        MP2D_decode_bitalloc(state->layer2_allocation, fp, state);
        MP2D_decode_scale(state->layer2_scfsi, state->layer2_allocation, state->layer2_scalefactors,
                          fp, state);
    }
    const int32_t half = first ? 0 : 1;
    state->frame_start = first ? 0 : 1;
    if (state->bs.end_of_input) state->frame_status = MP3D_WARN_TRUNCATED;

    const int32_t nch = fp->channels;
    // MP2D_dequantize_sample then MP2D_Recoder_MP2_To_MP3, in one pass.
    int32_t *const spectrum[2] = {state->spectrum[0], state->spectrum[1]};
    GroupedValues grouped;
    grouped_values(grouped, state);
    int8_t classes[64];
    entry_classes(classes, state->layer2_allocation, fp, state);
    for (int32_t i = 0; i < 6; ++i) {
        const int32_t g = i + 6 * half;
        dequantize_recoded(spectrum, i, classes, state->layer2_scalefactors[g / 4], fp, grouped,
                           state);
    }
    // A window that ends inside the samples: a host that shortened or
    // moved it between the two calls.
    if (state->bs.end_of_input) state->frame_status = MP3D_WARN_TRUNCATED;
    for (int32_t ch = 0; ch < nch; ++ch) {
        MP2D_USE_MP3QMFS(state->spectrum[ch], state->synthesis_state + ch * layout::kSynthesisWords,
                         pcm, ch, nch, state);
    }

    // Only this frame's entries count: bytes beyond them are left over from
    // earlier frames.
    const int32_t count = allocation_count(fp);
    int32_t entries = 0;
    for (int32_t n = 0; n < count; ++n) entries += state->layer2_allocation[n] != 0;
    for (int32_t p = 0; p < 3; ++p)
        for (int32_t n = 0; n < entries; ++n)
            if (state->layer2_scalefactors[p][n] == 63) state->frame_status = MP3D_WARN_SCALEFACTOR;
    return MP3D_OK;
}
