// Hub device 13 function 7: link layer controls.
//
// Most of these registers and fields have no documented name, only their
// offset and bits, and their names here say no more than that (kDualHub404
// is register 0x404, written with two hubs). A field with a meaning is named
// for it.
#pragma once

#include "core/regs/field.hpp"

namespace linkinit::hub_link_layer {

// Bit 20 of 0x30C gates the node mask; it is reached as bit 4 of its byte
// 0x30E when the masks are programmed and as a 32-bit register when cleared.
inline constexpr uint32_t kMaskGate = 0x30C;
inline constexpr Field kMaskGateBit20 = Bit(20);
inline constexpr uint32_t kMaskGateByte = 0x30E;
inline constexpr Field kMaskGateByteBit4 = Bit(4);

// Dual-hub settings: the fields cleared (27:12, 10:8) and the bits set
// (29, 11; 31:30 on revision 0x12 and earlier) with two hubs.
inline constexpr uint32_t kDualHub404 = 0x404;
inline constexpr Field kDualHub404Field27To12{0xFFFF, 12};
inline constexpr Field kDualHub404Field10To8{0x7, 8};
inline constexpr Field kDualHub404Bit29 = Bit(29);
inline constexpr Field kDualHub404Bit11 = Bit(11);
inline constexpr Field kDualHub404Early31To30{0x3, 30};
inline constexpr uint32_t kDualHub404Clear = Bits(kDualHub404Field27To12) | Bits(kDualHub404Field10To8);
inline constexpr uint32_t kDualHub404Set = Bits(kDualHub404Bit29) | Bits(kDualHub404Bit11);
inline constexpr uint32_t kDualHub404EarlySet = Bits(kDualHub404Early31To30);

// Bits 31:24 split limit, 23:16 fixed credit, 15:8 dual-hub value.
inline constexpr uint32_t kSplitLimit = 0x408;
inline constexpr Field kSplitLimitField{0xFF, 24};
inline constexpr Field kFixedCredit{0xFF, 16};
inline constexpr uint32_t kFixedCreditValue = 0x50;
inline constexpr Field kDualHubValue{0xFF, 8};
inline constexpr uint32_t kDualHubValueValue = 0x7C;

// Bits 31:24 and their value with two hubs.
inline constexpr uint32_t kDualHub40C = 0x40C;
inline constexpr Field kDualHub40CField{0xFF, 24};
inline constexpr uint32_t kDualHub40CValue = 0x80;

// Bit 30, of two hubs.
inline constexpr uint32_t kDualHub448 = 0x448;
inline constexpr Field kDualHub448Bit30 = Bit(30);

// Bits 30 and 21 of revision 0x13 hubs.
inline constexpr uint32_t kRevision13Setting = 0x454;
inline constexpr Field kRevision13Bit30 = Bit(30);
inline constexpr Field kRevision13Bit21 = Bit(21);
inline constexpr uint32_t kRevision13Bits = Bits(kRevision13Bit30) | Bits(kRevision13Bit21);

// Registers of the revision-0x10 link layer settings, written whole.
inline constexpr uint32_t kRev10Reg110 = 0x110;
inline constexpr uint32_t kRev10Reg118 = 0x118;
inline constexpr uint32_t kRev10Reg128 = 0x128;
inline constexpr uint32_t kRev10Reg130 = 0x130;
inline constexpr uint32_t kRev10Reg134 = 0x134;
inline constexpr uint32_t kRev10Reg140 = 0x140;
inline constexpr uint32_t kRev10Reg144 = 0x144;
inline constexpr uint32_t kRev10Reg194 = 0x194;
inline constexpr uint32_t kRev10Reg19C = 0x19C;
inline constexpr uint32_t kRev10Reg1D4 = 0x1D4;

}  // namespace linkinit::hub_link_layer
