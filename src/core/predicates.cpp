#include "core/predicates.hpp"

namespace linkinit {

bool BusIsHub(const LinkContext& ctx, uint8_t bus) {
    return (bus == ctx.nodes[kHub0].bus) | (bus == ctx.nodes[kHub1].bus);
}

int NodeIndex(const NodeRecord& node) { return static_cast<int>(&node - ContextOf(node)->nodes); }

namespace {

// Bytes from the context's first node record to this one: nodes 0-1 are the
// sockets, 2-3 the hubs, so one unsigned comparison places a record.
uint32_t NodePlace(const NodeRecord& node) {
    return static_cast<uint32_t>(ToAddress(&node) - ToAddress(ContextOf(node)->nodes));
}

}  // namespace

bool NodeIsSocket(const NodeRecord& node) { return NodePlace(node) < 2 * sizeof(NodeRecord); }

bool NodeIsHub(const NodeRecord& node) { return NodePlace(node) - 2 * sizeof(NodeRecord) < 2 * sizeof(NodeRecord); }

bool PortIsOnSocket(const PortRecord& port) { return NodeIsSocket(*NodeOf(port)); }

bool PortOnBusZero(const PortRecord& port) { return port.bus == 0; }

bool IsSingleSocketMode(const LinkContext& ctx) { return ctx.singleSocketMode == 1; }

PortOptions& OptionsOf(const PortRecord& port) {
    const NodeRecord& node = *NodeOf(port);
    return HostOf(*ContextOf(node))->nodeOptions[NodeIndex(node)].portOptions[port.portIndex & 1];
}

}  // namespace linkinit
