#include "core/blocks.hpp"

namespace linkinit {

NodeRecord* PeerNode(const PortRecord& port) { return port.peer != 0 ? NodeOf(*PeerOf(port)) : nullptr; }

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

Function NodeFunction(const NodeRecord& node, uint8_t device, uint8_t function) {
    return ConfigFunction(*ContextOf(node), node.bus, device, function);
}

uint8_t ReadBlock8(const PortRecord& port, int block, uint32_t reg) { return Read8(BlockFunction(port, block), reg); }

uint32_t ReadBlock32(const PortRecord& port, int block, uint32_t reg) { return Read32(BlockFunction(port, block), reg); }

void WriteBlock8(const PortRecord& port, int block, uint32_t reg, uint32_t value) {
    Write8(BlockFunction(port, block), reg, value);
}

void WriteBlock16(const PortRecord& port, int block, uint32_t reg, uint32_t value) {
    Write16(BlockFunction(port, block), reg, value);
}

void WriteBlock32(const PortRecord& port, int block, uint32_t reg, uint32_t value) {
    Write32(BlockFunction(port, block), reg, value);
}

void UpdateBlock8(const PortRecord& port, int block, uint32_t reg, uint32_t clear, uint32_t set) {
    Update8(BlockFunction(port, block), reg, clear, set);
}

void UpdateBlock32(const PortRecord& port, int block, uint32_t reg, uint32_t clear, uint32_t set) {
    Update32(BlockFunction(port, block), reg, clear, set);
}

void UpdateHubControl32(const LinkContext& ctx, const NodeRecord& hub, uint32_t reg, uint32_t clear, uint32_t set) {
    Update32(ConfigFunction(ctx, hub.bus, kHubDevice, kHubControlFunction), reg, clear, set);
}

void UpdateHubAgent32(const LinkContext& ctx, const NodeRecord& hub, uint32_t reg, uint32_t clear, uint32_t set) {
    Update32(ConfigFunction(ctx, hub.bus, kHubAgentDevice, kHubAgentFunction), reg, clear, set);
}

void UpdateHubLinkLayer32(const LinkContext& ctx, const NodeRecord& hub, uint32_t reg, uint32_t clear, uint32_t set) {
    Update32(ConfigFunction(ctx, hub.bus, kHubLinkLayerDevice, kHubLinkLayerFunction), reg, clear, set);
}

}  // namespace linkinit
