#include "core/blocks.hpp"
#include "core/progress.hpp"
#include "routing/routing.hpp"
#include "core/predicates.hpp"

namespace linkinit {
namespace {


// Link layer register 0x30C bit 20, reached as bit 4 of its byte 0x30E when
// the masks are programmed and as a 32-bit register when cleared.
constexpr uint32_t kMaskGateRegister = 0x30C;
constexpr uint32_t kMaskGateBit20 = 0x00100000;
constexpr uint32_t kMaskGateByteRegister = 0x30E;
constexpr uint8_t kMaskGateByteBit4 = 0x10;

// Route block: the 64-bit node mask and its enable.
constexpr uint32_t kNodeMaskRegister = 0x44;
constexpr uint32_t kMaskEnableRegister = 0x40;
constexpr uint32_t kMaskEnable = 0x00000001;

// Hub control register 0xD4 bit 31 keeps the mask enabled on revision 0x13
// and later hubs.
constexpr uint32_t kHubStatusD4Register = 0xD4;
constexpr uint32_t kKeepMaskEnable = 0x80000000;
constexpr uint8_t kMaskClearFirstRevision = 0x13;

// One bit per socket link node identifier; bit 0 is also set when port 1
// faces the other hub.
constexpr uint32_t kNodeMaskBits = 64;
constexpr uint64_t kThroughHubBit = 0x1;

// An identifier beyond the mask has no bit: it adds nothing.
uint64_t NodeBit(uint8_t linkNodeId) {
    return linkNodeId < kNodeMaskBits ? ShiftLeft64(1, 0, linkNodeId) : 0;
}

uint64_t SocketsThroughHub(const NodeRecord& farHub) {
    uint64_t mask = 0;
    for (int j = 0; j < PortLimit(farHub); ++j) {
        const PortRecord& port = farHub.ports[j];
        if (!port.trained || !PeerOnSocket(port)) continue;
        mask |= NodeBit(PeerNode(port)->linkNodeId);
    }
    return mask | kThroughHubBit;
}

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
    Write64(HubPort0Block(hub, kBlock2), kNodeMaskRegister, static_cast<uint32_t>(mask), static_cast<uint32_t>(mask >> 32));
    SetStatusMajor(ctx, status::node_masks::kEnable);
    Write32(HubPort0Block(hub, kBlock2), kMaskEnableRegister, kMaskEnable);
    SetStatusMajor(ctx, status::node_masks::kDone);
}

void ClearHubMaskBits(LinkContext& ctx) {
    for (int h = kHub0; h <= kHub1; ++h) {
        const NodeRecord& hub = ctx.nodes[h];
        if (!hub.present || hub.revisionId < kMaskClearFirstRevision) continue;
        const uint32_t status = Read32(HubControl(hub), kHubStatusD4Register);
        if (status & kKeepMaskEnable) continue;
        Update32(HubLinkLayer(hub), kMaskGateRegister, kMaskGateBit20, 0);
        Update32(HubPort0Block(hub, kBlock2), kMaskEnableRegister, kMaskEnable, 0);
    }
}

void ProgramHubNodeMasks(LinkContext& ctx) {
    for (int h = kHub0; h <= kHub1; ++h) {
        NodeRecord& hub = ctx.nodes[h];
        if (!hub.present) continue;
        const uint8_t gate =
            Read8(HubLinkLayer(hub), kMaskGateByteRegister);
        Write8(HubLinkLayer(hub), kMaskGateByteRegister, static_cast<uint8_t>(gate & ~kMaskGateByteBit4));
        ProgramHubNodeMask(ctx, hub);
        ClearHubMaskBits(ctx);
    }
}

}  // namespace linkinit
