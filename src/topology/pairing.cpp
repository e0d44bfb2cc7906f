// The link graph: the peer pointers of both ends of every link.
#include "core/blocks.hpp"
#include "core/context.hpp"
#include "core/progress.hpp"
#include "topology/topology.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

// The node's first port whose far end is (facesHub) or is not a hub.
PortRecord* FirstPortFacing(NodeRecord& node, bool facesHub) {
    for (int i = 0; i < PortLimit(node); ++i) {
        if ((node.ports[i].peerIsHub != 0) == facesHub) return &node.ports[i];
    }
    return nullptr;
}

// Sets both ends' peer, unless either end already has a different peer:
// peers always come in pairs and an existing link is never taken over.
void LinkPorts(PortRecord& a, PortRecord& b) {
    const uint32_t aAddress = ToAddress(&a);
    const uint32_t bAddress = ToAddress(&b);
    if (aAddress == bAddress) return;
    if ((a.peer != 0 && a.peer != bAddress) || (b.peer != 0 && b.peer != aAddress)) return;
    a.peer = bAddress;
    b.peer = aAddress;
}

}  // namespace

void PairPortsTwoHubs(LinkContext& ctx) {
    NodeRecord* hubs[2] = {&ctx.nodes[kHub0], &ctx.nodes[kHub1]};
    PortRecord* hubLinks[2];
    PortRecord* socketLinks[2];
    for (int h = 0; h < 2; ++h) {
        const int k = MarkStrappedHubToHubPort(*hubs[h]);
        hubLinks[h] = &hubs[h]->ports[k];
        socketLinks[h] = &hubs[h]->ports[1 - k];
    }
    LinkPorts(*hubLinks[0], *hubLinks[1]);

    for (PortRecord* hubPort : socketLinks) {
        if (!hubPort->trained) continue;
        NodeRecord* socket = FindSocketByLinkNodeId(ctx, PeerLinkNodeId(*hubPort));
        if (socket == nullptr) FatalStop(ctx, kFatalTopology, kFatalMinorSocketNotFound);
        PortRecord* socketPort = FirstPortFacing(*socket, true);
        if (socketPort == nullptr) FatalStop(ctx, kFatalTopology, kFatalMinorSocketNotFound);
        // Both hub ports can name the same socket; its link stays with the
        // first and the second hub port keeps no peer.
        LinkPorts(*socketPort, *hubPort);
    }

    if (IsSingleSocketMode(ctx)) return;

    // A socket whose ports all face hubs has no socket link to make.
    PortRecord* a = FirstPortFacing(ctx.nodes[kSocket0], false);
    PortRecord* b = FirstPortFacing(ctx.nodes[kSocket1], false);
    if (a != nullptr && b != nullptr) LinkPorts(*a, *b);
}

void PairPortsOneHub(LinkContext& ctx) {
    NodeRecord& hub = ctx.nodes[kHub0];
    const bool single = IsSingleSocketMode(ctx);
    for (int a = kSocket0; a <= kSocket1; ++a) {
        NodeRecord& socket = ctx.nodes[a];
        if (!socket.present) continue;
        NodeRecord& other = ctx.nodes[kSocket1 - a];
        ForEachTrainedPort(socket, [&](PortRecord& port, int) {
            PortRecord* target = nullptr;
            if (port.peerIsHub != 0) {
                // Socket a links to hub port a.
                if (a < PortLimit(hub)) target = &hub.ports[a];
            } else if (!single && other.present && PortLimit(other) >= kPortsPerNode) {
                // The other socket's port that does not face the hub.
                target = &other.ports[other.ports[0].peerIsHub != 0 ? 1 : 0];
            }
            if (target != nullptr) LinkPorts(port, *target);
        });
    }
}

}  // namespace linkinit
