// Helpers shared by the topology files.
#pragma once

#include <linkinit/records.hpp>

#include "core/blocks.hpp"

namespace linkinit::topology {

// A socket's functions and the port functions read all ones or 0 when not
// fitted (the hub's identity function only all ones).
inline constexpr uint16_t kVendorIdNone = 0xFFFF;
inline constexpr uint16_t kVendorIdZero = 0;
inline bool VendorIdAnswers(uint16_t vendor) { return vendor != kVendorIdNone && vendor != kVendorIdZero; }

// Reads the strap of the hub's own bus and marks the hub-to-hub port it
// names; returns that port's index.
int MarkHubToHubPort(NodeRecord& hub);

}  // namespace linkinit::topology
