// The boot processor's local APIC: the base MSR and the ID register.
#pragma once

#include <stdint.h>

namespace linkinit::local_apic {

// MSR 0x1B: bit 11 global enable, bits 31:12 the base (below 4 GiB).
inline constexpr uint32_t kMsrApicBase = 0x1B;
inline constexpr uint64_t kGlobalEnable = 0x800;
inline constexpr uint32_t kBaseMask = 0xFFFFF000;

// The xAPIC ID register; bit 28 (bit 4 of the ID) is set on socket 1's
// processors.
inline constexpr uint32_t kIdRegister = 0x20;
inline constexpr uint8_t kSocketBit = 28;

}  // namespace linkinit::local_apic
