// Port block 0: the port's link function. Socket ports: device 2 function 1
// (port 0) or 5 (port 1). Hub ports: device 13 function 0 or 1, where the
// registers a socket port has at R sit at R + 0x7C0. A register both kinds
// have is a PortRegister; PortRegisterOnBus picks the one of a port's bus.
#pragma once

#include "core/regs/field.hpp"

namespace linkinit::block0 {

struct PortRegister {
    uint16_t socket;
    uint16_t hub;
};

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

// ---- hub ports ----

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
inline constexpr uint32_t kHubFdcEarlySet = (1u << 21) | (1u << 17);
inline constexpr uint32_t kHubFdcEarlyClear = (1u << 22) | (1u << 20) | (1u << 19) | (1u << 18) | (1u << 16) | (1u << 15);
inline constexpr Field kHubFdcHubLinkBit23 = Bit(23);

// ---- socket ports ----

// Current ratio, byte 1, lowest and highest supported ratio, seven bits each.
inline constexpr uint32_t kSocketRatios = 0x50;
inline constexpr Field kRatioCurrent{0x7F, 0};
inline constexpr Field kRatioByte1{0x7F, 8};
inline constexpr Field kRatioMin{0x7F, 16};
inline constexpr Field kRatioMax{0x7F, 24};

}  // namespace linkinit::block0
