// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/* stream_decode: MPEG audio on standard input to a WAV file on standard
 * output through the streaming interface, in 4 KiB reads. Tags, the
 * Xing/Info frame and the encoder's delay and padding are taken care of.
 *
 *   cc stream_decode.c $(pkg-config --cflags --libs mp3d) -o stream_decode
 *   ./stream_decode < in.mp3 > out.wav
 *
 * A WAV file has one format: samples after a change of format (joined
 * files) are written as they come, and the change is reported. */
#include <mp3d_stream.h>
#include <stdio.h>
#include <stdlib.h>

static void put(uint32_t v, int bytes) {
    for (; bytes > 0; --bytes, v >>= 8) putchar((int)(v & 0xFF));
}

static void wav_header(const Mp3dStreamFormat *f, uint32_t data_bytes) {
    fputs("RIFF", stdout), put(36 + data_bytes, 4), fputs("WAVEfmt ", stdout);
    put(16, 4), put(1, 2), put((uint32_t)f->channels, 2), put((uint32_t)f->sampling_rate, 4);
    put((uint32_t)(f->sampling_rate * f->channels * 2), 4), put((uint32_t)f->channels * 2, 2);
    put(16, 2), fputs("data", stdout), put(data_bytes, 4);
}

int main(void) {
    static uint8_t in[4096];
    static int16_t pcm[4096];
    void *mem = malloc(mp3d_stream_mem_size()); /* all the stream's memory */
    Mp3dStream *s = mp3d_stream_init(mem, mp3d_stream_mem_size(), 0);
    Mp3dStreamFormat f, first = {0};
    uint32_t bytes = 0;
    int32_t st = 0;
    if (!s) return 1;
    do {
        size_t n = fread(in, 1, sizeof in, stdin), off = 0, got, i;
        if (n == 0) mp3d_stream_finish(s);
        do {
            off += mp3d_stream_write(s, in + off, n - off);
            while ((st = mp3d_stream_read(s, pcm, 4096, &got)) == MP3D_OK ||
                   st == MP3D_STREAM_NEW_FORMAT) {
                for (i = 0; i < got; ++i) put((uint16_t)pcm[i], 2);
                bytes += (uint32_t)got * 2;
                if (st == MP3D_OK || mp3d_stream_format(s, &f) != MP3D_OK) continue;
                fprintf(stderr, "%ld Hz, %ld channel(s) from byte %lu of the data\n",
                        (long)f.sampling_rate, (long)f.channels, (unsigned long)bytes);
                if (!first.channels) first = f, wav_header(&first, 0xFFFFFFFFu - 36);
            }
        } while (off < n);
    } while (st != MP3D_STREAM_END);
    /* A file (not a pipe) gets the real sizes. */
    if (first.channels && fseek(stdout, 0, SEEK_SET) == 0) wav_header(&first, bytes);
    free(mem);
    return fflush(stdout) != 0;
}
