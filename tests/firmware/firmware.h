// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/* The firmware test image: start-up services and the decoding host. */
#ifndef MP3D_FIRMWARE_H
#define MP3D_FIRMWARE_H

void fw_write(const char *text);
void fw_exit(int ok);
int fw_main(void);

#endif
