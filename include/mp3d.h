// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/*
 * mp3d: fixed-point MPEG audio decoder (MPEG-1, MPEG-2 LSF, MPEG-2.5;
 * Layers I, II and III).
 *
 * The library allocates nothing, does no I/O and takes no locks. A host
 * drives it like this:
 *
 *   Mp3dSession s;
 *   mp3d_query_dec_mem(&s.mem_table);            // block sizes
 *   s.mem_table.blocks[0].base = malloc(s.mem_table.blocks[0].size);
 *   s.mem_table.blocks[1].base = malloc(s.mem_table.blocks[1].size);
 *   mp3d_decode_init(&s);
 *   for (;;) {
 *       s.input = next_unconsumed_byte;          // window of the stream
 *       s.input_length = min(bytes_left, 32767); // >= 2889 until the end
 *       int32_t st = mp3d_decode_frame(&s, &info, pcm);  // pcm: 576 x ch
 *       advance by s.consumed;
 *       if (st == MP3D_OK || st == MP3D_WARN_SCALEFACTOR ||
 *           st == MP3D_WARN_TRUNCATED) keep 576 * info.channels samples;
 *       else if (st == MP3D_END_OF_DATA) break;
 *       // any other status: no samples this call; just call again
 *       if (no byte consumed and no sample kept for 64 calls) break;
 *   }
 *
 * Each call decodes one block of 576 samples per channel: one Layer III
 * granule, half a Layer II frame, or 1.5 Layer I frames (one Layer I call
 * in three returns MP3D_NO_OUTPUT). Samples are signed 16-bit, channels
 * interleaved.
 *
 * The window. A call reads only decoder->input[0 .. input_length) and
 * reports in `consumed` the bytes it used; the host advances `input` by
 * that count. Bytes before `input` need not stay valid: whatever the
 * decoder needs of earlier frames (the Layer III bit reservoir) it keeps in
 * block 0. From `input` on the window must hold the stream's next bytes:
 *  - MP3D_MIN_WINDOW (2889) bytes always hold the longest frame and the 8
 *    bytes after it that the test for the next frame's header reads; only
 *    the end of the stream may leave a shorter window. Mid-stream a shorter
 *    one loses every frame that does not fit in it with 8 bytes to spare
 *    (MP3D_ERR_NOT_ENOUGH_DATA), and once a call reads past its end (a
 *    search for the next header runs out of bytes) the decoder takes it for
 *    the end of the stream: MP3D_END_OF_DATA from then on, on every call,
 *    until mp3d_decode_init.
 *  - The end marker: append 8 bytes of 0xFF behind the stream's last byte,
 *    so that the last frame passes that test. The marker is no frame (bit
 *    rate index 15): after the last frame of a clean stream one call
 *    returns MP3D_ERR_BITRATE (33), and the next MP3D_END_OF_DATA (1).
 *  - The first call of a Layer II frame consumes 0 bytes, and the second
 *    reads on where the first stopped, at the same offset from `input`. In
 *    between, the bytes from `input` on must stay as they are; bytes may be
 *    appended behind them, and they may move if `input` moves with them.
 *    Bytes changed there, or a window cut short, give wrong samples or an
 *    error status, never a read outside the window of the call.
 *
 * The idle guard (the last line of the loop). With valid arguments every
 * call consumes bytes, produces samples or returns MP3D_END_OF_DATA, but
 * for single calls inside a frame (the second granule of an MPEG-1 Layer
 * III frame that fails); the fuzz tests fail on 64 calls in a row that
 * neither consume nor produce. A host that calls again after every status
 * but MP3D_END_OF_DATA still wants a bound of its own, so that a fault that
 * stops progress, on either side, ends its loop instead of hanging it.
 *
 * Threads and interrupts. Separate decoders (each with its own two blocks
 * and Mp3dSession) share nothing writable: they may run at the same time
 * on different threads or in different interrupt contexts. One decoder
 * serves one call at a time: the host serialises the calls on a session,
 * and an interrupt handler must not call into a session whose call it may
 * have interrupted. mp3d_query_dec_mem and mp3d_decode_versionInfo may be
 * called from anywhere at any time.
 *
 * Stack. The deepest a call of mp3d_decode_frame goes, measured by
 * painting the stack while decoding every stream of tests/data (all
 * layers and versions) with the build's default vector code, gcc 12:
 *   armhf (NEON):    -O2 1880 bytes, -O3 1756 bytes, -Os 1832 bytes
 *   x86-64 (SSE2):   -O2 5840 bytes, -O3 4168 bytes, -Os 5840 bytes
 * Other compilers and options differ: keep some headroom.
 *
 * To change streams or to seek, call mp3d_decode_init again.
 */
#ifndef MP3D_H
#define MP3D_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define MP3D_API
#elif defined(__GNUC__)
#define MP3D_API __attribute__((visibility("default")))
#else
#define MP3D_API
#endif

/* Status codes. Every operation returns one of these. */
#define MP3D_OK                     0   /* success */
#define MP3D_END_OF_DATA            1   /* the window ran dry (sticky until init) */
#define MP3D_ERR_LAYER              31  /* header layer bits 00 */
#define MP3D_ERR_SAMPLE_RATE        32  /* sampling_frequency 3, or version, rate or layer differ from
                                           the locked stream's (the third such header in a row with
                                           the same values lets the lock go) */
#define MP3D_ERR_BITRATE            33  /* bitrate_index 15, or 0 (free format is not decoded) */
#define MP3D_ERR_BLOCK_TYPE         34  /* window switching with block_type 0 */
#define MP3D_ERR_SYNC               36  /* no sync word; or more than 2889 bytes consumed; or what
                                           a frame's first call kept is out of range */
#define MP3D_ERR_NOT_ENOUGH_DATA    37  /* window too short for frame + 8; or main_data_begin too far back */
#define MP3D_ERR_RESERVOIR          38  /* reservoir reader ran past its data */
#define MP3D_ERR_HUFFMAN_TABLE      40  /* table_select 4 or 14 */
#define MP3D_ERR_VERSION            41  /* header version bits 01 */
#define MP3D_WARN_SCALEFACTOR       43  /* Layer I/II scale factor index 63 (samples silent) */
#define MP3D_ERR_BIG_VALUES         44  /* big_values > 288 */
#define MP3D_ERR_SCFSI              45  /* short block in a channel with scfsi bits set */
#define MP3D_ERR_PART2_3_LENGTH     46  /* scale factors longer than part2_3_length */
#define MP3D_ERR_STEREO_BLOCK_TYPE  47  /* joint stereo with differing block types */
#define MP3D_ERR_NEXT_SYNC          48  /* no sync word where the next frame must begin */
#define MP3D_WARN_TRUNCATED         108 /* Layer II frame decoded from a truncated window */
#define MP3D_ERR_ALLOCATION         207 /* Layer I allocation value 15 */
#define MP3D_NO_OUTPUT              210 /* Layer I frame consumed, no samples this call */
#define MP3D_ERR_INIT               250 /* query/init: null argument or unusable memory */
#define MP3D_ERR_ARGUMENT           251 /* decode: null session, frame info or output, or a
                                           session no init succeeded in */

/* Memory figures returned by the query. */
#define MP3D_BLOCK0_SIZE 17528
#define MP3D_BLOCK1_SIZE 4696
/* The window that always holds a whole frame plus the 8 bytes after it. */
#define MP3D_MIN_WINDOW 2889
#define MP3D_MAX_WINDOW 32767

typedef struct Mp3dMemBlock {
    uint32_t size;            /* bytes the host must reserve */
    uint32_t type;            /* 1; never read by the library */
    uint32_t holds_spectrum;  /* 1 for the block that takes the spectrum buffers */
    uint32_t reserved;        /* neither written nor read */
    void *base;               /* written by the host */
} Mp3dMemBlock;

typedef struct Mp3dMemTable {
    int32_t block_count;      /* always 2 */
    Mp3dMemBlock blocks[2];
} Mp3dMemTable;

typedef struct Mp3dSession {
    Mp3dMemTable mem_table;
    void *state;              /* written by init: equals blocks[0].base */
    uint32_t reserved;        /* neither written nor read */
    const uint8_t *input;     /* first byte of the window for the next call */
    int16_t input_length;     /* bytes in the window, at most 32767 */
    int16_t consumed;         /* written by decode: bytes to advance by */
} Mp3dSession;

/* The parameters of the frame a call decoded (see mp3d_decode_frame for
 * which calls write which fields). */
typedef struct Mp3dFrameInfo {
    int32_t sampling_rate;    /* Hz */
    int32_t channels;         /* 1 or 2 */
    /* 576 x granules per frame: 1152 for MPEG-1, 576 for MPEG-2 and
     * MPEG-2.5, whatever the layer. That is the length of a Layer III
     * frame only: a Layer I frame holds 384 samples per channel and a
     * Layer II frame 1152 in every version, and every call that decodes
     * gives 576 samples per channel. */
    int32_t frame_samples;
    int32_t bitrate;          /* kbit/s */
    int32_t layer;            /* 1, 2 or 3 */
    int32_t bytes_left;       /* input_length - consumed, never negative */
    int32_t version;          /* 1 MPEG-1, 0 MPEG-2, 2 MPEG-2.5 */
} Mp3dFrameInfo;

/* Fills `table` with the two block sizes, both bases null.
 * Returns MP3D_OK, or MP3D_ERR_INIT for a null table. */
MP3D_API int32_t mp3d_query_dec_mem(Mp3dMemTable *table);

/* Builds a fresh decoder in the blocks whose bases the host filled in.
 * The state record sits at block 0's base, which must be aligned for a
 * pointer (any malloc result is), and block 0 must have at least the
 * queried size; block 1 may have any alignment (its size is not checked:
 * reserve the queried size).
 * May be called again at any time to start a new stream.
 * Returns MP3D_OK, or MP3D_ERR_INIT, with nothing written, for a null
 * session, a null or misaligned block 0 base, a block 0 smaller than the
 * query's answer, or no usable spectrum block. A decoder that an earlier
 * init built in the same blocks is then left as it was; any other session
 * is refused by mp3d_decode_frame until an init succeeds.
 * Whatever both blocks held before, the decoder's output is the same. */
MP3D_API int32_t mp3d_decode_init(Mp3dSession *decoder);

/* Decodes one block of 576 samples per channel from the window
 * decoder->input[0 .. input_length) (see "The window" above). `pcm` needs
 * room for 576 * 2 samples.
 * Sets decoder->consumed: never negative, never more than input_length or
 * 2889. In frame_info:
 *  - sampling_rate, channels, frame_samples, bitrate, layer and version are
 *    written by every call whose header step succeeded or was not needed
 *    (the later calls of a frame), also when the decoding fails after it.
 *    When the header step fails (the header, the Layer III side
 *    information or the reservoir test refused the frame: statuses 31,
 *    32, 33, 34, 36, 37, 41, 44, 45, 48) they keep the values of the last
 *    frame (a 36 for more than 2889 bytes consumed follows a header step
 *    that succeeded);
 *  - bytes_left is written by every call but the first of a Layer II frame
 *    (and a later one while that frame waits for its second half);
 *  - a call that returns MP3D_ERR_ARGUMENT writes nothing.
 * Returns MP3D_OK, MP3D_WARN_SCALEFACTOR or MP3D_WARN_TRUNCATED with
 * samples in pcm; MP3D_NO_OUTPUT without samples; MP3D_END_OF_DATA at the
 * end of the data; MP3D_ERR_ARGUMENT for null arguments and for a session
 * that no init succeeded in (zeroed, init failed, or its `state` is not
 * block 0's base any more), touching nothing; any other
 * MP3D_ERR_ code for a damaged or foreign frame (call again). */
MP3D_API int32_t mp3d_decode_frame(Mp3dSession *decoder, Mp3dFrameInfo *frame_info,
                                   int16_t *pcm);

/* The constant, zero-terminated version text. */
MP3D_API const char *mp3d_decode_versionInfo(void);

#ifdef __cplusplus
}
#endif

#endif /* MP3D_H */
