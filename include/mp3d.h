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
 *   }
 *
 * Each call decodes one block of 576 samples per channel: one Layer III
 * granule, half a Layer II frame, or 1.5 Layer I frames (one Layer I call
 * in three returns MP3D_NO_OUTPUT). Samples are signed 16-bit, channels
 * interleaved. Append 8 bytes of 0xFF after the stream's last byte so that
 * the last frame passes its next-frame test.
 *
 * Between the two calls of a Layer II frame (the first consumes 0 bytes)
 * the bytes from `input` on must stay in place. To change streams or to
 * seek, call mp3d_decode_init again.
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
#define MP3D_ERR_SAMPLE_RATE        32  /* sampling_frequency 3, or differs from the locked stream */
#define MP3D_ERR_BITRATE            33  /* bitrate_index 15, or 0 (free format is not decoded) */
#define MP3D_ERR_BLOCK_TYPE         34  /* window switching with block_type 0 */
#define MP3D_ERR_SYNC               36  /* no sync word; or more than 2889 bytes consumed */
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
#define MP3D_ERR_ARGUMENT           251 /* decode: null session, frame info or output */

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

typedef struct Mp3dFrameInfo {
    int32_t sampling_rate;    /* Hz */
    int32_t channels;         /* 1 or 2 */
    int32_t frame_samples;    /* 1152 (MPEG-1) or 576 per channel */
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
 * pointer (any malloc result is); block 1 may have any alignment.
 * May be called again at any time to start a new stream.
 * Returns MP3D_OK, or MP3D_ERR_INIT (null session, null block 0 base,
 * no usable spectrum block, block 0 too small). */
MP3D_API int32_t mp3d_decode_init(Mp3dSession *decoder);

/* Decodes one block of 576 samples per channel from the window
 * decoder->input[0 .. input_length). Sets decoder->consumed and fills
 * frame_info. `pcm` needs room for 576 * 2 samples.
 * Returns MP3D_OK, MP3D_WARN_SCALEFACTOR or MP3D_WARN_TRUNCATED with
 * samples in pcm; MP3D_NO_OUTPUT without samples; MP3D_END_OF_DATA at the
 * end of the data; MP3D_ERR_ARGUMENT for null arguments; any other
 * MP3D_ERR_ code for a damaged or foreign frame (call again). */
MP3D_API int32_t mp3d_decode_frame(Mp3dSession *decoder, Mp3dFrameInfo *frame_info,
                                   int16_t *pcm);

/* The constant, zero-terminated version text. */
MP3D_API const char *mp3d_decode_versionInfo(void);

#ifdef __cplusplus
}
#endif

#endif /* MP3D_H */
