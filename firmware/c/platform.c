/*
 * The platform primitives of linkinit.h for bare metal, written as an
 * integrator writes them: 32-bit flat protected mode, ring 0, paging off.
 * Each is exactly one instruction of the access it names; the "memory"
 * clobber keeps the compiler from moving the caller's ordinary memory
 * accesses (the parameter block) across it. LINKINIT_CALL comes with the
 * declarations, so these take their arguments on the stack whatever
 * register convention this file is compiled with.
 */
#include <linkinit/linkinit.h>

uint8_t LINKINIT_CALL LinkInitMmioRead8(uint32_t address) {
    uint8_t value;
    __asm__ __volatile__("movb (%1), %0" : "=q"(value) : "r"(address) : "memory");
    return value;
}

uint16_t LINKINIT_CALL LinkInitMmioRead16(uint32_t address) {
    uint16_t value;
    __asm__ __volatile__("movw (%1), %0" : "=r"(value) : "r"(address) : "memory");
    return value;
}

uint32_t LINKINIT_CALL LinkInitMmioRead32(uint32_t address) {
    uint32_t value;
    __asm__ __volatile__("movl (%1), %0" : "=r"(value) : "r"(address) : "memory");
    return value;
}

void LINKINIT_CALL LinkInitMmioWrite8(uint32_t address, uint8_t value) {
    __asm__ __volatile__("movb %0, (%1)" : : "q"(value), "r"(address) : "memory");
}

void LINKINIT_CALL LinkInitMmioWrite16(uint32_t address, uint16_t value) {
    __asm__ __volatile__("movw %0, (%1)" : : "r"(value), "r"(address) : "memory");
}

void LINKINIT_CALL LinkInitMmioWrite32(uint32_t address, uint32_t value) {
    __asm__ __volatile__("movl %0, (%1)" : : "r"(value), "r"(address) : "memory");
}

uint64_t LINKINIT_CALL LinkInitReadMsr(uint32_t msr) {
    uint32_t low;
    uint32_t high;
    __asm__ __volatile__("rdmsr" : "=a"(low), "=d"(high) : "c"(msr) : "memory");
    return ((uint64_t)high << 32) | low;
}

void LINKINIT_CALL LinkInitWriteMsr(uint32_t msr, uint64_t value) {
    __asm__ __volatile__("wrmsr" : : "c"(msr), "a"((uint32_t)value), "d"((uint32_t)(value >> 32)) : "memory");
}

void LINKINIT_CALL LinkInitPortWrite8(uint16_t port, uint8_t value) {
    __asm__ __volatile__("outb %0, %1" : : "a"(value), "Nd"(port) : "memory");
}

/* Interrupts off, then halt; the loop covers a wake-up by NMI or SMI. */
void LINKINIT_CALL LinkInitHalt(void) {
    for (;;) __asm__ __volatile__("cli\n\thlt" : : : "memory");
}
