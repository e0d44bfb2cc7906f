// Fixed hub settings chosen by the hub revision, and those that apply only
// when two hubs share the sockets.
#include "core/blocks.hpp"
#include "core/context.hpp"
#include "hubconfig/hub_registers.hpp"
#include "hubconfig/hubconfig.hpp"
#include "core/predicates.hpp"
#include "core/regs/hub_agent.hpp"
#include "core/regs/hub_link_layer.hpp"
#include "core/regs/port_block0.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

using namespace hubconfig;

void ApplyDualHubPortSettings(const NodeRecord& hub, const PortRecord& port) {
    // Bit 2 of 0xFF4 stays only while the hub reaches some socket directly.
    const Function link = BlockFunction(port, kBlock0);
    uint32_t value = Read32(link, block0::kHubFf4);
    if (Read64(HubAgent(hub), hub_agent::kNodeMask58) == 0) value &= ~Bits(block0::kHubFf4Bit2);
    Write32(link, block0::kHubFf4, value | Bits(block0::kHubFf4Field20To5));

    if (PeerOnSocket(port)) Update32(link, block0::kHubFd8, 0, Bits(block0::kHubFd8SocketBit28));
    // Revisions up to 0x12 take the extra fields.
    if (!RevisionAtLeast(hub, 0x13)) Update32(link, block0::kHubFdc, block0::kHubFdcEarlyClear, block0::kHubFdcEarlySet);
    if (PeerOnHub(port)) Update32(link, block0::kHubFdc, Bits(block0::kHubFdcHubLinkBit23), 0);
}

}  // namespace

void ApplyRevision13Setting(const NodeRecord& hub) {
    if (!RevisionAtLeast(hub, 0x13)) return;
    // Later revisions still see the read and the write, unchanged.
    Update32(HubLinkLayer(hub), hub_link_layer::kRevision13Setting, 0,
             RevisionIs(hub, 0x13) ? hub_link_layer::kRevision13Bits : 0);
}

void ApplyEarlyRevisionSetting(const LinkContext& /*ctx*/, const NodeRecord& hub) {
    if (RevisionAtLeast(hub, 0x10)) return;
    Update32(HubAgent(hub), hub_agent::kEarlyRevision64, Bits(hub_agent::kEarlyRevisionField),
             hub_agent::kEarlyRevisionValue);
}

void SetPortBlock0Bit3(const NodeRecord& hub) {
    ForEachTrainedPort(hub, [&](const PortRecord& port, int) { UpdateBlock32(port, kBlock0, block0::kHubFf4, 0, Bits(block0::kHubFf4Bit3)); });
}

void ApplyDualHubSettings(const LinkContext& ctx) {
    if (!BothHubsPresent(ctx)) return;
    ForEachPresentNode(ctx, Nodes::Hubs, [&](const NodeRecord& hub) {
        using namespace hub_link_layer;
        const bool early = !RevisionAtLeast(hub, 0x13);
        const Function linkLayer = HubLinkLayer(hub);
        Update32(linkLayer, kDualHub404, kDualHub404Clear, kDualHub404Set | (early ? kDualHub404EarlySet : 0));
        Update32(linkLayer, kSplitLimit, Bits(kDualHubValue), Place(kDualHubValue, kDualHubValueValue));
        Update32(linkLayer, kDualHub40C, Bits(kDualHub40CField), Place(kDualHub40CField, kDualHub40CValue));
        ForEachTrainedPort(hub, [&](const PortRecord& port, int) { ApplyDualHubPortSettings(hub, port); });
    });
}

}  // namespace linkinit
