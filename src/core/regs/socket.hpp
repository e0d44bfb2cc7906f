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

// The allocation split: one share per register in bits 5:0 (revision 2 and
// later), and all three packed in 0x60 (first 21:16, second 13:8, third
// 5:0).
inline constexpr uint32_t kSplitThird = 0x40;
inline constexpr uint32_t kSplitSecond = 0x44;
inline constexpr uint32_t kSplitFirst = 0x48;
inline constexpr Field kSplitShare{0x3F, 0};
inline constexpr uint32_t kSplitPacked = 0x60;
inline constexpr Field kPackedFirst{0x3F, 16};
inline constexpr Field kPackedSecond{0x3F, 8};
inline constexpr Field kPackedThird{0x3F, 0};

}  // namespace linkinit::socket
