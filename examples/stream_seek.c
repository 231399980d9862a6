// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/* stream_seek: a player's first steps through the streaming interface.
 * Scans the file's frame headers (no decoding) for the index and the exact
 * length, shows the length, seeks to START seconds and plays from there to
 * the end into OUT (raw signed 16-bit samples, channels interleaved).
 *
 *   cc stream_seek.c $(pkg-config --cflags --libs mp3d) -o stream_seek
 *   ./stream_seek in.mp3 out.raw 12.5
 *
 * The samples written are those of a decode of the whole file, cut at
 * START: the stream starts decoding early enough and leaves out the rest. */
#include <mp3d_stream.h>
#include <stdio.h>
#include <stdlib.h>

static uint64_t index_mem[1000]; /* 8 KB: an hour at 3.3 s a stride */

/* Writes file bytes from `from` on into the stream and plays what comes
 * out into `out`; with no `out`, stops at the first format (nothing read). */
static int play(Mp3dStream *s, FILE *in, uint64_t from, FILE *out) {
    static uint8_t buf[8192];
    static int16_t pcm[4096];
    int32_t st = 0;
    if (fseek(in, (long)from, SEEK_SET) != 0) return 1;
    do {
        size_t n = fread(buf, 1, sizeof buf, in), off = 0, got;
        if (n == 0) mp3d_stream_finish(s);
        do {
            off += mp3d_stream_write(s, buf + off, n - off);
            while ((st = mp3d_stream_read(s, pcm, 4096, &got)) == MP3D_OK ||
                   st == MP3D_STREAM_NEW_FORMAT) {
                if (!out) return st == MP3D_STREAM_NEW_FORMAT ? 0 : 1;
                if (fwrite(pcm, sizeof pcm[0], got, out) != got) return 1;
            }
        } while (off < n);
    } while (st != MP3D_STREAM_END);
    return 0;
}

int main(int argc, char **argv) {
    static uint8_t buf[65536];
    FILE *in, *out;
    Mp3dStream *s;
    Mp3dStreamFormat f;
    uint64_t length = 0, offset = 0, size = 0, at = 0;
    size_t n;
    int32_t st;
    void *mem = malloc(mp3d_stream_mem_size());
    if (argc != 4) {
        fprintf(stderr, "usage: stream_seek IN OUT START-SECONDS\n");
        return 2;
    }
    in = fopen(argv[1], "rb");
    out = fopen(argv[2], "wb");
    s = mp3d_stream_init(mem, mp3d_stream_mem_size(), 0);
    if (!in || !out || !s) return 1;
    /* The index lives in our memory; the scan reads headers only. */
    mp3d_stream_set_index(s, index_mem, 1000);
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) {
        mp3d_stream_scan(s, buf, n);
        size += n;
    }
    mp3d_stream_scan(s, NULL, 0);
    st = mp3d_stream_length(s, size, &length);
    /* The rate: the stream's first format, from its first frames. */
    if (play(s, in, 0, NULL) != 0 || mp3d_stream_format(s, &f) != MP3D_OK) return 1;
    fprintf(stderr, "length: %llu samples (%.3f s at %ld Hz)%s\n", (unsigned long long)length,
            (double)length / f.sampling_rate, (long)f.sampling_rate,
            st == MP3D_OK ? "" : " (estimate)");
    /* Seek: the stream says where to read from; it does the pre-roll. */
    st = mp3d_stream_seek_sample(s, (uint64_t)(atof(argv[3]) * f.sampling_rate + 0.5), size,
                                 &offset);
    if (st != MP3D_OK && st != MP3D_STREAM_ESTIMATE) return 1;
    if (play(s, in, offset, out) != 0) return 1;
    mp3d_stream_position(s, &at);
    fprintf(stderr, "played from byte %llu to sample %llu\n", (unsigned long long)offset,
            (unsigned long long)at);
    free(mem);
    return fclose(out) != 0;
}
