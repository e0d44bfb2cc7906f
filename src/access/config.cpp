/*
 * Reads and writes configuration registers through the memory-mapped window of the given context.
 * The 8, 16 and 32-bit accessors pack a size code and the register's location into one address,
 * and ReadConfigAt or WriteConfigAt unpacks the code to choose a single load or store. The 64-bit
 * pair skips that switch and makes two 32-bit accesses itself, low half first.
 */
#include "access/access.hpp"

#include <linkinit/platform.hpp>

namespace linkinit {

// The size code decides how many bytes are stored, so destination must point to an object of that
// width. An unmatched code performs no load and leaves it as it was.
void ReadConfigAt(const LinkContext& ctx, ConfigAddress address, void* destination) {
    const uint32_t memory = ConfigMemoryAddress(ctx, address);
    switch (address >> kConfigSizeShift) {
        case kConfigSize8:
            *static_cast<uint8_t*>(destination) = platform::MmioRead8(memory);
            break;
        case kConfigSize16:
            *static_cast<uint16_t*>(destination) = platform::MmioRead16(memory);
            break;
        case kConfigSize32:
            *static_cast<uint32_t*>(destination) = platform::MmioRead32(memory);
            break;
        default:
            break;
    }
}

void WriteConfigAt(const LinkContext& ctx, ConfigAddress address, uint32_t value) {
    const uint32_t memory = ConfigMemoryAddress(ctx, address);
    switch (address >> kConfigSizeShift) {
        case kConfigSize8:
            // The cast keeps the low byte only: 0x1234 is written as 0x34. Callers may therefore
            // pass a 32-bit result whose upper bits are set.
            platform::MmioWrite8(memory, static_cast<uint8_t>(value));
            break;
        case kConfigSize16:
            platform::MmioWrite16(memory, static_cast<uint16_t>(value));
            break;
        case kConfigSize32:
            platform::MmioWrite32(memory, value);
            break;
        default:
            break;
    }
}

uint8_t ReadConfig8(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg) {
    // ReadConfigAt stores nothing for a size code it does not match, so the initial zero keeps the
    // result defined.
    uint8_t value = 0;
    ReadConfigAt(ctx, MakeConfigAddress(kConfigSize8, bus, device, function, reg), &value);
    return value;
}

uint16_t ReadConfig16(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg) {
    uint16_t value = 0;
    ReadConfigAt(ctx, MakeConfigAddress(kConfigSize16, bus, device, function, reg), &value);
    return value;
}

uint32_t ReadConfig32(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg) {
    uint32_t value = 0;
    ReadConfigAt(ctx, MakeConfigAddress(kConfigSize32, bus, device, function, reg), &value);
    return value;
}

uint64_t ReadConfig64(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg) {
    // Size code 0 matches no access width, which does no harm here because the address is only
    // converted to a memory address and never reaches the size switch.
    const uint32_t memory = ConfigMemoryAddress(ctx, MakeConfigAddress(0, bus, device, function, reg));
    const uint32_t low = platform::MmioRead32(memory);
    const uint32_t high = platform::MmioRead32(memory + 4);
    // The high word goes in as the low argument and is shifted up by 32: high 1 and low 2 give
    // 0x0000000100000002.
    return ShiftLeft64(high, 0, 32) | low;
}

void WriteConfig8(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg,
                  uint32_t value) {
    WriteConfigAt(ctx, MakeConfigAddress(kConfigSize8, bus, device, function, reg), value);
}

void WriteConfig16(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg,
                   uint32_t value) {
    WriteConfigAt(ctx, MakeConfigAddress(kConfigSize16, bus, device, function, reg), value);
}

void WriteConfig32(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg,
                   uint32_t value) {
    WriteConfigAt(ctx, MakeConfigAddress(kConfigSize32, bus, device, function, reg), value);
}

void WriteConfig64(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg,
                   uint32_t low, uint32_t high) {
    const uint32_t memory = ConfigMemoryAddress(ctx, MakeConfigAddress(0, bus, device, function, reg));
    platform::MmioWrite32(memory, low);
    platform::MmioWrite32(memory + 4, high);
}

}  // namespace linkinit
