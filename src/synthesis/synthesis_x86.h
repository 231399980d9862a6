// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Shared parts of the x86-64 twins of the synthesis. Internal header; each
// including file is compiled for its own instruction set, so everything
// here has internal linkage.
//
// The windowing of the twins that have the signed 32 x 32 -> 64 multiply
// (SSE4.1 pmuldq, AVX2 vpmuldq), written once over a register type W:
//   W::V            a register: kWords words, or kWords / 2 64-bit sums
//   W::kWords       4 (SSE4.1), 8 (AVX2) or 16 (AVX-512)
//   W::load(p)      kWords words from p
//   W::dup(c)       c in every word
//   W::high(v)      each 64-bit lane's high word moved to its low word
//   W::mul(v, c)    each 64-bit lane's low word times c's, signed, 64 bits
//   W::add, W::sub  64-bit lane-wise; W::set64(c) c in every 64-bit lane
//   W::results(a, b, out)  bits 38..63 of each 64-bit lane of a, then of b,
//                          clamped to 16 bits, to out[0 .. kWords - 1]
// The sums wrap like the scalar twin's 64-bit ones; no window block reaches
// 2^32 in absolute sum, so neither ever wraps on 32-bit inputs.
#ifndef MP3D_SYNTHESIS_X86_H
#define MP3D_SYNTHESIS_X86_H

#include <emmintrin.h>
#if defined(__AVX__)
#include <immintrin.h>
#endif
#include <stdint.h>

#include "synthesis/synthesis.h"

namespace {

// The lane operations of the matrixing (synthesis_steps.h) that SSE2
// already has, for four slots; the twins add their own mulhr.
struct Sse2Ops {
    using V = __m128i;
    static V add(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi32(a, b); }
    static V dbl(V a) { return _mm_add_epi32(a, a); }
    // Where the wrapped result s overflowed (sign bit of the flags set), the
    // limit on the side of a.
    static V clamp(V a, V s, V flags) {
        const V overflow = _mm_srai_epi32(flags, 31);
        const V limit = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(INT32_MAX));
        return _mm_or_si128(_mm_andnot_si128(overflow, s), _mm_and_si128(overflow, limit));
    }
    // a + b overflowed when both operands have the sign the sum lacks;
    // a - b when the operands differ in sign and the result differs from a.
    static V qadd(V a, V b) {
        const V s = _mm_add_epi32(a, b);
        return clamp(a, s, _mm_and_si128(_mm_xor_si128(a, s), _mm_xor_si128(b, s)));
    }
    static V qsub(V a, V b) {
        const V s = _mm_sub_epi32(a, b);
        return clamp(a, s, _mm_and_si128(_mm_xor_si128(a, b), _mm_xor_si128(a, s)));
    }
    // (a + b + 1) >> 1 without the 33rd bit: (a | b) - ((a ^ b) >> 1).
    static V half(V a, V b) {
        return _mm_sub_epi32(_mm_or_si128(a, b), _mm_srai_epi32(_mm_xor_si128(a, b), 1));
    }
    static V load(const int32_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    static void store(int32_t *p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    static void store2(int32_t *p, V a, V b) {
        store(p, _mm_unpacklo_epi32(a, b));
        store(p + 4, _mm_unpackhi_epi32(a, b));
    }
};

// narrow() in one step: rounding to Q30 at bit 23 and then to 16 bits at
// bit 38 is taking bits 38..63 of the sum plus 2^37 + 2^22 (the clamp to 32
// bits between them never decides the 16-bit result).
constexpr int64_t kWindowBias = (int64_t(1) << 37) + (int64_t(1) << 22);

template <class W, int NCH>
inline void window_rows_0_16(int16_t *pcm, const int32_t *history, const int32_t *window) {
    using V = typename W::V;
    constexpr int N = W::kWords;  // slots per pass, even and odd ones apart
    const int32_t *row0 = history, *row16 = history + qmfs::kRow16;
    V w0[16], w16[8];
    for (int k = 0; k < 16; ++k) w0[k] = W::dup(window[k]);
    for (int m = 0; m < 8; ++m) w16[m] = W::dup(window[256 + m]);
    // The last pass ends at slot 17 and repeats some slots of the one
    // before with the same values, staying inside the rows.
    for (int t = 0;; t += N) {
        if (t > 18 - N) t = 18 - N;
        V e0 = W::set64(kWindowBias), o0 = e0, e16 = e0, o16 = e0;
        for (int k = 0; k < 16; ++k) {
            const V u = W::load(row0 + t + k);
            e0 = W::add(e0, W::mul(u, w0[k]));
            o0 = W::add(o0, W::mul(W::high(u), w0[k]));
        }
        for (int m = 0; m < 8; ++m) {
            const V u = W::load(row16 + t + 2 * m);
            e16 = W::add(e16, W::mul(u, w16[m]));
            o16 = W::add(o16, W::mul(W::high(u), w16[m]));
        }
        int16_t r0[N], r16[N];
        W::results(e0, o0, r0);
        W::results(e16, o16, r16);
        for (int s = 0; s < N / 2; ++s) {
            int16_t *even = pcm + (t + 2 * s) * 32 * NCH, *odd = even + 32 * NCH;
            even[0] = r0[s];
            odd[0] = r0[N / 2 + s];
            even[16 * NCH] = r16[s];
            odd[16 * NCH] = r16[N / 2 + s];
        }
        if (t == 18 - N) break;
    }
}

// Rows 1..15: one load holds the (b, a) pairs of kWords / 2 slots at one
// tap pair; b in the low words, a in the high ones. Up to four passes of
// slots share each tap's coefficients, all sums in registers. A pass past
// slot 17 reads spare words of the row (with 16 words, of the next row, or
// of row 16 after row 15: still inside the history) and drops those sums.
template <class W, int P, int NCH>
inline void window_passes(int16_t *pcm, const int32_t *row, const int32_t *w, int j, int t0) {
    using V = typename W::V;
    constexpr int G = W::kWords / 2;
    V lo[P], hi[P];
    for (int p = 0; p < P; ++p) lo[p] = hi[p] = W::set64(kWindowBias);
        // Rolled: unrolled, the compiler spills the sums of all taps at once.
#pragma GCC unroll 1
    for (int m = 0; m < 8; ++m) {
        // Position j takes a with w[2m] and b with w[2m + 1]; position
        // 32 - j takes b with w[14 - 2m] and a with -w[15 - 2m].
        const V lo_a = W::dup(w[2 * m]), lo_b = W::dup(w[2 * m + 1]);
        const V hi_b = W::dup(w[14 - 2 * m]), hi_a = W::dup(w[15 - 2 * m]);
        for (int p = 0; p < P; ++p) {
            const V b = W::load(row + 2 * (t0 + G * p) + 4 * m), a = W::high(b);
            lo[p] = W::add(lo[p], W::add(W::mul(a, lo_a), W::mul(b, lo_b)));
            hi[p] = W::add(hi[p], W::sub(W::mul(b, hi_b), W::mul(a, hi_a)));
        }
    }
    for (int p = 0; p < P; ++p) {
        int16_t res[2 * G];
        W::results(lo[p], hi[p], res);
        const int t = t0 + G * p;
        for (int s = 0; s < G && t + s < 18; ++s) {
            int16_t *out = pcm + (t + s) * 32 * NCH;
            out[j * NCH] = res[s];
            out[(32 - j) * NCH] = res[G + s];
        }
    }
}

template <class W, int NCH>
inline void window_rows_1_15(int16_t *pcm, const int32_t *history, const int32_t *window) {
    constexpr int G = W::kWords / 2;
    for (int j = 1; j < 16; ++j) {
        const int32_t *w = window + 16 * j;
        const int32_t *row = history + qmfs::row_offset(j);
        if (G == 8) {
            // Sixteen words: all 18 slots in three registers, sharing the
            // coefficients.
            window_passes<W, 3, NCH>(pcm, row, w, j, 0);
            continue;
        }
        if (G == 4) {
            // Eight words: 20 slots in five registers, three and two at a
            // time (four at a time would leave the sums no registers).
            window_passes<W, 3, NCH>(pcm, row, w, j, 0);
            window_passes<W, 2, NCH>(pcm, row, w, j, 12);
            continue;
        }
        int t = 0;
        for (; t + 4 * G <= 18; t += 4 * G) window_passes<W, 4, NCH>(pcm, row, w, j, t);
        for (; t + 2 * G <= 18; t += 2 * G) window_passes<W, 2, NCH>(pcm, row, w, j, t);
        for (; t < 18; t += G) window_passes<W, 1, NCH>(pcm, row, w, j, t);
    }
}

// qmfs_move_history in registers: rows 0 and 16 keep their last 15 words,
// rows 1..15 their last 29 (words 18.. and 36.. moved down; no overlap).
// Eight words a move in the files built for AVX and up.
inline void move_history_x86(int32_t *history) {
    auto copy = [](int32_t *to, const int32_t *from, int n) {
        int i = 0;
#if defined(__AVX__)
        for (; i + 8 <= n; i += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i)));
#endif
        for (; i + 4 <= n; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
        for (; i < n; ++i) to[i] = from[i];
    };
    copy(history, history + 18, 15);
    copy(history + qmfs::kRow16, history + qmfs::kRow16 + 18, 15);
    for (int j = 1; j < 16; ++j) {
        int32_t *row = history + qmfs::row_offset(j);
        copy(row, row + 36, 29);
    }
}

template <class W>
inline void window_x86(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    // The channel count as a constant: every store then has a constant
    // offset from one pointer.
    if (nch == 1) {
        window_rows_0_16<W, 1>(pcm, history, window);
        window_rows_1_15<W, 1>(pcm, history, window);
    } else {
        window_rows_0_16<W, 2>(pcm, history, window);
        window_rows_1_15<W, 2>(pcm, history, window);
    }
    move_history_x86(history);
}

}  // namespace

#endif
