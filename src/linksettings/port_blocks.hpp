// Register access on a port's register blocks, shared by the link settings
// files. Block k of a port is device devices[k], function functions[k] on the
// port's bus.
#pragma once

#include <linkinit/records.hpp>

#include "access/access.hpp"
#include "topology/predicates.hpp"

namespace linkinit::linksettings {

inline constexpr int kBlock0 = 0;
inline constexpr int kBlock1 = 1;

// The ports a loop may visit: never past the record's two ports.
inline int PortLimit(const NodeRecord& node) {
    return node.portCount < kPortsPerNode ? node.portCount : kPortsPerNode;
}

inline const LinkContext& PortContext(const PortRecord& port) { return *ContextOf(port); }

inline uint8_t ReadBlock8(const PortRecord& port, int block, uint32_t reg) {
    return ReadConfig8(PortContext(port), port.bus, port.devices[block], port.functions[block], reg);
}
inline uint16_t ReadBlock16(const PortRecord& port, int block, uint32_t reg) {
    return ReadConfig16(PortContext(port), port.bus, port.devices[block], port.functions[block], reg);
}
inline uint32_t ReadBlock32(const PortRecord& port, int block, uint32_t reg) {
    return ReadConfig32(PortContext(port), port.bus, port.devices[block], port.functions[block], reg);
}
inline void WriteBlock8(const PortRecord& port, int block, uint32_t reg, uint32_t value) {
    WriteConfig8(PortContext(port), port.bus, port.devices[block], port.functions[block], reg, value);
}
inline void WriteBlock16(const PortRecord& port, int block, uint32_t reg, uint32_t value) {
    WriteConfig16(PortContext(port), port.bus, port.devices[block], port.functions[block], reg, value);
}
inline void WriteBlock32(const PortRecord& port, int block, uint32_t reg, uint32_t value) {
    WriteConfig32(PortContext(port), port.bus, port.devices[block], port.functions[block], reg, value);
}

inline bool PortIsOnHub(const PortRecord& port) { return NodeIsHub(*NodeOf(port)); }

}  // namespace linkinit::linksettings
