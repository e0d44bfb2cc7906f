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

// The link pairs A and B. Select: bits 1 (A) and 0 (B) enable a pair, bits
// 3 (A) and 2 (B) choose port 1. Control (0xF0 A, 0xE0 B): bit 7, and bit 22
// the port's bit 22 option. Fields (0xF4 A, 0xE4 B): bits 21:16 the larger
// link field, 13:10 the far end's middle field, 7:0 without a use.
inline constexpr uint32_t kPairSelect = 0xD0;
inline constexpr Field kPairAEnable = Bit(1);
inline constexpr Field kPairAPort1 = Bit(3);
inline constexpr Field kPairBEnable = Bit(0);
inline constexpr Field kPairBPort1 = Bit(2);
inline constexpr uint32_t kPairAControl = 0xF0;
inline constexpr uint32_t kPairAFields = 0xF4;
inline constexpr uint32_t kPairBControl = 0xE0;
inline constexpr uint32_t kPairBFields = 0xE4;
inline constexpr Field kPairControlBit7 = Bit(7);
inline constexpr Field kPairControlBit22 = Bit(22);
inline constexpr Field kPairWide{0x3F, 16};
inline constexpr Field kPairMiddle{0xF, 10};
inline constexpr Field kPairLow{0xFF, 0};
inline constexpr uint32_t kPairFieldsClear = Bits(kPairWide) | Bits(kPairMiddle) | Bits(kPairLow);

// Device 3 function 0: the allocation profile fields, 0x70 bits 20:16,
// 12:8 and 4:0, 0x74 bits 12:8 and 4:0.
inline constexpr uint8_t kAllocationDevice = 3;
inline constexpr uint8_t kAllocationFunction = 0;
inline constexpr uint32_t kAllocation70 = 0x70;
inline constexpr Field kAllocation70High{0x1F, 16};
inline constexpr Field kAllocation70Middle{0x1F, 8};
inline constexpr Field kAllocation70Low{0x1F, 0};
inline constexpr uint32_t kAllocation70Fields =
    Bits(kAllocation70High) | Bits(kAllocation70Middle) | Bits(kAllocation70Low);
inline constexpr uint32_t kAllocation74 = 0x74;
inline constexpr Field kAllocation74High{0x1F, 8};
inline constexpr Field kAllocation74Low{0x1F, 0};
inline constexpr uint32_t kAllocation74Fields = Bits(kAllocation74High) | Bits(kAllocation74Low);
static_assert(kAllocation70Fields == 0x001F1F1F && kAllocation74Fields == 0x00001F1F);

}  // namespace linkinit::socket
