// Registers shared by the link parameter files: a port's mode register and
// the hub revisions that change the sequences.
#pragma once

#include <stdint.h>

namespace linkinit {

// Block 0 mode register; a hub port's sits 0x7C0 above the socket port's.
inline constexpr uint32_t kSocketModeRegister = 0x6C;
inline constexpr uint32_t kHubModeRegister = 0x82C;

inline constexpr uint8_t kHubRevision10 = 0x10;
inline constexpr uint8_t kHubRevision13 = 0x13;

}  // namespace linkinit
