// Hub device 20 function 0: identity and straps.
#pragma once

#include "core/regs/field.hpp"

namespace linkinit::hub_identity {

inline constexpr uint32_t kVendorId = 0x00;  // 16-bit; all ones: no hub
inline constexpr uint32_t kRevision = 0x08;  // 8-bit

// Straps. Hub 0: bit 25 a second hub is fitted; each hub: bit 28 the index
// of its hub-to-hub port.
inline constexpr uint32_t kStrap = 0x9C;
inline constexpr Field kStrapSecondHub = Bit(25);
inline constexpr Field kStrapHubPort = Bit(28);

// Hub 0: the bus range of the second hub, first and last bus (8-bit each);
// first > last means no second hub.
inline constexpr uint32_t kSecondHubBusFirst = 0x160;
inline constexpr uint32_t kSecondHubBusLast = 0x161;

}  // namespace linkinit::hub_identity
