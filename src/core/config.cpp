#include "core/access.hpp"

#include <linkinit/platform.hpp>

namespace linkinit {
namespace {

// A configuration access by coded address: mask, add the window base, one
// load or store of the coded size; another code accesses nothing. The
// module's own accesses go through a Function (core/access.hpp); this path
// serves ReadConfigAt/WriteConfigAt, which a caller holding a coded address
// (the module tests) uses.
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

uint64_t ReadAt64(uint32_t address) {
    const uint32_t low = LinkInitMmioRead32(address);
    const uint32_t high = LinkInitMmioRead32(address + 4);
    return ShiftLeft64(high, 0, 32) | low;
}

void WriteAt64(uint32_t address, uint32_t low, uint32_t high) {
    LinkInitMmioWrite32(address, low);
    LinkInitMmioWrite32(address + 4, high);
}

void UpdateAt8(uint32_t address, uint32_t clear, uint32_t set) {
    LinkInitMmioWrite8(address, static_cast<uint8_t>((LinkInitMmioRead8(address) & ~clear) | set));
}

void UpdateAt32(uint32_t address, uint32_t clear, uint32_t set) {
    LinkInitMmioWrite32(address, (LinkInitMmioRead32(address) & ~clear) | set);
}

void UpdateAt64(uint32_t address, uint64_t clear, uint64_t set) {
    // Worked in 32-bit halves: no 64-bit arithmetic on i386.
    const uint64_t old = ReadAt64(address);
    const uint32_t low = (static_cast<uint32_t>(old) & ~static_cast<uint32_t>(clear)) | static_cast<uint32_t>(set);
    const uint32_t high =
        (static_cast<uint32_t>(old >> 32) & ~static_cast<uint32_t>(clear >> 32)) | static_cast<uint32_t>(set >> 32);
    WriteAt64(address, low, high);
}

}  // namespace linkinit
