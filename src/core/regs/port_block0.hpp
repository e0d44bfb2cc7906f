// Port block 0: the port's link function. Socket ports: device 2 function 1
// (port 0) or 5 (port 1). Hub ports: device 13 function 0 or 1, where the
// registers a socket port has at R sit at R + 0x7C0. A register both kinds
// have is a PortRegister; PortRegisterOnBus picks the one of a port's bus.
#pragma once

#include "core/regs/field.hpp"

namespace linkinit::block0 {

// Where the block sits by default.
inline constexpr uint8_t kSocketPortDevice = 2;
inline constexpr uint8_t kSocketPort0Function = 1;
inline constexpr uint8_t kSocketPort1Function = 5;
inline constexpr uint8_t kHubPortDevice = 13;
inline constexpr uint8_t kHubPort0Function = 0;
inline constexpr uint8_t kHubPort1Function = 1;

// ---- both kinds ----

inline constexpr uint32_t kVendorId = 0x00;  // 16-bit; all ones or 0: the port is not fitted

// Link status: bit 0 link up, bit 26 at operating speed (inverted on socket
// revisions below 2).
inline constexpr PortRegister kLinkStatus{0x80, 0x840};
inline constexpr Field kLinkUp = Bit(0);
inline constexpr Field kAtSpeed = Bit(26);

// Link capability: bits 10:8 the capability field; bits 14:12 the link
// features (bit 2 feature A, bit 0 feature B).
inline constexpr PortRegister kLinkCapability{0x68, 0x828};
inline constexpr Field kCapabilityField{0x7, 8};
inline constexpr Field kCapabilityFeatures{0x7, 12};
inline constexpr uint8_t kFeatureA = 0x4;
inline constexpr uint8_t kFeatureB = 0x1;

// Feature B fields: bits 11:10 and 5:0.
inline constexpr PortRegister kFeatureBFields{0xD0, 0x890};
inline constexpr Field kFeatureBHigh{0x3, 10};
inline constexpr Field kFeatureBLow{0x3F, 0};

// Mode: bit 23 the speed bit (ratio 22 and 24), bit 22 the bit 22 option,
// bit 13, bit 7 with link parameters enabled, bit 3 arms the tuning search,
// bit 0 applies a searched field.
inline constexpr PortRegister kMode{0x6C, 0x82C};
inline constexpr Field kModeSpeed = Bit(23);
inline constexpr Field kModeBit22 = Bit(22);
inline constexpr Field kModeBit13 = Bit(13);
inline constexpr Field kModeBit7 = Bit(7);
inline constexpr Field kModeSearch = Bit(3);
inline constexpr Field kModeApply = Bit(0);

// The parameter groups, each with an upper, middle and lower field. Group 1
// also holds the link fields the socket link pairs copy (socket bits 21:16,
// hub 21:14, both middle 13:10); the tuning search steps group 3's upper
// field. Group 2's bits 19:16 start at 0001b.
inline constexpr PortRegister kGroup1{0xA4, 0x864};
inline constexpr PortRegister kGroup2{0x94, 0x854};
inline constexpr PortRegister kGroup3{0x9C, 0x85C};
struct GroupFields {
    Field upper;
    Field middle;
    Field lower;
};
inline constexpr GroupFields kGroup1Fields = {{0xFF, 14}, {0x0F, 10}, {0xFF, 0}};
inline constexpr GroupFields kGroup2Fields = {{0x0F, 16}, {0x0F, 8}, {0x0F, 0}};
inline constexpr GroupFields kGroup3SocketFields = {{0xFF, 16}, {0x0F, 8}, {0x0F, 0}};
inline constexpr GroupFields kGroup3HubFields = {{0xFF, 16}, {0x3F, 8}, {0x3F, 0}};
inline constexpr Field kGroup2Preset{0xF, 16};
inline constexpr uint32_t kGroup2PresetValue = 0x1;
inline constexpr Field kSocketLinkWide{0x3F, 16};
inline constexpr Field kHubLinkWide{0xFF, 14};
inline constexpr Field kLinkMiddle{0xF, 10};
inline constexpr Field kTuningField{0xFF, 16};

// The indirect window: byte 2 of the select register picks the entry the
// data register reaches.
inline constexpr PortRegister kWindowSelect{0xE0, 0x8A0};
inline constexpr PortRegister kWindowData{0xF4, 0x8B4};
inline constexpr Field kWindowEntry{0xFF, 16};
inline constexpr uint8_t kSocketEntryIndirect = 0x06;
inline constexpr uint8_t kSocketEntryFixed = 0x00;
inline constexpr uint8_t kSocketEntryFinal = 0x02;
inline constexpr uint8_t kHubEntryIndirect = 0x05;
inline constexpr uint8_t kHubEntryFixed = 0x02;
// Socket data: the indirect value in bits 7:3, bit 2 marks it valid. Hub
// data: the value in bits 4:0, bit 20 cleared with it; bit 16 cleared for
// the fixed entry.
inline constexpr Field kSocketIndirectValue{0x1F, 3};
inline constexpr Field kSocketIndirectValid = Bit(2);
inline constexpr Field kHubIndirectValue{0x1F, 0};
inline constexpr Field kHubIndirectBit20 = Bit(20);
inline constexpr Field kHubFixedBit16 = Bit(16);
// Socket fixed entry: a base for ratio 18 and one for any other speed,
// whose bits 3:0 revision 5 and later sockets, and revision 4 ones with
// tuning variant 2, replace; then the final entry's value.
inline constexpr uint32_t kSocketFixedBaseRatio18 = 0x9444A;
inline constexpr uint32_t kSocketFixedBaseOther = 0x9484A;
inline constexpr Field kSocketFixedTrim{0xF, 0};
inline constexpr uint32_t kSocketFixedTrimRevision5 = 0x8;
inline constexpr uint32_t kSocketFixedTrimRevision4Variant2 = 0xD;
inline constexpr uint32_t kSocketFinalValue = 0x142;

// ---- hub ports ----

// Byte access to the link status register: bit 1 set with the fixed entry.
inline constexpr Field kHubLinkStatusByteBit1 = Bit(1);

// What the far hub port reports after each tuning step: a state byte in
// bits 31:24 of 0x860, and two counters.
inline constexpr uint32_t kHubPeerState = 0x860;
inline constexpr Field kHubPeerStateByte{0xFF, 24};
inline constexpr uint32_t kHubPeerA10 = 0xA10;
inline constexpr uint32_t kHubPeerA14 = 0xA14;

// Bit 31 holds the hub-to-hub link during its search; bit 24 marks hub 1's
// port to hub 0.
inline constexpr uint32_t kHubHold = 0xFFC;
inline constexpr Field kHubHoldBit31 = Bit(31);
inline constexpr Field kHubToHubMarker = Bit(24);

// Bits 4 and 1 (revision 0x13) or bit 4 (others).
inline constexpr uint32_t kHubB48 = 0xB48;
inline constexpr Field kHubB48Bit4 = Bit(4);
inline constexpr Field kHubB48Bit1 = Bit(1);
inline constexpr uint32_t kHubB48Revision13 = Bits(kHubB48Bit4) | Bits(kHubB48Bit1);
inline constexpr uint32_t kHubB48Other = Bits(kHubB48Bit4);

// The revision-0x10-and-later port settings (read-modify-writes, in
// order), the untrained port settings and the trained port constants.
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
// What 0xB30, 0xB34 and 0xB40 hold on a hub port, trained or not.
inline constexpr uint32_t kHubB30Value = 0x0555438C;
inline constexpr uint32_t kHubB34Value = 0xA4000660;
inline constexpr uint32_t kHubB40Value = 0x00000008;
// The fields the revision-0x10-and-later settings place, and their values;
// 0xA08 bits 7:4 and 0x900 bits 25:24 step through several values.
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

// Bits 15:0 captured by the port scan and cleared; bits 31:16 written back
// as read.
inline constexpr uint32_t kHubPortLog = 0x820;
inline constexpr Field kHubPortLogLow{0xFFFF, 0};

// Bit 22 set on revision 0x12 and later hubs.
inline constexpr uint32_t kHubFe4 = 0xFE4;
inline constexpr Field kHubFe4Bit22 = Bit(22);

// Revision and dual-hub port settings.
inline constexpr uint32_t kHubFf4 = 0xFF4;
inline constexpr Field kHubFf4Bit2 = Bit(2);  // kept only while the hub reaches a socket directly
inline constexpr Field kHubFf4Bit3 = Bit(3);
inline constexpr Field kHubFf4Field20To5{0xFFFF, 5};
inline constexpr uint32_t kHubFd8 = 0xFD8;
inline constexpr Field kHubFd8SocketBit28 = Bit(28);
inline constexpr uint32_t kHubFdc = 0xFDC;
// Revisions up to 0x12: bits 22:15 take 01000100b (bits 21 and 17 set).
inline constexpr Field kHubFdcEarlyField{0xFF, 15};
inline constexpr uint32_t kHubFdcEarlyValue = 0x44;
inline constexpr Field kHubFdcHubLinkBit23 = Bit(23);

// Bits 21 and 19 on revision 0x13 hubs.
inline constexpr uint32_t kHubF8C = 0xF8C;
inline constexpr Field kHubF8CBit21 = Bit(21);
inline constexpr Field kHubF8CBit19 = Bit(19);
inline constexpr uint32_t kHubF8CRevision13Bits = Bits(kHubF8CBit21) | Bits(kHubF8CBit19);

// Port fields: bits 8:6 and 5:3, with bit 1 to be clear before the fields
// count as in place; the register is rewritten whole.
inline constexpr uint32_t kHubPortFields = 0xD54;
inline constexpr Field kPortFieldHigh{0x7, 6};
inline constexpr Field kPortFieldLow{0x7, 3};
inline constexpr Field kPortFieldsBit1 = Bit(1);
inline constexpr uint32_t kPortFieldDefault = 7;

// Revision-0x10 settings: 0xBE4, 0xBE0 and 0xF00 plain writes; 0xD58 bits
// 15:8 take 11000000b, and bit 8 is set again on port 1.
inline constexpr uint32_t kHubBE0 = 0xBE0;
inline constexpr uint32_t kHubBE4 = 0xBE4;
inline constexpr uint32_t kHubF00 = 0xF00;
inline constexpr uint32_t kHubD58 = 0xD58;
inline constexpr Field kHubD58Field15To8{0xFF, 8};
inline constexpr uint32_t kHubD58Value = 0xC0;
inline constexpr Field kHubD58Port1 = Bit(8);

// ---- socket ports ----

// The target ratio, bits 6:0.
inline constexpr uint32_t kSocketTargetRatio = 0x54;
inline constexpr Field kTargetRatio{0x7F, 0};

// Current ratio, byte 1, lowest and highest supported ratio, seven bits each.
inline constexpr uint32_t kSocketRatios = 0x50;
inline constexpr Field kRatioCurrent{0x7F, 0};
inline constexpr Field kRatioByte1{0x7F, 8};
inline constexpr Field kRatioMin{0x7F, 16};
inline constexpr Field kRatioMax{0x7F, 24};

}  // namespace linkinit::block0
