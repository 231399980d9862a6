// Layer II: allocation, scale factor selection and scale factors, and the
// dequantisation of twelve granules of three samples per subband, handed on
// six granules (576 samples per channel) per call.
#include "bitstream/bitstream.h"
#include "fixed_point.h"
#include "layer12/layer12.h"
#include "synthesis/synthesis.h"
#include "tables/tables.h"

namespace {

// Levels of the three grouped classes; a grouped code carries three samples.
constexpr int32_t kGroupLevels[3] = {3, 5, 9};
constexpr int32_t kGroupBits[3] = {5, 7, 10};

// Allocation bytes of the frame: one per channel below jsbound, two equal
// ones per subband from jsbound to sblimit.
inline int32_t allocation_count(const FrameParams *fp) {
    return fp->jsbound * fp->channels + 2 * (fp->sblimit - fp->jsbound);
}

inline const uint8_t *alloc_row(const Mp3dState *s, const FrameParams *fp, int32_t sb) {
    return s->MP2D_alloc_table_array + fp->alloc_table[sb];
}

// C * (s + D) * scalefactor in Q28 for a b-bit code of class k.
inline int32_t dequantize(uint32_t code, int32_t b, int32_t k, int32_t scf, const Mp3dState *s) {
    // Inverting the top bit turns the offset code into two's complement.
    const uint32_t flipped = code ^ (1u << (b - 1));
    const int32_t v = int32_t(flipped << (32 - b)) >> (32 - b);
    const int32_t f = int32_t(int64_t(v) * (int64_t(1) << (31 - b)) + s->MP2D_d[k]);
    const int32_t t = fx::dbl_w(int32_t((int64_t(f) * s->MP2D_c[k] + (int64_t(1) << 31)) >> 32));
    return fx::dbl_w(
        int32_t((int64_t(t) * s->MP2D_multiple[scf] + (int64_t(1) << 31)) >> 32));
}

// The three codes of one subband and granule, each with its width b.
struct Codes {
    uint32_t c[3];
    int32_t b;
};

inline Codes read_codes(int32_t k, Mp3dState *s) {
    Codes r;
    if (k < 3) {
        const uint32_t n = uint32_t(kGroupLevels[k]);
        uint32_t code = getbits1(kGroupBits[k], s);
        for (int32_t j = 0; j < 3; ++j) {
            r.c[j] = code % n;
            code /= n;
        }
        r.b = k + 2;
    } else {
        for (int32_t j = 0; j < 3; ++j) r.c[j] = getbits1(k, s);
        r.b = k;
    }
    return r;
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
    int32_t n = 0;
    for (int32_t sb = 0; sb < fp->jsbound; ++sb) {
        const int32_t nbal = alloc_row(state, fp, sb)[0];
        for (int32_t ch = 0; ch < fp->channels; ++ch) allocation[n++] = uint8_t(getbits1(nbal, state));
    }
    for (int32_t sb = fp->jsbound; sb < fp->sblimit; ++sb) {
        const uint8_t a = uint8_t(getbits1(alloc_row(state, fp, sb)[0], state));
        allocation[n++] = a;
        allocation[n++] = a;
    }
}

void MP2D_decode_scale(uint8_t *scfsi, const uint8_t *allocation, uint8_t (*scalefactors)[64],
                       FrameParams *fp, Mp3dState *state) {
    const int32_t count = allocation_count(fp);
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        if (allocation[i]) scfsi[n++] = uint8_t(getbits1(2, state));
    const int32_t entries = n;
    for (n = 0; n < entries; ++n) {
        uint8_t *p0 = &scalefactors[0][n], *p1 = &scalefactors[1][n], *p2 = &scalefactors[2][n];
        switch (scfsi[n]) {
            case 0:
                *p0 = uint8_t(getbits1(6, state));
                *p1 = uint8_t(getbits1(6, state));
                *p2 = uint8_t(getbits1(6, state));
                break;
            case 1:
                *p0 = *p1 = uint8_t(getbits1(6, state));
                *p2 = uint8_t(getbits1(6, state));
                break;
            case 2:
                *p0 = *p1 = *p2 = uint8_t(getbits1(6, state));
                break;
            default:
                *p0 = uint8_t(getbits1(6, state));
                *p1 = *p2 = uint8_t(getbits1(6, state));
                break;
        }
    }
}

void MP2D_dequantize_sample(int32_t *const *slots, const uint8_t *allocation,
                            const uint8_t *scalefactor_part, FrameParams *fp, Mp3dState *state) {
    const uint8_t *a = allocation;
    const uint8_t *scf = scalefactor_part;
    const int32_t nch = fp->channels;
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
            const Codes c = read_codes(k, state);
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
        const Codes c = read_codes(k, state);
        const int32_t i0 = *scf++, i1 = *scf++;
        for (int32_t j = 0; j < 3; ++j) {
            out0[32 * j] = dequantize(c.c[j], c.b, k, i0, state);
            out1[32 * j] = dequantize(c.c[j], c.b, k, i1, state);
        }
    }
    for (int32_t ch = 0; ch < nch; ++ch)
        for (int32_t sb = fp->sblimit; sb < 32; ++sb)
            slots[ch][sb] = slots[ch][32 + sb] = slots[ch][64 + sb] = 0;
}

int32_t MP2D_decode_frame(int16_t *pcm, Mp3dState *state) {
    FrameParams *fp = state->frame_params;
    const int32_t first = state->frame_start == 1;
    if (first) {
        MP2D_decode_bitalloc(state->layer2_allocation, fp, state);
        MP2D_decode_scale(state->layer2_scfsi, state->layer2_allocation,
                          state->layer2_scalefactors, fp, state);
    }
    const int32_t half = first ? 0 : 1;
    state->frame_start = first ? 0 : 1;
    if (state->bs.end_of_input) state->frame_status = MP3D_WARN_TRUNCATED;

    const int32_t nch = fp->channels;
    for (int32_t i = 0; i < 6; ++i) {
        const int32_t g = i + 6 * half;
        int32_t *const slots[2] = {state->spectrum[0] + 96 * i, state->spectrum[1] + 96 * i};
        MP2D_dequantize_sample(slots, state->layer2_allocation, state->layer2_scalefactors[g / 4],
                               fp, state);
    }
    // A window that ends inside the samples: a host that shortened or
    // moved it between the two calls.
    if (state->bs.end_of_input) state->frame_status = MP3D_WARN_TRUNCATED;
    for (int32_t ch = 0; ch < nch; ++ch) {
        MP2D_Recoder_MP2_To_MP3(state->spectrum[ch], state->granule_scratch);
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
