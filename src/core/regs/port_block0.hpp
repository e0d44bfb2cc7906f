// Port block 0: the port's link function. Socket ports: device 2 function 1
// (port 0) or 5 (port 1). Hub ports: device 13 function 0 or 1. This header
// holds the registers both kinds have, each a PortRegister (a hub port's sits
// 0x7C0 above the socket port's; PortRegisterOnBus picks the one of a port's
// bus). The registers only one kind has: port_block0_socket.hpp and
// port_block0_hub.hpp.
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

inline constexpr uint32_t kVendorId = 0x00;  // 16-bit; all ones or 0: the port is not fitted

// Link status: the link is up; it runs at operating speed (a socket below
// revision 2 reports that bit inverted).
inline constexpr PortRegister kLinkStatus{0x80, 0x840};
inline constexpr Field kLinkUp = Bit(0);
inline constexpr Field kAtSpeed = Bit(26);

// Link capability: the capability field and the link features the port
// offers (kFeatureA, kFeatureB within the features field).
inline constexpr PortRegister kLinkCapability{0x68, 0x828};
inline constexpr Field kCapabilityField{0x7, 8};
inline constexpr Field kCapabilityFeatures{0x7, 12};
inline constexpr uint8_t kFeatureA = 0x4;
inline constexpr uint8_t kFeatureB = 0x1;

// The two fields that come with feature B.
inline constexpr PortRegister kFeatureBFields{0xD0, 0x890};
inline constexpr Field kFeatureBHigh{0x3, 10};
inline constexpr Field kFeatureBLow{0x3F, 0};

// Mode: the speed bit (set for ratios 22 and 24), the bit 22 option, the
// tuning search's arm bit and the bit that applies a searched field. Bits 13
// and 7 have no name beyond their place.
inline constexpr PortRegister kMode{0x6C, 0x82C};
inline constexpr Field kModeSpeed = Bit(23);
inline constexpr Field kModeBit22 = Bit(22);
inline constexpr Field kModeBit13 = Bit(13);
inline constexpr Field kModeBit7 = Bit(7);
inline constexpr Field kModeSearch = Bit(3);
inline constexpr Field kModeApply = Bit(0);

// The parameter groups, each with an upper, middle and lower field (the
// caller's ParameterGroup). Group 1 also holds the link fields that the
// socket link pairs copy: the wide field (socket bits 21:16, hub 21:14) and
// the middle one. Group 3's upper field is the one the tuning search steps.
// Group 2's preset field holds 0001b under the caller's fields.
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

// The indirect window: byte 2 of the select register picks the entry that
// the data register reaches (the entries of each kind: its own header).
inline constexpr PortRegister kWindowSelect{0xE0, 0x8A0};
inline constexpr PortRegister kWindowData{0xF4, 0x8B4};
inline constexpr Field kWindowEntry{0xFF, 16};

}  // namespace linkinit::block0
