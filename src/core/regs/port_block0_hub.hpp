// Port block 0 of a hub port: device 13 function 0 (port 0) or 1 (port 1),
// the hub's link function. The registers a socket port has too:
// port_block0.hpp.
//
// The hub's documentation gives most of these registers and fields no name,
// only their offset and bits, and so do the names here (kHubA00Field15To8 is
// bits 15:8 of 0xA00). Where a field has a meaning, its name and comment say
// it; when and in what order a phase writes them, the phase says.
#pragma once

#include "core/regs/field.hpp"

namespace linkinit::block0 {

// Byte access to the link status register.
inline constexpr Field kHubLinkStatusByteBit1 = Bit(1);

// The window's entries: the indirect value and the fixed entry.
inline constexpr uint8_t kHubEntryIndirect = 0x05;
inline constexpr uint8_t kHubEntryFixed = 0x02;
// The indirect entry's data: the value, and a bit that goes with it. Bit 16
// of the fixed entry's data has no name.
inline constexpr Field kHubIndirectValue{0x1F, 0};
inline constexpr Field kHubIndirectBit20 = Bit(20);
inline constexpr Field kHubFixedBit16 = Bit(16);

// What the far hub port reports during the tuning search: its state byte and
// two counters.
inline constexpr uint32_t kHubPeerState = 0x860;
inline constexpr Field kHubPeerStateByte{0xFF, 24};
inline constexpr uint32_t kHubPeerA10 = 0xA10;
inline constexpr uint32_t kHubPeerA14 = 0xA14;

// Bit 31 is set on both ends of the hub-to-hub link during its search; bit
// 24 marks the port of hub 1 that faces hub 0.
inline constexpr uint32_t kHubHold = 0xFFC;
inline constexpr Field kHubToHubSearchHold = Bit(31);
inline constexpr Field kHubToHubMarker = Bit(24);

// 0x820 bits 15:0, which the port record keeps (reg820Low).
inline constexpr uint32_t kHubPortLog = 0x820;
inline constexpr Field kHubPortLogLow{0xFFFF, 0};

// The port fields (default 111b each), and bit 1, which is clear when they
// are in place.
inline constexpr uint32_t kHubPortFields = 0xD54;
inline constexpr Field kPortFieldHigh{0x7, 6};
inline constexpr Field kPortFieldLow{0x7, 3};
inline constexpr Field kPortFieldsBit1 = Bit(1);
inline constexpr uint32_t kPortFieldDefault = 7;

// 0xB48 bits 4 and 1.
inline constexpr uint32_t kHubB48 = 0xB48;
inline constexpr Field kHubB48Bit4 = Bit(4);
inline constexpr Field kHubB48Bit1 = Bit(1);
inline constexpr uint32_t kHubB48Revision13 = Bits(kHubB48Bit4) | Bits(kHubB48Bit1);
inline constexpr uint32_t kHubB48Other = Bits(kHubB48Bit4);

// Registers written whole or field by field, with no meaning given.
inline constexpr uint32_t kHub900 = 0x900;
inline constexpr uint32_t kHub984 = 0x984;
inline constexpr uint32_t kHub998 = 0x998;
inline constexpr uint32_t kHubA00 = 0xA00;
inline constexpr uint32_t kHubA08 = 0xA08;
inline constexpr uint32_t kHubA40 = 0xA40;
inline constexpr uint32_t kHubA44 = 0xA44;
inline constexpr uint32_t kHubB00 = 0xB00;
inline constexpr uint32_t kHubB08 = 0xB08;
inline constexpr uint32_t kHubB0C = 0xB0C;
inline constexpr uint32_t kHubB30 = 0xB30;
inline constexpr uint32_t kHubB34 = 0xB34;
inline constexpr uint32_t kHubB3C = 0xB3C;
inline constexpr uint32_t kHubB40 = 0xB40;
inline constexpr uint32_t kHubB8C = 0xB8C;
inline constexpr uint32_t kHubBE0 = 0xBE0;
inline constexpr uint32_t kHubBE4 = 0xBE4;
inline constexpr uint32_t kHubF00 = 0xF00;

// What 0xB30, 0xB34 and 0xB40 hold on a hub port, trained or not.
inline constexpr uint32_t kHubB30Value = 0x0555438C;
inline constexpr uint32_t kHubB34Value = 0xA4000660;
inline constexpr uint32_t kHubB40Value = 0x00000008;

// Fields of 0xA00, 0xA08, 0x984, 0x900, 0xA40 and 0xA44, with the values of
// the ones that take one value.
inline constexpr Field kHubA00Field15To8{0xFF, 8};
inline constexpr uint32_t kHubA00Field15To8Value = 0x74;
inline constexpr Field kHubA00Field23To21{0x7, 21};
inline constexpr uint32_t kHubA00Field23To21Value = 0x5;
inline constexpr Field kHubA00Bit27 = Bit(27);
inline constexpr Field kHubA08Field7To4{0xF, 4};
inline constexpr Field kHub984Field19To16{0xF, 16};
inline constexpr uint32_t kHub984Field19To16Value = 0xC;
inline constexpr Field kHub900Field25To24{0x3, 24};
inline constexpr Field kHubA40Field4To2{0x7, 2};
inline constexpr Field kHubA44Field29To19{0x7FF, 19};
inline constexpr uint32_t kHubA44Field29To19Value = 0x10C;

// 0xD58 bits 15:8 and its value; bit 8 within them is port 1's.
inline constexpr uint32_t kHubD58 = 0xD58;
inline constexpr Field kHubD58Field15To8{0xFF, 8};
inline constexpr uint32_t kHubD58Value = 0xC0;
inline constexpr Field kHubD58Port1 = Bit(8);

// 0xFE4 bit 22.
inline constexpr uint32_t kHubFe4 = 0xFE4;
inline constexpr Field kHubFe4Bit22 = Bit(22);

// 0xFF4 bits 2, 3 and 20:5.
inline constexpr uint32_t kHubFf4 = 0xFF4;
inline constexpr Field kHubFf4Bit2 = Bit(2);
inline constexpr Field kHubFf4Bit3 = Bit(3);
inline constexpr Field kHubFf4Field20To5{0xFFFF, 5};
// 0xFD8 bit 28, for a port that faces a socket.
inline constexpr uint32_t kHubFd8 = 0xFD8;
inline constexpr Field kHubFd8SocketBit28 = Bit(28);
// 0xFDC: bits 22:15 of the hubs up to revision 0x12 and their value
// 01000100b (bits 21 and 17 set); bit 23, of a hub-to-hub port.
inline constexpr uint32_t kHubFdc = 0xFDC;
inline constexpr Field kHubFdcEarlyField{0xFF, 15};
inline constexpr uint32_t kHubFdcEarlyValue = 0x44;
inline constexpr Field kHubFdcHubLinkBit23 = Bit(23);

// 0xF8C bits 21 and 19 of revision 0x13 hubs.
inline constexpr uint32_t kHubF8C = 0xF8C;
inline constexpr Field kHubF8CBit21 = Bit(21);
inline constexpr Field kHubF8CBit19 = Bit(19);
inline constexpr uint32_t kHubF8CRevision13Bits = Bits(kHubF8CBit21) | Bits(kHubF8CBit19);

}  // namespace linkinit::block0
