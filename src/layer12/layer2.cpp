// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Layer II: allocation, scale factor selection and scale factors, and the
// dequantisation of twelve granules of three samples per subband, handed on
// six granules (576 samples per channel) per call.
#include <stdlib.h>
#include <string.h>

#include <new>

#include "bitstream/bitstream.h"
#include "fixed_point.h"
#include "layer12/layer12.h"
#include "simd_level.h"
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

// One allocated entry of the call, as the read loop needs it: where its
// three values of each granule go, how its codes are read, and how a code
// becomes its fraction f = v 2^(31 - b) + D (v the code with its top bit
// inverted, read as b-bit two's complement: code - 2^(b-1)). Sixteen bytes
// on 64-bit targets (twelve on 32-bit ones), so that a call's list fits in
// scratch: the other channel's slots of a shared entry are 576 values on,
// the mask of a plain code comes from its width.
struct Entry {
    int32_t *out;   // slot 0 of its subband in its channel's buffer
    uint32_t base;  // D - 2^30, wrapping
    int8_t kind;    // 0..2 grouped (3, 5 or 9 levels), 3 three plain codes
    int8_t width;   // bits of the grouped code or of each plain code
    int8_t shift;   // 31 - b
};

// The records of one call. They live in granule_scratch, which Layer II
// leaves free (its reads go straight to the synthesis layout, so there is
// no recoding temporary) and whose contents no call hands to the next: the
// stack of a small core stays at the depth of the other layers.
struct Layer2Work {
    Layer2Factors factors[2];
    Entry list[64];
};
// granule_scratch starts on a multiple of 4, the records on one of their
// own alignment (8 where pointers are 64-bit).
static_assert(sizeof(Layer2Work) + alignof(Layer2Work) - 4 <=
                  layout::kRegionAreaSize - layout::kScratch,
              "the records of a Layer II call fit in granule_scratch");
inline Layer2Work &layer2_work(Mp3dState *state) {
    constexpr uintptr_t kAlign = alignof(Layer2Work);
    const uintptr_t p = (uintptr_t(state->granule_scratch) + kAlign - 1) & ~(kAlign - 1);
    return *new (reinterpret_cast<void *>(p)) Layer2Work;
}

// Values per channel buffer; channel 1's follows channel 0's.
constexpr int32_t kChannelWords = 576;

// 2^w - 1 for the widths of plain codes.
constexpr uint16_t kWidthMask[17] = {0,   1,    3,    7,    15,   31,    63,    127,  255,
                                     511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};

// get_short with the mask in hand.
inline uint32_t read_bits(LocalBitReader &bits, int32_t n, uint32_t mask) {
    if (bits.cache_bits <= 16) bits.refill();
    bits.cache_bits -= n;
    return (bits.cache >> bits.cache_bits) & mask;
}

// The three digits of each 5-bit (3 levels) and 7-bit (5 levels) grouped
// code, four bits each, least significant digit lowest; made by the
// compiler from the rule of ungroup.
template <uint32_t N, uint32_t kCodes>
struct DigitTable {
    uint16_t v[kCodes];
    constexpr DigitTable() : v() {
        for (uint32_t code = 0; code < kCodes; ++code) {
            const uint32_t q = code / N;
            v[code] = uint16_t(code % N | (q % N) << 4 | ((q / N) % N) << 8);
        }
    }
};
constexpr DigitTable<3, 32> kDigits3;
constexpr DigitTable<5, 128> kDigits5;

template <uint32_t N>
inline void ungroup_fractions(uint32_t code, int32_t shift, uint32_t base, int32_t *out) {
    uint32_t d0, d1, d2;
    if (N == 3 || N == 5) {
        const uint32_t t = N == 3 ? kDigits3.v[code] : kDigits5.v[code];
        d0 = t & 15;
        d1 = (t >> 4) & 15;
        d2 = t >> 8;
    } else {
        const uint32_t q = code / N;
        d0 = code % N;
        d1 = q % N;
        d2 = (q / N) % N;
    }
    out[0] = int32_t((d0 << shift) + base);
    out[1] = int32_t((d1 << shift) + base);
    out[2] = int32_t((d2 << shift) + base);
}

// The fractions of one granule, in bitstream order, to slots t0..t0 + 2 of
// each entry's subband (and of the other channel's, kShared).
template <bool kShared>
inline void read_fractions(const Entry *e, const Entry *end, int32_t t0, LocalBitReader &bits) {
    for (; e != end; ++e) {
        int32_t *out = e->out + t0;
        const uint32_t base = e->base;
        switch (e->kind) {
            case 0:
                // Grouped classes 0..2 have samples of b = 2, 3, 4 bits: the
                // shift 31 - b as a constant.
                ungroup_fractions<3>(read_bits(bits, 5, 31), 29, base, out);
                break;
            case 1:
                ungroup_fractions<5>(read_bits(bits, 7, 127), 28, base, out);
                break;
            case 2:
                ungroup_fractions<9>(read_bits(bits, 10, 1023), 27, base, out);
                break;
            default: {
                const int32_t w = e->width, shift = e->shift;
                const uint32_t mask = kWidthMask[w];
                out[0] = int32_t((read_bits(bits, w, mask) << shift) + base);
                out[1] = int32_t((read_bits(bits, w, mask) << shift) + base);
                out[2] = int32_t((read_bits(bits, w, mask) << shift) + base);
                break;
            }
        }
        if (kShared) {
            int32_t *c = out + kChannelWords;
            c[0] = out[0];
            c[1] = out[1];
            c[2] = out[2];
        }
    }
}

// The sample of a fraction: t = 2 ((f C + 2^31) >> 32), then
// 2 ((t M + 2^31) >> 32), recoded to 2^23 = 1.0 rounding toward minus
// infinity. A multiplier M of 0 gives 0 whatever f holds.
inline int32_t requantized(int32_t f, int32_t c, int32_t m) {
    const int32_t t = fx::dbl_w(fx::mulhi_r(f, c));
    return fx::asr(fx::dbl_w(fx::mulhi_r(t, m)), 5);
}

// The twin of layer2_requantize_c this decoder runs.
inline void requantize(int32_t *samples, const Layer2Factors &f, int32_t level) {
#if defined(MP3D_HAVE_X86_TWINS)
    if (level >= SIMD_AVX2) {
#if defined(MP3D_CHECK_SIMD)
        int32_t ref[576];
        memcpy(ref, samples, sizeof ref);
        layer2_requantize_c(ref, &f);
        layer2_requantize_avx2(samples, &f);
        if (memcmp(ref, samples, sizeof ref) != 0) abort();
#else
        layer2_requantize_avx2(samples, &f);
#endif
        return;
    }
#endif
#if defined(MP3D_HAVE_NEON_TWINS)
    if (level >= SIMD_BASE) {
#if defined(MP3D_CHECK_SIMD)
        int32_t ref[576];
        memcpy(ref, samples, sizeof ref);
        layer2_requantize_c(ref, &f);
        layer2_requantize_neon(samples, &f);
        if (memcmp(ref, samples, sizeof ref) != 0) abort();
#else
        layer2_requantize_neon(samples, &f);
#endif
        return;
    }
#endif
    (void)level;
#if defined(MP3D_ARM_DSP)
    layer2_requantize_dsp(samples, &f);
#elif defined(MP3D_ARM_V6M)
    layer2_requantize_v6m(samples, &f);
#else
    layer2_requantize_c(samples, &f);
#endif
}

}  // namespace

void layer2_requantize_c(int32_t *samples, const Layer2Factors *f) {
    for (int32_t sb = 0; sb < 32; ++sb, samples += 18) {
        const int32_t c = f->c[sb];
        for (int32_t t = 0; t < 18; ++t)
            samples[t] =
                requantized(samples[t], c, t < f->split ? f->m_first[sb] : f->m_second[sb]);
    }
}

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
    // MP2D_dequantize_sample then MP2D_Recoder_MP2_To_MP3, in two passes:
    // the reads leave each value's fraction in the synthesis layout (subband
    // sb, slot t at 18 sb + t), then every subband is requantised in place,
    // its class and scale factors constant along its 18 slots.
    int32_t *const spectrum = state->spectrum[0];
    const int32_t *const C = state->MP2D_c, *const D = state->MP2D_d;
    const int32_t *const M = state->MP2D_multiple;
    const uint8_t *const alloc = state->layer2_allocation;
    // Granules 0..5 of the call take scale factor parts 0 and 1 (granules
    // 0..3, 4..5); those of the second call parts 1 and 2 (6..7, 8..11).
    const uint8_t *const scf_first = state->layer2_scalefactors[half];
    const uint8_t *const scf_second = state->layer2_scalefactors[half + 1];
    Layer2Work &work = layer2_work(state);
    Layer2Factors *const factors = work.factors;
    memset(factors, 0, sizeof work.factors);  // no allocation: multipliers 0, samples 0
    factors[0].split = factors[1].split = half ? 6 : 12;
    // Bits of a grouped code (classes 0..2) or of each plain code.
    static const int8_t kCodeBits[17] = {5, 7, 10, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Entry *const list = work.list;
    int32_t listed = 0, scf = 0;
    auto add = [&](int32_t sb, int32_t ch, int32_t k, bool shared) {
        const int32_t b = k < 3 ? k + 2 : k;
        Entry &e = list[listed++];
        e.out = spectrum + kChannelWords * ch + 18 * sb;
        e.kind = int8_t(k < 3 ? k : 3);
        e.width = kCodeBits[k];
        e.shift = int8_t(31 - b);
        e.base = uint32_t(D[k]) - (1u << 30);
        for (int32_t c = ch; c <= (shared ? 1 : ch); ++c, ++scf) {
            factors[c].c[sb] = C[k];
            factors[c].m_first[sb] = M[scf_first[scf]];
            factors[c].m_second[sb] = M[scf_second[scf]];
        }
    };
    const uint8_t *a = alloc;
    for (int32_t sb = 0; sb < fp->jsbound; ++sb) {
        const uint8_t *row = alloc_row(state, fp, sb);
        for (int32_t ch = 0; ch < nch; ++ch, ++a)
            if (*a) add(sb, ch, row[*a], false);
    }
    // Two equal bytes from jsbound on: one entry read for both channels,
    // each with its own scale factors; these entries come last.
    const Entry *const shared = list + listed;
    for (int32_t sb = fp->jsbound; sb < fp->sblimit; ++sb, a += 2)
        if (*a) add(sb, 0, alloc_row(state, fp, sb)[*a], true);
    LocalBitReader bits(state);
    for (int32_t i = 0; i < 6; ++i) {
        read_fractions<false>(list, shared, 3 * i, bits);
        read_fractions<true>(shared, list + listed, 3 * i, bits);
    }
    bits.store(state);
    for (int32_t ch = 0; ch < nch; ++ch)
        requantize(state->spectrum[ch], factors[ch], state->simd_level);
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
    uint32_t silent = 0;  // a plain OR, which the compiler can vectorise
    for (int32_t p = 0; p < 3; ++p)
        for (int32_t n = 0; n < entries; ++n) silent |= state->layer2_scalefactors[p][n] == 63;
    if (silent) state->frame_status = MP3D_WARN_SCALEFACTOR;
    return MP3D_OK;
}
