/*
 * Finds the node at the far end of a link and turns a port's block or a node's device into a
 * Function, the window address of its register 0. Port blocks go through BlockFunction and node
 * devices through NodeFunction; both take the window base from the record's own context.
 */
#include "core/blocks.hpp"

namespace linkinit {

NodeRecord* PeerNode(const PortRecord& port) { return port.peer != 0 ? NodeOf(*PeerOf(port)) : nullptr; }

// False also covers a port without a peer, so it does not imply that a hub is there.
bool PeerOnSocket(const PortRecord& port) {
    const NodeRecord* node = PeerNode(port);
    return node != nullptr && NodeIsSocket(*node);
}

bool PeerOnHub(const PortRecord& port) {
    const NodeRecord* node = PeerNode(port);
    return node != nullptr && NodeIsHub(*node);
}

Function BlockFunction(const PortRecord& port, int block) {
    return ConfigFunction(*ContextOf(port), port.bus, port.devices[block], port.functions[block]);
}

Function HubIdentity(const NodeRecord& hub) { return NodeFunction(hub, kHubDevice, kHubIdentityFunction); }
Function HubControl(const NodeRecord& hub) { return NodeFunction(hub, kHubDevice, kHubControlFunction); }
Function HubAgent(const NodeRecord& hub) { return NodeFunction(hub, kHubAgentDevice, kHubAgentFunction); }
Function HubLinkLayer(const NodeRecord& hub) { return NodeFunction(hub, kHubLinkLayerDevice, kHubLinkLayerFunction); }
Function HubMargin(const NodeRecord& hub) { return NodeFunction(hub, kHubMarginDevice, kHubMarginFunction); }

// Device and function come from port 0's record, but the bus is the node's own, unlike in
// BlockFunction, which uses the port's bus.
Function HubPort0Block(const NodeRecord& hub, int block) {
    return NodeFunction(hub, hub.ports[0].devices[block], hub.ports[0].functions[block]);
}

Function NodeFunction(const NodeRecord& node, uint8_t device, uint8_t function) {
    return ConfigFunction(*ContextOf(node), node.bus, device, function);
}

uint32_t ReadBlock32(const PortRecord& port, int block, uint32_t reg) { return Read32(BlockFunction(port, block), reg); }

void WriteBlock32(const PortRecord& port, int block, uint32_t reg, uint32_t value) {
    Write32(BlockFunction(port, block), reg, value);
}

// Bits are cleared before they are set, so a bit in both masks ends up set: old 0xf0 with clear
// 0x30 and set 0x01 writes 0xc1.
void UpdateBlock32(const PortRecord& port, int block, uint32_t reg, uint32_t clear, uint32_t set) {
    Update32(BlockFunction(port, block), reg, clear, set);
}

}  // namespace linkinit
