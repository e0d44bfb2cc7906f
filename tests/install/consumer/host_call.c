/* A host program against the installed package: it defines the platform
   primitives over an empty configuration window (every register reads all
   ones), calls LinkInitEntry once and prints what the call did. Built as C
   and as C++ (the same file), with CMake and with pkg-config. */
#if !defined(_GNU_SOURCE)
#define _GNU_SOURCE /* MAP_32BIT */
#endif
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include <linkinit/linkinit.h>

#define MMCFG_BASE 0xE0000000u
#define APIC_BASE 0xFEE00000u
#define APIC_ENABLED 0x800u

static jmp_buf halted;
static uint8_t codes[64];
static unsigned codeCount;
static unsigned accessCount;

static uint32_t Register(uint32_t address) {
    ++accessCount;
    return address == APIC_BASE + 0x20 ? 0 : 0xFFFFFFFFu; /* APIC ID 0: socket 0 */
}

uint8_t LINKINIT_CALL LinkInitMmioRead8(uint32_t address) { return (uint8_t)Register(address); }
uint16_t LINKINIT_CALL LinkInitMmioRead16(uint32_t address) { return (uint16_t)Register(address); }
uint32_t LINKINIT_CALL LinkInitMmioRead32(uint32_t address) { return Register(address); }
void LINKINIT_CALL LinkInitMmioWrite8(uint32_t address, uint8_t value) { (void)address, (void)value, ++accessCount; }
void LINKINIT_CALL LinkInitMmioWrite16(uint32_t address, uint16_t value) { (void)address, (void)value, ++accessCount; }
void LINKINIT_CALL LinkInitMmioWrite32(uint32_t address, uint32_t value) { (void)address, (void)value, ++accessCount; }
uint64_t LINKINIT_CALL LinkInitReadMsr(uint32_t msr) { return ++accessCount, msr == 0x1B ? APIC_BASE | APIC_ENABLED : 0; }
void LINKINIT_CALL LinkInitWriteMsr(uint32_t msr, uint64_t value) { (void)msr, (void)value, ++accessCount; }
void LINKINIT_CALL LinkInitPortWrite8(uint16_t port, uint8_t value) {
    ++accessCount;
    if (port == 0x80 && codeCount < sizeof codes) codes[codeCount++] = value;
}
void LINKINIT_CALL LinkInitHalt(void) { longjmp(halted, 1); }

int main(void) {
    /* The block holds 32-bit addresses of itself: it must lie below 4 GiB. */
    LinkInitHostBlock *host = (LinkInitHostBlock *)mmap(NULL, sizeof *host, PROT_READ | PROT_WRITE,
                                                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (host == MAP_FAILED) {
        perror("mmap");
        return 1;
    }
    memset(host, 0, sizeof *host);
    host->mmcfgBase = MMCFG_BASE;
    host->socketBusBase = 0xFF;

    const int fatal = setjmp(halted);
    if (!fatal) LinkInitEntry(host);

    printf("progress");
    for (unsigned i = 0; i < codeCount; ++i) printf(" %02x", codes[i]);
    printf("\n%s after %u accesses, resetType %u\n", fatal ? "halted" : "returned", accessCount, host->resetType);
    return 0;
}
