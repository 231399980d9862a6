/* SPDX-License-Identifier: BSD-2-Clause
 * Copyright (c) 2026-2027 The mp3d developers */
/* The MPS2 boards' memory as qemu-system-arm models it: code in the first
 * 4 MB SSRAM at 0 (the "flash"), data in the SSRAM at 0x20000000, of which
 * the image claims 128 KB: the decoder's 22 KB, a stream's 37 to 58 KB, the
 * host's buffers and a painted stack of 16 KB. */
MEMORY
{
  FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 4M
  RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 128K
}
ENTRY(reset)

SECTIONS
{
  .text : { KEEP(*(.vectors)) *(.text .text.*) } > FLASH
  .rodata : { *(.rodata .rodata.*) . = ALIGN(4); } > FLASH
  .ARM.exidx : { *(.ARM.exidx*) } > FLASH
  .data : { __data_start = .; *(.data .data.*) . = ALIGN(4); __data_end = .; } > RAM AT > FLASH
  __data_load = LOADADDR(.data);
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) . = ALIGN(4); __bss_end = .; } > RAM
  .stack (NOLOAD) : { . = ALIGN(8); __stack_limit = .; . += 16K; __stack_top = .; } > RAM
}
