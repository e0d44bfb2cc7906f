// Topology validation: every required link up, the hub-to-hub ports, the
// socket identifiers and the link graph.
#include "core/blocks.hpp"
#include "core/context.hpp"
#include "core/progress.hpp"
#include "topology/hub_registers.hpp"
#include "topology/topology.hpp"

namespace linkinit {
namespace {

using namespace topology;

// Read once per hub, in port 0's block 3, before the identifiers are used;
// the value does not matter, the access does.
constexpr uint32_t kHubPortBlock3Register = 0x4C;

// Status byte 2 during validation.
constexpr uint8_t kStepSocketScan = 1;
constexpr uint8_t kStepSocketsDone = 2;
constexpr uint8_t kStepHubScan = 3;
constexpr uint8_t kStepHubsDone = 4;
constexpr uint8_t kStepPairing = 5;
constexpr uint8_t kStepDone = 6;

// Fatal minor codes.
constexpr uint8_t kMinorSocketLinkDown = 2;
constexpr uint8_t kMinorHubLinkDown = 3;

}  // namespace

int topology::MarkHubToHubPort(NodeRecord& hub) {
    const uint32_t strap =
        ReadConfig32(*ContextOf(hub), hub.bus, kHubDevice, kHubIdentityFunction, kHubStrapRegister);
    const int k = static_cast<int>((strap >> kHubStrapHubPortShift) & 1);
    hub.ports[k].peerIsHub = 1;
    return k;
}

void ValidateTopology(LinkContext& ctx) {
    SetStatusMajor(ctx, kStepSocketScan);
    for (int s = kSocket0; s <= kSocket1; ++s) {
        if (ctx.nodes[s].present && ScanNodePorts(ctx.nodes[s]) < 0) {
            FatalStop(ctx, kFatalTopology, kMinorSocketLinkDown);
        }
    }
    SetStatusMajor(ctx, kStepSocketsDone);
    SetStatusMajor(ctx, kStepHubScan);

    // Also a lone hub gets its hub-to-hub port marked.
    for (int h = kHub0; h <= kHub1; ++h) {
        NodeRecord& hub = ctx.nodes[h];
        if (!hub.present) continue;
        if (ScanNodePorts(hub) < 0) FatalStop(ctx, kFatalTopology, kMinorHubLinkDown);
        MarkHubToHubPort(hub);
    }
    SetStatusMajor(ctx, kStepHubsDone);
    SetStatusMajor(ctx, kStepPairing);

    for (int h = kHub0; h <= kHub1; ++h) {
        const NodeRecord& hub = ctx.nodes[h];
        if (!hub.present) continue;
        (void)ReadConfig32(ctx, hub.bus, Port0BlockDevice(hub, kBlock3), Port0BlockFunction(hub, kBlock3),
                           kHubPortBlock3Register);
    }

    for (int s = kSocket0; s <= kSocket1; ++s) {
        if (ctx.nodes[s].present) DeriveLinkNodeId(ctx.nodes[s]);
    }

    if (BothHubsPresent(ctx)) {
        PairPortsTwoHubs(ctx);
    } else {
        PairPortsOneHub(ctx);
    }
    SetStatusMajor(ctx, kStepDone);
}

}  // namespace linkinit
