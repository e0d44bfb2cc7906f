// Bare-metal backend of the platform primitives: 32-bit flat protected mode,
// ring 0, no paging. Each primitive is exactly one instruction of the access
// it names; the "memory" clobber keeps the compiler from moving ordinary
// memory accesses (the records) across it.
#include <linkinit/platform.hpp>

uint8_t LINKINIT_CALL LinkInitMmioRead8(uint32_t address) {
    uint8_t value;
    asm volatile("movb (%1), %0" : "=q"(value) : "r"(address) : "memory");
    return value;
}

uint16_t LINKINIT_CALL LinkInitMmioRead16(uint32_t address) {
    uint16_t value;
    asm volatile("movw (%1), %0" : "=r"(value) : "r"(address) : "memory");
    return value;
}

uint32_t LINKINIT_CALL LinkInitMmioRead32(uint32_t address) {
    uint32_t value;
    asm volatile("movl (%1), %0" : "=r"(value) : "r"(address) : "memory");
    return value;
}

void LINKINIT_CALL LinkInitMmioWrite8(uint32_t address, uint8_t value) {
    asm volatile("movb %0, (%1)" : : "q"(value), "r"(address) : "memory");
}

void LINKINIT_CALL LinkInitMmioWrite16(uint32_t address, uint16_t value) {
    asm volatile("movw %0, (%1)" : : "r"(value), "r"(address) : "memory");
}

void LINKINIT_CALL LinkInitMmioWrite32(uint32_t address, uint32_t value) {
    asm volatile("movl %0, (%1)" : : "r"(value), "r"(address) : "memory");
}

uint64_t LINKINIT_CALL LinkInitReadMsr(uint32_t msr) {
    uint32_t low;
    uint32_t high;
    asm volatile("rdmsr" : "=a"(low), "=d"(high) : "c"(msr) : "memory");
    return (static_cast<uint64_t>(high) << 32) | low;
}

void LINKINIT_CALL LinkInitWriteMsr(uint32_t msr, uint64_t value) {
    const uint32_t low = static_cast<uint32_t>(value);
    const uint32_t high = static_cast<uint32_t>(value >> 32);
    asm volatile("wrmsr" : : "c"(msr), "a"(low), "d"(high) : "memory");
}

void LINKINIT_CALL LinkInitPortWrite8(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port) : "memory");
}

// Interrupts off, then halt; the loop covers a wake-up by NMI or SMI.
void LINKINIT_CALL LinkInitHalt(void) {
    for (;;) asm volatile("cli\n\thlt" : : : "memory");
}
