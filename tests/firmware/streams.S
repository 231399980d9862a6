/* SPDX-License-Identifier: BSD-2-Clause
 * Copyright (c) 2026-2027 The mp3d developers */
/* The streams the image decodes, each followed by the host's end marker
 * (8 bytes of 0xFF). Their paths are relative to tests/data. */
    .macro stream name, path
    .section .rodata.\name, "a"
    .balign 4
    .global \name\()_begin, \name\()_end
\name\()_begin:
    .incbin "\path"
    .fill 8, 1, 0xff
\name\()_end:
    .endm

    stream fw_layer3, "streams/l3-m1-44k-joint-128.mp3"
    stream fw_layer2, "streams/l2-tl-44k-joint-160.mp2"
    stream fw_layer1, "streams/l1-44k-stereo.mp1"
