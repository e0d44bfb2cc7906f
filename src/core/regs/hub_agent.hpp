// Hub device 16 function 1: the coherent agent. Hub port 0's blocks 2 and 3
// name this function by default; some of its registers are reached through
// them (HubPort0Block).
//
// Most of these registers and fields have no documented name, only their
// offset and bits, and their names here say no more than that (kControlBit9
// is bit 9 of the control register, kControl50 register 0x50). A field with
// a meaning is named for it.
#pragma once

#include "core/regs/field.hpp"

namespace linkinit::hub_agent {

// Node mask enable (bit 0) and the 64-bit node mask of the sockets the hub
// routes to (bit n: linkNodeId n).
inline constexpr uint32_t kNodeMaskEnable = 0x40;
inline constexpr Field kNodeMaskEnableBit = Bit(0);
inline constexpr uint32_t kNodeMask = 0x44;

// The agent control register.
inline constexpr uint32_t kControl = 0x4C;
inline constexpr Field kControlRouteEnable = Bit(0);
inline constexpr Field kControlBit1 = Bit(1);
inline constexpr Field kControlBit2 = Bit(2);
inline constexpr Field kControlDualHubBit3 = Bit(3);
inline constexpr Field kControlBit4 = Bit(4);
inline constexpr Field kControlPair7To6{0x3, 6};
inline constexpr Field kControlBit8 = Bit(8);
inline constexpr Field kControlBit9 = Bit(9);
inline constexpr Field kControl11To10{0x3, 10};
inline constexpr Field kControlBit12 = Bit(12);
inline constexpr Field kControl14To13{0x3, 13};
inline constexpr uint32_t kControl14To13Value = 1;
inline constexpr Field kControlSocketId{0x7, 22};        // the one socket's identifier
inline constexpr Field kControlDualHubBit25 = Bit(25);
inline constexpr Field kControlAllocation29To28{0x3, 28};
inline constexpr Field kControlAllocation31To30{0x3, 30};

inline constexpr uint32_t kControl50 = 0x50;
inline constexpr Field kControl50Allocation11To8{0xF, 8};
inline constexpr Field kControl50DualHubBit14 = Bit(14);
inline constexpr Field kControl50Field19To16{0xF, 16};
inline constexpr uint32_t kControl50Field19To16Value = 2;

// 64-bit masks of the sockets the hub reaches directly (0x58), of the
// sockets with a nonzero identifier (0xC4), of the remote sockets (0xD0)
// and of hub 0 (0xD8).
inline constexpr uint32_t kDirectSocketMask = 0x58;
inline constexpr uint32_t kNonzeroIdMask = 0xC4;
inline constexpr uint32_t kRemoteSocketMask = 0xD0;
inline constexpr uint32_t kHub0Mask = 0xD8;

// Bits 19:0 of hubs below revision 0x10, and their value.
inline constexpr uint32_t kEarlyRevision64 = 0x64;
inline constexpr Field kEarlyRevisionField{0xFFFFF, 0};
inline constexpr uint32_t kEarlyRevisionValue = 0x40800;

// 64-bit route table: bit 0 enable; eight 6-bit entries from bit 16.
inline constexpr uint32_t kRouteTable = 0x80;
inline constexpr uint64_t kRouteTableEnable = 0x1;
inline constexpr uint32_t kRouteEntryShift = 16;
inline constexpr uint32_t kRouteEntryWidth = 6;
inline constexpr uint8_t kRouteEntryMask = 0x3F;
// Bits 2 and 5 of the table, below its entries, which the layout for the
// hub option sets.
inline constexpr Field kRouteHubE0OptionBit2 = Bit(2);
inline constexpr Field kRouteHubE0OptionBit5 = Bit(5);
inline constexpr uint64_t kRouteHubE0OptionBits = Bits(kRouteHubE0OptionBit2) | Bits(kRouteHubE0OptionBit5);

// The alternative route layout of hubs below revision 0x10, and its value.
inline constexpr uint32_t kAltLayout = 0x8C;
inline constexpr uint32_t kAltLayoutValue = 0x8B;

// Hub 1's register of two hubs: bits 13:8 and bit 0.
inline constexpr uint32_t kSecondHub = 0xAC;
inline constexpr Field kSecondHub13To8{0x3F, 8};
inline constexpr Field kSecondHubBit0 = Bit(0);

// Per-port split, port 0 / port 1 (reached through each port's block 3):
// bits 15:12, the split code, and the bits of a hub-to-hub port.
inline constexpr uint32_t kPortSplit[2] = {0xB0, 0xB4};
inline constexpr Field kPortSplit15To12{0xF, 12};
inline constexpr Field kPortSplitCode{0x7, 0};
inline constexpr Field kPortSplitHubLinkBit16 = Bit(16);
inline constexpr Field kPortSplitHubLinkBit3 = Bit(3);
inline constexpr Field kPortSplitHubLinkBit1 = Bit(1);
inline constexpr uint32_t kPortSplitHubLink =
    Bits(kPortSplitHubLinkBit16) | Bits(kPortSplitHubLinkBit3) | Bits(kPortSplitHubLinkBit1);

// Split reserve and the alternative allocation fields: bit 16 enable, bits
// 15:12, 11:8, 7:4 and 3:0.
inline constexpr uint32_t kSplitReserve = 0xB8;
inline constexpr Field kReserveEnable = Bit(16);
inline constexpr Field kReserveX{0xF, 4};
inline constexpr Field kReserveY{0xF, 12};
inline constexpr Field kReserve11To8{0xF, 8};
inline constexpr Field kReserve3To0{0xF, 0};

// 0xC0 bits 3:1 and bit 0.
inline constexpr uint32_t kControlC0 = 0xC0;
inline constexpr Field kControlC0Field3To1{0x7, 1};
inline constexpr Field kControlC0Bit0 = Bit(0);

}  // namespace linkinit::hub_agent
