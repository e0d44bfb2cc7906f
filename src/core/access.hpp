// Register access: configuration registers through the memory-mapped
// (enhanced) mechanism, the local APIC ID, the progress port, memory fill.
#pragma once

#include <linkinit/platform.hpp>
#include <linkinit/records.hpp>

namespace linkinit {

// ConfigAddress: bits 31:28 size code, 27:20 bus, 19:15 device, 14:12
// function, 11:0 register. The size code never reaches the memory address.
using ConfigAddress = uint32_t;

inline constexpr uint32_t kConfigSize8 = 1;
inline constexpr uint32_t kConfigSize16 = 2;
inline constexpr uint32_t kConfigSize32 = 4;
inline constexpr uint32_t kConfigSizeShift = 28;
inline constexpr uint32_t kConfigOffsetMask = 0x0FFFFFFF;
inline constexpr uint32_t kConfigDeviceMask = 0x1F;
inline constexpr uint32_t kConfigFunctionMask = 0x7;
inline constexpr uint32_t kConfigRegisterMask = 0xFFF;

// Always inlined: each accessor passes a constant size code, so the size
// switch of the access folds to the one access of that width.
[[gnu::always_inline]] constexpr ConfigAddress MakeConfigAddress(uint32_t sizeCode, uint8_t bus, uint8_t device,
                                                                 uint8_t function, uint32_t reg) {
    return (sizeCode << kConfigSizeShift) | (static_cast<uint32_t>(bus) << 20) |
           ((device & kConfigDeviceMask) << 15) | ((function & kConfigFunctionMask) << 12) |
           (reg & kConfigRegisterMask);
}

// The physical address of a configuration register.
[[gnu::always_inline]] constexpr uint32_t ConfigMemoryAddress(const LinkContext& ctx, ConfigAddress address) {
    return (address & kConfigOffsetMask) + ctx.mmcfgBase;
}

// ---- a device function and its registers ------------------------------------

// A device function as one value: the window address of its register 0,
// base + (bus << 20 | device << 15 | function << 12), device and function
// cut to their fields. An access adds the register (cut to 12 bits) and
// makes one load or store of its width, so every call site passes two
// values and a phase that programs one function computes it once.
using Function = uint32_t;

[[gnu::always_inline]] constexpr Function FunctionAt(uint32_t mmcfgBase, uint8_t bus, uint8_t device,
                                                     uint8_t function) {
    return mmcfgBase + (MakeConfigAddress(0, bus, device, function, 0) & kConfigOffsetMask);
}

// Device `device`, function `function` on `bus` of the context's window.
[[gnu::always_inline]] inline Function ConfigFunction(const LinkContext& ctx, uint8_t bus, uint8_t device,
                                                      uint8_t function) {
    return FunctionAt(ctx.mmcfgBase, bus, device, function);
}

[[gnu::always_inline]] inline uint32_t RegisterAddress(Function fn, uint32_t reg) {
    return fn + (reg & kConfigRegisterMask);
}

[[gnu::always_inline]] inline uint8_t Read8(Function fn, uint32_t reg) {
    return LinkInitMmioRead8(RegisterAddress(fn, reg));
}
[[gnu::always_inline]] inline uint16_t Read16(Function fn, uint32_t reg) {
    return LinkInitMmioRead16(RegisterAddress(fn, reg));
}
[[gnu::always_inline]] inline uint32_t Read32(Function fn, uint32_t reg) {
    return LinkInitMmioRead32(RegisterAddress(fn, reg));
}
[[gnu::always_inline]] inline void Write8(Function fn, uint32_t reg, uint32_t value) {
    LinkInitMmioWrite8(RegisterAddress(fn, reg), static_cast<uint8_t>(value));
}
[[gnu::always_inline]] inline void Write16(Function fn, uint32_t reg, uint32_t value) {
    LinkInitMmioWrite16(RegisterAddress(fn, reg), static_cast<uint16_t>(value));
}
[[gnu::always_inline]] inline void Write32(Function fn, uint32_t reg, uint32_t value) {
    LinkInitMmioWrite32(RegisterAddress(fn, reg), value);
}

// Two 32-bit reads: low half at reg, then high half at reg + 4.
uint64_t ReadAt64(uint32_t address);
[[gnu::always_inline]] inline uint64_t Read64(Function fn, uint32_t reg) { return ReadAt64(RegisterAddress(fn, reg)); }
// Two 32-bit writes: low half first.
void WriteAt64(uint32_t address, uint32_t low, uint32_t high);
[[gnu::always_inline]] inline void Write64(Function fn, uint32_t reg, uint32_t low, uint32_t high) {
    WriteAt64(RegisterAddress(fn, reg), low, high);
}

// A read-modify-write is one read and then one write of
// (old & ~clear) | set, also when that changes nothing. The register address
// is formed at the call site, where the register is a constant, and the
// read-modify-write itself is out of line.
void UpdateAt8(uint32_t address, uint32_t clear, uint32_t set);
void UpdateAt32(uint32_t address, uint32_t clear, uint32_t set);
[[gnu::always_inline]] inline void Update8(Function fn, uint32_t reg, uint32_t clear, uint32_t set) {
    UpdateAt8(RegisterAddress(fn, reg), clear, set);
}
[[gnu::always_inline]] inline void Update32(Function fn, uint32_t reg, uint32_t clear, uint32_t set) {
    UpdateAt32(RegisterAddress(fn, reg), clear, set);
}
// One half of an update: the bits set (or cleared), the others kept. Still
// one read and one write.
[[gnu::always_inline]] inline void SetBits8(Function fn, uint32_t reg, uint32_t bits) { Update8(fn, reg, 0, bits); }
[[gnu::always_inline]] inline void SetBits32(Function fn, uint32_t reg, uint32_t bits) { Update32(fn, reg, 0, bits); }
[[gnu::always_inline]] inline void ClearBits32(Function fn, uint32_t reg, uint32_t bits) { Update32(fn, reg, bits, 0); }
// Two reads, then two writes, low half first.
void UpdateAt64(uint32_t address, uint64_t clear, uint64_t set);
[[gnu::always_inline]] inline void Update64(Function fn, uint32_t reg, uint64_t clear, uint64_t set) {
    UpdateAt64(RegisterAddress(fn, reg), clear, set);
}
[[gnu::always_inline]] inline void SetBits64(Function fn, uint32_t reg, uint64_t bits) { Update64(fn, reg, 0, bits); }

// One access of the size the code gives; another size code accesses nothing
// (a read then leaves the destination unchanged).
void ReadConfigAt(const LinkContext& ctx, ConfigAddress address, void* destination);
void WriteConfigAt(const LinkContext& ctx, ConfigAddress address, uint32_t value);

// Processor and I/O services; they need no LinkContext (their registers:
// core/regs/local_apic.hpp).

uint32_t ReadLocalApicId();
uint8_t RunningSocket();
uint8_t SocketBus(uint8_t socket, uint8_t socketBusBase);
void WritePort8(uint16_t port, uint8_t value);
// unit 1, 2 or 4; count in bytes. Plain memory stores, upwards.
void FillMemory(void* destination, uint32_t value, uint32_t count, uint8_t unit);
// A count of 64 or more shifts every bit out and gives 0.
uint64_t ShiftLeft64(uint32_t low, uint32_t high, uint32_t count);
// Bit n of a 64-bit mask, 0 for n of 64 or more (ShiftLeft64(1, 0, n)),
// made of two 32-bit halves: no 64-bit shift on i386.
inline uint64_t MaskBit64(uint32_t n) {
    const uint32_t bit = 1u << (n & 31);
    const uint32_t low = n < 32 ? bit : 0;
    const uint32_t high = n - 32 < 32 ? bit : 0;  // 32 <= n < 64
    return (static_cast<uint64_t>(high) << 32) | low;
}

}  // namespace linkinit
