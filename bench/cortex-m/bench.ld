/* SPDX-License-Identifier: BSD-2-Clause
 * Copyright (c) 2026-2027 The mp3d developers */
/* The MPS2 boards (AN385, AN386, AN500) as qemu models them: code at 0 in
 * SSRAM1, data in the first megabyte of SSRAM2/3 at 0x20000000; the stream
 * is loaded behind it, at 0x20100000 (bench.h). */
MEMORY
{
  FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 4M
  RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 1M
}
ENTRY(reset)

SECTIONS
{
  .text : { KEEP(*(.vectors)) *(.text .text.*) } > FLASH
  .rodata : { *(.rodata .rodata.*) . = ALIGN(4); } > FLASH
  .ARM.exidx : { *(.ARM.exidx*) } > FLASH
  .data : { __data_start = .; *(.data .data.*) . = ALIGN(4); __data_end = .; } > RAM AT > FLASH
  __data_load = LOADADDR(.data);
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) . = ALIGN(8); __bss_end = .; } > RAM
  .stack (NOLOAD) : { . = ALIGN(8); . += 64K; __stack_top = .; } > RAM
}
