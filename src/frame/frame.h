// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Header parsing, synchronisation, stream reset and framing.
#ifndef MP3D_FRAME_H
#define MP3D_FRAME_H

#include "state.h"

MP3D_EXTERN int32_t decode_info(Mp3dState *state);
MP3D_EXTERN int32_t get_frame_params(FrameHeader *header, Mp3dState *state);
MP3D_EXTERN int32_t seek_sync(uint32_t sync, int32_t width, Mp3dState *state);
MP3D_EXTERN int32_t check_frame_slot(FrameHeader *header, Mp3dState *state);
MP3D_EXTERN void hdr_to_frps(Mp3dState *state);
MP3D_EXTERN int32_t HandleError(Mp3dState *state);
MP3D_EXTERN int32_t MP2D_pick_table(Mp3dState *state);
MP3D_EXTERN void MP2D_initialize_alloc_table(Mp3dState *state, int32_t table);
// The Layer II allocation table (0 to 4) that a header of this version,
// bit rate, channel count and sampling frequency asks for, and the row of
// MP2D_alloc_table_array that subband sb reads in it. Also for the stream,
// which works out how far a Layer II frame's call reads.
int32_t layer2_table(int32_t version, int32_t bitrate_index, int32_t channels,
                     int32_t sampling_frequency);
uint8_t layer2_alloc_row(int32_t table, int32_t sb);

MP3D_EXTERN int32_t Mp3_Decode_Info(Mp3dState *state);
MP3D_EXTERN int32_t main_data_slots(Mp3dState *state);
MP3D_EXTERN int32_t Mp1_Decode_End(Mp3dState *state);
MP3D_EXTERN int32_t Mp2_Decode_End(Mp3dState *state);
MP3D_EXTERN int32_t Mp3_Decode_End(Mp3dState *state);
// Bit rate in kbit/s of the current header, from its layer's table.
int32_t frame_bitrate_kbps(const Mp3dState *state);
// Whether every value of the current frame that indexes a table (header
// fields; for Layer II the parameters, allocation and scale factors) is in
// range: calls that go on with a frame begun earlier test it again.
bool frame_state_valid(const Mp3dState *state);

#endif
