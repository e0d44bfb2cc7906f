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

void UpdateConfig32(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg,
                    uint32_t clear, uint32_t set) {
    const uint32_t value = ReadConfig32(ctx, bus, device, function, reg);
    WriteConfig32(ctx, bus, device, function, reg, (value & ~clear) | set);
}

void UpdateConfig64(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg,
                    uint64_t clear, uint64_t set) {
    const uint64_t value = (ReadConfig64(ctx, bus, device, function, reg) & ~clear) | set;
    WriteConfig64(ctx, bus, device, function, reg, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
}

uint8_t ReadBlock8(const PortRecord& port, int block, uint32_t reg) {
    return ReadConfig8(*ContextOf(port), port.bus, port.devices[block], port.functions[block], reg);
}

uint32_t ReadBlock32(const PortRecord& port, int block, uint32_t reg) {
    return ReadConfig32(*ContextOf(port), port.bus, port.devices[block], port.functions[block], reg);
}

void WriteBlock8(const PortRecord& port, int block, uint32_t reg, uint32_t value) {
    WriteConfig8(*ContextOf(port), port.bus, port.devices[block], port.functions[block], reg, value);
}

void WriteBlock16(const PortRecord& port, int block, uint32_t reg, uint32_t value) {
    WriteConfig16(*ContextOf(port), port.bus, port.devices[block], port.functions[block], reg, value);
}

void WriteBlock32(const PortRecord& port, int block, uint32_t reg, uint32_t value) {
    WriteConfig32(*ContextOf(port), port.bus, port.devices[block], port.functions[block], reg, value);
}

void UpdateBlock8(const PortRecord& port, int block, uint32_t reg, uint32_t clear, uint32_t set) {
    WriteBlock8(port, block, reg, (ReadBlock8(port, block, reg) & ~clear) | set);
}

void UpdateBlock32(const PortRecord& port, int block, uint32_t reg, uint32_t clear, uint32_t set) {
    WriteBlock32(port, block, reg, (ReadBlock32(port, block, reg) & ~clear) | set);
}

void UpdateHubControl32(const LinkContext& ctx, const NodeRecord& hub, uint32_t reg, uint32_t clear, uint32_t set) {
    UpdateConfig32(ctx, hub.bus, kHubDevice, kHubControlFunction, reg, clear, set);
}

void UpdateHubAgent32(const LinkContext& ctx, const NodeRecord& hub, uint32_t reg, uint32_t clear, uint32_t set) {
    UpdateConfig32(ctx, hub.bus, kHubAgentDevice, kHubAgentFunction, reg, clear, set);
}

void UpdateHubLinkLayer32(const LinkContext& ctx, const NodeRecord& hub, uint32_t reg, uint32_t clear, uint32_t set) {
    UpdateConfig32(ctx, hub.bus, kHubLinkLayerDevice, kHubLinkLayerFunction, reg, clear, set);
}

}  // namespace linkinit
