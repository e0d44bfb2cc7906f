/* An i386 firmware fragment against the installed package: the primitives
   and a call of LinkInitEntry, linked freestanding with the module and the
   installed example's memset/memcpy into a static image (not run: the test
   boots the installed example itself). */
#include <stddef.h>
#include <stdint.h>

#include <linkinit/linkinit.h>

#if defined(__cplusplus)
extern "C" {
#endif

static volatile uint32_t sink;

uint8_t LINKINIT_CALL LinkInitMmioRead8(uint32_t address) { return *(volatile uint8_t *)address; }
uint16_t LINKINIT_CALL LinkInitMmioRead16(uint32_t address) { return *(volatile uint16_t *)address; }
uint32_t LINKINIT_CALL LinkInitMmioRead32(uint32_t address) { return *(volatile uint32_t *)address; }
void LINKINIT_CALL LinkInitMmioWrite8(uint32_t address, uint8_t value) { *(volatile uint8_t *)address = value; }
void LINKINIT_CALL LinkInitMmioWrite16(uint32_t address, uint16_t value) { *(volatile uint16_t *)address = value; }
void LINKINIT_CALL LinkInitMmioWrite32(uint32_t address, uint32_t value) { *(volatile uint32_t *)address = value; }
uint64_t LINKINIT_CALL LinkInitReadMsr(uint32_t msr) { return sink + msr; }
void LINKINIT_CALL LinkInitWriteMsr(uint32_t msr, uint64_t value) { sink = msr + (uint32_t)value; }
void LINKINIT_CALL LinkInitPortWrite8(uint16_t port, uint8_t value) { sink = port + value; }
void LINKINIT_CALL LinkInitHalt(void) {
    for (;;) sink = 0;
}

static LinkInitHostBlock block;

void Start(void) {
    block.mmcfgBase = 0xE0000000u;
    LinkInitEntry(&block);
    LinkInitHalt();
}

#if defined(__cplusplus)
}
#endif
