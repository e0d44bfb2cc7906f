// The hardware primitives the module is built on. The module calls nothing
// else that touches the machine; two backends provide them: bare-metal x86
// (firmware/) and the host simulator (sim/).
//
// Each primitive performs exactly one access, in program order: nothing is
// cached, merged, repeated or dropped.
#pragma once

#include <stdint.h>

namespace linkinit::platform {

uint8_t MmioRead8(uint32_t address);
uint16_t MmioRead16(uint32_t address);
uint32_t MmioRead32(uint32_t address);
void MmioWrite8(uint32_t address, uint8_t value);
void MmioWrite16(uint32_t address, uint16_t value);
void MmioWrite32(uint32_t address, uint32_t value);

uint64_t ReadMsr(uint32_t msr);
void WriteMsr(uint32_t msr, uint64_t value);

void PortWrite8(uint16_t port, uint8_t value);

// Stops the processor for good.
[[noreturn]] void Halt();

}  // namespace linkinit::platform
