/*
 * The firmware tests' parameter page (firmware/qemu-firmware-test.pl), as the
 * SeaBIOS and OVMF integrations read it: QEMU's loader devices leave it in
 * RAM with the block the simulator exported, and the integration leaves its
 * record of the call beside it for the test to read from guest memory.
 * Plain C on <stdint.h>, so that both firmware trees include it as it is.
 */
#ifndef LINKINIT_TEST_PAGE_H
#define LINKINIT_TEST_PAGE_H

#include <stdint.h>

#define LINKINIT_TEST_PAGE 0x00300000u
#define LINKINIT_TEST_BLOCK 0x00301000u  /* the block as the simulator exported it */
#define LINKINIT_TEST_RESULT 0x00300100u
#define LINKINIT_TEST_BLOCK_AT 0x00200000u /* where the simulator runs the block */
#define LINKINIT_TEST_MAGIC 0x4D49424Cu  /* "LBIM" */
#define LINKINIT_RESULT_MAGIC 0x5345524Cu /* "LRES" */
#define LINKINIT_STACK_PAINT 0x54534B4Cu /* "LKST", below the caller's stack pointer */
#define LINKINIT_STACK_PAINTED 2048u

/* The end of the call, in LinkInitTestResult.end. */
#define LINKINIT_TEST_END_RETURNED 1u
#define LINKINIT_TEST_END_HALTED 2u
#define LINKINIT_TEST_END_REFUSED 3u /* a page the integration cannot use */

typedef struct __attribute__((packed)) LinkInitTestPage {
    uint32_t magic;
    uint32_t windowSize; /* bytes of the board's window in RAM; 0: the chipset's own window */
    uint32_t padSize;    /* bytes after it that read all ones */
} LinkInitTestPage;

typedef struct __attribute__((packed)) LinkInitTestResult {
    uint32_t magic;
    uint32_t check;       /* LinkInitPlatformCheck()'s answer */
    uint32_t end;         /* LINKINIT_TEST_END_* */
    uint32_t callerStack; /* the stack pointer before the call; LINKINIT_STACK_PAINTED bytes below it painted */
} LinkInitTestResult;

/* Paints the stack below the caller's frame and returns the stack pointer:
   the test finds how deep the call went from the lowest word that changed.
   Inline, so that the stack pointer is the caller's own. */
static inline __attribute__((always_inline)) uint32_t LinkInitTestPaintStack(void) {
    uint32_t esp, edi, count = (LINKINIT_STACK_PAINTED - 64) / 4;
    __asm__ __volatile__("movl %%esp, %0" : "=r"(esp));
    edi = esp - LINKINIT_STACK_PAINTED;
    __asm__ __volatile__("cld; rep stosl" : "+D"(edi), "+c"(count) : "a"(LINKINIT_STACK_PAINT) : "memory");
    return esp;
}

#endif /* LINKINIT_TEST_PAGE_H */
