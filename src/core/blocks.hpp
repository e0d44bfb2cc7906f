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
#include "core/regs/field.hpp"
#include "core/regs/hub_functions.hpp"
#include "core/predicates.hpp"

namespace linkinit {

inline constexpr int kBlock0 = 0;
inline constexpr int kBlock1 = 1;
inline constexpr int kBlock2 = 2;
inline constexpr int kBlock3 = 3;
inline constexpr int kBlock4 = 4;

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

// One access to a block of the port, for a body that makes only one to that
// block: one call is shorter than BlockFunction and the access (compute the
// Function once when there are more).
uint32_t ReadBlock32(const PortRecord& port, int block, uint32_t reg);
void WriteBlock32(const PortRecord& port, int block, uint32_t reg, uint32_t value);
void UpdateBlock32(const PortRecord& port, int block, uint32_t reg, uint32_t clear, uint32_t set);
inline void SetBlockBits32(const PortRecord& port, int block, uint32_t reg, uint32_t bits) {
    UpdateBlock32(port, block, reg, 0, bits);
}

// The hub's or the socket's register of a port on `bus`.
inline uint32_t PortRegisterOnBus(const LinkContext& ctx, uint8_t bus, PortRegister reg) {
    return BusIsHub(ctx, bus) ? reg.hub : reg.socket;
}

}  // namespace linkinit
