/* TEMPORARY: a bare mp3d_stream over mp3d.h (no tags, no Xing, no trim)
 * until the real streaming interface lands. */
#include <string.h>

#include "mp3d_stream.h"

#define BUF 65536

/* Unread input is buf[pos..have), and base is the stream offset of buf[0], so base + pos is the
   offset of the next byte to decode. */
struct Mp3dStream {
    Mp3dSession s;
    Mp3dFrameInfo fi;
    uint8_t b0[MP3D_BLOCK0_SIZE + 16];
    uint8_t b1[MP3D_BLOCK1_SIZE];
    uint8_t buf[BUF];
    size_t have, pos;
    uint64_t base;
    int16_t pcm[1152];
    /* Both count int16 values over all channels, not samples per channel: a stereo block sets
       pcm_n to 1152, a mono one to 576. */
    size_t pcm_n, pcm_off;
    int finished, ended, fmt_pending, have_fmt;
    Mp3dStreamFormat fmt;
    Mp3dStreamInfo info;
    Mp3dStreamTrace trace;
    void *ctx;
    uint32_t flags;
};

size_t mp3d_stream_mem_size(void) {
    return sizeof(Mp3dStream);
}

/* The trace hook, its context and the flags are carried across the memset; buffered input,
   counters and format are dropped. */
static void start(Mp3dStream *s) {
    Mp3dStreamTrace t = s->trace;
    void *c = s->ctx;
    uint32_t f = s->flags;
    memset(s, 0, sizeof *s);
    s->trace = t;
    s->ctx = c;
    s->flags = f;
    mp3d_query_dec_mem(&s->s.mem_table);
    /* The block addresses go in after the query has filled the table and before init uses it. */
    s->s.mem_table.blocks[0].base = s->b0;
    s->s.mem_table.blocks[1].base = s->b1;
    mp3d_decode_init(&s->s);
    s->info.delay = s->info.padding = -1;
}

Mp3dStream *mp3d_stream_init(void *mem, size_t size, uint32_t flags) {
    Mp3dStream *s = mem;
    if (!mem || size < sizeof *s) return NULL;
    /* start() reads trace and ctx back out of the struct, so raw caller memory has to be cleared
       first. */
    memset(s, 0, sizeof *s);
    s->flags = flags;
    start(s);
    return s;
}

/* May take fewer than n bytes; the caller offers the rest again once reads have freed room. */
size_t mp3d_stream_write(Mp3dStream *s, const uint8_t *d, size_t n) {
    if (s->finished) return 0;
    /* With have 60000, pos 50000 and n 10000, the 10000 unread bytes move to the front, base grows
       by 50000 and 55536 bytes are free. */
    if (s->pos > 0 && s->have + n > BUF) {
        memmove(s->buf, s->buf + s->pos, s->have - s->pos);
        s->have -= s->pos;
        s->base += s->pos;
        s->pos = 0;
    }
    if (n > BUF - s->have) n = BUF - s->have;
    memcpy(s->buf + s->have, d, n);
    s->have += n;
    s->info.bytes_in += n;
    return n;
}

void mp3d_stream_finish(Mp3dStream *s) {
    if (s->finished) return;
    if (s->have + 8 > BUF) {
        memmove(s->buf, s->buf + s->pos, s->have - s->pos);
        s->have -= s->pos;
        s->base += s->pos;
        s->pos = 0;
    }
    memset(s->buf + s->have, 0xFF, 8);
    s->have += 8;
    s->finished = 1;
}

int32_t mp3d_stream_read(Mp3dStream *s, int16_t *pcm, size_t max, size_t *written) {
    int idle = 0;
    *written = 0;
    for (;;) {
        if (s->pcm_off < s->pcm_n) {
            /* pcm_off stays put, so the next call delivers the block this format describes. */
            if (!s->have_fmt || s->fmt_pending) {
                s->have_fmt = 1;
                s->fmt_pending = 0;
                return MP3D_STREAM_NEW_FORMAT;
            }
            size_t n = s->pcm_n - s->pcm_off;
            /* Rounds down to whole sample frames: max 101 in stereo gives 100. */
            if (n > max) n = max - max % (size_t)s->fmt.channels;
            memcpy(pcm, s->pcm + s->pcm_off, n * 2);
            s->pcm_off += n;
            *written = n;
            s->info.samples += n / (size_t)s->fmt.channels;
            return MP3D_OK;
        }
        size_t avail = s->have - s->pos;
        if (s->ended || (s->finished && avail == 0) || idle > 64) {
            s->ended = 1;
            return s->finished ? MP3D_STREAM_END : MP3D_STREAM_NEED_INPUT;
        }
        /* Before finish a short window waits for more input; afterwards whatever remains is
           decoded. */
        if (!s->finished && avail < MP3D_MIN_WINDOW) return MP3D_STREAM_NEED_INPUT;
        s->s.input = s->buf + s->pos;
        s->s.input_length = (int16_t)(avail > MP3D_MAX_WINDOW ? MP3D_MAX_WINDOW : avail);
        int32_t st = mp3d_decode_frame(&s->s, &s->fi, s->pcm);
        int32_t c = s->s.consumed;
        /* Called before pos moves, so the offset is where this window began. */
        if (s->trace) s->trace(s->ctx, st, c, &s->fi, s->base + s->pos);
        if (c > 0) s->pos += (size_t)c;
        if (st == MP3D_END_OF_DATA) {
            s->ended = 1;
            continue;
        }
        if (st == 0 || st == 43 || st == 108) {
            idle = 0;
            /* Compared before fmt is overwritten; a change of layer or bitrate alone raises no
               notice. */
            if (s->have_fmt &&
                (s->fi.sampling_rate != s->fmt.sampling_rate || s->fi.channels != s->fmt.channels))
                s->fmt_pending = 1;
            s->fmt.sampling_rate = s->fi.sampling_rate;
            s->fmt.channels = s->fi.channels;
            s->fmt.layer = s->fi.layer;
            s->fmt.version = s->fi.version;
            s->fmt.bitrate = s->fi.bitrate;
            s->pcm_n = 576 * (size_t)s->fi.channels;
            s->pcm_off = 0;
        } else if (st != MP3D_NO_OUTPUT) {
            /* bytes_in leaves out the padding from finish, so an error that ends inside it is not
               counted as damage. */
            if (s->base + s->pos <= s->info.bytes_in) s->info.damaged++;
            if (c == 0) idle++;
        }
    }
}

void mp3d_stream_reset(Mp3dStream *s) {
    start(s);
}

int32_t mp3d_stream_format(const Mp3dStream *s, Mp3dStreamFormat *f) {
    if (!s->have_fmt) return MP3D_STREAM_NEED_INPUT;
    *f = s->fmt;
    return MP3D_OK;
}

int32_t mp3d_stream_info(const Mp3dStream *s, Mp3dStreamInfo *i) {
    *i = s->info;
    return MP3D_OK;
}

void mp3d_stream_set_trace(Mp3dStream *s, Mp3dStreamTrace t, void *c) {
    s->trace = t;
    s->ctx = c;
}
