// Bare-metal backend of the platform primitives: 32-bit flat protected mode,
// ring 0, no paging. Each primitive is exactly one instruction of the access
// it names; the "memory" clobber keeps the compiler from moving ordinary
// memory accesses (the records) across it.
//
// Built with LINKINIT_FIRMWARE_CAPTURE (the recording variant), each primitive
// also records its access into the capture buffer (firmware/recorder.hpp);
// the access instruction itself is the same in both builds.
#include <linkinit/platform.hpp>

#include "recorder.hpp"

uint8_t LINKINIT_CALL LinkInitMmioRead8(uint32_t address) {
    const uint64_t stamp = firmware::recorder::Stamp();
    uint8_t value;
    asm volatile("movb (%1), %0" : "=q"(value) : "r"(address) : "memory");
    firmware::recorder::Append(LINKINIT_CAPTURE_LOAD, 1, address, value, stamp);
    return value;
}

uint16_t LINKINIT_CALL LinkInitMmioRead16(uint32_t address) {
    const uint64_t stamp = firmware::recorder::Stamp();
    uint16_t value;
    asm volatile("movw (%1), %0" : "=r"(value) : "r"(address) : "memory");
    firmware::recorder::Append(LINKINIT_CAPTURE_LOAD, 2, address, value, stamp);
    return value;
}

uint32_t LINKINIT_CALL LinkInitMmioRead32(uint32_t address) {
    const uint64_t stamp = firmware::recorder::Stamp();
    uint32_t value;
    asm volatile("movl (%1), %0" : "=r"(value) : "r"(address) : "memory");
    firmware::recorder::Append(LINKINIT_CAPTURE_LOAD, 4, address, value, stamp);
    return value;
}

void LINKINIT_CALL LinkInitMmioWrite8(uint32_t address, uint8_t value) {
    firmware::recorder::Append(LINKINIT_CAPTURE_STORE, 1, address, value, firmware::recorder::Stamp());
    asm volatile("movb %0, (%1)" : : "q"(value), "r"(address) : "memory");
}

void LINKINIT_CALL LinkInitMmioWrite16(uint32_t address, uint16_t value) {
    firmware::recorder::Append(LINKINIT_CAPTURE_STORE, 2, address, value, firmware::recorder::Stamp());
    asm volatile("movw %0, (%1)" : : "r"(value), "r"(address) : "memory");
}

void LINKINIT_CALL LinkInitMmioWrite32(uint32_t address, uint32_t value) {
    firmware::recorder::Append(LINKINIT_CAPTURE_STORE, 4, address, value, firmware::recorder::Stamp());
    asm volatile("movl %0, (%1)" : : "r"(value), "r"(address) : "memory");
}

uint64_t LINKINIT_CALL LinkInitReadMsr(uint32_t msr) {
    const uint64_t stamp = firmware::recorder::Stamp();
    uint32_t low;
    uint32_t high;
    asm volatile("rdmsr" : "=a"(low), "=d"(high) : "c"(msr) : "memory");
    const uint64_t value = (static_cast<uint64_t>(high) << 32) | low;
    firmware::recorder::Append(LINKINIT_CAPTURE_RDMSR, 8, msr, value, stamp);
    return value;
}

void LINKINIT_CALL LinkInitWriteMsr(uint32_t msr, uint64_t value) {
    firmware::recorder::Append(LINKINIT_CAPTURE_WRMSR, 8, msr, value, firmware::recorder::Stamp());
    const uint32_t low = static_cast<uint32_t>(value);
    const uint32_t high = static_cast<uint32_t>(value >> 32);
    asm volatile("wrmsr" : : "c"(msr), "a"(low), "d"(high) : "memory");
}

void LINKINIT_CALL LinkInitPortWrite8(uint16_t port, uint8_t value) {
    firmware::recorder::Append(LINKINIT_CAPTURE_PORT_OUT, 1, port, value, firmware::recorder::Stamp());
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port) : "memory");
}

// Interrupts off, then halt; the loop covers a wake-up by NMI or SMI. A
// capture being recorded ends here, with the block as the halt leaves it.
void LINKINIT_CALL LinkInitHalt(void) {
    firmware::recorder::AtHalt();
    for (;;) asm volatile("cli\n\thlt" : : : "memory");
}
