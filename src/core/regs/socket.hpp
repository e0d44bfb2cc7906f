// A socket's uncore functions on the socket's bus (the port blocks are in
// port_block0.hpp .. port_block4.hpp).
#pragma once

#include "core/regs/field.hpp"

namespace linkinit::socket {

// Device 0 function 0: identity, the allocation split and the link pairs.
inline constexpr uint8_t kDevice = 0;
inline constexpr uint8_t kFunction = 0;

inline constexpr uint32_t kVendorId = 0x00;  // 16-bit; all ones or 0: not fitted
inline constexpr uint32_t kRevision = 0x08;  // 8-bit

}  // namespace linkinit::socket
