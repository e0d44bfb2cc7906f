// Register access shared by every phase: a port's register blocks, the one
// read-modify-write form, the ports a loop visits, the far end of a link and
// the hub functions several phases program. Everything goes through the
// accessors of access.hpp.
//
// Block k of a port is device devices[k], function functions[k] on the
// port's bus. A read-modify-write is one read and then one write of
// (old & ~clear) | set, also when that changes nothing.
//
// The functions are defined once, out of line, in blocks.cpp: expanded at
// every call site they would cost the full argument list each time.
#pragma once

#include <linkinit/records.hpp>

#include "core/access.hpp"
#include "core/predicates.hpp"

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
// Port 0's per-port registers of that function: 0x200 link control and
// status, 0x204 control group 1 (with the hold bit 5).
inline constexpr uint32_t kHubPortControl = 0x200;
inline constexpr uint32_t kHubPortControlGroup1 = 0x204;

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
NodeRecord* PeerNode(const PortRecord& port);
// A port without a peer is not a link: it faces neither a socket nor a hub.
bool PeerOnSocket(const PortRecord& port);
bool PeerOnHub(const PortRecord& port);

// ---- a port's register blocks ----------------------------------------------

// Block `block` of the port: its device and function on the port's bus.
Function BlockFunction(const PortRecord& port, int block);
// Device `device`, function `function` on the node's own bus.
Function NodeFunction(const NodeRecord& node, uint8_t device, uint8_t function);

uint8_t ReadBlock8(const PortRecord& port, int block, uint32_t reg);
uint32_t ReadBlock32(const PortRecord& port, int block, uint32_t reg);
void WriteBlock8(const PortRecord& port, int block, uint32_t reg, uint32_t value);
void WriteBlock16(const PortRecord& port, int block, uint32_t reg, uint32_t value);
void WriteBlock32(const PortRecord& port, int block, uint32_t reg, uint32_t value);

void UpdateBlock8(const PortRecord& port, int block, uint32_t reg, uint32_t clear, uint32_t set);
void UpdateBlock32(const PortRecord& port, int block, uint32_t reg, uint32_t clear, uint32_t set);

// Some hub-wide registers sit behind port 0's block k record entry, on the
// node's own bus.
// Block 0 link capability register of a port on `bus`: 0x828 on a hub's
// bus, 0x68 otherwise (a hub's per-port registers sit 0x7C0 above).
inline uint32_t LinkCapabilityRegister(const LinkContext& ctx, uint8_t bus) {
    return BusIsHub(ctx, bus) ? 0x828 : 0x68;
}

inline uint8_t Port0BlockDevice(const NodeRecord& node, int block) { return node.ports[0].devices[block]; }
inline uint8_t Port0BlockFunction(const NodeRecord& node, int block) { return node.ports[0].functions[block]; }

// ---- hub function registers -------------------------------------------------

// A per-port register of hub device 20 function 2, given port 0's.
inline uint32_t HubPortControlRegister(uint32_t port0Register, int portIndex) {
    return portIndex == 0 ? port0Register : port0Register + kHubControlPortStride;
}

// Read-modify-writes of the hub functions above, on the hub's own bus.
void UpdateHubControl32(const LinkContext& ctx, const NodeRecord& hub, uint32_t reg, uint32_t clear, uint32_t set);
void UpdateHubAgent32(const LinkContext& ctx, const NodeRecord& hub, uint32_t reg, uint32_t clear, uint32_t set);
void UpdateHubLinkLayer32(const LinkContext& ctx, const NodeRecord& hub, uint32_t reg, uint32_t clear, uint32_t set);

}  // namespace linkinit
