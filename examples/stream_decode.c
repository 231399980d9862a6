// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/* stream_decode: MPEG audio on standard input to a WAV file through the
 * streaming interface, in 4 KiB reads. Tags, the Xing/Info frame and the
 * encoder's delay and padding are taken care of.
 *
 *   cc stream_decode.c $(pkg-config --cflags --libs mp3d) -o stream_decode
 *   ./stream_decode out.wav < in.mp3      (no name: the WAV to standard output)
 *
 * A WAV file holds one format. When the sampling rate or the channel count
 * changes (files joined together), the file is closed with the samples
 * before the change and the program stops with status 1. The file is made
 * at the first frame, so input that is not MPEG audio leaves none (status
 * 1 too). */
#include <mp3d_stream.h>
#include <stdio.h>
#include <stdlib.h>

static FILE *out;

static void put(uint32_t v, int bytes) {
    for (; bytes > 0; --bytes, v >>= 8) putc((int)(v & 0xFF), out);
}

static void wav_header(const Mp3dStreamFormat *f, uint32_t data_bytes) {
    fputs("RIFF", out), put(36 + data_bytes, 4), fputs("WAVEfmt ", out);
    put(16, 4), put(1, 2), put((uint32_t)f->channels, 2), put((uint32_t)f->sampling_rate, 4);
    put((uint32_t)(f->sampling_rate * f->channels * 2), 4), put((uint32_t)f->channels * 2, 2);
    put(16, 2), fputs("data", out), put(data_bytes, 4);
}

int main(int argc, char **argv) {
    static uint8_t in[4096];
    static int16_t pcm[4096];
    const char *path = argc == 2 ? argv[1] : NULL;
    void *mem = malloc(mp3d_stream_mem_size()); /* all the stream's memory */
    Mp3dStream *s = mem ? mp3d_stream_init(mem, mp3d_stream_mem_size(), 0) : NULL;
    Mp3dStreamFormat f, first = {0};
    uint32_t bytes = 0;
    int32_t st = 0;
    int changed = 0;
    if (argc > 2) {
        fprintf(stderr, "usage: %s [OUT.wav] < IN.mp3\n", argv[0]);
        return 2;
    }
    if (!s) return 1;
    do {
        size_t n = fread(in, 1, sizeof in, stdin), off = 0, got, i;
        if (n == 0) mp3d_stream_finish(s);
        do {
            off += mp3d_stream_write(s, in + off, n - off);
            while (!changed && ((st = mp3d_stream_read(s, pcm, 4096, &got)) == MP3D_OK ||
                                st == MP3D_STREAM_NEW_FORMAT)) {
                if (st == MP3D_OK) {
                    for (i = 0; i < got; ++i) put((uint16_t)pcm[i], 2);
                    bytes += (uint32_t)got * 2;
                    continue;
                }
                mp3d_stream_format(s, &f); /* rate, channels, layer, ... */
                if (first.channels) {
                    fprintf(stderr,
                            "stream_decode: at %.3f s the stream changes to %ld Hz, %ld "
                            "channel(s); a WAV file holds one format: stopped there\n",
                            (double)bytes / 2 / first.channels / first.sampling_rate,
                            (long)f.sampling_rate, (long)f.channels);
                    changed = 1;
                    break;
                }
                first = f;
                fprintf(stderr, "%ld Hz, %ld channel(s)\n", (long)f.sampling_rate,
                        (long)f.channels);
                if (path && !(out = fopen(path, "wb"))) {
                    perror(path);
                    return 1;
                }
                if (!path) out = stdout;
                wav_header(&first, 0xFFFFFFFFu - 36); /* unknown sizes, as on a pipe */
            }
        } while (!changed && off < n);
    } while (!changed && st != MP3D_STREAM_END);
    free(mem);
    if (!first.channels) {
        fputs("stream_decode: not MPEG audio (no frame found)\n", stderr);
        return 1;
    }
    /* A file (not a pipe) gets the real sizes. */
    if (fseek(out, 0, SEEK_SET) == 0) wav_header(&first, bytes);
    if (fflush(out) != 0 || ferror(out) || (path && fclose(out) != 0)) {
        perror(path ? path : "standard output");
        return 1;
    }
    return changed;
}
