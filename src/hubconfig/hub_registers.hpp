// Registers and small helpers shared by the hub configuration files.
#pragma once

#include <linkinit/records.hpp>

#include "access/access.hpp"
#include "topology/predicates.hpp"

namespace linkinit::hubconfig {

// Hub device 16 function 1: coherent agent controls and the node masks.
inline constexpr uint8_t kAgentDevice = 16;
inline constexpr uint8_t kAgentFunction = 1;
// 64-bit mask of the sockets the hub reaches directly (bit n: linkNodeId n).
inline constexpr uint32_t kNodeMask58 = 0x58;

// Hub device 13 function 7: link layer controls.
inline constexpr uint8_t kLinkLayerDevice = 13;
inline constexpr uint8_t kLinkLayerFunction = 7;
// Bits 31:24 split limit, 23:16 fixed credit, 15:8 dual-hub value.
inline constexpr uint32_t kSplitLimit408 = 0x408;
inline constexpr uint32_t kSplitLimitShift = 24;

// Register blocks of a port.
inline constexpr int kBlock0 = 0;
inline constexpr int kBlock1 = 1;
inline constexpr int kBlock3 = 3;
inline constexpr int kBlock4 = 4;

// Ports to visit on a node: portCount, never more than the record holds.
inline uint8_t PortsInUse(const NodeRecord& node) {
    return node.portCount < kPortsPerNode ? node.portCount : static_cast<uint8_t>(kPortsPerNode);
}

// A port without a peer is not a link: it faces neither a socket nor a hub.
inline bool PeerIsSocket(const PortRecord& port) { return port.peer != 0 && PortIsOnSocket(*PeerOf(port)); }
inline bool PeerIsHub(const PortRecord& port) { return port.peer != 0 && NodeIsHub(*NodeOf(*PeerOf(port))); }

// One read-modify-write: bits in `clear` cleared, then bits in `set` set.
inline void UpdateConfig32(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg,
                           uint32_t clear, uint32_t set) {
    const uint32_t value = ReadConfig32(ctx, bus, device, function, reg);
    WriteConfig32(ctx, bus, device, function, reg, (value & ~clear) | set);
}

inline void UpdatePortBlock32(const LinkContext& ctx, const PortRecord& port, int block, uint32_t reg,
                              uint32_t clear, uint32_t set) {
    UpdateConfig32(ctx, port.bus, port.devices[block], port.functions[block], reg, clear, set);
}

// Sets bit `bit` of a 64-bit node mask of the hub on `bus`. An identifier of
// 64 or more has no bit: the register is read and written back unchanged.
inline void SetNodeMaskBit(const LinkContext& ctx, uint8_t bus, uint32_t reg, uint8_t bit) {
    const uint64_t value = ReadConfig64(ctx, bus, kAgentDevice, kAgentFunction, reg) | ShiftLeft64(1, 0, bit);
    WriteConfig64(ctx, bus, kAgentDevice, kAgentFunction, reg, static_cast<uint32_t>(value),
                  static_cast<uint32_t>(value >> 32));
}

}  // namespace linkinit::hubconfig
