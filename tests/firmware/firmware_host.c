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
#include "mp3d_stream.h"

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

#if !defined(FW_NO_STREAM_CHECK)
/* A stream in a static array of the header's size, as firmware keeps it. */
static uint64_t stream_mem[MP3D_STREAM_MEM_SIZE / 8];
static int16_t stream_pcm[1152];

static uint64_t fnv(uint64_t h, const int16_t *pcm, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t u = (uint16_t)pcm[i];
        h = (h ^ (u & 0xFF)) * 1099511628211ull;
        h = (h ^ (u >> 8)) * 1099511628211ull;
    }
    return h;
}

/* mp3d_stream over a stream with an Info frame and a LAME tag, written in
 * pieces of 500 bytes: its output must be the reference loop's samples
 * without the Info frame's blocks, the encoder delay and the decoder's 529
 * samples, as long as the stream's own duration. Returns 0 when it is. */
static int check_stream(const uint8_t *stream, uint32_t size) {
    Mp3dStream *st = mp3d_stream_init(stream_mem, sizeof stream_mem, 0);
    if (!st) return 1;
    uint64_t hash = 1469598103934665603ull;
    uint32_t got_samples = 0, off = 0;
    int32_t status = MP3D_OK;
    Mp3dStreamFormat format = {0};
    while (status != MP3D_STREAM_END) {
        if (off < size) {
            const uint32_t n = size - off < 500 ? size - off : 500;
            off += (uint32_t)mp3d_stream_write(st, stream + off, n);
        } else {
            mp3d_stream_finish(st);
        }
        size_t got;
        while ((status = mp3d_stream_read(st, stream_pcm, 1152, &got)) == MP3D_OK ||
               status == MP3D_STREAM_NEW_FORMAT) {
            if (status == MP3D_STREAM_NEW_FORMAT) mp3d_stream_format(st, &format);
            hash = fnv(hash, stream_pcm, (uint32_t)got);
            got_samples += (uint32_t)got;
        }
        if (status != MP3D_STREAM_NEED_INPUT && status != MP3D_STREAM_END) return 1;
    }
    Mp3dStreamInfo info;
    if (mp3d_stream_info(st, &info) != MP3D_OK || !(info.flags & MP3D_STREAM_HAS_LAME) ||
        format.channels < 1 || got_samples != info.duration * (uint32_t)format.channels)
        return 1;

    /* The reference loop, hashing the samples the stream should give. */
    Mp3dSession s;
    memset(&s, 0, sizeof s);
    if (mp3d_query_dec_mem(&s.mem_table) != MP3D_OK) return 1;
    s.mem_table.blocks[0].base = block0;
    s.mem_table.blocks[1].base = block1;
    if (mp3d_decode_init(&s) != MP3D_OK) return 1;
    const uint32_t ch = (uint32_t)format.channels;
    const uint32_t first = (1152u + (uint32_t)info.delay + 529u) * ch, last = first + got_samples;
    uint64_t want = 1469598103934665603ull;
    uint32_t pos = 0, index = 0;
    int idle = 0;
    const uint32_t marked = size + 8;
    while (pos < marked) {
        Mp3dFrameInfo fi;
        const uint32_t left = marked - pos;
        s.input = stream + pos;
        s.input_length = (int16_t)(left < MP3D_MAX_WINDOW ? left : MP3D_MAX_WINDOW);
        const int32_t r = mp3d_decode_frame(&s, &fi, pcm);
        pos += (uint32_t)s.consumed;
        const int produced = r == MP3D_OK || r == MP3D_WARN_SCALEFACTOR || r == MP3D_WARN_TRUNCATED;
        if (produced) {
            const uint32_t n = 576u * (uint32_t)fi.channels;
            const uint32_t lo = index < first ? first : index;
            const uint32_t hi = index + n < last ? index + n : last;
            if (lo < hi) want = fnv(want, pcm + (lo - index), hi - lo);
            index += n;
        }
        if (r == MP3D_END_OF_DATA) break;
        idle = (s.consumed == 0 && !produced) ? idle + 1 : 0;
        if (idle >= 64) break;
    }
    return index >= last && want == hash ? 0 : 1;
}
#endif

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

#if !defined(FW_NO_STREAM_CHECK)
    /* The Layer III stream (it has a LAME tag) through mp3d_stream. */
    if (check_stream(fw_layer3_begin, (uint32_t)(fw_layer3_end - fw_layer3_begin) - 8) != 0) {
        fw_write("stream: the gapless output differs from the decoder's trimmed samples\n");
        return 1;
    }
    p = line;
    for (const char *q = "stream "; *q;) *p++ = *q++;
    p = put_dec(p, (uint32_t)mp3d_stream_mem_size());
    for (const char *q = " bytes (MP3D_STREAM_MEM_SIZE "; *q;) *p++ = *q++;
    p = put_dec(p, (uint32_t)MP3D_STREAM_MEM_SIZE);
    for (const char *q = "): gapless output exact\n"; *q;) *p++ = *q++;
    *p = 0;
    fw_write(line);
#endif
    return 0;
}
