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

inline __m256i to_int64(__m256d v) {
    const __m256d magic = _mm256_set1_pd(kMagic);
    return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(v, magic)),
                            _mm256_castpd_si256(magic));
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

// The window as d (doubles) and e (words), per block of rows 1..15.
struct Prepared {
    alignas(32) double d[16 * 16];
    alignas(32) int32_t e[16 * 16];
    uint32_t specials[16];  // per block, a bit for each word with e != 0
};

inline void prepare(const int32_t *window, Prepared &p) {
    const __m256i half = _mm256_set1_epi32(1 << 13);
    for (int j = 1; j < 16; ++j) {
        uint32_t mask = 0;
        for (int k = 0; k < 16; k += 8) {
            const int i = 16 * j + k;
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(window + i));
            const __m256i d = _mm256_srai_epi32(_mm256_add_epi32(w, half), 14);
            const __m256i e = _mm256_sub_epi32(w, _mm256_slli_epi32(d, 14));
            _mm256_store_pd(p.d + i, _mm256_cvtepi32_pd(_mm256_castsi256_si128(d)));
            _mm256_store_pd(p.d + i + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(d, 1)));
            _mm256_store_si256(reinterpret_cast<__m256i *>(p.e + i), e);
            const __m256i nonzero = _mm256_cmpeq_epi32(e, _mm256_setzero_si256());
            mask |= uint32_t(~_mm256_movemask_ps(_mm256_castsi256_ps(nonzero)) & 0xFF) << k;
        }
        p.specials[j] = mask;
    }
}

constexpr int kGroups = 5;  // slots 0..19 in fours; 18 and 19 are dropped

// Positions j and 32 - j of all 18 slots, from block j.
inline void window_row(int16_t *pcm, const int32_t *row, const Prepared &p, int j, int32_t nch) {
    alignas(32) double A[36], B[36];
    split_row(row, A, B);
    const double *d = p.d + 16 * j;
    __m256d lo[kGroups], hi[kGroups];
    for (int g = 0; g < kGroups; ++g) lo[g] = hi[g] = _mm256_setzero_pd();
    // Position j takes a with w[2m] and b with w[2m + 1]; position 32 - j
    // takes b with w[14 - 2m] and a with -w[15 - 2m]; a and b of tap m for
    // slot t are A and B at t + 2m.
    for (int m = 0; m < 8; ++m) {
        const __m256d lo_a = _mm256_broadcast_sd(d + 2 * m),
                      lo_b = _mm256_broadcast_sd(d + 2 * m + 1);
        const __m256d hi_b = _mm256_broadcast_sd(d + 14 - 2 * m);
        const __m256d hi_a = _mm256_broadcast_sd(d + 15 - 2 * m);
        for (int g = 0; g < kGroups; ++g) {
            const __m256d a = _mm256_loadu_pd(A + 4 * g + 2 * m);
            const __m256d b = _mm256_loadu_pd(B + 4 * g + 2 * m);
            lo[g] = _mm256_fmadd_pd(a, lo_a, lo[g]);
            lo[g] = _mm256_fmadd_pd(b, lo_b, lo[g]);
            hi[g] = _mm256_fmadd_pd(b, hi_b, hi[g]);
            hi[g] = _mm256_fnmadd_pd(a, hi_a, hi[g]);
        }
    }
    const __m256i bias = _mm256_set1_epi64x(kWindowBias);
    __m256i lo_i[kGroups], hi_i[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        lo_i[g] = _mm256_add_epi64(_mm256_slli_epi64(to_int64(lo[g]), 14), bias);
        hi_i[g] = _mm256_add_epi64(_mm256_slli_epi64(to_int64(hi[g]), 14), bias);
    }
    // The e terms: word 2m multiplies a of tap m at position j and b of tap
    // 7 - m at 32 - j; word 2m + 1 b of tap m at j and, negated, a of tap
    // 7 - m at 32 - j.
    const int32_t *e = p.e + 16 * j;
    for (uint32_t mask = p.specials[j]; mask; mask &= mask - 1) {
        const int k = __builtin_ctz(mask);
        const int m = k >> 1, mm = 7 - m;
        const __m256i ek = _mm256_set1_epi32(e[k]);
        const double *lo_src = (k & 1) ? B : A, *hi_src = (k & 1) ? A : B;
        for (int g = 0; g < kGroups; ++g) {
            const __m256i x_lo = to_int64(_mm256_loadu_pd(lo_src + 4 * g + 2 * m));
            const __m256i x_hi = to_int64(_mm256_loadu_pd(hi_src + 4 * g + 2 * mm));
            lo_i[g] = _mm256_add_epi64(lo_i[g], _mm256_mul_epi32(x_lo, ek));
            const __m256i ph = _mm256_mul_epi32(x_hi, ek);
            hi_i[g] = (k & 1) ? _mm256_sub_epi64(hi_i[g], ph) : _mm256_add_epi64(hi_i[g], ph);
        }
    }
    for (int g = 0; g < kGroups; ++g) {
        // Bits 38..63 of each slot's sum, clamped to 16 bits: slots of
        // position j in words 0..3, of 32 - j in words 4..7.
        alignas(16) int16_t r[8];
        Avx2Window::results(lo_i[g], hi_i[g], r);
        const __m128i words = _mm_load_si128(reinterpret_cast<const __m128i *>(r));
        const int t0 = 4 * g;
        int16_t *out = pcm + t0 * 32 * nch;
        const int n = t0 + 4 <= 18 ? 4 : 18 - t0;
        switch (n) {
            case 4:
                out[3 * 32 * nch + j * nch] = int16_t(_mm_extract_epi16(words, 3));
                out[3 * 32 * nch + (32 - j) * nch] = int16_t(_mm_extract_epi16(words, 7));
                [[fallthrough]];
            case 3:
                out[2 * 32 * nch + j * nch] = int16_t(_mm_extract_epi16(words, 2));
                out[2 * 32 * nch + (32 - j) * nch] = int16_t(_mm_extract_epi16(words, 6));
                [[fallthrough]];
            default:
                out[32 * nch + j * nch] = int16_t(_mm_extract_epi16(words, 1));
                out[32 * nch + (32 - j) * nch] = int16_t(_mm_extract_epi16(words, 5));
                out[j * nch] = int16_t(_mm_extract_epi16(words, 0));
                out[(32 - j) * nch] = int16_t(_mm_extract_epi16(words, 4));
        }
    }
}

}  // namespace

void qmfs_transform_avx2(const int32_t *samples, int32_t *history, const int32_t *table) {
    transform_avx(samples, history, table);
}

void qmfs_window_avx2(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    window_rows_0_16<Avx2Window>(pcm, history, window, nch);
    Prepared p;
    prepare(window, p);
    for (int j = 1; j < 16; ++j) window_row(pcm, history + qmfs::row_offset(j), p, j, nch);
    qmfs_move_history(history);
}

#endif
