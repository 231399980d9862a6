// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/* A freestanding host: decodes the streams linked into the image with the
 * reference host loop (c_host_loop.h), prints each one's PCM hash, sample count and path
 * (the lines of tests/data/pcm-hashes.txt) and the deepest stack a decoder
 * call used, measured by painting the stack before the calls. */
#include <stdint.h>
#include <string.h>

#include "c_host_loop.h"
#include "firmware.h"
#include "mp3d.h"

extern const uint8_t fw_layer3_begin[], fw_layer3_end[];
extern const uint8_t fw_layer2_begin[], fw_layer2_end[];
extern const uint8_t fw_layer1_begin[], fw_layer1_end[];
extern uint32_t __stack_limit[];

static const struct {
    const char *path;
    const uint8_t *begin, *end;
} kStreams[] = {
    {"streams/l3-m1-44k-joint-128.mp3", fw_layer3_begin, fw_layer3_end},
    {"streams/l2-tl-44k-joint-160.mp2", fw_layer2_begin, fw_layer2_end},
    {"streams/l1-44k-stereo.mp1", fw_layer1_begin, fw_layer1_end},
};

/* The decoder's memory, the host's to give (block 0 pointer-aligned), with
 * room to spare: the query's answer is what counts. */
static uint64_t block0[20480 / 8];
static uint64_t block1[6144 / 8];
static int16_t pcm[576 * 2];

#define PAINT 0x5A17C0DEu

static char *put_hex(char *p, uint64_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) *p++ = "0123456789abcdef"[(v >> (4 * i)) & 15];
    return p;
}

static char *put_dec(char *p, uint32_t v) {
    char tmp[10];
    int n = 0;
    do tmp[n++] = (char)('0' + v % 10);
    while ((v /= 10) != 0);
    while (n) *p++ = tmp[--n];
    return p;
}

static uint32_t stack_pointer(void) {
    uint32_t sp;
    __asm__ volatile("mov %0, sp" : "=r"(sp));
    return sp;
}

/* Decodes one stream as host::decode_buffer does; returns the bytes of
 * stack below this function's frame that the decoder calls used, or -1. */
__attribute__((noinline)) static int32_t decode(const uint8_t *stream, uint32_t size,
                                                uint64_t *hash, uint32_t *samples) {
    uint32_t *const top = (uint32_t *)(stack_pointer() - 16);
    for (uint32_t *p = __stack_limit; p < top; ++p) *p = PAINT;

    Mp3dSession s;
    memset(&s, 0, sizeof s);
    if (mp3d_query_dec_mem(&s.mem_table) != MP3D_OK || s.mem_table.blocks[0].size > sizeof block0 ||
        s.mem_table.blocks[1].size > sizeof block1)
        return -1;
    s.mem_table.blocks[0].base = block0;
    s.mem_table.blocks[1].base = block1;
    if (mp3d_decode_init(&s) != MP3D_OK) return -1;

    const CHostResult r = c_host_decode(&s, stream, size, pcm, 1);
    *hash = r.hash;
    *samples = r.samples;

    const uint32_t *p = __stack_limit;
    while (p < top && *p == PAINT) ++p;
    return (int32_t)((const char *)top - (const char *)p);
}

int fw_main(void) {
    int32_t deepest = 0;
    for (unsigned i = 0; i < sizeof kStreams / sizeof kStreams[0]; ++i) {
        uint64_t hash;
        uint32_t samples;
        const uint32_t size = (uint32_t)(kStreams[i].end - kStreams[i].begin);
        const int32_t stack = decode(kStreams[i].begin, size, &hash, &samples);
        if (stack < 0) {
            fw_write("decoder initialisation failed\n");
            return 1;
        }
        if (stack > deepest) deepest = stack;
        char line[128], *p = put_hex(line, hash, 16);
        *p++ = ' ';
        p = put_dec(p, samples);
        *p++ = ' ';
        for (const char *q = kStreams[i].path; *q;) *p++ = *q++;
        *p++ = '\n';
        *p = 0;
        fw_write(line);
    }
    Mp3dMemTable t;
    mp3d_query_dec_mem(&t);
    char line[96], *p = line;
    for (const char *q = "state "; *q;) *p++ = *q++;
    p = put_dec(p, (uint32_t)(t.blocks[0].size + t.blocks[1].size));
    for (const char *q = " bytes, stack "; *q;) *p++ = *q++;
    p = put_dec(p, (uint32_t)deepest);
    for (const char *q = " bytes\n"; *q;) *p++ = *q++;
    *p = 0;
    fw_write(line);
    return 0;
}
