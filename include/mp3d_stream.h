// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/*
 * mp3d_stream: push bytes, pull samples. The whole host loop of mp3d.h in
 * a few calls, for hosts that receive a stream in pieces of any size.
 *
 *   Mp3dStream *s = mp3d_stream_init(mem, mp3d_stream_mem_size(), 0);
 *   do {
 *       size_t n = fread(buf, 1, sizeof buf, in), off = 0, got;
 *       if (n == 0) mp3d_stream_finish(s);
 *       do {
 *           off += mp3d_stream_write(s, buf + off, n - off);
 *           while ((st = mp3d_stream_read(s, pcm, 4096, &got)) == MP3D_OK ||
 *                  st == MP3D_STREAM_NEW_FORMAT)
 *               if (st == MP3D_OK) play(pcm, got);
 *               else mp3d_stream_format(s, &fmt);
 *       } while (off < n);
 *   } while (st != MP3D_STREAM_END);
 *
 * (`mem`: mp3d_stream_mem_size() bytes, 8-byte aligned; `pcm`: 4096
 * int16_t.) The stream skips ID3v2 tags (at the start and between joined
 * files), APEv2 tags with a header wherever they are, and ID3v1 and
 * footer-only APEv2 tags at the end; leaves out the Xing/Info or VBRI
 * frame; and, unless MP3D_STREAM_NO_GAPLESS is given, trims the encoder
 * delay and padding that a LAME tag gives, so that the output is as long
 * as the encoder's input. With MP3D_STREAM_NO_GAPLESS and
 * MP3D_STREAM_KEEP_INFO_FRAME it gives every block the decoder produced,
 * as the host loop of mp3d.h with the tags cut off would.
 *
 * A header of another sampling rate, layer or version whose frame is
 * followed by a header of the same kind (files joined together) starts the
 * decoder over there, and what follows is taken as a file of its own
 * (its Xing/LAME data read, the padding of the one before trimmed); a new
 * rate or channel count is announced by MP3D_STREAM_NEW_FORMAT, once the
 * header behind the first frame of the new format agrees with it: a
 * format that does not last two frames (a damaged header whose frame
 * still chained) is damage, its blocks are dropped and counted in
 * `damaged`, and no event is raised for it. A Xing/Info/VBRI frame met
 * behind audio, where a frame begins, starts a new part in the same way
 * (another file of the same format joined on): the part before loses its
 * padding, the Info frame is left out and the new part's delay is
 * trimmed (not with MP3D_STREAM_NO_GAPLESS and MP3D_STREAM_KEEP_INFO_FRAME
 * together, which give every block). Damaged frames are skipped and
 * counted; 64 decoder calls in a row that take and give nothing end the
 * stream, and so does junk: no frame in the first 4 KiB after the tags
 * (MP3D_STREAM_NOT_MPEG), or 1 MiB without a frame later on
 * (MP3D_STREAM_TOO_MUCH_JUNK); see mp3d_stream_set_limits.
 *
 * With MP3D_STREAM_TIMELINE every frame's samples sit where its frame
 * number puts them: a frame whose header holds but that does not decode
 * (its main data lost in damage, a granule that fails, no header where the
 * next frame should begin) gives as many blocks of silence as it would
 * have given blocks (Layers II and III; Layer I frames are dropped as
 * without it), counted in `concealed`; a seek then lands where a decode of
 * everything puts the sample, after damage too. Frames whose header is
 * lost are neither decoded nor counted by the index.
 *
 * The output is the same for any way of cutting the same bytes into
 * writes and for any read size.
 *
 * Like the decoder, the stream allocates nothing, does no I/O and takes no
 * locks; all its data lives in the memory the host passes to init. Separate
 * streams may be used on separate threads at once; one stream serves one
 * call at a time.
 */
#ifndef MP3D_STREAM_H
#define MP3D_STREAM_H

#include <stddef.h>
#include <stdint.h>

#include "mp3d.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of mp3d_stream_read beside MP3D_OK (samples written) and
 * MP3D_ERR_ARGUMENT. */
#define MP3D_STREAM_NEED_INPUT 300 /* write more bytes, or call finish */
#define MP3D_STREAM_NEW_FORMAT 301 /* the format changed: read it, then read on */
#define MP3D_STREAM_END        302 /* finished and every sample is out */
#define MP3D_STREAM_ESTIMATE   303 /* length, seek: an estimate, not exact */

/* Flags for mp3d_stream_init. */
#define MP3D_STREAM_NO_GAPLESS      0x1u /* keep the encoder delay and padding */
#define MP3D_STREAM_KEEP_INFO_FRAME 0x2u /* output the Xing/Info/VBRI frame's blocks */
#define MP3D_STREAM_KEEP_TAGS       0x4u /* hand tag bytes to the decoder like audio */
#define MP3D_STREAM_TIMELINE        0x8u /* the file's timeline: a frame whose header holds
                                          * but that does not decode gives silence */

/* Bits of Mp3dStreamInfo.flags: what the stream has shown so far. */
#define MP3D_STREAM_HAS_XING  0x01u /* a Xing ("Xing", VBR) frame */
#define MP3D_STREAM_HAS_INFO  0x02u /* an Info (CBR) frame */
#define MP3D_STREAM_HAS_VBRI  0x04u /* a VBRI frame */
#define MP3D_STREAM_HAS_LAME  0x08u /* a LAME tag: delay and padding are known */
#define MP3D_STREAM_HAS_TOC   0x10u /* Mp3dStreamInfo.toc is valid */
#define MP3D_STREAM_HAS_ID3V2 0x20u
#define MP3D_STREAM_HAS_ID3V1 0x40u
#define MP3D_STREAM_HAS_APEV2 0x80u
#define MP3D_STREAM_HEAD_READ 0x100u /* the first frame has been examined: the
                                      * Xing/LAME/VBRI bits and fields are final */
#define MP3D_STREAM_STALLED   0x200u /* 64 decoder calls in a row consumed and
                                      * produced nothing: the stream was ended */
#define MP3D_STREAM_NOT_MPEG  0x400u /* no frame within the start limit: the
                                      * stream was ended (not MPEG audio) */
#define MP3D_STREAM_TOO_MUCH_JUNK 0x800u /* the junk limit was passed between two
                                          * frames: the stream was ended */

/* Defaults of the resync limits (mp3d_stream_set_limits), in bytes of the
 * stream without its tags. */
#define MP3D_STREAM_START_LIMIT 4096u
#define MP3D_STREAM_JUNK_LIMIT  1048576u

typedef struct Mp3dStream Mp3dStream;

/* The format of the samples read since the last MP3D_STREAM_NEW_FORMAT. */
typedef struct Mp3dStreamFormat {
    int32_t sampling_rate; /* Hz */
    int32_t channels;      /* 1 or 2 */
    int32_t layer;         /* 1, 2 or 3 */
    int32_t version;       /* 1 MPEG-1, 0 MPEG-2, 2 MPEG-2.5 */
    int32_t bitrate;       /* kbit/s of the latest frame (a change raises no event) */
} Mp3dStreamFormat;

/* What the stream says of itself, and counters. After a restart at a new
 * format, the Xing/LAME fields are the new part's. */
typedef struct Mp3dStreamInfo {
    uint32_t flags;          /* MP3D_STREAM_HAS_* */
    uint32_t frames;         /* audio frames the Xing/VBRI frame counts; 0: unknown */
    uint32_t bytes;          /* stream bytes the Xing/VBRI frame gives; 0: unknown */
    int32_t delay;           /* encoder delay in samples (LAME tag); -1: unknown */
    int32_t padding;         /* encoder padding in samples (LAME tag); -1: unknown */
    uint64_t duration;       /* samples per channel the stream will give, as its
                              * Xing/VBRI frame says (after trimming); 0: unknown */
    uint64_t samples;        /* samples per channel read so far */
    uint64_t bytes_in;       /* bytes taken by mp3d_stream_write */
    uint32_t damaged;        /* decoder calls that ended in an error status
                              * (not those on the end marker or the Xing frame,
                              * nor a header that starts a new format) */
    uint32_t format_changes; /* MP3D_STREAM_NEW_FORMAT events after the first */
    int32_t last_status;     /* status of the latest decoder call */
    uint8_t toc[100];        /* Xing seek table, with MP3D_STREAM_HAS_TOC */
    uint32_t frames_decoded; /* audio frames decoded (not the Xing/Info/VBRI frame) */
    uint32_t id3v2_count;    /* ID3v2 tags left out */
    uint64_t id3v2_bytes;    /* their bytes */
    uint64_t apev2_bytes;    /* bytes of APEv2 tags left out */
    uint32_t concealed;      /* blocks of 576 samples given as silence (MP3D_STREAM_TIMELINE) */
} Mp3dStreamInfo;

/* The stream's two buffers, set when the library is built (CMake options of
 * the same names; a Makefile build defines them alike for the library and
 * its host): the input buffer in bytes, at least 7168 (a decoder call's
 * window of 6144 bytes and the 1024 held back from the decoder until the
 * stream's end shows whether a tag ends it), and the end-trim samples per
 * channel held back until the stream shows whether more frames follow than
 * its Xing frame counts. A stream that goes on past its counted frames
 * keeps only the first MP3D_STREAM_HELD_SAMPLES of the held end, which is
 * exact for a LAME padding up to MP3D_STREAM_HELD_SAMPLES + 529 samples;
 * a stream that ends where its Xing frame says is trimmed exactly with any
 * value. */
#ifndef MP3D_STREAM_INPUT_SIZE
#define MP3D_STREAM_INPUT_SIZE 16384
#endif
#ifndef MP3D_STREAM_HELD_SAMPLES
#define MP3D_STREAM_HELD_SAMPLES 4096
#endif
/* At least mp3d_stream_mem_size() for these sizes on every target (up to
 * about 450 bytes more), a multiple of 8: a stream may live in
 * `static uint64_t mem[MP3D_STREAM_MEM_SIZE / 8];`. About 58 KB by
 * default; 38,040 bytes with MP3D_STREAM_INPUT_SIZE 7168 and
 * MP3D_STREAM_HELD_SAMPLES 1200, where a stream takes about 37.7 KB. */
#define MP3D_STREAM_MEM_SIZE                                                                   \
    ((MP3D_BLOCK0_SIZE + MP3D_BLOCK1_SIZE + 576 * 2 * 2 + (MP3D_STREAM_INPUT_SIZE + 8) +       \
      MP3D_STREAM_HELD_SAMPLES * 2 * 2 + 1536 + 7) / 8 * 8)

/* Bytes of memory a stream needs: the decoder's two blocks, the input
 * buffer and the sample buffers included (MP3D_STREAM_MEM_SIZE at most).
 * The same value on every call. */
MP3D_API size_t mp3d_stream_mem_size(void);

/* Builds a stream in `mem` (`size` bytes, at least mp3d_stream_mem_size(),
 * aligned to 8 bytes: any malloc result is). `flags`: MP3D_STREAM_*.
 * Returns the stream, which lives at `mem`, or NULL when `mem` is null,
 * misaligned or too small. The host keeps `mem` for the stream's life and
 * frees it when done; there is no closing call. */
MP3D_API Mp3dStream *mp3d_stream_init(void *mem, size_t size, uint32_t flags);

/* Copies up to `n` bytes of the stream behind those already written and
 * returns how many it took. It takes fewer than `n` only when its buffer
 * is full; mp3d_stream_read then decodes before it asks for input, so
 * that the next write takes more. The host may reuse `data` at once. After
 * mp3d_stream_finish (and for a null stream or data) it takes nothing;
 * after an early MP3D_STREAM_END it takes everything and drops it.
 * A frame is decoded as soon as it and the 8 bytes after it (the next
 * frame's header) are in, in every mode; the last 1 KiB written is kept
 * from the decoder until finish (it may be an ID3v1 or footer-only APEv2
 * tag), except with MP3D_STREAM_KEEP_TAGS. Bytes to write before the first
 * samples, for a stream that starts with a frame (after any ID3v2 tag):
 *   default, NO_GAPLESS:   Xing frame + first frame + 8 + 1024
 *   KEEP_INFO_FRAME:       first frame (the Xing frame) + 8 + 1024
 *   KEEP_TAGS:             Xing frame + first frame + 8
 *   KEEP_TAGS | KEEP_INFO_FRAME: first frame + 8
 * (no Xing frame: the first frame + 8, plus the 1024 where it applies; a
 * trimmed delay longer than the first frame moves them a frame on).
 * Where the decoder could read further (junk, a damaged frame, no header
 * where the next frame should begin), the stream waits until some 6 KiB
 * are in. The output is the same either way. */
MP3D_API size_t mp3d_stream_write(Mp3dStream *s, const uint8_t *data, size_t n);

/* Decodes as far as needed and copies out up to `max` samples (int16_t
 * values, channels interleaved; whole sample frames only) into `pcm`,
 * storing their number in *written.
 * Returns MP3D_OK with *written > 0; MP3D_STREAM_NEED_INPUT (write more or
 * finish); MP3D_STREAM_NEW_FORMAT before the first samples and before the
 * first samples of each new rate or channel count (nothing written: read
 * the format, then read again); MP3D_STREAM_END after mp3d_stream_finish
 * once everything is out (or before it, when the decoder ended the stream:
 * MP3D_STREAM_STALLED, MP3D_STREAM_NOT_MPEG, MP3D_STREAM_TOO_MUCH_JUNK);
 * MP3D_ERR_ARGUMENT for a null argument or a `max`
 * below the channel count. Nothing is written past pcm[max - 1]. Damaged
 * frames are skipped and counted. */
MP3D_API int32_t mp3d_stream_read(Mp3dStream *s, int16_t *pcm, size_t max, size_t *written);

/* The input has ended: the ID3v1 and APEv2 tags at the end are recognised
 * and left out, the 8-byte end marker is appended so that the last frame
 * decodes. Reading then drains the stream and ends with MP3D_STREAM_END.
 * Calling it again does nothing. */
MP3D_API void mp3d_stream_finish(Mp3dStream *s);

/* Forgets everything written and read: the next byte written begins a new
 * stream (as after init, with the same flags; the trace function stays
 * set). For a seek within the same stream, see mp3d_stream_seek. */
MP3D_API void mp3d_stream_reset(Mp3dStream *s);

/* The host moved its input: the next byte written is the first byte of
 * audio frame `frame` (0: the first frame after any Xing/Info/VBRI frame)
 * of the same stream. The decoder starts over there; what the stream knows
 * of itself (Mp3dStreamInfo, the format) is kept; the blocks are numbered
 * and trimmed as if decoding had run from the start; and of the samples a
 * decode from the start would read, counted per channel from 0, those
 * before `first_sample` are not output. The frame that holds sample t is
 * (t + delay + 529) / samples per frame when trimming (t / samples per
 * frame without; one frame less when a kept Xing frame's block is counted
 * in t). No MP3D_STREAM_NEW_FORMAT comes unless the format differs from
 * the current one; the `samples` counter goes on.
 * Decoding then gives exactly the samples of a decode from the start, from
 * first_sample on, when the host starts early enough: the decoder needs a
 * few frames to fill its filter histories and, for Layer III, its main
 * data reservoir (up to 511 bytes back). Start 10 frames before the frame
 * that holds first_sample for Layer III, 2 for Layer II, and 3 for
 * Layer I at a frame number that is a multiple of 3 (its blocks span 1.5
 * frames). For trimming to apply, the stream's head
 * must have been written first (MP3D_STREAM_HEAD_READ set in
 * Mp3dStreamInfo.flags). Buffered input and samples not yet read are
 * dropped; a finished stream takes input again. Returns MP3D_OK, or
 * MP3D_ERR_ARGUMENT for a null stream. */
MP3D_API int32_t mp3d_stream_seek(Mp3dStream *s, uint64_t frame, uint64_t first_sample);

/* Seeking by sample, length and position.
 *
 * The stream walks from frame header to frame header over the bytes as
 * they come in (without decoding), counting the audio frames (those after
 * each Xing/Info/VBRI frame), finding the parts of joined files (a change
 * of rate, layer or version, or a Xing/Info frame behind audio) and, when
 * the host has given memory for it, recording a frame index: the offset
 * in the written bytes (tags included) of every stride-th audio frame,
 * the stride doubling (every other entry dropped) each time the memory
 * is full. The walk follows the stream from its first byte until the
 * first seek; mp3d_stream_scan walks a whole stream at once.
 * Samples are counted per channel over the whole output (all parts, each
 * at its own rate), as mp3d_stream_read gives them. */

/* Gives the stream `capacity` entries of host memory for the frame index.
 * The host keeps `entries` valid (and does not write it) for the stream's
 * life or until reset; reset empties the index and keeps the memory.
 * Call it after init (or reset), before the first write or scan. 1000
 * entries (8 KB) index an hour at a stride of 128 frames (3.3 s): the
 * seek's pre-roll then decodes up to that much more. Returns MP3D_OK, or
 * MP3D_ERR_ARGUMENT for a null stream, null entries with a capacity, or
 * after bytes were written. */
MP3D_API int32_t mp3d_stream_set_index(Mp3dStream *s, uint64_t *entries, uint32_t capacity);

/* The index as it stands: *entries filled, frame i * *stride at
 * entries[i]. Returns MP3D_OK or MP3D_ERR_ARGUMENT. */
MP3D_API int32_t mp3d_stream_index(const Mp3dStream *s, uint32_t *entries, uint32_t *stride);

/* Walks the frame headers of the bytes `data[0, n)`, the stream from its
 * first byte on in pieces of any size, without decoding: the index, the
 * parts and the exact length. `n` = 0 ends the scan: the stream is then
 * as after init (same flags, limits, trace and index memory), ready for
 * the host to write the stream from its first byte or to seek, with the
 * index and the exact length kept. An hour of 128 kbit/s takes a few ms.
 * Returns MP3D_OK, or MP3D_ERR_ARGUMENT for a null stream, null data with
 * n > 0, or a stream that bytes were written to (scan first, then
 * decode). mp3d_stream_read returns MP3D_STREAM_NEED_INPUT during a
 * scan. */
MP3D_API int32_t mp3d_stream_scan(Mp3dStream *s, const uint8_t *data, size_t n);

/* Samples per channel the stream gives in all, into *samples: exact
 * (MP3D_OK) once the walk has seen the end (a finished scan, or a stream
 * written whole from its start and finished) or from a single part's
 * Xing/VBRI frame count; else an estimate (MP3D_STREAM_ESTIMATE) from the
 * frames walked so far and the average frame length, up to `file_bytes`
 * (the stream's whole size with its tags, 0: unknown). Trimmed as the
 * flags trim. MP3D_STREAM_NEED_INPUT before the first frame and the
 * header after it are in; MP3D_ERR_ARGUMENT for a null argument. */
MP3D_API int32_t mp3d_stream_length(const Mp3dStream *s, uint64_t file_bytes, uint64_t *samples);

/* A part of the stream (files joined together: each change of rate, layer
 * or version, or a Xing/Info frame behind audio, begins one), as the walk
 * found it. At most 4 parts are told apart; a fifth and later ones are
 * counted in the fourth. */
typedef struct Mp3dStreamPart {
    uint64_t first_sample; /* output sample (per channel) of its first sample */
    uint64_t samples;      /* samples per channel it gives; 0 while unknown (the
                            * last part, before the walk has seen the end) */
    uint64_t offset;       /* written offset of its first audio frame */
    int32_t sampling_rate; /* Hz, of its first frame */
    int32_t channels;      /* 1 or 2, of its first frame */
    int32_t layer;         /* 1, 2 or 3 */
    int32_t version;       /* 1 MPEG-1, 0 MPEG-2, 2 MPEG-2.5 */
} Mp3dStreamPart;

/* Fills *part with part `index` (from 0). Returns MP3D_OK,
 * MP3D_STREAM_NEED_INPUT when the walk has found no such part (yet), or
 * MP3D_ERR_ARGUMENT. A host that counts time in seconds maps it to
 * samples part by part. */
MP3D_API int32_t mp3d_stream_part(const Mp3dStream *s, uint32_t index, Mp3dStreamPart *part);

/* The sample (per channel, from 0) that the next mp3d_stream_read gives
 * first: samples read so far, or the target of the latest seek and those
 * read since. Returns MP3D_OK or MP3D_ERR_ARGUMENT. */
MP3D_API int32_t mp3d_stream_position(const Mp3dStream *s, uint64_t *sample);

/* Moves to output sample `sample` (per channel, all parts counted; past
 * the end: the end). Stores in *offset the byte of the host's stream
 * (tags included) that the host must write from next; buffered input and
 * samples not read are dropped, and the next sample read is `sample`.
 * The pre-roll is done inside: the stream starts far enough back for the
 * decoder's filters and the Layer III reservoir (and on a Layer I frame
 * triple), and outputs nothing before the target. Returns MP3D_OK when
 * the frame was known (indexed, or a part's first frame): the samples
 * from the target on are then those of a decode of everything, cut,
 * bit for bit; MP3D_STREAM_ESTIMATE when the walk had not reached it and
 * the offset comes from the Xing TOC or the average frame length
 * (`file_bytes`: the stream's size, 0: unknown); MP3D_STREAM_NEED_INPUT
 * before the first frame was walked; MP3D_ERR_ARGUMENT for a null
 * argument. In a later part (joined files) the part's own head applies.
 * After it the walk no longer follows the bytes written (the index and
 * parts found so far stay). */
MP3D_API int32_t mp3d_stream_seek_sample(Mp3dStream *s, uint64_t sample, uint64_t file_bytes,
                                         uint64_t *offset);

/* The current format. Returns MP3D_OK, MP3D_STREAM_NEED_INPUT before the
 * first MP3D_STREAM_NEW_FORMAT, or MP3D_ERR_ARGUMENT. */
MP3D_API int32_t mp3d_stream_format(const Mp3dStream *s, Mp3dStreamFormat *format);

/* Fills *info. Returns MP3D_OK or MP3D_ERR_ARGUMENT. */
MP3D_API int32_t mp3d_stream_info(const Mp3dStream *s, Mp3dStreamInfo *info);

/* Sets the resync limits: the stream ends (MP3D_STREAM_END, with the
 * MP3D_STREAM_NOT_MPEG flag) when the decoder has gone through
 * `start_bytes` bytes after the tags without finding a frame (a header and
 * side information that hold, and the header of the next frame where the
 * frame ends), and (MP3D_STREAM_TOO_MUCH_JUNK) when it goes through
 * `junk_bytes` bytes without a frame after one was found. 0 turns a limit
 * off. The defaults, MP3D_STREAM_START_LIMIT (4 KiB: a few times the
 * largest frame, so that a wrapper header, tag padding or a cut-off frame
 * before the first frame pass) and MP3D_STREAM_JUNK_LIMIT (1 MiB, over a
 * minute of damage at 128 kbit/s), hold from init. With
 * MP3D_STREAM_KEEP_TAGS the tags reach the decoder as junk: only the junk
 * limit applies, from the first byte. Call it before the first write; the
 * limits stay through mp3d_stream_reset. Returns MP3D_OK, or
 * MP3D_ERR_ARGUMENT for a null stream. */
MP3D_API int32_t mp3d_stream_set_limits(Mp3dStream *s, uint32_t start_bytes, uint32_t junk_bytes);

/* Tags to the host, as they pass: with a sink set, every tag the stream
 * takes out (not with MP3D_STREAM_KEEP_TAGS) is handed over in pieces, in
 * order, from within mp3d_stream_write and mp3d_stream_finish: its kind,
 * the offset of its first byte in the bytes written, its whole size, the
 * offset of this piece within it, and the piece (valid during the call
 * only; the stream keeps no copy). A host that shows a title or a picture
 * keeps what it needs. ID3v2 and APEv2 tags with a header come as they
 * are met; ID3v1 and footer-only APEv2 tags at the end, at finish. The
 * host keeps `context` valid while the sink is set; null turns it off. */
#define MP3D_STREAM_TAG_ID3V2 1
#define MP3D_STREAM_TAG_APEV2 2
#define MP3D_STREAM_TAG_ID3V1 3
typedef void (*Mp3dStreamTagSink)(void *context, int32_t kind, uint64_t offset, uint64_t size,
                                  uint64_t at, const uint8_t *bytes, size_t n);
MP3D_API void mp3d_stream_set_tag_sink(Mp3dStream *s, Mp3dStreamTagSink sink, void *context);

/* For tests and tracing: called after every decoder call with its status,
 * the bytes it consumed, the frame info as it stands and the stream offset
 * (bytes written before the call's window, tags included). It is called
 * from within mp3d_stream_read once the call is counted: mp3d_stream_info
 * and mp3d_stream_format may be used in it (no other stream call). Null
 * turns it off. The host keeps `context` valid while the trace is set. */
typedef void (*Mp3dStreamTrace)(void *context, int32_t status, int32_t consumed,
                                const Mp3dFrameInfo *info, uint64_t offset);
MP3D_API void mp3d_stream_set_trace(Mp3dStream *s, Mp3dStreamTrace trace, void *context);

#ifdef __cplusplus
}
#endif

#endif /* MP3D_STREAM_H */
