// Hub device 20 function 2, the per-port control groups: port 1's registers
// sit 0x80 above port 0's.
//
// Apart from the link enable, these bits have no documented name; their
// names say where they sit.
#pragma once

#include "core/regs/field.hpp"

namespace linkinit::hub_port_control {

inline constexpr uint32_t kPortStride = 0x80;

// A per-port register, given port 0's.
constexpr uint32_t ForPort(uint32_t port0Register, int portIndex) {
    return portIndex == 0 ? port0Register : port0Register + kPortStride;
}

// Link control and status: bit 0 link enable; status bits 4 and 5 (the port
// record's hubPortBit4 and hubPortBit5); the value the tuning search
// restores.
inline constexpr uint32_t kControl = 0x200;
inline constexpr Field kControlEnable = Bit(0);
inline constexpr Field kControlStatusBit4 = Bit(4);
inline constexpr Field kControlStatusBit5 = Bit(5);
inline constexpr uint32_t kControlRestoreValue = 0x108;

// Control group 1: bits 12:0; bit 5 holds the link while it is tuned.
inline constexpr uint32_t kGroup1 = 0x204;
inline constexpr Field kGroup1Bits{0x1FFF, 0};
inline constexpr Field kGroup1Bit0 = Bit(0);
inline constexpr Field kGroup1Hold = Bit(5);
inline constexpr Field kGroup1Bit2 = Bit(2);
inline constexpr Field kGroup1Bit3 = Bit(3);
inline constexpr Field kGroup1Bit7 = Bit(7);
inline constexpr Field kGroup1Bit11 = Bit(11);
// The bits a hub below revision 0x13, and one of revision 0x13, lacks.
inline constexpr uint32_t kGroup1OldRevisionClear =
    Bits(kGroup1Bit2) | Bits(kGroup1Hold) | Bits(kGroup1Bit7) | Bits(kGroup1Bit11);
inline constexpr uint32_t kGroup1Revision13Clear = Bits(kGroup1Bit2) | Bits(kGroup1Bit3);
static_assert(kGroup1OldRevisionClear == 0x8A4 && kGroup1Revision13Clear == 0xC);

// Control group 2: bits 19:17, 15:8 and 4:0. With two hubs, bit 8 serves
// only a socket-facing port and bit 10 only the hub-to-hub port.
inline constexpr uint32_t kGroup2 = 0x234;
inline constexpr Field kGroup2High{0x7, 17};
inline constexpr Field kGroup2Middle{0xFF, 8};
inline constexpr Field kGroup2Low{0x1F, 0};
inline constexpr uint32_t kGroup2Bits = Bits(kGroup2High) | Bits(kGroup2Middle) | Bits(kGroup2Low);
static_assert(kGroup2Bits == 0x000EFF1F);
inline constexpr Field kGroup2SocketOnly = Bit(8);
inline constexpr Field kGroup2HubOnly = Bit(10);

}  // namespace linkinit::hub_port_control
