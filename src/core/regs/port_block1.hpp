// Port block 1: the socket port's device 2 function 0 (port 0) or 4
// (port 1); the hub port's device 16 function 0 (port 0) or 17 function 0
// (port 1).
#pragma once

#include "core/regs/field.hpp"

namespace linkinit::block1 {

// Where the block sits by default.
inline constexpr uint8_t kSocketPortDevice = 2;
inline constexpr uint8_t kSocketPort0Function = 0;
inline constexpr uint8_t kSocketPort1Function = 4;
inline constexpr uint8_t kHubPort0Device = 16;
inline constexpr uint8_t kHubPort1Device = 17;
inline constexpr uint8_t kHubPortFunction = 0;

// Link feature control, socket 0x48 / hub 0xC4: bit 20 feature A, bit 21
// the end that leads the link, bit 18 feature B.
inline constexpr PortRegister kFeatureControl{0x48, 0xC4};
inline constexpr Field kFeatureAEnable = Bit(20);
inline constexpr Field kFeatureALeadEnd = Bit(21);
inline constexpr Field kFeatureBEnable = Bit(18);

// Socket: where the calling firmware finds the LinkContext.
inline constexpr uint32_t kSocketContextAddress = 0x80;

// Socket: bit 31 the far end is a hub; bits 20:19 mark a hub-facing link as
// tuned.
inline constexpr uint32_t kSocketLink = 0x50;
inline constexpr Field kSocketPeerIsHub = Bit(31);
inline constexpr Field kSocketLinkTuned{0x3, 19};

// Hub: what the far end reported while the link trained. Bits 12:8 of 0xCC
// are the far socket's node bits; 0xD4 and 0xD8 its identifier bytes, most
// significant first.
inline constexpr uint32_t kHubPeerInfoCC = 0xCC;
inline constexpr Field kHubPeerNode{0x1F, 8};
inline constexpr uint32_t kHubPeerInfoD0 = 0xD0;
inline constexpr uint32_t kHubPeerIdHigh = 0xD4;
inline constexpr uint32_t kHubPeerIdLow = 0xD8;

// Hub: bits 0 and 1, which the port options may force.
inline constexpr uint32_t kHubPortOverride = 0x5C;
inline constexpr Field kHubPortOverrideBit0 = Bit(0);
inline constexpr Field kHubPortOverrideBit1 = Bit(1);

// Hub: the port allocation, seven fields (30:28, 26:24, 22:20, 18:16,
// 14:12, 10:8 and 6:0); the other bits have no use.
inline constexpr uint32_t kHubAllocation = 0xF8;
inline constexpr Field kAllocation30To28{0x7, 28};
inline constexpr Field kAllocation26To24{0x7, 24};
inline constexpr Field kAllocation22To20{0x7, 20};
inline constexpr Field kAllocation18To16{0x7, 16};
inline constexpr Field kAllocation14To12{0x7, 12};
inline constexpr Field kAllocation10To8{0x7, 8};
inline constexpr Field kAllocation6To0{0x7F, 0};
inline constexpr uint32_t kHubAllocationFields = Bits(kAllocation30To28) | Bits(kAllocation26To24) |
                                                 Bits(kAllocation22To20) | Bits(kAllocation18To16) |
                                                 Bits(kAllocation14To12) | Bits(kAllocation10To8) | Bits(kAllocation6To0);
static_assert(kHubAllocationFields == 0x7777777F);

// Hub, revision 0x10 and later: the port profile registers. 0x80, 0x81,
// 0x84 and 0x85 are 8 bits wide (0x81 bits 3:0 and 0x84 bits 4:0 the profile
// fields; 0x84 bit 3 turns the profile off), 0x82 and 0x8E 16 bits.
inline constexpr uint32_t kHubProfile80 = 0x80;
inline constexpr uint32_t kHubProfile81 = 0x81;
inline constexpr uint32_t kHubProfile82 = 0x82;
inline constexpr uint32_t kHubProfile84 = 0x84;
inline constexpr uint32_t kHubProfile85 = 0x85;
inline constexpr uint32_t kHubProfile8E = 0x8E;
inline constexpr Field kProfile81Low{0xF, 0};
inline constexpr Field kProfile84Low{0x1F, 0};
inline constexpr Field kProfileOff = Bit(3);

}  // namespace linkinit::block1
