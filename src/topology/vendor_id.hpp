// Whether a function answers: the vendor identifier a socket's functions,
// the port functions and the hub's identity function read.
#pragma once

#include <stdint.h>

namespace linkinit::topology {

// A socket's functions and the port functions read all ones or 0 when not
// fitted (the hub's identity function only all ones).
inline constexpr uint16_t kVendorIdNone = 0xFFFF;
inline constexpr uint16_t kVendorIdZero = 0;
inline bool VendorIdAnswers(uint16_t vendor) { return vendor != kVendorIdNone && vendor != kVendorIdZero; }

}  // namespace linkinit::topology
