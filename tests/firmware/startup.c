// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/* Start-up of the firmware test image on the MPS2 boards (qemu-system-arm):
 * the vector table, the C run-time set-up, and output and exit through
 * semihosting. Nothing else of a C library is used. */
#include <stdint.h>
#include <string.h>

#include "firmware.h"

extern uint32_t __data_load[], __data_start[], __data_end[], __bss_start[], __bss_end[];
extern uint32_t __stack_top[];

static int semihost(int op, const void *arg) {
    register int r0 __asm__("r0") = op;
    register const void *r1 __asm__("r1") = arg;
    __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

void fw_write(const char *text) {
    semihost(0x04, text); /* SYS_WRITE0 */
}

void fw_exit(int ok) {
    /* SYS_EXIT: "application exit" ends qemu with status 0, "run-time
     * error" with status 1. */
    semihost(0x18, (const void *)(uintptr_t)(ok ? 0x20026 : 0x20023));
    for (;;) {
    }
}

static void svc(void) {}

static void fault(void) {
    fw_write("fault\n");
    fw_exit(0);
}

void reset(void) {
#if defined(__ARM_FP)
    /* A hard-float or softfp build may move 64-bit values through the FPU's
     * registers (the decoder's integer code too): grant CP10 and CP11 full
     * access before the first C code runs, as the core resets with the FPU
     * off. */
    *(volatile uint32_t *)0xE000ED88u |= 0xFu << 20;
    __asm__ volatile("dsb\n\tisb" ::: "memory");
#endif
    memcpy(__data_start, __data_load, (size_t)((char *)__data_end - (char *)__data_start));
    memset(__bss_start, 0, (size_t)((char *)__bss_end - (char *)__bss_start));
#if defined(__ARM_ARCH_6M__)
    /* A Cortex-M0 faults on every unaligned access; the board's own core
     * (an M3) does so once CCR.UNALIGN_TRP is set. qemu applies the new
     * setting from the next exception on: hence the SVC. */
    *(volatile uint32_t *)0xE000ED14u |= 1u << 3;
    __asm__ volatile("dsb\n\tisb\n\tsvc 0" ::: "memory");
#endif
    fw_exit(fw_main() == 0);
}

typedef void (*Handler)(void);
__attribute__((section(".vectors"), used)) static const Handler vectors[16] = {
    (Handler)(uintptr_t)__stack_top,
    reset,
    fault,
    fault,
    fault,
    fault,
    fault,
    0,
    0,
    0,
    0,
    svc,
    fault,
    0,
    fault,
    fault};
