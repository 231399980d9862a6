// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/* The benchmark images: the stream is loaded by qemu at BENCH_STREAM (a
 * 32-bit byte count, then the bytes, with room behind them), the host
 * decodes it, writes its sample count and exits. */
#ifndef MP3D_BENCH_CORTEX_M_H
#define MP3D_BENCH_CORTEX_M_H

#include <stdint.h>

#define BENCH_STREAM 0x20100000u

void bench_write(const char *text);
char *bench_put_dec(char *p, uint32_t v);
int bench_main(void);

/* "samples N" (every channel counted). */
static inline void bench_report(uint32_t samples) {
    char line[32], *p = line;
    for (const char *q = "samples "; *q;) *p++ = *q++;
    p = bench_put_dec(p, samples);
    *p++ = '\n';
    *p = 0;
    bench_write(line);
}

#endif
