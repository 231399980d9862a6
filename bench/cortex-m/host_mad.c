// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/* libmad on the board: its low-level interface over the loaded stream,
 * each sample rounded and clipped to 16 bits (no dither) into a buffer, as
 * bench/arm/hosts/peer_mad.c does. libmad takes its main-data buffer and
 * overlap from the heap: a bump allocator serves them. */
#include <mad.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "bench.h"

static unsigned char heap[16384] __attribute__((aligned(8)));
static size_t heap_used;

void *malloc(size_t n) {
    n = (n + 7) & ~(size_t)7;
    if (n > sizeof heap - heap_used) return NULL;
    void *p = heap + heap_used;
    heap_used += n;
    return p;
}
void *calloc(size_t n, size_t size) {
    void *p = malloc(n * size);
    if (p) memset(p, 0, n * size);
    return p;
}
void free(void *p) {
    (void)p;
}

static inline int16_t s16(mad_fixed_t x) {
    x += 1L << (MAD_F_FRACBITS - 16);
    if (x >= MAD_F_ONE)
        x = MAD_F_ONE - 1;
    else if (x < -MAD_F_ONE)
        x = -MAD_F_ONE;
    return (int16_t)(x >> (MAD_F_FRACBITS + 1 - 16));
}

int16_t bench_pcm[1152 * 2];
static struct mad_stream st;
static struct mad_frame fr;
static struct mad_synth sy;

int fw_main(void) {
    unsigned char *stream = (unsigned char *)(uintptr_t)(BENCH_STREAM + 4);
    const uint32_t size = *(const uint32_t *)(uintptr_t)BENCH_STREAM;
    memset(stream + size, 0, MAD_BUFFER_GUARD);
    mad_stream_init(&st);
    mad_frame_init(&fr);
    mad_synth_init(&sy);
    mad_stream_buffer(&st, stream, size + MAD_BUFFER_GUARD);
    uint32_t total = 0;
    for (;;) {
        if (mad_frame_decode(&fr, &st)) {
            if (MAD_RECOVERABLE(st.error)) continue;
            break;
        }
        mad_synth_frame(&sy, &fr);
        const unsigned ch = sy.pcm.channels, len = sy.pcm.length;
        for (unsigned i = 0; i < len; i++)
            for (unsigned c = 0; c < ch; c++) bench_pcm[i * ch + c] = s16(sy.pcm.samples[c][i]);
        total += len * ch;
    }
    bench_report(total);
    return 0;
}
