// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// SSE2 twin of the synthesis (x86-64 baseline, no CPU test needed). SSE2
// multiplies only unsigned 32 x 32 -> 64 bits (two lanes), so signed values
// are offset by 2^31 first: a = au - 2^31, hence a c = au c - 2^31 c, and
// the constant part is added once per sum. Four slots per register in the
// matrixing, two or four slots per 64-bit sum register in the windowing.
#include "synthesis/synthesis.h"

#if defined(MP3D_HAVE_X86_TWINS)

#include <emmintrin.h>

#include "synthesis/synthesis_steps.h"
#include "synthesis/synthesis_x86.h"

namespace {

inline __m128i offset(__m128i a) {
    return _mm_xor_si128(a, _mm_set1_epi32(INT32_MIN));
}

// A transform constant prepared for the unsigned multiply: |k| in the even
// lanes and the 64-bit term that turns au |k| into a k + 2^30.
struct Sse2Konst {
    __m128i magnitude;
    __m128i bias;
    bool negative;
};

Sse2Konst prepare(int32_t k) {
    Sse2Konst c;
    const uint32_t magnitude = k < 0 ? 0u - uint32_t(k) : uint32_t(k);
    const uint64_t shifted = uint64_t(magnitude) << 31;
    c.magnitude = _mm_set1_epi32(int32_t(magnitude));
    c.negative = k < 0;
    // k >= 0: a k + 2^30 = au |k| - (2^31 |k| - 2^30)
    // k < 0:  a k + 2^30 = (2^31 |k| + 2^30) - au |k|
    c.bias = _mm_set1_epi64x(int64_t(c.negative ? shifted + (1u << 30) : shifted - (1u << 30)));
    return c;
}

struct Sse2Lanes : Sse2Ops {
    using Konst = Sse2Konst;
    // Bits 31..62 of the 64-bit a k + 2^30 are the rounded product. The
    // clamp of mulhr is only reached with k = -2^31, which no constant is.
    static V mulhr(V a, const Konst &k) {
        const V au = offset(a);
        V even = _mm_mul_epu32(au, k.magnitude);
        V odd = _mm_mul_epu32(_mm_srli_epi64(au, 32), k.magnitude);
        if (k.negative) {
            even = _mm_sub_epi64(k.bias, even);
            odd = _mm_sub_epi64(k.bias, odd);
        } else {
            even = _mm_sub_epi64(even, k.bias);
            odd = _mm_sub_epi64(odd, k.bias);
        }
        even = _mm_srli_epi64(even, 31);
        odd = _mm_slli_epi64(_mm_srli_epi64(odd, 31), 32);
        return _mm_or_si128(_mm_and_si128(even, _mm_set_epi32(0, -1, 0, -1)), odd);
    }
};

// A window coefficient c for the offset values: au |c| in 64 bits, its sign
// applied as ones' complement (the missing +1 per negative c goes into the
// sum's constant, with -2^31 c).
struct Tap {
    __m128i magnitude;
    __m128i sign;
};

struct Taps {
    Tap tap[16];
    uint64_t constant = 0;
    int count = 0;
    void add(int64_t c) {
        tap[count].magnitude = _mm_set1_epi32(int32_t(uint32_t(c < 0 ? -c : c)));
        tap[count].sign = _mm_set1_epi32(c < 0 ? -1 : 0);
        constant += uint64_t(c < 0) - (uint64_t(c) << 31);
        ++count;
    }
};

// The products of the even 32-bit lanes of offset values u with tap i.
inline __m128i term(__m128i u, const Tap &t) {
    return _mm_xor_si128(_mm_mul_epu32(u, t.magnitude), t.sign);
}

inline int16_t narrow_lane(__m128i acc, int lane, uint64_t constant) {
    alignas(16) uint64_t v[2];
    _mm_store_si128(reinterpret_cast<__m128i *>(v), acc);
    return qmfs::narrow(int64_t(v[lane] + constant));
}

}  // namespace

void qmfs_transform_sse2(const int32_t *samples, int32_t *history, const int32_t *table) {
    Sse2Konst K[34];
    for (int i = 0; i < 34; ++i) K[i] = prepare(table[i]);
    // Slots 14 and 15 are done twice: the last group stays inside the
    // granule and the rows, and the second pass writes the same values.
    static const int kGroups[] = {0, 4, 8, 12, 14};
    for (int t0 : kGroups) qmfs::Steps<Sse2Lanes>::slots(samples + t0, history, t0, K);
}

void qmfs_window_sse2(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    const int32_t slot_step = 32 * nch;
    // Rows 0 and 16: one load at tap k holds four consecutive slots; the
    // even lanes are slots t, t + 2 and the odd lanes t + 1, t + 3. Slots
    // 18 and 19 of the last pass read spare words and are dropped.
    {
        Taps w0, w16;
        for (int k = 0; k < 16; ++k) w0.add(window[k]);
        for (int m = 0; m < 8; ++m) w16.add(window[256 + m]);
        const int32_t *row0 = history, *row16 = history + qmfs::kRow16;
        for (int t = 0; t < 18; t += 4) {
            __m128i e0 = _mm_setzero_si128(), o0 = e0, e16 = e0, o16 = e0;
            for (int k = 0; k < 16; ++k) {
                const __m128i u = offset(Sse2Lanes::load(row0 + t + k));
                e0 = _mm_add_epi64(e0, term(u, w0.tap[k]));
                o0 = _mm_add_epi64(o0, term(_mm_srli_epi64(u, 32), w0.tap[k]));
            }
            for (int m = 0; m < 8; ++m) {
                const __m128i u = offset(Sse2Lanes::load(row16 + t + 2 * m));
                e16 = _mm_add_epi64(e16, term(u, w16.tap[m]));
                o16 = _mm_add_epi64(o16, term(_mm_srli_epi64(u, 32), w16.tap[m]));
            }
            for (int s = 0; s < 4 && t + s < 18; ++s) {
                const __m128i p0 = s & 1 ? o0 : e0, p16 = s & 1 ? o16 : e16;
                int16_t *out = pcm + (t + s) * slot_step;
                out[0] = narrow_lane(p0, s >> 1, w0.constant);
                out[16 * nch] = narrow_lane(p16, s >> 1, w16.constant);
            }
        }
    }
    // Rows 1..15: one load holds b, a of slot t and b, a of slot t + 1 at
    // one tap pair; the even lanes are the b, the odd lanes the a. Four
    // slots per pass share the taps; slots 18 and 19 of the last pass read
    // spare words of the row and are dropped.
    for (int j = 1; j < 16; ++j) {
        const int32_t *w = window + 16 * j;
        // Coefficients in the order of use: for tap pair m, position j
        // takes a with w[2m] and b with w[2m + 1]; position 32 - j takes b
        // with w[14 - 2m] and a with -w[15 - 2m].
        Taps lo_a, lo_b, hi_a, hi_b;
        for (int m = 0; m < 8; ++m) {
            lo_a.add(w[2 * m]);
            lo_b.add(w[2 * m + 1]);
            hi_b.add(w[14 - 2 * m]);
            hi_a.add(-int64_t(w[15 - 2 * m]));
        }
        const uint64_t lo_constant = lo_a.constant + lo_b.constant;
        const uint64_t hi_constant = hi_a.constant + hi_b.constant;
        const int32_t *row = history + qmfs::row_offset(j);
        for (int t = 0; t < 18; t += 4) {
            const int32_t *r = row + 2 * t;
            __m128i lo01 = _mm_setzero_si128(), hi01 = lo01, lo23 = lo01, hi23 = lo01;
            for (int m = 0; m < 8; ++m) {
                const __m128i b01 = offset(Sse2Lanes::load(r + 4 * m));
                const __m128i b23 = offset(Sse2Lanes::load(r + 4 * m + 4));
                const __m128i a01 = _mm_srli_epi64(b01, 32), a23 = _mm_srli_epi64(b23, 32);
                lo01 = _mm_add_epi64(lo01, term(a01, lo_a.tap[m]));
                lo23 = _mm_add_epi64(lo23, term(a23, lo_a.tap[m]));
                lo01 = _mm_add_epi64(lo01, term(b01, lo_b.tap[m]));
                lo23 = _mm_add_epi64(lo23, term(b23, lo_b.tap[m]));
                hi01 = _mm_add_epi64(hi01, term(b01, hi_b.tap[m]));
                hi23 = _mm_add_epi64(hi23, term(b23, hi_b.tap[m]));
                hi01 = _mm_add_epi64(hi01, term(a01, hi_a.tap[m]));
                hi23 = _mm_add_epi64(hi23, term(a23, hi_a.tap[m]));
            }
            for (int s = 0; s < 4 && t + s < 18; ++s) {
                const __m128i lo = s < 2 ? lo01 : lo23, hi = s < 2 ? hi01 : hi23;
                int16_t *out = pcm + (t + s) * slot_step;
                out[j * nch] = narrow_lane(lo, s & 1, lo_constant);
                out[(32 - j) * nch] = narrow_lane(hi, s & 1, hi_constant);
            }
        }
    }
    qmfs_move_history(history);
}

#endif
