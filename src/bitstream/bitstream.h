// Frame bit reader over the host's window, and the Layer III main-data
// reservoir with its own reader.
#ifndef MP3D_BITSTREAM_H
#define MP3D_BITSTREAM_H

#include "state.h"

// Frame bit reader.
MP3D_EXTERN uint32_t getbits1(int32_t n, Mp3dState *state);
MP3D_EXTERN int32_t sstell1(Mp3dState *state);
MP3D_EXTERN int32_t end_bs1(Mp3dState *state);
// Window load, done by the driver at each call that begins a frame.
void bs_load_window(Mp3dState *state, const uint8_t *input, int32_t input_length);
// The second call of a Layer II frame: the reader goes on over the window
// the host passes now, at the offset from `input` it had reached.
void bs_follow_window(Mp3dState *state, const uint8_t *input, int32_t input_length);
// Part of the stream reset.
void bs_reset(Mp3dState *state);

// Main-data reservoir.
MP3D_EXTERN uint32_t hgetbits(int32_t n, Mp3dState *state);
MP3D_EXTERN void hinitbuf(Mp3dState *state);
MP3D_EXTERN int32_t hsstell(Mp3dState *state);
MP3D_EXTERN void hgetword(Mp3dState *state);
MP3D_EXTERN void hputbuf(int32_t n, Mp3dState *state);
MP3D_EXTERN void hputbyte(Mp3dState *state);
MP3D_EXTERN void rewindNbits(int32_t n, Mp3dState *state);
MP3D_EXTERN void rewindNbytes(int32_t n, Mp3dState *state);
MP3D_EXTERN int32_t hwrapbuf(Mp3dState *state);

#endif
