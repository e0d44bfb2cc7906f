#include "core/blocks.hpp"
#include "core/progress.hpp"
#include "routing/routing.hpp"
#include "core/predicates.hpp"
#include "core/regs/hub_agent.hpp"
#include "core/regs/hub_control.hpp"
#include "core/regs/hub_link_layer.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

// One bit per socket link node identifier; bit 0 is also set when port 1
// faces the other hub.
constexpr uint64_t kThroughHubBit = 0x1;

// An identifier beyond the mask has no bit: it adds nothing.
uint64_t NodeBit(uint8_t linkNodeId) {
    return MaskBit64(linkNodeId);
}

// Only socket peers add a bit, so the far hub's port facing back adds none. One socket with
// identifier 3 gives 0x1 | 0x8 = 0x9.
uint64_t SocketsThroughHub(const NodeRecord& farHub) {
    uint64_t mask = kThroughHubBit;
    ForEachTrainedPort(farHub, [&](const PortRecord& port, int) {
        if (PeerOnSocket(port)) mask |= NodeBit(PeerNode(port)->linkNodeId);
    });
    return mask;
}

// Zero when port 1 is missing, untrained or without a peer; the caller still writes and enables
// that zero mask.
uint64_t HubNodeMask(const NodeRecord& hub) {
    if (PortLimit(hub) < kPortsPerNode) return 0;
    const PortRecord& port1 = hub.ports[1];
    const NodeRecord* farNode = PeerNode(port1);
    if (!port1.trained || farNode == nullptr) return 0;
    if (NodeIsHub(*farNode)) return SocketsThroughHub(*farNode);
    if (NodeIsSocket(*farNode)) return NodeBit(farNode->linkNodeId);
    return 0;
}

}  // namespace

void ProgramHubNodeMask(LinkContext& ctx, NodeRecord& hub) {
    SetStatusMajor(ctx, status::node_masks::kStart);
    const uint64_t mask = HubNodeMask(hub);
    SetStatusMajor(ctx, status::node_masks::kWrite);
    const Function agent = HubPort0Block(hub, kBlock2);
    Write64(agent, hub_agent::kNodeMask, static_cast<uint32_t>(mask), static_cast<uint32_t>(mask >> 32));
    SetStatusMajor(ctx, status::node_masks::kEnable);
    Write32(agent, hub_agent::kNodeMaskEnable, Bits(hub_agent::kNodeMaskEnableBit));
    SetStatusMajor(ctx, status::node_masks::kDone);
}

void ClearHubMaskBits(LinkContext& ctx) {
    ForEachPresentNode(ctx, Nodes::Hubs, [&](const NodeRecord& hub) {
        if (!RevisionAtLeast(hub, 0x13)) return;
        // Revision 0x13 and later hubs can keep the mask enabled.
        const uint32_t status = Read32(HubControl(hub), hub_control::kSocketLinks);
        if (IsSet(hub_control::kSocketLinksKeepMaskEnable, status)) return;
        ClearBits32(HubLinkLayer(hub), hub_link_layer::kMaskGate, Bits(hub_link_layer::kMaskGateBit20));
        ClearBits32(HubPort0Block(hub, kBlock2), hub_agent::kNodeMaskEnable, Bits(hub_agent::kNodeMaskEnableBit));
    });
}

// For hub 0, then hub 1: the gate bit, the hub's mask, then the clear of
// ClearHubMaskBits over both hubs, not only the one just programmed. That is
// intended: the clear runs once per present hub, each time over every hub,
// and it only clears bits, so it ends where one clear after all masks would;
// what it changes is the accesses (hub 1's clear registers are read and
// written after hub 0's mask too), and those are kept as they are.
void ProgramHubNodeMasks(LinkContext& ctx) {
    for (int h = kHub0; h <= kHub1; ++h) {
        NodeRecord& hub = ctx.nodes[h];
        if (!hub.present) continue;
        const Function linkLayer = HubLinkLayer(hub);
        const uint8_t gate = Read8(linkLayer, hub_link_layer::kMaskGateByte);
        Write8(linkLayer, hub_link_layer::kMaskGateByte,
               static_cast<uint8_t>(gate & ~Bits(hub_link_layer::kMaskGateByteBit4)));
        ProgramHubNodeMask(ctx, hub);
        // Must follow ProgramHubNodeMask, which sets the enable bit whatever the revision. The
        // pass visits both hubs, so hub 1 needs it again after its own turn.
        ClearHubMaskBits(ctx);
    }
}

}  // namespace linkinit
