// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/* decode_file: the shortest complete host loop for the mp3d library.
 * Reads an MPEG audio file, decodes it and writes raw PCM (signed 16-bit,
 * channels interleaved, in the machine's byte order) to OUTPUT.
 *
 *   cc decode_file.c $(pkg-config --cflags --libs mp3d) -o decode_file
 *   ./decode_file in.mp3 out.raw
 */
#include <mp3d.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
        return 2;
    }
    FILE *in = fopen(argv[1], "rb"), *out = fopen(argv[2], "wb");
    if (!in || !out) {
        perror(in ? argv[2] : argv[1]);
        return 1;
    }
    /* The whole file, then the 8 bytes of 0xFF that let its last frame
     * pass the next-frame test. */
    size_t size = 0, cap = 1 << 16, n;
    unsigned char *buf = malloc(cap);
    while (buf && (n = fread(buf + size, 1, cap - size, in)) > 0)
        if ((size += n) == cap) buf = realloc(buf, cap *= 2);
    if (!buf || ferror(in) || !(buf = realloc(buf, size + 8))) {
        perror(argv[1]);
        return 1;
    }
    size_t pos = 0, end = size;
    /* Tags are not audio: ID3v2 tags in front (syncsafe size, footer flag
     * 0x10), ID3v1 and APEv2 at the end, in either order. */
    while (end - pos >= 10 && !memcmp(buf + pos, "ID3", 3)) {
        const unsigned char *h = buf + pos;
        if (h[3] == 0xFF || h[4] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80)) break;
        size_t len = 10 + ((size_t)h[6] << 21 | (size_t)h[7] << 14 | (size_t)h[8] << 7 | h[9]) +
                     (h[5] & 0x10 ? 10 : 0);
        if (len > end - pos) break;
        pos += len;
    }
    for (int pass = 0, v1 = 0, ape = 0; pass < 2; ++pass) {
        if (!v1 && end - pos >= 128 && !memcmp(buf + end - 128, "TAG", 3)) end -= 128, v1 = 1;
        if (!ape && end >= 32 && !memcmp(buf + end - 32, "APETAGEX", 8)) {
            const unsigned char *f = buf + end - 32;
            size_t items = f[12] | f[13] << 8 | (size_t)f[14] << 16 | (size_t)f[15] << 24;
            size_t len = items + (f[23] & 0x80 ? 32 : 0);
            if (items >= 32 && len <= end - pos) end -= len, ape = 1;
        }
    }
    memset(buf + end, 0xFF, 8);
    end += 8;

    Mp3dSession s;
    mp3d_query_dec_mem(&s.mem_table);
    s.mem_table.blocks[0].base = malloc(s.mem_table.blocks[0].size);
    s.mem_table.blocks[1].base = malloc(s.mem_table.blocks[1].size);
    if (mp3d_decode_init(&s) != MP3D_OK) {
        fprintf(stderr, "mp3d_decode_init failed\n");
        return 1;
    }
    Mp3dFrameInfo info;
    int16_t pcm[576 * 2];
    int idle = 0;
    while (pos < end && idle < 64) {
        s.input = buf + pos;
        s.input_length = (int16_t)(end - pos < MP3D_MAX_WINDOW ? end - pos : MP3D_MAX_WINDOW);
        int32_t st = mp3d_decode_frame(&s, &info, pcm);
        pos += (size_t)s.consumed;
        if (st == MP3D_OK || st == MP3D_WARN_SCALEFACTOR || st == MP3D_WARN_TRUNCATED) {
            fwrite(pcm, sizeof pcm[0], 576 * (size_t)info.channels, out);
            idle = 0;
        } else if (st == MP3D_END_OF_DATA) {
            break;
        } else {
            idle = s.consumed == 0 ? idle + 1 : 0; /* damaged data: just call again */
        }
    }
    free(s.mem_table.blocks[0].base);
    free(s.mem_table.blocks[1].base);
    free(buf);
    fclose(in);
    if (fclose(out) != 0) {
        perror(argv[2]);
        return 1;
    }
    return 0;
}
