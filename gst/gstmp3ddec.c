// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/*
 * mp3ddec: MPEG-1/2/2.5 Layer I-III audio to S16LE, a GstAudioDecoder over
 * the mp3d streaming interface.
 *
 * Input comes parsed, a frame per buffer (mpegaudioparse). The stream holds
 * frames back: the decoder checks the next frame's header before it takes
 * a frame, and the stream looks a window ahead besides, so a buffer's
 * samples come out some buffers later and the last ones at drain, when
 * mp3d_stream_finish lets them out. Which input frames a run of samples
 * belongs to is read off the stream's trace: each decoder call reports the
 * stream offset it reached, and wherever the decoder holds no samples back
 * (after a Layer II frame's second call, an MPEG-1 Layer III frame's second
 * granule, every third Layer I frame) the samples so far are whole input
 * frames, finished together so that each output buffer starts at its first
 * frame's timestamp. Frames that failed are finished without output.
 *
 * Gapless: the stream drops the Xing/Info frame and trims the LAME delay
 * and padding itself, exactly as the command-line tool does. The clipping
 * meta mpegaudioparse attaches for the same trim is therefore not passed
 * on; it is applied here only where the stream cannot trim, after a flush
 * into the middle of a stream (the stream starts over and has not seen the
 * LAME tag).
 *
 * Input may also come unparsed, in buffers of any size (a file source,
 * no parser): a "frame" of the base class is then an input buffer. No
 * element upstream answers a TIME seek there, so the element does: the
 * stream's frame index (filled as the bytes pass) gives the byte offset
 * to seek upstream to, and the stream does the pre-roll, so that the
 * samples from the target on are those of a decode from the start. The
 * duration comes from the stream's length.
 */
#include <gst/audio/audio.h>
#include <gst/audio/gstaudiodecoder.h>
#include <gst/gst.h>
#include <string.h>

#include "mp3d_stream.h"

#ifndef MP3D_GST_VERSION
#define MP3D_GST_VERSION "1.0.0"
#endif

GST_DEBUG_CATEGORY_STATIC(mp3d_dec_debug);
#define GST_CAT_DEFAULT mp3d_dec_debug

#define GST_TYPE_MP3D_DEC (gst_mp3d_dec_get_type())
G_DECLARE_FINAL_TYPE(GstMp3dDec, gst_mp3d_dec, GST, MP3D_DEC, GstAudioDecoder)

/* An input frame the base class still holds. */
typedef struct {
    guint64 end;      /* stream offset just past its bytes */
    guint clip_start; /* mpegaudioparse's clipping meta, samples per channel */
    guint clip_end;
} PendingFrame;

/* A point where the decoder held no samples back: the samples read so far
 * belong to the input frames that end before `end`. */
typedef struct {
    gsize pcm_len;
    guint64 end;
} Boundary;

struct _GstMp3dDec {
    GstAudioDecoder parent;

    gboolean gapless; /* property */
    gboolean parsed;  /* input a frame per buffer (caps say parsed) */
    gboolean stream_keeps_tags;
    guint32 stream_damaged; /* the stream's count, as last seen */

    gpointer mem; /* the stream's memory, from start to stop */
    Mp3dStream *stream;
    guint64 written; /* bytes written since the last reset */
    GArray *pending; /* PendingFrame, oldest first */
    GByteArray *pcm; /* samples read and not yet pushed */
    GArray *bounds;  /* Boundary, in the order they came */
    Mp3dStreamFormat format;
    gboolean have_format;

    /* Kept by the trace, one decoder call at a time. */
    gint held;               /* samples per channel taken in and not yet put out */
    gboolean bound_open;     /* the last call left none held... */
    guint64 bound_end;       /* ...and reached this offset */
    guint64 reached;         /* offset the latest call reached */
    gboolean stream_trims;   /* the stream has shown a LAME tag since the last reset */
    guint failed;            /* damaged frames not reported yet */
    gboolean warming_up;     /* after a flush, until the first samples */
    GstClockTime frame_time; /* of an input frame, from the caps */
    GstClockTime latency;    /* as reported */
    guint damaged;           /* property: damaged frames reported */

    /* Seeking by the stream (unparsed input). The frame index is the
     * stream's; `seek_pending` runs from the seek until the first buffer
     * from the new offset, the flush and segment in between being the
     * seek's own. */
    guint64 *index;
    gboolean seek_pending;
    GstSegment seek_segment;
    guint32 seek_seqnum;
    gint64 upstream_bytes;  /* -1: not asked yet or unknown */
    GstClockTime duration; /* from the stream's length (object lock) */
};

enum { PROP_0, PROP_GAPLESS, PROP_DAMAGED };

#define DEFAULT_GAPLESS TRUE
#define MAX_UNBOUND_BYTES (8 * 1152 * 2 * 2)
/* 4096 entries index over 3 hours at a stride of 64 frames. */
#define INDEX_ENTRIES 4096

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 3 ], "
                    "rate = (int) [ 8000, 48000 ], channels = (int) [ 1, 2 ], "
                    "parsed = (boolean) true; "
                    "audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 3 ], "
                    "parsed = (boolean) false"));

static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-raw, format = (string) " GST_AUDIO_NE(
                                S16) ", "
                                     "layout = (string) interleaved, rate = (int) [ 8000, 48000 ], "
                                     "channels = (int) [ 1, 2 ]"));

G_DEFINE_TYPE(GstMp3dDec, gst_mp3d_dec, GST_TYPE_AUDIO_DECODER)

static gboolean has_samples(int32_t status) {
    return status == MP3D_OK || status == MP3D_WARN_SCALEFACTOR || status == MP3D_WARN_TRUNCATED;
}

static gint frame_samples(gint layer, gint version) {
    return layer == 1 ? 384 : layer == 2 || version == 1 ? 1152 : 576;
}

static void add_bound(GstMp3dDec *dec) {
    const Boundary b = {dec->pcm->len, dec->bound_end};
    g_array_append_val(dec->bounds, b);
    dec->bound_open = FALSE;
}

/* The stream's trace: called for each decoder call, before the call's
 * samples are read, so the samples read up to here are those of the calls
 * before it. A Layer II frame gives a block on a call that consumes
 * nothing and one on the call that consumes it, a Layer I frame's
 * samples may wait in the decoder for the next frame's: `held` counts
 * what went in and not yet out, and where it is zero the output is a
 * whole number of input frames. */
/* Unparsed input has its tags, which the stream takes out: its end
 * marker then lies before the bytes written, and the stream's own count
 * tells damage from it. */
static gboolean stream_counts_damage(GstMp3dDec *dec) {
    Mp3dStreamInfo si;
    const guint32 before = dec->stream_damaged;
    if (mp3d_stream_info(dec->stream, &si) != MP3D_OK) return TRUE;
    dec->stream_damaged = si.damaged;
    return si.damaged > before;
}

static void on_call(void *context, int32_t status, int32_t consumed, const Mp3dFrameInfo *info,
                    uint64_t offset) {
    GstMp3dDec *dec = context;
    const guint64 reached = offset + (guint64)(consumed > 0 ? consumed : 0);
    const gboolean counted = dec->parsed || stream_counts_damage(dec);
    GST_LOG_OBJECT(
        dec, "call: status %d consumed %d at %" G_GUINT64_FORMAT " (written %" G_GUINT64_FORMAT ")",
        status, consumed, (guint64)offset, dec->written);
    if (dec->bound_open) add_bound(dec);
    if (status == MP3D_END_OF_DATA) return;
    if (has_samples(status)) {
        dec->held -= 576;
        dec->warming_up = FALSE;
    }
    if (has_samples(status) || status == MP3D_NO_OUTPUT) {
        if (consumed > 0) dec->held += info ? frame_samples(info->layer, info->version) : 1152;
    } else {
        dec->held = 0; /* a failed call resets the decoder */
    }
    /* Damage is a call that failed: its frame is skipped. (Frames decoded
     * with a warning, a scale factor index 63 or a truncated end, keep
     * their samples and are not counted.) A call that begins past the
     * bytes written is on the end marker the stream appends at finish,
     * refused by design; after a flush the first Layer III frames reach
     * back into main data the stream never got, which is the seek's
     * doing, not damage. */
    if (!has_samples(status) && status != MP3D_NO_OUTPUT && offset < dec->written &&
        !dec->warming_up && counted)
        dec->failed++;
    dec->reached = reached;
    if (dec->held == 0) {
        dec->bound_open = TRUE;
        dec->bound_end = reached;
    }
}

/* Starts over for new input. During a seek of its own the stream stays
 * where the seek put it, with its format. */
static void reset_stream(GstMp3dDec *dec) {
    if (!dec->seek_pending) {
        if (dec->stream) mp3d_stream_reset(dec->stream);
        dec->stream_damaged = 0;
        dec->have_format = FALSE;
        GST_OBJECT_LOCK(dec);
        dec->duration = GST_CLOCK_TIME_NONE;
        GST_OBJECT_UNLOCK(dec);
    }
    dec->written = 0;
    dec->held = 0;
    dec->bound_open = FALSE;
    dec->reached = 0;
    dec->failed = 0;
    dec->stream_trims = FALSE;
    if (dec->pending) g_array_set_size(dec->pending, 0);
    if (dec->pcm) g_byte_array_set_size(dec->pcm, 0);
    if (dec->bounds) g_array_set_size(dec->bounds, 0);
}

/* Tags never get past the parser, so the stream need not hold the end
 * of its input back to look for them; unparsed input has its tags. */
static gboolean init_stream(GstMp3dDec *dec, gboolean keep_tags) {
    dec->stream = mp3d_stream_init(dec->mem, mp3d_stream_mem_size(),
                                   (keep_tags ? MP3D_STREAM_KEEP_TAGS : 0) |
                                       (dec->gapless ? 0 : MP3D_STREAM_NO_GAPLESS));
    if (!dec->stream) return FALSE;
    dec->stream_keeps_tags = keep_tags;
    dec->stream_damaged = 0;
    mp3d_stream_set_trace(dec->stream, on_call, dec);
    mp3d_stream_set_index(dec->stream, dec->index, INDEX_ENTRIES);
    return TRUE;
}

static gboolean gst_mp3d_dec_start(GstAudioDecoder *base) {
    GstMp3dDec *dec = GST_MP3D_DEC(base);
    dec->mem = g_malloc(mp3d_stream_mem_size());
    dec->index = g_new(guint64, INDEX_ENTRIES);
    if (!init_stream(dec, TRUE)) {
        g_free(dec->mem);
        dec->mem = NULL;
        g_free(dec->index);
        dec->index = NULL;
        GST_ELEMENT_ERROR(dec, LIBRARY, INIT, (NULL), ("mp3d_stream_init failed"));
        return FALSE;
    }
    dec->seek_pending = FALSE;
    dec->upstream_bytes = -1;
    g_atomic_int_set(&dec->parsed, FALSE);
    dec->pending = g_array_new(FALSE, FALSE, sizeof(PendingFrame));
    dec->bounds = g_array_new(FALSE, FALSE, sizeof(Boundary));
    dec->pcm = g_byte_array_sized_new(1152 * 2 * 2 * 2);
    reset_stream(dec);
    dec->warming_up = FALSE;
    dec->damaged = 0;
    dec->latency = 0;
    return TRUE;
}

static gboolean gst_mp3d_dec_stop(GstAudioDecoder *base) {
    GstMp3dDec *dec = GST_MP3D_DEC(base);
    dec->stream = NULL;
    g_free(dec->mem);
    dec->mem = NULL;
    g_free(dec->index);
    dec->index = NULL;
    if (dec->pending) g_array_free(dec->pending, TRUE);
    dec->pending = NULL;
    if (dec->bounds) g_array_free(dec->bounds, TRUE);
    dec->bounds = NULL;
    if (dec->pcm) g_byte_array_free(dec->pcm, TRUE);
    dec->pcm = NULL;
    return TRUE;
}

static gboolean gst_mp3d_dec_set_format(GstAudioDecoder *base, GstCaps *caps) {
    GstMp3dDec *dec = GST_MP3D_DEC(base);
    const GstStructure *s = gst_caps_get_structure(caps, 0);
    gint layer = 3, version = 1, rate = 0;
    gboolean parsed;
    gst_structure_get_int(s, "layer", &layer);
    gst_structure_get_int(s, "mpegaudioversion", &version);
    gst_structure_get_int(s, "rate", &rate);
    if (!gst_structure_get_boolean(s, "parsed", &parsed)) parsed = FALSE;
    g_atomic_int_set(&dec->parsed, parsed); /* also read by a seek */
    /* The stream holds at least the frame after the one it decodes. */
    dec->frame_time =
        rate > 0 ? gst_util_uint64_scale_int(frame_samples(layer, version), GST_SECOND, rate) : 0;
    /* New caps come with each joined file: the latency only grows. */
    if (dec->frame_time > dec->latency) {
        dec->latency = dec->frame_time;
        gst_audio_decoder_set_latency(base, dec->latency, dec->latency);
    }
    GST_DEBUG_OBJECT(dec, "input caps %" GST_PTR_FORMAT, caps);
    return TRUE;
}

/* Held input frames whose last byte lies before `offset`. */
static guint frames_before(GstMp3dDec *dec, guint64 offset) {
    guint n = 0;
    while (n < dec->pending->len && g_array_index(dec->pending, PendingFrame, n).end <= offset) n++;
    return n;
}

static gboolean set_output_format(GstMp3dDec *dec) {
    GstAudioInfo info;
    if (mp3d_stream_format(dec->stream, &dec->format) != MP3D_OK) return FALSE;
    dec->have_format = TRUE;
    gst_audio_info_init(&info);
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16, dec->format.sampling_rate,
                              dec->format.channels, NULL);
    GST_DEBUG_OBJECT(dec, "output %d Hz, %d channels (layer %d)", dec->format.sampling_rate,
                     dec->format.channels, dec->format.layer);
    return gst_audio_decoder_set_output_format(GST_AUDIO_DECODER(dec), &info);
}

/* Pushes `size` bytes of samples as the output of the oldest `frames`
 * held input frames (none: a part of a frame). */
static GstFlowReturn push(GstMp3dDec *dec, const guint8 *data, gsize size, guint frames) {
    GstAudioDecoder *base = GST_AUDIO_DECODER(dec);
    GstBuffer *buf = NULL;
    Mp3dStreamInfo si;
    if (!dec->stream_trims && mp3d_stream_info(dec->stream, &si) == MP3D_OK &&
        (si.flags & MP3D_STREAM_HAS_LAME))
        dec->stream_trims = TRUE;
    if (frames > 0 && dec->have_format && dec->gapless && !dec->stream_trims) {
        /* The stream does not trim (it started over in the middle of a
         * stream): the parser's clipping meta says what to cut. Once it
         * has trimmed it stays in charge, also where it starts a joined
         * file over by itself and forgets the first one's tag. */
        const gsize bpf = 2u * (gsize)dec->format.channels;
        const PendingFrame *first = &g_array_index(dec->pending, PendingFrame, 0);
        const PendingFrame *last = &g_array_index(dec->pending, PendingFrame, frames - 1);
        const gsize head = MIN((gsize)first->clip_start * bpf, size);
        const gsize tail = MIN((gsize)last->clip_end * bpf, size - head);
        data += head;
        size -= head + tail;
    }
    if (size > 0 && dec->have_format) {
        buf = gst_audio_decoder_allocate_output_buffer(base, size);
        gst_buffer_fill(buf, 0, data, size);
    }
    if (frames == 0) return buf ? gst_audio_decoder_finish_subframe(base, buf) : GST_FLOW_OK;
    g_array_remove_range(dec->pending, 0, frames);
    return gst_audio_decoder_finish_frame(base, buf, (gint)frames);
}

/* Pushes the samples up to each boundary with the input frames they came
 * from. With `all`, also what is left, with every held frame. */
static GstFlowReturn push_bounds(GstMp3dDec *dec, gboolean all) {
    GstFlowReturn ret = GST_FLOW_OK;
    gsize done = 0;
    guint i;
    for (i = 0; i < dec->bounds->len && ret == GST_FLOW_OK; i++) {
        const Boundary *b = &g_array_index(dec->bounds, Boundary, i);
        const guint frames = frames_before(dec, b->end);
        if (frames == 0) continue; /* its samples go with the next one */
        ret = push(dec, dec->pcm->data + done, b->pcm_len - done, frames);
        done = b->pcm_len;
    }
    g_array_set_size(dec->bounds, 0);
    if (ret == GST_FLOW_OK && all && (dec->pcm->len > done || dec->pending->len > 0)) {
        ret = push(dec, dec->pcm->data + done, dec->pcm->len - done, dec->pending->len);
        done = dec->pcm->len;
    }
    g_byte_array_remove_range(dec->pcm, 0, (guint)done);
    return ret;
}

/* Reads everything the stream can give now. */
static GstFlowReturn read_all(GstMp3dDec *dec) {
    int16_t pcm[1152 * 2];
    for (;;) {
        size_t got = 0;
        const int32_t st = mp3d_stream_read(dec->stream, pcm, G_N_ELEMENTS(pcm), &got);
        if (st == MP3D_OK) {
            g_byte_array_append(dec->pcm, (const guint8 *)pcm, (guint)(got * sizeof pcm[0]));
        } else if (st == MP3D_STREAM_NEW_FORMAT) {
            /* The samples of the old format go out first. The call that
             * gave the new format's first samples has been traced already:
             * an open boundary lies behind them. */
            if (dec->have_format) {
                const GstFlowReturn ret = push_bounds(dec, FALSE);
                if (ret != GST_FLOW_OK) return ret;
                if (dec->pcm->len > 0) {
                    const GstFlowReturn r = push(dec, dec->pcm->data, dec->pcm->len, 0);
                    g_byte_array_set_size(dec->pcm, 0);
                    if (r != GST_FLOW_OK) return r;
                }
            }
            if (!set_output_format(dec)) return GST_FLOW_NOT_NEGOTIATED;
        } else {
            if (dec->bound_open) add_bound(dec);
            return GST_FLOW_OK; /* NEED_INPUT or END */
        }
    }
}

static GstFlowReturn report_damage(GstMp3dDec *dec) {
    GstFlowReturn ret = GST_FLOW_OK;
    const guint failed = dec->failed;
    if (failed == 0) return GST_FLOW_OK;
    dec->failed = 0;
    /* The base class only counts; the first damage of a run is worth a
     * message of its own. */
    if (dec->damaged == 0)
        GST_ELEMENT_WARNING(dec, STREAM, DECODE, (NULL),
                            ("damaged frames are skipped (the damaged property counts them)"));
    dec->damaged += failed;
    GST_AUDIO_DECODER_ERROR(dec, (gint)failed, STREAM, DECODE, (NULL),
                            ("%u damaged frame(s) skipped, %u in all", failed, dec->damaged), ret);
    return ret;
}

/* Output samples and time, part by part (joined files: each at its own
 * rate). */
static GstClockTime samples_to_time(Mp3dStream *s, guint64 samples) {
    GstClockTime t = 0;
    Mp3dStreamPart p, next;
    guint32 i;
    for (i = 0; mp3d_stream_part(s, i, &p) == MP3D_OK && p.sampling_rate > 0; i++) {
        const gboolean last = mp3d_stream_part(s, i + 1, &next) != MP3D_OK;
        const guint64 left = samples - MIN(samples, p.first_sample);
        if (last || left < p.samples)
            return t + gst_util_uint64_scale(left, GST_SECOND, (guint64)p.sampling_rate);
        t += gst_util_uint64_scale(p.samples, GST_SECOND, (guint64)p.sampling_rate);
    }
    return GST_CLOCK_TIME_NONE;
}

static gboolean time_to_sample(Mp3dStream *s, GstClockTime t, guint64 *sample) {
    GstClockTime at = 0;
    Mp3dStreamPart p, next;
    guint32 i;
    for (i = 0; mp3d_stream_part(s, i, &p) == MP3D_OK && p.sampling_rate > 0; i++) {
        const gboolean last = mp3d_stream_part(s, i + 1, &next) != MP3D_OK;
        const GstClockTime len =
            gst_util_uint64_scale(p.samples, GST_SECOND, (guint64)p.sampling_rate);
        if (last || t < at + len) {
            *sample = p.first_sample +
                      gst_util_uint64_scale_ceil(t - MIN(t, at), (guint64)p.sampling_rate, GST_SECOND);
            return TRUE;
        }
        at += len;
    }
    return FALSE;
}

/* The duration, for queries from other threads. */
static void update_duration(GstMp3dDec *dec) {
    guint64 samples = 0;
    GstClockTime d = GST_CLOCK_TIME_NONE;
    const int32_t st = mp3d_stream_length(
        dec->stream, dec->upstream_bytes > 0 ? (guint64)dec->upstream_bytes : 0, &samples);
    if (st == MP3D_OK || st == MP3D_STREAM_ESTIMATE) d = samples_to_time(dec->stream, samples);
    if (!GST_CLOCK_TIME_IS_VALID(d)) return;
    GST_OBJECT_LOCK(dec);
    dec->duration = d;
    GST_OBJECT_UNLOCK(dec);
}

static GstFlowReturn gst_mp3d_dec_handle_frame(GstAudioDecoder *base, GstBuffer *buffer) {
    GstMp3dDec *dec = GST_MP3D_DEC(base);
    GstFlowReturn ret;

    if (!dec->stream) return GST_FLOW_FLUSHING;
    if (!buffer && dec->seek_pending) return GST_FLOW_OK; /* the seek's new segment */
    if (buffer) {
        GstMapInfo map;
        PendingFrame f = {0, 0, 0};
        GstAudioClippingMeta *clip = gst_buffer_get_audio_clipping_meta(buffer);
        gsize off = 0;
        if (clip && clip->format == GST_FORMAT_DEFAULT) {
            f.clip_start = (guint)MIN(clip->start, G_MAXUINT);
            f.clip_end = (guint)MIN(clip->end, G_MAXUINT);
        }
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
        if (dec->written == 0 && !dec->seek_pending && dec->stream_keeps_tags != dec->parsed &&
            !init_stream(dec, dec->parsed)) {
            gst_buffer_unmap(buffer, &map);
            return GST_FLOW_ERROR;
        }
        dec->seek_pending = FALSE;
        if (!dec->parsed && dec->upstream_bytes < 0 &&
            !gst_pad_peer_query_duration(GST_AUDIO_DECODER_SINK_PAD(dec), GST_FORMAT_BYTES,
                                         &dec->upstream_bytes))
            dec->upstream_bytes = 0;
        f.end = dec->written + map.size;
        g_array_append_val(dec->pending, f);
        do {
            const size_t took = mp3d_stream_write(dec->stream, map.data + off, map.size - off);
            off += took;
            dec->written += took;
            ret = read_all(dec);
        } while (ret == GST_FLOW_OK && off < map.size);
        gst_buffer_unmap(buffer, &map);
        /* Whole frames come out within three frames; should the count ever
         * go astray, samples are not held back for more than a few. */
        if (dec->bounds->len == 0 && dec->pcm->len > MAX_UNBOUND_BYTES) {
            GST_WARNING_OBJECT(dec, "no frame boundary in %u bytes of samples", dec->pcm->len);
            dec->held = 0;
            dec->bound_end = dec->reached;
            add_bound(dec);
        }
        if (ret == GST_FLOW_OK) ret = push_bounds(dec, FALSE);
        if (!dec->parsed) update_duration(dec);
    } else {
        /* Drain: once the input has ended the last frame needs no next
         * header. */
        mp3d_stream_finish(dec->stream);
        ret = read_all(dec);
        if (ret == GST_FLOW_OK) ret = push_bounds(dec, TRUE);
        if (!dec->parsed) update_duration(dec);
    }
    if (ret == GST_FLOW_OK) ret = report_damage(dec);
    if (!buffer && dec->parsed) {
        /* A drain also comes at a new segment; what follows may begin in
         * the middle of a stream, as after a flush. (Unparsed input keeps
         * the stream and its index for a seek after the end.) */
        reset_stream(dec);
        dec->warming_up = TRUE;
    } else if (buffer) if (dec->have_format && dec->frame_time > 0) {
        /* What the stream holds once it has given samples is the latency:
         * one frame, as it decodes a frame once the next one's header is
         * in (more only where that header is damaged or missing, as the
         * stream then waits for a window of bytes). A quarter more than
         * was seen keeps a VBR stream from raising it frame after frame. */
        const GstClockTime held = dec->frame_time * dec->pending->len;
        if (held > dec->latency) {
            dec->latency = held + held / 4;
            gst_audio_decoder_set_latency(base, dec->latency, dec->latency);
        }
    }
    return ret;
}

static void gst_mp3d_dec_flush(GstAudioDecoder *base, gboolean hard) {
    GstMp3dDec *dec = GST_MP3D_DEC(base);
    (void)hard;
    reset_stream(dec);
    dec->warming_up = TRUE;
}

/* The base class calls flush only once it has put samples out, but it
 * forgets its queued input frames at every flush-stop: the stream, which
 * may hold frames without having put anything out, starts over there
 * too. */
static gboolean gst_mp3d_dec_sink_event(GstAudioDecoder *base, GstEvent *event) {
    GstMp3dDec *dec = GST_MP3D_DEC(base);
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) gst_mp3d_dec_flush(base, TRUE);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        /* A file source's segment is in bytes: in time it is the stream
         * from the start or, after a seek of the element's own, the
         * seek's. */
        const GstSegment *seg;
        gst_event_parse_segment(event, &seg);
        if (seg->format == GST_FORMAT_BYTES) {
            GstSegment from_start;
            GstEvent *time;
            gst_segment_init(&from_start, GST_FORMAT_TIME);
            time = gst_event_new_segment(dec->seek_pending ? &dec->seek_segment : &from_start);
            gst_event_set_seqnum(time, gst_event_get_seqnum(event));
            gst_event_unref(event);
            event = time;
        }
    }
    return GST_AUDIO_DECODER_CLASS(gst_mp3d_dec_parent_class)->sink_event(base, event);
}

/* A TIME seek that upstream did not take, on unparsed input: to the byte
 * the stream names, the pre-roll left to the stream. Only flushing seeks
 * forward in time. */
static gboolean own_seek(GstMp3dDec *dec, GstEvent *event) {
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    guint64 sample = 0, offset = 0;
    int32_t st = MP3D_STREAM_NEED_INPUT;
    const guint32 seqnum = gst_event_get_seqnum(event);
    GstEvent *e;
    gboolean ok;

    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    if (format != GST_FORMAT_TIME || rate <= 0.0 || !(flags & GST_SEEK_FLAG_FLUSH) ||
        start_type != GST_SEEK_TYPE_SET || start < 0 || g_atomic_int_get(&dec->parsed))
        return FALSE;
    e = gst_event_new_flush_start();
    gst_event_set_seqnum(e, seqnum);
    gst_pad_push_event(GST_AUDIO_DECODER_SRC_PAD(dec), e);
    /* The streaming thread has left the element. */
    GST_AUDIO_DECODER_STREAM_LOCK(dec);
    if (dec->stream && time_to_sample(dec->stream, (GstClockTime)start, &sample))
        st = mp3d_stream_seek_sample(dec->stream, sample,
                                     dec->upstream_bytes > 0 ? (guint64)dec->upstream_bytes : 0,
                                     &offset);
    ok = st == MP3D_OK || st == MP3D_STREAM_ESTIMATE;
    GST_DEBUG_OBJECT(dec, "seek to %" GST_TIME_FORMAT ": sample %" G_GUINT64_FORMAT
                     ", byte %" G_GUINT64_FORMAT " (%d)",
                     GST_TIME_ARGS(start), sample, offset, st);
    if (ok) {
        gst_segment_init(&dec->seek_segment, GST_FORMAT_TIME);
        dec->seek_segment.rate = rate;
        dec->seek_segment.start = dec->seek_segment.time = dec->seek_segment.position =
            (guint64)start;
        if (stop_type == GST_SEEK_TYPE_SET && stop >= start) dec->seek_segment.stop = (guint64)stop;
        dec->seek_seqnum = seqnum;
        dec->seek_pending = TRUE;
    }
    GST_AUDIO_DECODER_STREAM_UNLOCK(dec);
    if (ok) {
        e = gst_event_new_seek(1.0, GST_FORMAT_BYTES, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                               (gint64)offset, GST_SEEK_TYPE_NONE, -1);
        gst_event_set_seqnum(e, seqnum);
        ok = gst_pad_push_event(GST_AUDIO_DECODER_SINK_PAD(dec), e);
    }
    if (!ok) {
        /* Nothing moved upstream: the stream starts over with what comes. */
        GST_AUDIO_DECODER_STREAM_LOCK(dec);
        dec->seek_pending = FALSE;
        reset_stream(dec);
        dec->warming_up = TRUE;
        GST_AUDIO_DECODER_STREAM_UNLOCK(dec);
        e = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(e, seqnum);
        gst_pad_push_event(GST_AUDIO_DECODER_SRC_PAD(dec), e);
    }
    return ok;
}

static gboolean gst_mp3d_dec_src_event(GstAudioDecoder *base, GstEvent *event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        GstMp3dDec *dec = GST_MP3D_DEC(base);
        if (gst_pad_push_event(GST_AUDIO_DECODER_SINK_PAD(dec), gst_event_ref(event))) {
            gst_event_unref(event);
            return TRUE;
        }
        if (own_seek(dec, event)) {
            gst_event_unref(event);
            return TRUE;
        }
    }
    return GST_AUDIO_DECODER_CLASS(gst_mp3d_dec_parent_class)->src_event(base, event);
}

/* The duration from the stream where upstream has none in time. */
static gboolean gst_mp3d_dec_src_query(GstAudioDecoder *base, GstQuery *query) {
    GstMp3dDec *dec = GST_MP3D_DEC(base);
    if (GST_QUERY_TYPE(query) == GST_QUERY_DURATION) {
        GstFormat format;
        GstClockTime d;
        gst_query_parse_duration(query, &format, NULL);
        if (format == GST_FORMAT_TIME && !gst_pad_peer_query(GST_AUDIO_DECODER_SINK_PAD(dec), query)) {
            GST_OBJECT_LOCK(dec);
            d = dec->duration;
            GST_OBJECT_UNLOCK(dec);
            if (GST_CLOCK_TIME_IS_VALID(d)) {
                gst_query_set_duration(query, GST_FORMAT_TIME, (gint64)d);
                return TRUE;
            }
        } else if (format == GST_FORMAT_TIME) {
            return TRUE;
        }
    }
    return GST_AUDIO_DECODER_CLASS(gst_mp3d_dec_parent_class)->src_query(base, query);
}

/* The stream has applied the trim the clipping meta describes. */
static gboolean gst_mp3d_dec_transform_meta(GstAudioDecoder *base, GstBuffer *outbuf, GstMeta *meta,
                                            GstBuffer *inbuf) {
    if (meta->info->api == GST_AUDIO_CLIPPING_META_API_TYPE) return FALSE;
    return GST_AUDIO_DECODER_CLASS(gst_mp3d_dec_parent_class)
        ->transform_meta(base, outbuf, meta, inbuf);
}

static void gst_mp3d_dec_set_property(GObject *object, guint prop_id, const GValue *value,
                                      GParamSpec *pspec) {
    GstMp3dDec *dec = GST_MP3D_DEC(object);
    switch (prop_id) {
        case PROP_GAPLESS:
            dec->gapless = g_value_get_boolean(value);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
            break;
    }
}

static void gst_mp3d_dec_get_property(GObject *object, guint prop_id, GValue *value,
                                      GParamSpec *pspec) {
    GstMp3dDec *dec = GST_MP3D_DEC(object);
    switch (prop_id) {
        case PROP_GAPLESS:
            g_value_set_boolean(value, dec->gapless);
            break;
        case PROP_DAMAGED:
            g_value_set_uint(value, dec->damaged);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
            break;
    }
}

static void gst_mp3d_dec_class_init(GstMp3dDecClass *klass) {
    GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstAudioDecoderClass *base_class = GST_AUDIO_DECODER_CLASS(klass);

    gobject_class->set_property = gst_mp3d_dec_set_property;
    gobject_class->get_property = gst_mp3d_dec_get_property;
    g_object_class_install_property(
        gobject_class, PROP_GAPLESS,
        g_param_spec_boolean("gapless", "Gapless",
                             "Leave out the Xing/Info frame and trim the encoder delay and "
                             "padding its LAME tag gives (read at start)",
                             DEFAULT_GAPLESS,
                             G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY));
    g_object_class_install_property(
        gobject_class, PROP_DAMAGED,
        g_param_spec_uint("damaged", "Damaged frames",
                          "Damaged frames skipped since start (each one counts against "
                          "max-errors)",
                          0, G_MAXUINT, 0, G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "mp3d MPEG audio decoder",
                                          "Codec/Decoder/Audio",
                                          "Decodes MPEG-1/2/2.5 Layer I, II and III audio with "
                                          "the fixed-point mp3d library",
                                          "The mp3d developers");
    gst_element_class_add_static_metadata(element_class, GST_ELEMENT_METADATA_DOC_URI,
                                          MP3D_GST_DOC_URI);

    base_class->start = GST_DEBUG_FUNCPTR(gst_mp3d_dec_start);
    base_class->stop = GST_DEBUG_FUNCPTR(gst_mp3d_dec_stop);
    base_class->set_format = GST_DEBUG_FUNCPTR(gst_mp3d_dec_set_format);
    base_class->handle_frame = GST_DEBUG_FUNCPTR(gst_mp3d_dec_handle_frame);
    base_class->flush = GST_DEBUG_FUNCPTR(gst_mp3d_dec_flush);
    base_class->sink_event = GST_DEBUG_FUNCPTR(gst_mp3d_dec_sink_event);
    base_class->src_event = GST_DEBUG_FUNCPTR(gst_mp3d_dec_src_event);
    base_class->src_query = GST_DEBUG_FUNCPTR(gst_mp3d_dec_src_query);
    base_class->transform_meta = GST_DEBUG_FUNCPTR(gst_mp3d_dec_transform_meta);
}

static void gst_mp3d_dec_init(GstMp3dDec *dec) {
    dec->gapless = DEFAULT_GAPLESS;
    gst_audio_decoder_set_drainable(GST_AUDIO_DECODER(dec), TRUE);
    /* A file source gives no caps: unparsed input needs none. */
    gst_audio_decoder_set_needs_format(GST_AUDIO_DECODER(dec), FALSE);
    dec->duration = GST_CLOCK_TIME_NONE;
    gst_audio_decoder_set_use_default_pad_acceptcaps(GST_AUDIO_DECODER_CAST(dec), TRUE);
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_AUDIO_DECODER_SINK_PAD(dec));
}

/* A rank by name ("primary", "secondary", "marginal", "none") with an
 * optional "+N" or "-N", or a number. */
static gboolean parse_rank(const gchar *text, guint *rank) {
    static const struct {
        const char *name;
        guint rank;
    } names[] = {{"none", GST_RANK_NONE},
                 {"marginal", GST_RANK_MARGINAL},
                 {"secondary", GST_RANK_SECONDARY},
                 {"primary", GST_RANK_PRIMARY}};
    gint64 value = -1;
    const gchar *rest = text;
    gchar *end = NULL;
    for (guint i = 0; i < G_N_ELEMENTS(names); i++) {
        const size_t n = strlen(names[i].name);
        if (g_ascii_strncasecmp(text, names[i].name, n) == 0) {
            value = names[i].rank;
            rest = text + n;
            break;
        }
    }
    if (value < 0) {
        value = g_ascii_strtoll(text, &end, 10);
        if (end == text || value < 0) return FALSE;
        rest = end;
    } else if (*rest == '+' || *rest == '-') {
        const gint64 delta = g_ascii_strtoll(rest + 1, &end, 10);
        if (end == rest + 1 || delta < 0 || delta > G_MAXINT) return FALSE;
        value += *rest == '+' ? delta : -delta;
        rest = end;
    }
    if (*rest != '\0' || value < 0 || value > G_MAXINT) return FALSE;
    *rank = (guint)value;
    return TRUE;
}

static gboolean plugin_init(GstPlugin *plugin) {
    guint rank = GST_RANK_SECONDARY;
    const gchar *env = g_getenv("MP3D_GST_RANK");

    GST_DEBUG_CATEGORY_INIT(mp3d_dec_debug, "mp3ddec", 0, "mp3d MPEG audio decoder");
    /* The registry caches the rank: a change of the variable must make it
     * load the plugin again. */
    gst_plugin_add_dependency_simple(plugin, "MP3D_GST_RANK", NULL, NULL,
                                     GST_PLUGIN_DEPENDENCY_FLAG_NONE);
    if (env && *env && !parse_rank(env, &rank)) {
        GST_WARNING("MP3D_GST_RANK=%s is not a rank; using secondary", env);
        rank = GST_RANK_SECONDARY;
    }
    return gst_element_register(plugin, "mp3ddec", rank, GST_TYPE_MP3D_DEC);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, mp3d,
                  "MPEG audio decoding with the fixed-point mp3d library", plugin_init,
                  MP3D_GST_VERSION, "BSD", "mp3d", MP3D_GST_ORIGIN)
