// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/* mp3d on the board: the reference host loop (tests/firmware/c_host_loop.h)
 * over the loaded stream, samples written to a buffer and not hashed. */
#include <stdint.h>

#include "bench.h"
#include "c_host_loop.h"
#include "mp3d.h"

static uint64_t block0[20480 / 8];
static uint64_t block1[6144 / 8];
int16_t bench_pcm[576 * 2];

int fw_main(void) {
    uint8_t *stream = (uint8_t *)(uintptr_t)(BENCH_STREAM + 4);
    const uint32_t size = *(const uint32_t *)(uintptr_t)BENCH_STREAM;
    for (int i = 0; i < 8; ++i) stream[size + i] = 0xFF; /* the end marker */
    Mp3dSession s = {0};
    if (mp3d_query_dec_mem(&s.mem_table) != MP3D_OK || s.mem_table.blocks[0].size > sizeof block0 ||
        s.mem_table.blocks[1].size > sizeof block1)
        return 1;
    s.mem_table.blocks[0].base = block0;
    s.mem_table.blocks[1].base = block1;
    if (mp3d_decode_init(&s) != MP3D_OK) return 1;
    bench_report(c_host_decode(&s, stream, size + 8, bench_pcm, 0).samples);
    return 0;
}
