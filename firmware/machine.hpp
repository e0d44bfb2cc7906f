// What the firmware image needs from the QEMU machine it boots on: the debug
// console, the debug exit device and the legacy configuration mechanism.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace firmware {

// RAM layout. The module's own data, bss and stack sit at 1 MiB (firmware.ld).
inline constexpr uint32_t kHostBlockAddress = 0x00200000;  // the parameter block, 0x00200000..0x00201000

// QEMU devices: -debugcon on port 0xE9, -device isa-debug-exit on port 0xF4.
inline constexpr uint16_t kDebugConsolePort = 0xE9;
inline constexpr uint16_t kDebugExitPort = 0xF4;

// Values written to the debug exit port; QEMU exits with (value << 1) | 1.
inline constexpr uint8_t kExitEntryReturned = 0x10;  // status 33
inline constexpr uint8_t kExitBadSetup = 0x20;       // status 65

inline void OutByte(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }
inline void OutLong(uint16_t port, uint32_t value) { asm volatile("outl %0, %1" : : "a"(value), "Nd"(port)); }
inline uint32_t InLong(uint16_t port) {
    uint32_t value;
    asm volatile("inl %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void ConsoleByte(uint8_t value) { OutByte(kDebugConsolePort, value); }

inline void ConsoleBytes(const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; ++i) ConsoleByte(p[i]);
}

inline void ConsoleText(const char* text) {
    while (*text) ConsoleByte(static_cast<uint8_t>(*text++));
}

inline void ConsoleLong(uint32_t value) {
    for (int i = 0; i < 4; ++i) ConsoleByte(static_cast<uint8_t>(value >> (8 * i)));
}

// Ends QEMU; halts should the device be missing.
[[noreturn]] inline void DebugExit(uint8_t value) {
    OutByte(kDebugExitPort, value);
    for (;;) asm volatile("cli\n\thlt");
}

}  // namespace firmware
