// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/* Globals of a host that happen to carry names the library uses for its
 * own routines and tables. Were any of them to reach the decoder, its
 * output would change (or the function's call count would rise). */
#include <stdint.h>

int clash_calls;

int bitrate = 128;
int slen[2] = {7, 7};
const char htab1[] = "not a code table";
int32_t sfBandIndex[4] = {-1, -1, -1, -1};
double armACMP3_DWindow = 0.5;
int s_freq = 44100;

int32_t mulr(int32_t a, int32_t c) {
    ++clash_calls;
    return a ^ c;
}
uint32_t getbits1(void *reader, int32_t n) {
    ++clash_calls;
    return (uint32_t)n;
}
int32_t hgetbits(void *reservoir, int32_t n) {
    ++clash_calls;
    return n;
}
void qmfs_granule(void) {
    ++clash_calls;
}
void III_hybrid(void) {
    ++clash_calls;
}
int32_t seek_sync(void) {
    ++clash_calls;
    return 0;
}
