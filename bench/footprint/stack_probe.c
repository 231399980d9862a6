// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/* The stack the decoder's calls need on a Linux target: the streams named
 * on the command line are decoded (tests/firmware/c_host_loop.h) in a thread whose stack is painted
 * below the decoding frame beforehand; the deepest word overwritten gives the figure. Prints "stack
 * N bytes, samples M". Used by scripts/footprint. */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_host_loop.h"
#include "mp3d.h"

#define STACK_BYTES (256 * 1024)
#define PAINT 0x5A17C0DEu

static uint32_t *stack_lo;
static int stream_count;
static char **stream_paths;
static long deepest;
static unsigned long samples;

static uint8_t *read_stream(const char *path, uint32_t *size) {
    FILE *f = fopen(path, "rb");
    if (!f) return NULL;
    uint8_t *buf = malloc(1 << 24);
    size_t n = buf ? fread(buf, 1, (1 << 24) - 8, f) : 0;
    fclose(f);
    if (!buf) return NULL;
    memset(buf + n, 0xFF, 8); /* the host's end marker */
    *size = (uint32_t)n + 8;
    return buf;
}

static void *run(void *arg) {
    volatile uint32_t here = 0;
    uint32_t *const top = (uint32_t *)(((uintptr_t)&here - 256) & ~(uintptr_t)3);
    static int16_t pcm[576 * 2];
    for (int i = 0; i < stream_count; ++i) {
        uint32_t size = 0;
        uint8_t *stream = read_stream(stream_paths[i], &size);
        if (!stream) {
            fprintf(stderr, "cannot read %s\n", stream_paths[i]);
            exit(1);
        }
        Mp3dSession s;
        memset(&s, 0, sizeof s);
        mp3d_query_dec_mem(&s.mem_table);
        s.mem_table.blocks[0].base = calloc(1, s.mem_table.blocks[0].size);
        s.mem_table.blocks[1].base = calloc(1, s.mem_table.blocks[1].size);
        for (volatile uint32_t *p = stack_lo; p < top; ++p) *p = PAINT;
        if (mp3d_decode_init(&s) != MP3D_OK) exit(1);
        samples += c_host_decode(&s, stream, size, pcm, 0).samples;
        const uint32_t *p = stack_lo;
        while (p < top && *p == PAINT) ++p;
        const long used = (long)((const char *)top - (const char *)p);
        if (used > deepest) deepest = used;
        free(s.mem_table.blocks[0].base);
        free(s.mem_table.blocks[1].base);
        free(stream);
    }
    (void)arg;
    return NULL;
}

int main(int argc, char **argv) {
    stream_count = argc - 1;
    stream_paths = argv + 1;
    stack_lo = malloc(STACK_BYTES);
    pthread_attr_t attr;
    pthread_t t;
    if (!stack_lo || pthread_attr_init(&attr) ||
        pthread_attr_setstack(&attr, stack_lo, STACK_BYTES) ||
        pthread_create(&t, &attr, run, NULL) || pthread_join(t, NULL))
        return 1;
    printf("stack %ld bytes, samples %lu\n", deepest, samples);
    return 0;
}
