/*
 * The board-in-memory image, in C: the worked example of docs/integrating.md.
 * It does what any calling firmware does for one boot (fill the parameter
 * block, call LinkInitEntry, read the outcome) and then, for the QEMU test,
 * sends the block and the configuration window out on the debug console
 * after the progress codes, in the format of the C++ image
 * (firmware/board_main.cpp), so that both are compared byte for byte with
 * the simulator's run of the same call (firmware/qemu-board-test.pl):
 *
 *   "\nLINKINIT-DUMP 1\n"
 *   'H' address:u32 length:u32 bytes...     the parameter block
 *   'W' address:u32 length:u32 chunks...    the window, in dwords:
 *        'R' count:u32 value:u32              count copies of value
 *        'L' count:u32 dwords...              count dwords as they are
 *   'E'
 *
 * Freestanding C11: no library but <stddef.h> and <stdint.h>.
 */
#include <stddef.h>
#include <stdint.h>

#include <linkinit/linkinit.h>

/* RAM layout (firmware.ld puts data, bss and stack at 1 MiB). */
#define HOST_BLOCK_ADDRESS 0x00200000u /* where the module gets its block */
#define PARAMS_ADDRESS 0x00300000u     /* left by the test with QEMU's loader */
#define HOST_IMAGE_ADDRESS 0x00301000u /* the block as the simulator exported it */
#define PARAMS_MAGIC 0x4D49424Cu       /* "LBIM" */

/* QEMU devices: -debugcon on port 0xE9, isa-debug-exit on port 0xF4, which
   ends QEMU with status (value << 1) | 1. */
#define CONSOLE_PORT 0xE9
#define EXIT_PORT 0xF4
#define EXIT_ENTRY_RETURNED 0x10
#define EXIT_BAD_SETUP 0x20

/* Shorter runs of equal dwords go out as they are. */
#define MIN_RUN 4u

struct __attribute__((packed)) BoardParams {
    uint32_t magic;
    uint32_t windowSize; /* bytes, a multiple of 4 */
    uint32_t padSize;    /* bytes after the window that read all ones, a multiple of 4 */
};

static void ConsoleByte(uint8_t value) {
    __asm__ __volatile__("outb %0, %1" : : "a"(value), "Nd"((uint16_t)CONSOLE_PORT));
}

static void ConsoleBytes(const void *data, size_t count) {
    const uint8_t *p = (const uint8_t *)data;
    for (size_t i = 0; i < count; ++i) ConsoleByte(p[i]);
}

static void ConsoleText(const char *text) {
    while (*text) ConsoleByte((uint8_t)*text++);
}

static void ConsoleLong(uint32_t value) {
    for (int i = 0; i < 4; ++i) ConsoleByte((uint8_t)(value >> (8 * i)));
}

static __attribute__((noreturn)) void DebugExit(uint8_t value) {
    __asm__ __volatile__("outb %0, %1" : : "a"(value), "Nd"((uint16_t)EXIT_PORT));
    for (;;) __asm__ __volatile__("cli\n\thlt");
}

/* Buses above the exported ones do not exist, so their registers read all
   ones, as in the simulator's run. */
static void FillAllOnes(uint32_t address, uint32_t size) {
    uint32_t count = size / 4;
    __asm__ __volatile__("rep stosl" : "+D"(address), "+c"(count) : "a"(0xFFFFFFFFu) : "memory");
}

static void DumpLiterals(const uint32_t *words, uint32_t count) {
    if (count == 0) return;
    ConsoleByte('L');
    ConsoleLong(count);
    ConsoleBytes(words, count * 4);
}

static void DumpWindow(uint32_t base, uint32_t size) {
    const uint32_t *words = (const uint32_t *)(uintptr_t)base;
    const uint32_t count = size / 4;
    uint32_t literalStart = 0;
    uint32_t i = 0;
    ConsoleByte('W');
    ConsoleLong(base);
    ConsoleLong(size);
    while (i < count) {
        const uint32_t value = words[i];
        uint32_t j = i + 1;
        while (j < count && words[j] == value) ++j;
        if (j - i >= MIN_RUN) {
            DumpLiterals(words + literalStart, i - literalStart);
            ConsoleByte('R');
            ConsoleLong(j - i);
            ConsoleLong(value);
            literalStart = j;
        }
        i = j;
    }
    DumpLiterals(words + literalStart, count - literalStart);
}

/* Called by the reset code (reset.S) in 32-bit flat mode with a stack. */
__attribute__((noreturn)) void FirmwareMain(void);

void FirmwareMain(void) {
    const struct BoardParams *params = (const struct BoardParams *)(uintptr_t)PARAMS_ADDRESS;
    if (params->magic != PARAMS_MAGIC || params->windowSize % 4 != 0 || params->padSize % 4 != 0) {
        ConsoleText("\nno board loaded\n");
        DebugExit(EXIT_BAD_SETUP);
    }

    /* The calling firmware's part: a writable block below 4 GiB, filled
       before every call. Here the inputs come from the simulator's export,
       with resultFlags, resetType and the LinkContext as it left them (zero). */
    LinkInitHostBlock *host = (LinkInitHostBlock *)(uintptr_t)HOST_BLOCK_ADDRESS;
    const uint8_t *image = (const uint8_t *)(uintptr_t)HOST_IMAGE_ADDRESS;
    uint8_t *bytes = (uint8_t *)host;
    for (size_t i = 0; i < sizeof *host; ++i) bytes[i] = image[i];
    FillAllOnes(host->mmcfgBase + params->windowSize, params->padSize);

    LinkInitEntry(host);

    /* Back from the module: host->resetType says which reset to perform
       (host->nextSpeedCode before a speed change); linkSpeedCode is set
       once the links run at their operating speed. This image only reports. */
    ConsoleText("\nLINKINIT-DUMP 1\n");
    ConsoleByte('H');
    ConsoleLong(HOST_BLOCK_ADDRESS);
    ConsoleLong(sizeof *host);
    ConsoleBytes(host, sizeof *host);
    DumpWindow(host->mmcfgBase, params->windowSize);
    ConsoleByte('E');
    DebugExit(EXIT_ENTRY_RETURNED);
}
