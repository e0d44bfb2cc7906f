#include "core/blocks.hpp"
#include "core/context.hpp"
#include "routing/routing.hpp"
#include "core/predicates.hpp"
#include "core/regs/hub_control.hpp"
#include "core/regs/hub_port_control.hpp"
#include "core/regs/port_block0.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

using namespace hub_port_control;

// Bit 0 is never enabled; older revisions lack some of the other bits.
uint32_t ProgramGroup1(uint32_t value, bool enable, const NodeRecord& hub) {
    value = enable ? (value | Bits(kGroup1Bits)) : (value & ~Bits(kGroup1Bits));
    value &= ~Bits(kGroup1Bit0);
    if (!RevisionAtLeast(hub, 0x13)) {
        value &= ~kGroup1OldRevisionClear;
    } else if (RevisionIs(hub, 0x13)) {
        value &= ~kGroup1Revision13Clear;
    }
    return value;
}

uint32_t ProgramGroup2(uint32_t value, bool enable, bool bothHubs, const PortRecord& port) {
    value = enable ? (value | kGroup2Bits) : (value & ~kGroup2Bits);
    if (bothHubs) value &= PeerOnSocket(port) ? ~Bits(kGroup2HubOnly) : ~Bits(kGroup2SocketOnly);
    return value;
}

}  // namespace

void ProgramHubPortControls(LinkContext& ctx, NodeRecord& hub) {
    const bool enable = HostOf(ctx)->hubPortEnables != 0;
    const bool bothHubs = BothHubsPresent(ctx);
    const Function control = HubControl(hub);
    ForEachTrainedPort(hub, [&](const PortRecord& port, int i) {
        if (RevisionAtLeast(hub, 0x12)) UpdateBlock32(port, kBlock0, block0::kHubFe4, 0, Bits(block0::kHubFe4Bit22));

        const uint32_t group1Register = ForPort(kGroup1, i);
        const uint32_t group1 = Read32(control, group1Register);
        Write32(control, group1Register, ProgramGroup1(group1, enable, hub));

        const uint32_t group2Register = ForPort(kGroup2, i);
        const uint32_t group2 = Read32(control, group2Register);
        Write32(control, group2Register, ProgramGroup2(group2, enable, bothHubs, port));

        Update32(control, hub_control::kControl80, Bits(hub_control::kControl80Bits9To8), 0);
    });
}

}  // namespace linkinit
