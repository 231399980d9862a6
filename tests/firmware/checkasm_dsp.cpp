// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The core's own twins (ARMv7E-M `*_dsp`, ARMv6-M `*_v6m`) against the
// scalar references, bit for bit, on the core itself: a freestanding image (the start-up of the firmware test)
// that runs each pair on random inputs with the extremes a damaged stream
// can produce and prints "checkasm: N cases, all equal", or the first
// case that differs. On a core with neither there is nothing to compare
// and it says so.
#include <stdint.h>
#include <string.h>

extern "C" {
#include "firmware.h"
}
#include "fixed_point.h"
#include "layer12/layer12.h"
#include "layer3/hybrid_simd.h"
#include "layer3/layer3.h"
#include "synthesis/synthesis.h"
#include "tables/tables.h"

#if defined(MP3D_ARM_DSP)
#define TWIN(name) name##_dsp
#elif defined(MP3D_ARM_V6M)
#define TWIN(name) name##_v6m
#endif

namespace {

#if defined(TWIN)

char *put_dec(char *p, uint32_t v) {
    char tmp[10];
    int n = 0;
    do tmp[n++] = char('0' + v % 10);
    while ((v /= 10) != 0);
    while (n) *p++ = tmp[--n];
    return p;
}

void say(const char *a, uint32_t n, const char *b) {
    char line[96], *p = line;
    while (*a) *p++ = *a++;
    p = put_dec(p, n);
    while (*b) *p++ = *b++;
    *p = 0;
    fw_write(line);
}

struct Rng {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

// Typical, full range, near +-2^31 and 0, small multiples of 2^8 (window
// sums exactly on a rounding boundary), and a mix.
constexpr int kKinds = 5;
int32_t value(Rng &rng, int kind) {
    static const int32_t extremes[] = {
        INT32_MIN, INT32_MIN + 1, INT32_MIN + 2, INT32_MAX, INT32_MAX - 1, -1, 0,
        1,         1 << 30,       -(1 << 30)};
    switch (kind) {
        case 0:
            return int32_t(rng.next() % (1u << 24)) - (1 << 23);
        case 1:
            return int32_t(rng.next());
        case 2:
            return extremes[rng.next() % 10];
        case 3:
            return (int32_t(rng.next() % 129) - 64) * 256;
        default:
            return (rng.next() & 1) ? extremes[rng.next() % 10] : int32_t(rng.next());
    }
}

void fill(Rng &rng, int32_t *v, int n, int kind) {
    for (int i = 0; i < n; ++i) v[i] = value(rng, kind);
}

int32_t samples[576];
int32_t history_ref[qmfs::kHistoryWords], history_dsp[qmfs::kHistoryWords];
int16_t pcm_ref[1152], pcm_dsp[1152];

bool same_history() {
    return memcmp(history_ref, history_dsp, sizeof history_ref) == 0;
}

// Each check runs one case of its pair and says whether the outputs agree.
bool transform_case(Rng &rng, int i) {
    fill(rng, samples, 576, i % kKinds);
    fill(rng, history_ref, qmfs::kHistoryWords, 1);
    memcpy(history_dsp, history_ref, sizeof history_ref);
    qmfs_transform_c(samples, history_ref, armACMP3_DWindow);
    TWIN(qmfs_transform)(samples, history_dsp, armACMP3_DWindow);
    return same_history();
}

// One word of row 0 set so that the first sample's sum, window word k times
// it, lies on (or one step of 2^22 beside) the point where the two roundings
// to 16 bits carry: the window words are 2^14 c, so with an odd c the word
// is 2^8 h, c h = -2^15 - 1 + delta modulo 2^16.
void boundary_history(Rng &rng) {
    memset(history_ref, 0, sizeof history_ref);
    const int32_t *w = armACMP3_DWindow + qmfs::kWindowOffset;
    for (;;) {
        const int k = int(rng.next() % 16);
        if ((w[k] & 0x7FFF) != 0x4000) continue;  // c odd
        const uint32_t c = uint32_t(w[k] >> 14);
        uint32_t inv = c;  // c^-1 modulo 2^16, by Newton's iteration
        for (int n = 0; n < 4; ++n) inv *= 2u - c * inv;
        const uint32_t delta = rng.next() % 3 - 1u;
        const uint32_t h = (((0u - 0x8001u + delta) * inv) & 0xFFFFu) | (rng.next() & 0x7F0000u);
        // either sign: 2^23 less keeps the residue
        history_ref[k] = int32_t((h - ((rng.next() & 1) << 23)) << 8);
        return;
    }
}

bool window_case(Rng &rng, int i) {
    const int nch = 1 + (i & 1), ch = nch == 2 ? (i >> 1) & 1 : 0;
    if (i % (kKinds + 1) == kKinds)
        boundary_history(rng);
    else
        fill(rng, history_ref, qmfs::kHistoryWords, i % (kKinds + 1));
    memcpy(history_dsp, history_ref, sizeof history_ref);
    for (int k = 0; k < 1152; ++k) pcm_ref[k] = pcm_dsp[k] = 0x1234;
    qmfs_window_c(pcm_ref + ch, history_ref, armACMP3_DWindow + qmfs::kWindowOffset, nch);
    TWIN(qmfs_window)(pcm_dsp + ch, history_dsp, armACMP3_DWindow + qmfs::kWindowOffset, nch);
    return same_history() && memcmp(pcm_ref, pcm_dsp, sizeof pcm_ref) == 0;
}

// Two taps of one sum set, the rest zero: the second chosen so that the
// sum lies within a step of the second word of a point where the output
// rounds the other way, so that the first tap's product must be exact to
// its last bit. The first tap is an odd word (one that is no multiple of
// 2^14) whenever the sum has one.
bool steered_case(Rng &rng, int i) {
    const int32_t *w = armACMP3_DWindow + qmfs::kWindowOffset;
    const int t = int(rng.next() % 18), sum = i % 32;
    int tap[16], n = 16;
    int32_t coef[16];
    if (sum == 0) {
        for (int k = 0; k < 16; ++k) tap[k] = t + k, coef[k] = w[k];
    } else if (sum == 31) {
        n = 8;
        for (int m = 0; m < 8; ++m) tap[m] = qmfs::kRow16 + t + 2 * m, coef[m] = w[256 + m];
    } else {
        const int j = (sum + 1) / 2, base = qmfs::row_offset(j) + 2 * t;
        for (int m = 0; m < 8; ++m) {
            tap[2 * m] = base + 4 * m + 1;
            tap[2 * m + 1] = base + 4 * m;
            coef[2 * m] = sum & 1 ? w[16 * j + 2 * m] : -w[16 * j + 15 - 2 * m];
            coef[2 * m + 1] = sum & 1 ? w[16 * j + 2 * m + 1] : w[16 * j + 14 - 2 * m];
        }
    }
    int a = -1, b = -1;
    for (int k = 0; k < n; ++k)
        if ((coef[k] & 1) && (a < 0 || (rng.next() & 1))) a = k;
    if (a < 0 || (rng.next() & 3) == 0) {
        do a = int(rng.next() % uint32_t(n));
        while (coef[a] == 0);
    }
    for (int k = 0; k < n; ++k)
        if (k != a && (b < 0 || (coef[k] < 0 ? -int64_t(coef[k]) : coef[k]) >
                                    (coef[b] < 0 ? -int64_t(coef[b]) : coef[b])))
            b = k;
    memset(history_ref, 0, sizeof history_ref);
    const int64_t offset = (int64_t(1) << 37) + (1 << 22);
    for (;;) {
        const int32_t x1 = int32_t(rng.next() >> (1 + rng.next() % 12)) * ((rng.next() & 1) ? 1 : -1);
        const int64_t k = int64_t(rng.next() % 65535) - 32767;
        const int64_t rest = k * (int64_t(1) << 38) - offset - int64_t(coef[a]) * x1;
        const int64_t x2 = rest / coef[b];
        if (x2 < INT32_MIN || x2 > INT32_MAX) continue;
        history_ref[tap[a]] = x1;
        history_ref[tap[b]] = int32_t(x2);
        break;
    }
    memcpy(history_dsp, history_ref, sizeof history_ref);
    for (int k = 0; k < 1152; ++k) pcm_ref[k] = pcm_dsp[k] = 0x1234;
    qmfs_window_c(pcm_ref, history_ref, w, 1);
    TWIN(qmfs_window)(pcm_dsp, history_dsp, w, 1);
    return same_history() && memcmp(pcm_ref, pcm_dsp, sizeof pcm_ref) == 0;
}

bool product_case(Rng &rng, int i) {
    for (int n = 0; n < 64; ++n) {
        const int32_t a = value(rng, (i + n) % kKinds), c = value(rng, (i + 2 * n) % kKinds);
        if (TWIN(fx::mulr)(a, c) != fx::mulr(a, c)) return false;
#if defined(MP3D_ARM_V6M)
        if (fx::mulhi_r_v6m(a, c) != int32_t((int64_t(a) * c + (int64_t(1) << 31)) >> 32))
            return false;
#endif
    }
    return TWIN(fx::mulr)(INT32_MIN, INT32_MIN) == fx::mulr(INT32_MIN, INT32_MIN);
}

Mp3dState hybrid_state;
int32_t x_ref[44], x_dsp[44], stored_ref[18], stored_dsp[18];

// A long-block pair (with the next subband's first values for the alias
// butterflies), every reduction count and pair of window types; then the
// overlap of a pair with no input.
bool hybrid_case(Rng &rng, int i) {
    init_hybridTables(&hybrid_state);
    // The twin takes every window word as below 2^30 in magnitude but word
    // 9 of a long block's own window (types 0, 1, 3).
    for (int k = 0; k < 4; ++k)
        for (int m = 0; m < 36; ++m) {
            const int32_t w = imdct_win_lf_root[k][m];
            if ((m != 9 || k == 2) && (w < -(1 << 30) || w >= (1 << 30))) return false;
        }
    const int32_t n = i % 3, k = (i / 3) % 4 == 2 ? 3 : (i / 3) % 4, pk = (i / 12) % 4;
    fill(rng, x_ref, 44, i % kKinds);
    fill(rng, stored_ref, 18, (i + 1) % kKinds);
    memcpy(x_dsp, x_ref, sizeof x_ref);
    memcpy(stored_dsp, stored_ref, sizeof stored_ref);
    imdct_long_pair_c(x_ref, n, k, pk, stored_ref, &hybrid_state);
    TWIN(imdct_long_pair)(x_dsp, n, k, pk, stored_dsp, &hybrid_state);
    if (memcmp(x_ref, x_dsp, sizeof x_ref) || memcmp(stored_ref, stored_dsp, sizeof stored_ref))
        return false;
    fill(rng, stored_ref, 18, i % kKinds);
    memcpy(stored_dsp, stored_ref, sizeof stored_ref);
    imdct_overlap_pair_c(x_ref, stored_ref, pk, &hybrid_state);
    TWIN(imdct_overlap_pair)(x_dsp, stored_dsp, pk, &hybrid_state);
    return memcmp(x_ref, x_dsp, 36 * sizeof(int32_t)) == 0 &&
           memcmp(stored_ref, stored_dsp, sizeof stored_ref) == 0;
}

#if defined(MP3D_ARM_DSP)
// A short-block pair in place (the decoder's way), after each type of
// block.
bool short_case(Rng &rng, int i) {
    init_hybridTables(&hybrid_state);
    const int32_t pk = i % 4;
    fill(rng, x_ref, 36, i % kKinds);
    fill(rng, stored_ref, 18, (i + 1) % kKinds);
    memcpy(x_dsp, x_ref, sizeof x_ref);
    memcpy(stored_dsp, stored_ref, sizeof stored_ref);
    imdct_short_pair_c(x_ref, x_ref, stored_ref, pk, &hybrid_state);
    imdct_short_pair_dsp(x_dsp, x_dsp, stored_dsp, pk, &hybrid_state);
    return memcmp(x_ref, x_dsp, 36 * sizeof(int32_t)) == 0 &&
           memcmp(stored_ref, stored_dsp, sizeof stored_ref) == 0;
}
#endif

Layer2Factors factors;

// Layer II requantisation of a channel: random fractions, class constants
// and multipliers (zero among them), both splits.
bool layer2_case(Rng &rng, int i) {
    factors.split = (i & 1) ? 6 : 12;
    for (int sb = 0; sb < 32; ++sb) {
        factors.c[sb] = value(rng, (i + sb) % kKinds);
        factors.m_first[sb] = (rng.next() & 7) ? value(rng, i % kKinds) : 0;
        factors.m_second[sb] = value(rng, (i + 1) % kKinds);
    }
    fill(rng, samples, 576, i % kKinds);
    int32_t *ref = history_ref, *dsp = history_dsp;
    memcpy(ref, samples, sizeof samples);
    memcpy(dsp, samples, sizeof samples);
    layer2_requantize_c(ref, &factors);
    TWIN(layer2_requantize)(dsp, &factors);
    return memcmp(ref, dsp, sizeof samples) == 0;
}

const struct {
    const char *name;
    bool (*run)(Rng &, int);
    int cases;
} kChecks[] = {
    {"rounded product", product_case, 200},
    {"long blocks and overlap", hybrid_case, 480},
#if defined(MP3D_ARM_DSP)
    {"short blocks", short_case, 400},
#endif
    {"Layer II requantisation", layer2_case, 200},
    {"synthesis transform", transform_case, 300},
    {"synthesis window", window_case, 600},
    {"synthesis window, one product decides", steered_case, 3200},
};

#endif

}  // namespace

extern "C" int fw_main(void) {
#if defined(TWIN)
    uint32_t total = 0;
    for (const auto &check : kChecks) {
        Rng rng{0x5EED2011u};
        for (int i = 0; i < check.cases; ++i, ++total)
            if (!check.run(rng, i)) {
                fw_write(check.name);
                say(": the twins differ in case ", uint32_t(i), "\n");
                return 1;
            }
    }
    say("checkasm: ", total, " cases, all equal\n");
#else
    fw_write("checkasm: no twins of its own on this core\n");
#endif
    return 0;
}
