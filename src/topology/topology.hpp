// Topology discovery: which nodes exist, which ports are up, which socket
// identifier each socket has and which port links to which.
#pragma once

#include <linkinit/records.hpp>

#include "core/predicates.hpp"

namespace linkinit {

// Node discovery. Stops with 0xE0 when hub 0 reports a socket link to a
// socket that did not answer.
void DiscoverNodes(LinkContext& ctx);

// Port discovery and link status capture. Results: 0 success, -1 when a
// link is down outside single-socket mode.
int ScanNodePorts(NodeRecord& node);
int CapturePort(PortRecord& port);

// Topology validation: scans, hub-to-hub ports, socket identifiers and the
// peer pointers. Stops with 0xE1 on a topology it cannot handle.
void ValidateTopology(LinkContext& ctx);
// Reads the strap of the hub's own bus, marks the port it names as facing
// the other hub (peerIsHub) and returns that port's index.
int MarkStrappedHubToHubPort(NodeRecord& hub);
void DeriveLinkNodeId(NodeRecord& socket);
// Index 0..7 of the first nonzero peerIdBytes byte, -1 when all are zero.
int FirstNonzeroIdByte(const PortRecord& port);
// The identifier of a hub port's peer: bits 12:8 of its register 0xCC in
// bits 7:3, the first nonzero identifier byte's index in bits 2:0 (7 when
// there is none).
uint8_t PeerLinkNodeId(const PortRecord& hubPort);
// nullptr when none.
NodeRecord* FindSocketByLinkNodeId(LinkContext& ctx, uint8_t id);
// The link graph when both hubs are present (two hubs) or not (one hub).
// A link is made only between two ports without another peer.
void PairPortsTwoHubs(LinkContext& ctx);
void PairPortsOneHub(LinkContext& ctx);

}  // namespace linkinit
