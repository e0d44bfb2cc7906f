// Hub 0 (bus 0) device 20 function 1: the module's status and error
// registers (their codes: linkinit/codes.hpp).
#pragma once

#include "core/regs/field.hpp"

namespace linkinit::hub_status {

inline constexpr uint8_t kBus = 0;

// Byte 3 progress code, byte 2 major step, byte 1 minor, byte 0 detail.
inline constexpr uint32_t kStatus = 0x9C;
inline constexpr Field kStatusProgress{0xFF, 24};
inline constexpr Field kStatusMajor{0xFF, 16};
inline constexpr Field kStatusMinor{0xFF, 8};
inline constexpr Field kStatusDetail{0xFF, 0};

// Bits 31:24 code and 23:16 minor of the latest fatal stop; 15:0 the pair
// before it.
inline constexpr uint32_t kError = 0xA0;
inline constexpr Field kErrorCode{0xFF, 24};
inline constexpr Field kErrorMinor{0xFF, 16};
inline constexpr uint8_t kErrorPreviousShift = 16;

// Written once per call, before any other configuration access.
inline constexpr uint32_t kStartMarker = 0xA8;
inline constexpr uint32_t kStartMarkerValue = 0x01000000;

}  // namespace linkinit::hub_status
