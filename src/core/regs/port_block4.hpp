// Port block 4: the hub port's device 17 function 1.
//
// The final setting's fields have no documented name beyond their bits.
#pragma once

#include "core/regs/field.hpp"

namespace linkinit::block4 {

// Where the block sits by default.
inline constexpr uint8_t kHubPortDevice = 17;
inline constexpr uint8_t kHubPortFunction = 1;

// 64-bit, reached through hub port 0's block 4: bits 13:7, the enable bit,
// and bits 5 and 1 of the hub option.
inline constexpr uint32_t kHubFinalSetting = 0xE0;
inline constexpr Field kFinalField13To7{0x7F, 7};
inline constexpr Field kFinalEnable = Bit(0);
inline constexpr Field kFinalOptionBit5 = Bit(5);
inline constexpr Field kFinalOptionBit1 = Bit(1);
inline constexpr uint32_t kFinalOptionBits = Bits(kFinalOptionBit5) | Bits(kFinalOptionBit1);

}  // namespace linkinit::block4
