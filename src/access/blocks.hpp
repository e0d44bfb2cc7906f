// Register access shared by every phase: a port's register blocks, the one
// read-modify-write form, the ports a loop visits, the far end of a link and
// the hub functions several phases program.
//
// Block k of a port is device devices[k], function functions[k] on the
// port's bus. A read-modify-write reads once and writes once:
// new = (old & ~clear) | set.
#pragma once

#include <linkinit/records.hpp>

#include "access/access.hpp"
#include "topology/predicates.hpp"

namespace linkinit {

inline constexpr int kBlock0 = 0;
inline constexpr int kBlock1 = 1;
inline constexpr int kBlock2 = 2;
inline constexpr int kBlock3 = 3;
inline constexpr int kBlock4 = 4;

// Hub device 20 function 2: per-port link controls and status (port 1's
// registers 0x80 above port 0's) and hub-wide link status.
inline constexpr uint8_t kHubDevice = 20;
inline constexpr uint8_t kHubControlFunction = 2;
inline constexpr uint32_t kHubControlPortStride = 0x80;

// Hub device 16 function 1: the coherent agent (controls, node masks, route
// table, allocation fields).
inline constexpr uint8_t kHubAgentDevice = 16;
inline constexpr uint8_t kHubAgentFunction = 1;

// Hub device 13 function 7: link layer controls.
inline constexpr uint8_t kHubLinkLayerDevice = 13;
inline constexpr uint8_t kHubLinkLayerFunction = 7;

// The ports a loop visits on a node: portCount, never past the record's two.
inline int PortLimit(const NodeRecord& node) {
    return node.portCount < kPortsPerNode ? node.portCount : kPortsPerNode;
}

// ---- the far end of a link --------------------------------------------------

// The node at the other end of the port's link; nullptr when it has no peer.
inline NodeRecord* PeerNode(const PortRecord& port) {
    return port.peer != 0 ? NodeOf(*PeerOf(port)) : nullptr;
}
// A port without a peer is not a link: it faces neither a socket nor a hub.
inline bool PeerOnSocket(const PortRecord& port) {
    const NodeRecord* node = PeerNode(port);
    return node != nullptr && NodeIsSocket(*node);
}
inline bool PeerOnHub(const PortRecord& port) {
    const NodeRecord* node = PeerNode(port);
    return node != nullptr && NodeIsHub(*node);
}

// ---- any configuration register -------------------------------------------

inline void UpdateConfig32(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg,
                           uint32_t clear, uint32_t set) {
    const uint32_t value = ReadConfig32(ctx, bus, device, function, reg);
    WriteConfig32(ctx, bus, device, function, reg, (value & ~clear) | set);
}

// Two reads, then two writes, low half first.
inline void UpdateConfig64(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg,
                           uint64_t clear, uint64_t set) {
    const uint64_t value = (ReadConfig64(ctx, bus, device, function, reg) & ~clear) | set;
    WriteConfig64(ctx, bus, device, function, reg, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
}

// ---- a port's register blocks ----------------------------------------------

inline uint8_t ReadBlock8(const PortRecord& port, int block, uint32_t reg) {
    return ReadConfig8(*ContextOf(port), port.bus, port.devices[block], port.functions[block], reg);
}
inline uint16_t ReadBlock16(const PortRecord& port, int block, uint32_t reg) {
    return ReadConfig16(*ContextOf(port), port.bus, port.devices[block], port.functions[block], reg);
}
inline uint32_t ReadBlock32(const PortRecord& port, int block, uint32_t reg) {
    return ReadConfig32(*ContextOf(port), port.bus, port.devices[block], port.functions[block], reg);
}
inline void WriteBlock8(const PortRecord& port, int block, uint32_t reg, uint32_t value) {
    WriteConfig8(*ContextOf(port), port.bus, port.devices[block], port.functions[block], reg, value);
}
inline void WriteBlock16(const PortRecord& port, int block, uint32_t reg, uint32_t value) {
    WriteConfig16(*ContextOf(port), port.bus, port.devices[block], port.functions[block], reg, value);
}
inline void WriteBlock32(const PortRecord& port, int block, uint32_t reg, uint32_t value) {
    WriteConfig32(*ContextOf(port), port.bus, port.devices[block], port.functions[block], reg, value);
}

inline void UpdateBlock8(const PortRecord& port, int block, uint32_t reg, uint32_t clear, uint32_t set) {
    WriteBlock8(port, block, reg, (ReadBlock8(port, block, reg) & ~clear) | set);
}
inline void UpdateBlock32(const PortRecord& port, int block, uint32_t reg, uint32_t clear, uint32_t set) {
    WriteBlock32(port, block, reg, (ReadBlock32(port, block, reg) & ~clear) | set);
}

// Some hub-wide registers sit behind port 0's block k record entry, on the
// node's own bus.
inline uint8_t Port0BlockDevice(const NodeRecord& node, int block) { return node.ports[0].devices[block]; }
inline uint8_t Port0BlockFunction(const NodeRecord& node, int block) { return node.ports[0].functions[block]; }

// ---- hub function registers -------------------------------------------------

// A per-port register of hub device 20 function 2, given port 0's.
inline uint32_t HubPortControlRegister(uint32_t port0Register, int portIndex) {
    return portIndex == 0 ? port0Register : port0Register + kHubControlPortStride;
}

inline void UpdateHubControl32(const LinkContext& ctx, const NodeRecord& hub, uint32_t reg, uint32_t clear,
                               uint32_t set) {
    UpdateConfig32(ctx, hub.bus, kHubDevice, kHubControlFunction, reg, clear, set);
}
inline void UpdateHubAgent32(const LinkContext& ctx, const NodeRecord& hub, uint32_t reg, uint32_t clear,
                             uint32_t set) {
    UpdateConfig32(ctx, hub.bus, kHubAgentDevice, kHubAgentFunction, reg, clear, set);
}
inline void UpdateHubLinkLayer32(const LinkContext& ctx, const NodeRecord& hub, uint32_t reg, uint32_t clear,
                                 uint32_t set) {
    UpdateConfig32(ctx, hub.bus, kHubLinkLayerDevice, kHubLinkLayerFunction, reg, clear, set);
}

}  // namespace linkinit
