// Registers and limits shared by the topology files.
#pragma once

#include <linkinit/records.hpp>

#include "core/blocks.hpp"

namespace linkinit::topology {

// Every node's function answers with its vendor ID at register 0x00.
inline constexpr uint32_t kVendorIdRegister = 0x00;
inline constexpr uint16_t kVendorIdNone = 0xFFFF;
inline constexpr uint16_t kVendorIdZero = 0;

// A socket's functions and the port functions read all ones or 0 when not
// fitted (the hub's identity function only all ones).
inline bool VendorIdAnswers(uint16_t vendor) { return vendor != kVendorIdNone && vendor != kVendorIdZero; }
inline constexpr uint32_t kRevisionRegister = 0x08;

// Hub device 20 function 0 holds the hub's identity and straps.
inline constexpr uint8_t kHubIdentityFunction = 0;
inline constexpr uint32_t kHubStrapRegister = 0x9C;
inline constexpr uint32_t kHubStrapSecondHub = 1u << 25;  // hub 0: a second hub is fitted
inline constexpr uint32_t kHubStrapHubPortShift = 28;     // index of the hub-to-hub port

// Reads the strap of the hub's own bus and marks the hub-to-hub port it
// names; returns that port's index.
int MarkHubToHubPort(NodeRecord& hub);

}  // namespace linkinit::topology
