// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/* The benchmark images: the stream is loaded by qemu at BENCH_STREAM (a
 * 32-bit byte count, then the bytes, with room behind them), the host
 * decodes it, writes its sample count and exits. */
#ifndef MP3D_BENCH_CORTEX_M_H
#define MP3D_BENCH_CORTEX_M_H

#include <stdint.h>

/* The firmware test image's start-up (tests/firmware/startup.c) runs the
 * host, fw_main(). */
#include "firmware.h"

#define BENCH_STREAM 0x20100000u

/* "samples N" (every channel counted). */
static inline void bench_report(uint32_t samples) {
    char line[32], digits[10], *p = line;
    int n = 0;
    for (const char *q = "samples "; *q;) *p++ = *q++;
    do digits[n++] = (char)('0' + samples % 10);
    while ((samples /= 10) != 0);
    while (n) *p++ = digits[--n];
    *p++ = '\n';
    *p = 0;
    fw_write(line);
}

#endif
