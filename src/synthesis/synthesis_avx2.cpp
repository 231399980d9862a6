// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// AVX2 twin of the synthesis, for x86-64 processors that have it (the
// decoder asks at init); the lane types are in synthesis_avx2.h. This file
// alone is compiled with -mavx2 -mfma.
//
// The windowing of rows 1..15 sums in doubles, exactly: a window word is
// w = 2^14 d + e with d the nearest integer to w / 2^14 (|d| <= 2^17; e is 0
// but for a few words, which were rounded from decimal figures), and every
// partial sum of x d over a block stays below 2^49 in magnitude, so the
// doubles hold it without rounding and one fused multiply-add does the work
// of a 64-bit multiply and an add on four slots. The e terms are added as
// 64-bit integers afterwards, word by word, where a block has them.
#include "synthesis/synthesis.h"

#if defined(MP3D_HAVE_X86_TWINS)

#include "synthesis/synthesis_avx2.h"

namespace {

// 1.5 x 2^52: added to an integer-valued double below 2^51 in magnitude,
// it leaves the integer in the low bits of the word, offset by the
// constant's own bits.
constexpr double kMagic = 6755399441055744.0;

// The bits of kMagic, 2^14 times, taken off where the e terms start (with
// the rounding bias), so that window_sum need not: sums wrap modulo 2^64
// and the result fits.
inline __m256i e_start() {
    constexpr uint64_t magic_bits = 0x4338000000000000u;  // kMagic as a double's bits
    return _mm256_set1_epi64x(int64_t(uint64_t(kWindowBias) - (magic_bits << 14)));
}

// 2^14 times the exact sums in d, plus the e terms (from e_start), as the
// 64-bit window sums.
inline __m256i window_sum(__m256d v, __m256i e_terms) {
    const __m256i d = _mm256_castpd_si256(_mm256_add_pd(v, _mm256_set1_pd(kMagic)));
    return _mm256_add_epi64(_mm256_slli_epi64(d, 14), e_terms);
}

// 4 n words from p as doubles.
inline void to_doubles(const int32_t *p, double *out, int n) {
    for (int i = 0; i < n; ++i)
        _mm256_store_pd(
            out + 4 * i,
            _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 4 * i))));
}

// One row's words as doubles, b (even words) and a (odd words) apart:
// B[i] = row[2i], A[i] = row[2i + 1] for i = 0..35. The last load reads
// four words past the row's 68, still inside the history (row 16 follows
// row 15).
inline void split_row(const int32_t *row, double *A, double *B) {
    const __m256i evens_first = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    for (int i = 0; i < 36; i += 4) {
        const __m256i v = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 2 * i)), evens_first);
        _mm256_store_pd(B + i, _mm256_cvtepi32_pd(_mm256_castsi256_si128(v)));
        _mm256_store_pd(A + i, _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)));
    }
}

// The window as d (doubles) and e (words), 264 words in the blocks' order,
// and per block a bit for each word with e != 0.
struct Prepared {
    alignas(32) double d[264];
    alignas(32) int32_t e[264];
    uint32_t specials[17];
};

inline void prepare(const int32_t *window, Prepared &p) {
    const __m256i half = _mm256_set1_epi32(1 << 13);
    for (int i = 0; i < 264; i += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(window + i));
        const __m256i d = _mm256_srai_epi32(_mm256_add_epi32(w, half), 14);
        const __m256i e = _mm256_sub_epi32(w, _mm256_slli_epi32(d, 14));
        _mm256_store_pd(p.d + i, _mm256_cvtepi32_pd(_mm256_castsi256_si128(d)));
        _mm256_store_pd(p.d + i + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(d, 1)));
        _mm256_store_si256(reinterpret_cast<__m256i *>(p.e + i), e);
        const __m256i zero = _mm256_cmpeq_epi32(e, _mm256_setzero_si256());
        const uint32_t mask = ~uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(zero))) & 0xFF;
        if (i % 16 == 0)
            p.specials[i / 16] = mask;
        else
            p.specials[i / 16] |= mask << 8;
    }
}

constexpr int kGroups = 5;  // slots 0..19 in fours; 18 and 19 are dropped

// The e term of one word for four slots: e times the words at p, p + s,
// p + 2 s, p + 3 s (s = 2: the b or a words of a row; 1: rows 0 and 16).
template <int S>
inline __m256i e_term(const int32_t *p, __m256i e) {
    __m256i x;
    if (S == 2)
        x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));  // low words
    else
        x = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    return _mm256_mul_epi32(x, e);
}

// The samples of two positions for slots 0..17: words 0..3 of each group
// go to position p, words 4..7 to position q. NCH is a constant, so that
// every store has a constant offset from one of two pointers.
template <int NCH>
inline void store_results(int16_t *pcm, const __m256i *first, const __m256i *second, int p, int q) {
    int16_t *a = pcm + p * NCH, *b = pcm + q * NCH;
    const __m256i odd_words = _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7);
    for (int g = 0; g < kGroups; ++g) {
        // Bits 38..63 of each sum, clamped to 16 bits.
        const __m256i fh = _mm256_permutevar8x32_epi32(_mm256_srai_epi32(first[g], 6), odd_words);
        const __m256i sh = _mm256_permutevar8x32_epi32(_mm256_srai_epi32(second[g], 6), odd_words);
        const __m128i r = _mm_packs_epi32(_mm256_castsi256_si128(fh), _mm256_castsi256_si128(sh));
        int16_t *x = a + 4 * g * 32 * NCH, *y = b + 4 * g * 32 * NCH;
        x[0] = int16_t(_mm_extract_epi16(r, 0));
        y[0] = int16_t(_mm_extract_epi16(r, 4));
        x[32 * NCH] = int16_t(_mm_extract_epi16(r, 1));
        y[32 * NCH] = int16_t(_mm_extract_epi16(r, 5));
        if (g == kGroups - 1) break;  // slots 18 and 19 are not kept
        x[64 * NCH] = int16_t(_mm_extract_epi16(r, 2));
        y[64 * NCH] = int16_t(_mm_extract_epi16(r, 6));
        x[96 * NCH] = int16_t(_mm_extract_epi16(r, 3));
        y[96 * NCH] = int16_t(_mm_extract_epi16(r, 7));
    }
}

// Positions 0 and 16 of all 18 slots, from blocks 0 and 16: the taps of
// slot t are the words of row 0 from t on, and every other word of row 16
// from t on.
template <int NCH>
inline void window_rows_0_16_fma(int16_t *pcm, const int32_t *history, const Prepared &p) {
    const int32_t *row0 = history, *row16 = history + qmfs::kRow16;
    alignas(32) double R0[36], R16[36];
    to_doubles(row0, R0, 9);
    to_doubles(row16, R16, 9);
    const double *d0 = p.d, *d16 = p.d + 256;
    __m256d s0[kGroups], s16[kGroups];
    for (int g = 0; g < kGroups; ++g) s0[g] = s16[g] = _mm256_setzero_pd();
    for (int k = 0; k < 16; ++k) {
        const __m256d c = _mm256_broadcast_sd(d0 + k);
        for (int g = 0; g < kGroups; ++g)
            s0[g] = _mm256_fmadd_pd(_mm256_loadu_pd(R0 + 4 * g + k), c, s0[g]);
    }
    for (int m = 0; m < 8; ++m) {
        const __m256d c = _mm256_broadcast_sd(d16 + m);
        for (int g = 0; g < kGroups; ++g)
            s16[g] = _mm256_fmadd_pd(_mm256_loadu_pd(R16 + 4 * g + 2 * m), c, s16[g]);
    }
    const __m256i bias = e_start();
    __m256i e0[kGroups], e16[kGroups];
    for (int g = 0; g < kGroups; ++g) e0[g] = e16[g] = bias;
    for (uint32_t mask = p.specials[0]; mask; mask &= mask - 1) {
        const int k = __builtin_ctz(mask);
        const __m256i e = _mm256_set1_epi32(p.e[k]);
        for (int g = 0; g < kGroups; ++g)
            e0[g] = _mm256_add_epi64(e0[g], e_term<1>(row0 + 4 * g + k, e));
    }
    for (uint32_t mask = p.specials[16]; mask; mask &= mask - 1) {
        const int m = __builtin_ctz(mask);
        const __m256i e = _mm256_set1_epi32(p.e[256 + m]);
        for (int g = 0; g < kGroups; ++g)
            e16[g] = _mm256_add_epi64(e16[g], e_term<1>(row16 + 4 * g + 2 * m, e));
    }
    for (int g = 0; g < kGroups; ++g) {
        e0[g] = window_sum(s0[g], e0[g]);
        e16[g] = window_sum(s16[g], e16[g]);
    }
    store_results<NCH>(pcm, e0, e16, 0, 16);
}

// Positions j and 32 - j of all 18 slots, from block j.
template <int NCH>
inline void window_row(int16_t *pcm, const int32_t *row, const Prepared &p, int j) {
    alignas(32) double A[36], B[36];
    split_row(row, A, B);
    // The sums take A and B from memory, as operands of the multiply-adds:
    // kept in registers from the conversion, they leave the sums none.
    __asm__ volatile("" : : "r"(A), "r"(B) : "memory");
    const double *d = p.d + 16 * j;
    __m256d lo[kGroups], hi[kGroups];
    for (int g = 0; g < kGroups; ++g) lo[g] = hi[g] = _mm256_setzero_pd();
        // Position j takes a with w[2m] and b with w[2m + 1]; position 32 - j
        // takes b with w[14 - 2m] and a with -w[15 - 2m]; a and b of tap m for
        // slot t are A and B at t + 2m. One position at a time, so that the
        // sums and both coefficients stay in registers.
#pragma GCC unroll 8
    for (int m = 0; m < 8; ++m) {
        const __m256d ca = _mm256_broadcast_sd(d + 2 * m);
        const __m256d cb = _mm256_broadcast_sd(d + 2 * m + 1);
        for (int g = 0; g < kGroups; ++g) {
            lo[g] = _mm256_fmadd_pd(_mm256_loadu_pd(A + 4 * g + 2 * m), ca, lo[g]);
            lo[g] = _mm256_fmadd_pd(_mm256_loadu_pd(B + 4 * g + 2 * m), cb, lo[g]);
        }
    }
#pragma GCC unroll 8
    for (int m = 0; m < 8; ++m) {
        const __m256d cb = _mm256_broadcast_sd(d + 14 - 2 * m);
        const __m256d ca = _mm256_broadcast_sd(d + 15 - 2 * m);
        for (int g = 0; g < kGroups; ++g) {
            hi[g] = _mm256_fmadd_pd(_mm256_loadu_pd(B + 4 * g + 2 * m), cb, hi[g]);
            hi[g] = _mm256_fnmadd_pd(_mm256_loadu_pd(A + 4 * g + 2 * m), ca, hi[g]);
        }
    }
    const __m256i bias = e_start();
    __m256i lo_e[kGroups], hi_e[kGroups];
    for (int g = 0; g < kGroups; ++g) lo_e[g] = hi_e[g] = bias;
    // The e terms: word 2m multiplies a of tap m at position j and b of tap
    // 7 - m at 32 - j; word 2m + 1 b of tap m at j and, negated, a of tap
    // 7 - m at 32 - j. b of tap m for slot t is row word 2t + 4m, a the
    // word after it.
    const int32_t *e = p.e + 16 * j;
    for (uint32_t mask = p.specials[j] & 0x5555u; mask; mask &= mask - 1) {
        const int k = __builtin_ctz(mask), m = k >> 1;
        const __m256i ek = _mm256_set1_epi32(e[k]);
        const int32_t *lo_src = row + 4 * m + 1, *hi_src = row + 28 - 4 * m;
        for (int g = 0; g < kGroups; ++g) {
            lo_e[g] = _mm256_add_epi64(lo_e[g], e_term<2>(lo_src + 8 * g, ek));
            hi_e[g] = _mm256_add_epi64(hi_e[g], e_term<2>(hi_src + 8 * g, ek));
        }
    }
    for (uint32_t mask = p.specials[j] & 0xAAAAu; mask; mask &= mask - 1) {
        const int k = __builtin_ctz(mask), m = k >> 1;
        const __m256i ek = _mm256_set1_epi32(e[k]);
        const int32_t *lo_src = row + 4 * m, *hi_src = row + 29 - 4 * m;
        for (int g = 0; g < kGroups; ++g) {
            lo_e[g] = _mm256_add_epi64(lo_e[g], e_term<2>(lo_src + 8 * g, ek));
            hi_e[g] = _mm256_sub_epi64(hi_e[g], e_term<2>(hi_src + 8 * g, ek));
        }
    }
    for (int g = 0; g < kGroups; ++g) {
        lo_e[g] = window_sum(lo[g], lo_e[g]);
        hi_e[g] = window_sum(hi[g], hi_e[g]);
    }
    store_results<NCH>(pcm, lo_e, hi_e, j, 32 - j);
}

}  // namespace

void qmfs_transform_avx2(const int32_t *samples, int32_t *history, const int32_t *table) {
    transform_avx(samples, history, table);
}

void qmfs_window_avx2(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    Prepared p;
    prepare(window, p);
    if (nch == 1) {
        window_rows_0_16_fma<1>(pcm, history, p);
        for (int j = 1; j < 16; ++j) window_row<1>(pcm, history + qmfs::row_offset(j), p, j);
    } else {
        window_rows_0_16_fma<2>(pcm, history, p);
        for (int j = 1; j < 16; ++j) window_row<2>(pcm, history + qmfs::row_offset(j), p, j);
    }
    move_history_x86(history);
}

#endif
