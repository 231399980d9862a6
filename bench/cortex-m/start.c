// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
/* Start-up of the benchmark images on the MPS2 boards (qemu-system-arm):
 * the vector table, the C run-time set-up, the FPU switched on for the
 * hard-float builds, output and exit through semihosting. The host is
 * bench_main(). */
#include <stdint.h>
#include <string.h>

#include "bench.h"

extern uint32_t __data_load[], __data_start[], __data_end[], __bss_start[], __bss_end[];
extern uint32_t __stack_top[];

static int semihost(int op, const void *arg) {
    register int r0 __asm__("r0") = op;
    register const void *r1 __asm__("r1") = arg;
    __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

void bench_write(const char *text) {
    semihost(0x04, text); /* SYS_WRITE0 */
}

static void bench_exit(int ok) {
    semihost(0x18, (const void *)(uintptr_t)(ok ? 0x20026 : 0x20023)); /* SYS_EXIT */
    for (;;) {
    }
}

char *bench_put_dec(char *p, uint32_t v) {
    char tmp[10];
    int n = 0;
    do tmp[n++] = (char)('0' + v % 10);
    while ((v /= 10) != 0);
    while (n) *p++ = tmp[--n];
    return p;
}

static void fault(void) {
    bench_write("fault\n");
    bench_exit(0);
}

void reset(void) {
#if defined(__ARM_FP)
    /* CP10 and CP11 full access before the first floating-point instruction. */
    *(volatile uint32_t *)0xE000ED88u |= 0xFu << 20;
    __asm__ volatile("dsb\n\tisb" ::: "memory");
#endif
    memcpy(__data_start, __data_load, (size_t)((char *)__data_end - (char *)__data_start));
    memset(__bss_start, 0, (size_t)((char *)__bss_end - (char *)__bss_start));
    bench_exit(bench_main() == 0);
}

typedef void (*Handler)(void);
__attribute__((section(".vectors"), used)) static const Handler vectors[16] = {
    (Handler)(uintptr_t)__stack_top, reset, fault, fault, fault, fault, fault, 0, 0, 0, 0,
    fault, fault, 0, fault, fault};
