#include "core/access.hpp"

#include <linkinit/platform.hpp>

namespace linkinit {
namespace {

// The one path of every 8/16/32-bit configuration access: mask, add the
// window base, one load or store of the coded size; another code accesses
// nothing. Inlined into the accessors, where the code is a constant and the
// switch folds to the single access (shorter code and a shallower stack on
// the boot processor).
[[gnu::always_inline]] inline bool LoadAt(const LinkContext& ctx, ConfigAddress address, uint32_t& value) {
    const uint32_t memory = ConfigMemoryAddress(ctx, address);
    switch (address >> kConfigSizeShift) {
        case kConfigSize8: value = LinkInitMmioRead8(memory); return true;
        case kConfigSize16: value = LinkInitMmioRead16(memory); return true;
        case kConfigSize32: value = LinkInitMmioRead32(memory); return true;
        default: return false;
    }
}

[[gnu::always_inline]] inline void StoreAt(const LinkContext& ctx, ConfigAddress address, uint32_t value) {
    const uint32_t memory = ConfigMemoryAddress(ctx, address);
    switch (address >> kConfigSizeShift) {
        case kConfigSize8: LinkInitMmioWrite8(memory, static_cast<uint8_t>(value)); break;
        case kConfigSize16: LinkInitMmioWrite16(memory, static_cast<uint16_t>(value)); break;
        case kConfigSize32: LinkInitMmioWrite32(memory, value); break;
        default: break;
    }
}

[[gnu::always_inline]] inline uint32_t Read(const LinkContext& ctx, uint32_t sizeCode, uint8_t bus, uint8_t device,
                                            uint8_t function, uint32_t reg) {
    uint32_t value = 0;
    LoadAt(ctx, MakeConfigAddress(sizeCode, bus, device, function, reg), value);
    return value;
}

}  // namespace

void ReadConfigAt(const LinkContext& ctx, ConfigAddress address, void* destination) {
    uint32_t value = 0;
    if (!LoadAt(ctx, address, value)) return;  // destination left unchanged
    switch (address >> kConfigSizeShift) {
        case kConfigSize8: *static_cast<uint8_t*>(destination) = static_cast<uint8_t>(value); break;
        case kConfigSize16: *static_cast<uint16_t*>(destination) = static_cast<uint16_t>(value); break;
        default: *static_cast<uint32_t*>(destination) = value; break;
    }
}

void WriteConfigAt(const LinkContext& ctx, ConfigAddress address, uint32_t value) { StoreAt(ctx, address, value); }

uint8_t ReadConfig8(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg) {
    return static_cast<uint8_t>(Read(ctx, kConfigSize8, bus, device, function, reg));
}

uint16_t ReadConfig16(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg) {
    return static_cast<uint16_t>(Read(ctx, kConfigSize16, bus, device, function, reg));
}

uint32_t ReadConfig32(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg) {
    return Read(ctx, kConfigSize32, bus, device, function, reg);
}

uint64_t ReadConfig64(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg) {
    const uint32_t memory = ConfigMemoryAddress(ctx, MakeConfigAddress(0, bus, device, function, reg));
    const uint32_t low = LinkInitMmioRead32(memory);
    const uint32_t high = LinkInitMmioRead32(memory + 4);
    return ShiftLeft64(high, 0, 32) | low;
}

void WriteConfig8(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg,
                  uint32_t value) {
    StoreAt(ctx, MakeConfigAddress(kConfigSize8, bus, device, function, reg), value);
}

void WriteConfig16(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg,
                   uint32_t value) {
    StoreAt(ctx, MakeConfigAddress(kConfigSize16, bus, device, function, reg), value);
}

void WriteConfig32(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg,
                   uint32_t value) {
    StoreAt(ctx, MakeConfigAddress(kConfigSize32, bus, device, function, reg), value);
}

void WriteConfig64(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg,
                   uint32_t low, uint32_t high) {
    const uint32_t memory = ConfigMemoryAddress(ctx, MakeConfigAddress(0, bus, device, function, reg));
    LinkInitMmioWrite32(memory, low);
    LinkInitMmioWrite32(memory + 4, high);
}

}  // namespace linkinit
