// Topology validation: every required link up, the hub-to-hub ports, the
// socket identifiers and the link graph.
#include "core/blocks.hpp"
#include "core/context.hpp"
#include "core/progress.hpp"
#include "core/walk.hpp"
#include "topology/topology.hpp"
#include "core/regs/hub_agent.hpp"
#include "core/regs/hub_identity.hpp"

namespace linkinit {

int MarkStrappedHubToHubPort(NodeRecord& hub) {
    const uint32_t strap = Read32(HubIdentity(hub), hub_identity::kStrap);
    const int k = static_cast<int>(Get(hub_identity::kStrapHubPort, strap));
    hub.ports[k].peerIsHub = 1;
    return k;
}

void ValidateTopology(LinkContext& ctx) {
    // Every present socket, then every present hub, must have all its
    // required links up (each group between its own status steps); a hub,
    // also a lone one, gets its hub-to-hub port marked.
    SetStatusMajor(ctx, status::validation::kSocketScan);
    for (int n = kSocket0; n <= kHub1; ++n) {
        if (n == kHub0) {
            SetStatusMajor(ctx, status::validation::kSocketsDone);
            SetStatusMajor(ctx, status::validation::kHubScan);
        }
        NodeRecord& node = ctx.nodes[n];
        if (!node.present) continue;
        const bool hub = n >= kHub0;
        if (ScanNodePorts(node) < 0) {
            FatalStop(ctx, kFatalTopology, hub ? kFatalMinorHubLinkDown : kFatalMinorSocketLinkDown);
        }
        if (hub) MarkStrappedHubToHubPort(node);
    }
    SetStatusMajor(ctx, status::validation::kHubsDone);
    SetStatusMajor(ctx, status::validation::kPairing);

    // The hubs first: each reads its agent control once before the
    // identifiers are used (the value does not matter, the access does);
    // then each socket takes its identifier.
    ForEachPresentNode(ctx, Nodes::Hubs, [](NodeRecord& hub) {
        (void)Read32(HubPort0Block(hub, kBlock3), hub_agent::kControl);
    });
    ForEachPresentNode(ctx, Nodes::Sockets, [](NodeRecord& socket) { DeriveLinkNodeId(socket); });

    if (BothHubsPresent(ctx)) {
        PairPortsTwoHubs(ctx);
    } else {
        PairPortsOneHub(ctx);
    }
    SetStatusMajor(ctx, status::validation::kDone);
}

}  // namespace linkinit
