// Polyphase synthesis: one 32-point cosine transform per time slot into a
// sliding history of 32 values per slot, then a windowing that serves
// positions j and 32 - j from one window block (16 products per sample).
#include "synthesis/synthesis.h"

#include <stdlib.h>
#include <string.h>

#include "fixed_point.h"

using fx::add_w;
using fx::avg;
using fx::dbl_w;
using fx::mulhr;
using fx::sat_add;
using fx::sat_sub;
using fx::sub_w;

namespace {

// 8-point cosine transform of one of the four vectors of a slot; every sum
// wraps, the constants are K[24..33].
void dct8(const int32_t v[8], int32_t Y[8], const int32_t *K) {
    const int32_t s07 = add_w(v[0], v[7]), s16 = add_w(v[1], v[6]);
    const int32_t s25 = add_w(v[2], v[5]), s34 = add_w(v[3], v[4]);
    const int32_t d07 = sub_w(v[0], v[7]), d16 = sub_w(v[1], v[6]);
    const int32_t d25 = sub_w(v[2], v[5]), d34 = sub_w(v[3], v[4]);

    const int32_t p = add_w(s07, s34), q = add_w(s16, s25);
    const int32_t r = sub_w(s16, s25), u = sub_w(s07, s34);

    const int32_t a1 = dbl_w(mulhr(avg(d34, d07), K[24]));
    const int32_t a2 = dbl_w(mulhr(avg(d25, d16), K[25]));
    const int32_t a3 = dbl_w(mulhr(d25, K[26]));
    const int32_t a4 = dbl_w(mulhr(d34, K[27]));
    const int32_t b1 = sub_w(a2, a3), b2 = sub_w(a1, a4);
    const int32_t b3 = add_w(a1, mulhr(d07, K[28]));
    const int32_t b4 = add_w(a2, mulhr(d16, K[29]));

    Y[0] = add_w(p, q);
    Y[4] = mulhr(sub_w(p, q), K[33]);
    const int32_t z = dbl_w(mulhr(avg(r, u), K[30]));
    Y[6] = sub_w(z, dbl_w(mulhr(r, K[31])));
    Y[2] = add_w(mulhr(u, K[32]), z);
    const int32_t P = add_w(b3, b1), R = add_w(b4, b2);
    Y[3] = sub_w(b2, b4);
    Y[5] = sub_w(b3, b1);
    Y[1] = dbl_w(mulhr(avg(P, R), K[33]));
    Y[7] = mulhr(sub_w(R, P), K[33]);
}

// Even outputs come straight from the even half; each odd output is the
// doubled odd-half value minus the previous odd output (the recurrence of
// the cosine sum), in increasing order.
void merge(const int32_t *Yf, const int32_t *Yg, int32_t *out, int n) {
    for (int k = 0; k < n; ++k) out[2 * k] = Yf[k];
    out[1] = Yg[0];
    for (int k = 1; k < n; ++k) out[2 * k + 1] = sub_w(dbl_w(Yg[k]), out[2 * k - 1]);
}

// 16 -> 2 x 8: sums and rotated differences of mirrored pairs, clamped.
void split16(const int32_t a[16], int32_t f[8], int32_t g[8], const int32_t *K) {
    for (int m = 0; m < 16; m += 2) {
        const int i = m < 8 ? m : 15 - m;
        f[i] = sat_add(a[m], a[15 - m]);
        g[i] = mulhr(sat_sub(a[m], a[15 - m]), K[16 + m / 2]);
    }
}

// One slot's 32 subband samples (stride 18 in the granule) to X[0..31].
void transform_slot(const int32_t *x, int32_t X[32], const int32_t *K) {
    int32_t e[16], o[16];
    for (int m = 0; m < 32; m += 2) {
        const int i = m < 16 ? m : 31 - m;
        const int32_t lo = x[18 * m], hi = x[18 * (31 - m)];
        e[i] = sat_add(lo, hi);
        o[i] = mulhr(sat_sub(lo, hi), K[m / 2]);
    }
    int32_t f[8], g[8], Yf[8], Yg[8], E[16], O[16];
    split16(e, f, g, K);
    dct8(f, Yf, K);
    dct8(g, Yg, K);
    merge(Yf, Yg, E, 8);
    split16(o, f, g, K);
    dct8(f, Yf, K);
    dct8(g, Yg, K);
    merge(Yf, Yg, O, 8);
    merge(E, O, X, 16);
}

}  // namespace

void qmfs_transform_c(const int32_t *samples, int32_t *history, const int32_t *table) {
    for (int t = 0; t < 18; ++t) {
        int32_t X[32];
        transform_slot(samples + t, X, table);
        history[15 + t] = X[16];
        history[qmfs::kRow16 + 15 + t] = X[0];
        for (int j = 1; j < 16; ++j) {
            int32_t *row = history + qmfs::row_offset(j);
            row[29 + 2 * t] = X[16 + j];
            row[30 + 2 * t] = X[16 - j];
        }
    }
}

void qmfs_window_c(int16_t *pcm, int32_t *history, const int32_t *window, int32_t nch) {
    const int32_t *row0 = history, *row16 = history + qmfs::kRow16;
    for (int t = 0; t < 18; ++t) {
        int16_t *out = pcm + 32 * t * nch;
        // Row 0 and row 16: the taps of slot t are the words from t on.
        int64_t acc = 0;
        for (int k = 0; k < 16; ++k) acc += int64_t(window[k]) * row0[t + k];
        out[0] = qmfs::narrow(acc);
        acc = 0;
        for (int m = 0; m < 8; ++m) acc += int64_t(window[256 + m]) * row16[t + 2 * m];
        out[16 * nch] = qmfs::narrow(acc);
        // Rows 1..15: b of delay 15 - 2m at word 2t + 4m, a of delay 14 - 2m
        // right after it. One block serves positions j and 32 - j, the
        // mirrored position taking it in reverse order of delay.
        for (int j = 1; j < 16; ++j) {
            const int32_t *r = history + qmfs::row_offset(j) + 2 * t;
            const int32_t *w = window + 16 * j;
            int64_t lo = 0, hi = 0;
            for (int m = 0; m < 8; ++m) {
                const int64_t b = r[4 * m], a = r[4 * m + 1];
                lo += w[2 * m] * a + w[2 * m + 1] * b;
                hi += w[14 - 2 * m] * b - w[15 - 2 * m] * a;
            }
            out[j * nch] = qmfs::narrow(lo);
            out[(32 - j) * nch] = qmfs::narrow(hi);
        }
    }
    // Keep the last 15 slots (rows 0, 16) and the last 29 words (rows 1..15).
    memmove(history, history + 18, 15 * sizeof(int32_t));
    memmove(history + qmfs::kRow16, history + qmfs::kRow16 + 18, 15 * sizeof(int32_t));
    for (int j = 1; j < 16; ++j) {
        int32_t *row = history + qmfs::row_offset(j);
        memmove(row, row + 36, 29 * sizeof(int32_t));
    }
}

// The build picks one twin; with MP3D_CHECK_SIMD the scalar twin runs on
// copies and any difference aborts.
#if defined(MP3D_QMFS_NEON)
#define QMFS_TWIN(name) name##_neon
#elif defined(MP3D_QMFS_SSE2)
#define QMFS_TWIN(name) name##_sse2
#endif

namespace {
inline void transform(const int32_t *samples, int32_t *history, const int32_t *table) {
#if defined(QMFS_TWIN) && defined(MP3D_CHECK_SIMD)
    int32_t ref[qmfs::kHistoryWords];
    memcpy(ref, history, sizeof ref);
    qmfs_transform_c(samples, ref, table);
    QMFS_TWIN(qmfs_transform)(samples, history, table);
    if (memcmp(ref, history, sizeof ref) != 0) abort();
#elif defined(QMFS_TWIN)
    QMFS_TWIN(qmfs_transform)(samples, history, table);
#else
    qmfs_transform_c(samples, history, table);
#endif
}
}  // namespace

void qmfs_window(int16_t *pcm_channel, int32_t *history, const int32_t *window, int32_t nch) {
#if defined(QMFS_TWIN) && defined(MP3D_CHECK_SIMD)
    int32_t ref_history[qmfs::kHistoryWords];
    int16_t ref_pcm[576];
    memcpy(ref_history, history, sizeof ref_history);
    qmfs_window_c(ref_pcm, ref_history, window, 1);
    QMFS_TWIN(qmfs_window)(pcm_channel, history, window, nch);
    if (memcmp(ref_history, history, sizeof ref_history) != 0) abort();
    for (int i = 0; i < 576; ++i)
        if (pcm_channel[i * nch] != ref_pcm[i]) abort();
#elif defined(QMFS_TWIN)
    QMFS_TWIN(qmfs_window)(pcm_channel, history, window, nch);
#else
    qmfs_window_c(pcm_channel, history, window, nch);
#endif
}

void qmfs_matrix(const int32_t *samples, int16_t *pcm_channel, int32_t *history, int32_t nch,
                 const int32_t *table) {
    transform(samples, history, table);
    qmfs_window(pcm_channel, history, table + qmfs::kWindowOffset, nch);
}

void qmfs_freq_invert(int32_t *samples) {
    for (int sb = 1; sb < 32; sb += 2)
        for (int t = 1; t < 18; t += 2) samples[18 * sb + t] = fx::neg_w(samples[18 * sb + t]);
}

void qmfs_granule(Mp3dState *state, int16_t *pcm, int32_t ch, int32_t nch) {
    int32_t *samples = state->spectrum[ch];
    qmfs_freq_invert(samples);
    qmfs_matrix(samples, pcm + ch, state->synthesis_state + qmfs::kHistoryWords * ch, nch,
                state->armACMP3_DWindow);
}

void MP2D_USE_MP3QMFS(int32_t *samples, int32_t *history, int16_t *pcm, int32_t ch, int32_t nch,
                      Mp3dState *state) {
    qmfs_matrix(samples, pcm + ch, history, nch, state->armACMP3_DWindow);
}
