// Helpers shared by the hub configuration files.
#pragma once

#include <linkinit/records.hpp>

#include "core/blocks.hpp"
#include "core/regs/hub_agent.hpp"

namespace linkinit::hubconfig {

// Sets bit `bit` of the 64-bit node mask `reg` of a hub's agent. An
// identifier of 64 or more has no bit: the register is read and written back
// unchanged.
inline void SetNodeMaskBit(Function agent, uint32_t reg, uint8_t bit) { Update64(agent, reg, 0, MaskBit64(bit)); }

// The two hub records of a context, hub 0 then hub 1, for a range-for. On
// i386 a pointer stepping over the records makes a smaller loop than an index
// into the context.
struct HubRecords {
    const NodeRecord* first;
    const NodeRecord* begin() const { return first; }
    const NodeRecord* end() const { return first + 2; }
};
inline HubRecords Hubs(const LinkContext& ctx) { return {&ctx.nodes[kHub0]}; }

}  // namespace linkinit::hubconfig
