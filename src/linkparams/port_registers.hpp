// Register helpers shared by the link parameter files: a port's register
// blocks, its mode register and the hubs' per-port control function.
#pragma once

#include <linkinit/records.hpp>

#include "access/access.hpp"

namespace linkinit {

inline constexpr int kBlock0 = 0;
inline constexpr int kBlock1 = 1;

// Block 0 mode register; a hub port's sits 0x7C0 above the socket port's.
inline constexpr uint32_t kSocketModeRegister = 0x6C;
inline constexpr uint32_t kHubModeRegister = 0x82C;

// Hub device 20 function 2: per-port controls, port 1's 0x80 above port 0's.
inline constexpr uint8_t kHubControlDevice = 20;
inline constexpr uint8_t kHubControlFunction = 2;
inline constexpr uint32_t kHubControlPortStride = 0x80;

inline constexpr uint8_t kHubRevision10 = 0x10;
inline constexpr uint8_t kHubRevision13 = 0x13;

// Ports in use on a node: portCount, never past the record's array.
inline int PortLimit(const NodeRecord& node) {
    return node.portCount < kPortsPerNode ? node.portCount : kPortsPerNode;
}

inline uint32_t ReadPort32(const PortRecord& port, int block, uint32_t reg) {
    return ReadConfig32(*ContextOf(port), port.bus, port.devices[block], port.functions[block], reg);
}

inline void WritePort32(const PortRecord& port, int block, uint32_t reg, uint32_t value) {
    WriteConfig32(*ContextOf(port), port.bus, port.devices[block], port.functions[block], reg, value);
}

// Read, keep the bits of `keep`, OR `set`, write.
inline void UpdatePort32(const PortRecord& port, int block, uint32_t reg, uint32_t keep, uint32_t set) {
    WritePort32(port, block, reg, (ReadPort32(port, block, reg) & keep) | set);
}

inline uint32_t HubPortControlRegister(uint32_t port0Register, int portIndex) {
    return portIndex == 0 ? port0Register : port0Register + kHubControlPortStride;
}

inline void UpdateHubControl32(const LinkContext& ctx, const NodeRecord& hub, uint32_t reg, uint32_t keep,
                               uint32_t set) {
    const uint32_t value = ReadConfig32(ctx, hub.bus, kHubControlDevice, kHubControlFunction, reg);
    WriteConfig32(ctx, hub.bus, kHubControlDevice, kHubControlFunction, reg, (value & keep) | set);
}

}  // namespace linkinit
