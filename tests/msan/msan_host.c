// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/* Under MemorySanitizer: decodes every file named on the command line (a
 * folder: every file below it) in memory the decoder gets straight from
 * malloc, never written before init, so that any read of a byte the
 * library did not write first is reported. Each file goes through the C
 * host loop (the bytes as they are, the end marker behind them; windows of
 * 32767 and of 2889 bytes) and through mp3d_stream (default flags, and
 * every block with the tags kept), and the hashes of what came out must be
 * initialised. Folders that do not exist are skipped. Prints the count of
 * files; exits non-zero on a finding (MemorySanitizer's own report). */
#include <dirent.h>
#include <sanitizer/msan_interface.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "c_host_loop.h"
#include "mp3d_stream.h"

static unsigned long files;

static void decode_with_window(const uint8_t *stream, uint32_t size, int32_t window) {
    Mp3dSession s;
    memset(&s, 0, sizeof s);
    mp3d_query_dec_mem(&s.mem_table);
    void *b0 = malloc(s.mem_table.blocks[0].size), *b1 = malloc(s.mem_table.blocks[1].size);
    s.mem_table.blocks[0].base = b0;
    s.mem_table.blocks[1].base = b1;
    if (!b0 || !b1 || mp3d_decode_init(&s) != MP3D_OK) {
        fprintf(stderr, "init failed\n");
        exit(1);
    }
    int16_t pcm[576 * 2];
    /* The loop of c_host_loop.h with a smaller cap, the end decoded whole. */
    uint32_t pos = 0;
    int idle = 0;
    CHostResult r = {0, 0};
    while (window < MP3D_MAX_WINDOW && pos + (uint32_t)window < size && idle < 64) {
        Mp3dFrameInfo info;
        s.input = stream + pos;
        s.input_length = (int16_t)window;
        const int32_t st = mp3d_decode_frame(&s, &info, pcm);
        pos += (uint32_t)s.consumed;
        const int produced =
            st == MP3D_OK || st == MP3D_WARN_SCALEFACTOR || st == MP3D_WARN_TRUNCATED;
        if (produced)
            __msan_check_mem_is_initialized(pcm, sizeof(int16_t) * 576 * (size_t)info.channels);
        if (st == MP3D_END_OF_DATA) break;
        idle = (s.consumed == 0 && !produced) ? idle + 1 : 0;
    }
    if (pos < size) r = c_host_decode(&s, stream + pos, size - pos, pcm, 1);
    __msan_check_mem_is_initialized(&r, sizeof r);
    free(b0);
    free(b1);
}

static void decode_stream(const uint8_t *data, uint32_t size, uint32_t flags) {
    void *mem = malloc(mp3d_stream_mem_size());
    Mp3dStream *s = mp3d_stream_init(mem, mp3d_stream_mem_size(), flags);
    if (!s) {
        fprintf(stderr, "stream init failed\n");
        exit(1);
    }
    static int16_t pcm[4096];
    uint64_t hash = 1469598103934665603ull;
    uint32_t off = 0;
    int32_t st = MP3D_STREAM_NEED_INPUT;
    while (st != MP3D_STREAM_END) {
        /* Pieces of odd sizes. */
        if (off < size)
            off += (uint32_t)mp3d_stream_write(s, data + off, size - off < 1531 ? size - off : 1531);
        else
            mp3d_stream_finish(s);
        size_t got;
        while ((st = mp3d_stream_read(s, pcm, 4096, &got)) == MP3D_OK || st == MP3D_STREAM_NEW_FORMAT) {
            for (size_t i = 0; i < got; ++i) hash = (hash ^ (uint16_t)pcm[i]) * 1099511628211ull;
            if (st == MP3D_STREAM_NEW_FORMAT) {
                Mp3dStreamFormat f;
                mp3d_stream_format(s, &f);
                __msan_check_mem_is_initialized(&f, sizeof f);
            }
        }
        if (st != MP3D_STREAM_NEED_INPUT && st != MP3D_STREAM_END) {
            fprintf(stderr, "read returned %d\n", (int)st);
            exit(1);
        }
    }
    Mp3dStreamInfo info;
    mp3d_stream_info(s, &info);
    __msan_check_mem_is_initialized(&hash, sizeof hash);
    __msan_check_mem_is_initialized(&info.samples, sizeof info.samples);
    __msan_check_mem_is_initialized(&info.damaged, sizeof info.damaged);
    free(mem);
}

static void decode_file(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) return;
    uint8_t *data = NULL;
    size_t size = 0, cap = 0, n;
    do {
        if (size + 65536 > cap) {
            cap = 2 * cap + 65536;
            data = realloc(data, cap);
            if (!data) exit(1);
        }
        n = fread(data + size, 1, 65536, f);
        size += n;
    } while (n > 0);
    fclose(f);
    if (size > 64u << 20) { /* larger than any test or fuzz input */
        free(data);
        return;
    }
    memset(data + size, 0xFF, 8);
    decode_with_window(data, (uint32_t)size + 8, MP3D_MAX_WINDOW);
    decode_with_window(data, (uint32_t)size + 8, MP3D_MIN_WINDOW);
    decode_stream(data, (uint32_t)size, 0);
    decode_stream(data, (uint32_t)size,
                  MP3D_STREAM_NO_GAPLESS | MP3D_STREAM_KEEP_INFO_FRAME | MP3D_STREAM_KEEP_TAGS);
    free(data);
    ++files;
}

static void walk(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        decode_file(path);
        return;
    }
    DIR *d = opendir(path);
    if (!d) return;
    struct dirent *e;
    while ((e = readdir(d)) != NULL) {
        if (e->d_name[0] == '.') continue;
        char *sub = malloc(strlen(path) + strlen(e->d_name) + 2);
        if (!sub) exit(1);
        sprintf(sub, "%s/%s", path, e->d_name);
        walk(sub);
        free(sub);
    }
    closedir(d);
}

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) walk(argv[i]);
    printf("%lu files decoded\n", files);
    return 0;
}
