// Hub device 20 function 2: hub-wide link controls and status. Its per-port
// control groups are in hub_port_control.hpp.
//
// 0x80 and the link controls have no documented name beyond their offset
// and bits.
#pragma once

#include "core/regs/field.hpp"

namespace linkinit::hub_control {

// 0x80 bits 9:8.
inline constexpr uint32_t kControl80 = 0x80;
inline constexpr Field kControl80Bits9To8{0x3, 8};

// Bits 1:0: the link frequency field; the calling firmware writes the next
// speed code minus 1 before a speed-change reset.
inline constexpr uint32_t kFrequency = 0xD0;
inline constexpr Field kFrequencyField{0x3, 0};

// The hub's view of its socket links. Bit 24 asks for single-socket
// operation; bits 11 and 10 say that hub ports 0 and 1 link to sockets 0
// and 1; bit 31 keeps the node mask enabled.
inline constexpr uint32_t kSocketLinks = 0xD4;
inline constexpr Field kSocketLinksSingleSocket = Bit(24);
inline constexpr Field kSocketLinksPortToSocket[2] = {Bit(11), Bit(10)};
inline constexpr Field kSocketLinksKeepMaskEnable = Bit(31);

// Bits 1:0 of two hub-wide link controls.
inline constexpr uint32_t kLinkControlA = 0x1C0;
inline constexpr uint32_t kLinkControlB = 0x1EC;
inline constexpr Field kLinkControlBits{0x3, 0};

}  // namespace linkinit::hub_control
