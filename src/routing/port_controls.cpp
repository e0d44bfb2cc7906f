#include "core/blocks.hpp"
#include "core/context.hpp"
#include "routing/routing.hpp"
#include "core/predicates.hpp"
#include "core/regs/hub_control.hpp"
#include "core/regs/hub_port_control.hpp"
#include "core/regs/port_block0.hpp"
#include "core/regs/port_block0_hub.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

using namespace hub_port_control;

// A group's bits are all set or all cleared, as one read-modify-write:
// (old | bits) & ~never, or old & ~(bits | never).
void ProgramGroup(Function control, uint32_t reg, bool enable, uint32_t bits, uint32_t never) {
    Update32(control, reg, enable ? never : bits | never, enable ? bits & ~never : 0);
}

// Bit 0 is never enabled; older revisions lack some of the other bits.
uint32_t Group1Never(const NodeRecord& hub) {
    uint32_t never = Bits(kGroup1Bit0);
    if (!RevisionAtLeast(hub, 0x13)) {
        never |= kGroup1OldRevisionClear;
    } else if (RevisionIs(hub, 0x13)) {
        never |= kGroup1Revision13Clear;
    }
    return never;
}

// With both hubs a hub port keeps only the bit of what its far end is.
uint32_t Group2Never(bool bothHubs, const PortRecord& port) {
    if (!bothHubs) return 0;
    return PeerOnSocket(port) ? Bits(kGroup2HubOnly) : Bits(kGroup2SocketOnly);
}

}  // namespace

void ProgramHubPortControls(LinkContext& ctx, NodeRecord& hub) {
    const bool enable = HostOf(ctx)->hubPortEnables != 0;
    const bool bothHubs = BothHubsPresent(ctx);
    const Function control = HubControl(hub);
    ForEachTrainedPort(hub, [&](const PortRecord& port, int i) {
        if (RevisionAtLeast(hub, 0x12)) SetBlockBits32(port, kBlock0, block0::kHubFe4, Bits(block0::kHubFe4Bit22));

        ProgramGroup(control, ForPort(kGroup1, i), enable, Bits(kGroup1Bits), Group1Never(hub));
        ProgramGroup(control, ForPort(kGroup2, i), enable, kGroup2Bits, Group2Never(bothHubs, port));

        // Hub-wide, cleared again for each trained port.
        ClearBits32(control, hub_control::kControl80, Bits(hub_control::kControl80Bits9To8));
    });
}

}  // namespace linkinit
