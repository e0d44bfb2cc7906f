#include "core/predicates.hpp"

namespace linkinit {

bool BusIsHub(const LinkContext& ctx, uint8_t bus) {
    return bus == ctx.nodes[kHub0].bus || bus == ctx.nodes[kHub1].bus;
}

int NodeIndex(const NodeRecord& node) { return static_cast<int>(&node - ContextOf(node)->nodes); }

bool NodeIsSocket(const NodeRecord& node) {
    const LinkContext& ctx = *ContextOf(node);
    return &node == &ctx.nodes[kSocket0] || &node == &ctx.nodes[kSocket1];
}

bool NodeIsHub(const NodeRecord& node) {
    const LinkContext& ctx = *ContextOf(node);
    return &node == &ctx.nodes[kHub0] || &node == &ctx.nodes[kHub1];
}

bool PortIsOnSocket(const PortRecord& port) { return NodeIsSocket(*NodeOf(port)); }

bool PortOnBusZero(const PortRecord& port) { return port.bus == 0; }

bool IsSingleSocketMode(const LinkContext& ctx) { return ctx.singleSocketMode == 1; }

PortOptions& OptionsOf(const PortRecord& port) {
    const NodeRecord& node = *NodeOf(port);
    return HostOf(*ContextOf(node))->nodeOptions[NodeIndex(node)].portOptions[port.portIndex & 1];
}

}  // namespace linkinit
