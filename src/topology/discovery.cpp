// Node discovery: hubs, sockets, their revisions and single-socket mode.
#include "core/blocks.hpp"
#include "core/progress.hpp"
#include "topology/vendor_id.hpp"
#include "topology/topology.hpp"
#include "core/regs/hub_control.hpp"
#include "core/regs/hub_identity.hpp"
#include "core/regs/socket.hpp"

namespace linkinit {
namespace {

using namespace topology;

// The vendor ID decides, also for the boot socket: all ones or 0 is no
// socket. The revision is read only from a socket that answers.
bool ProbeSocket(LinkContext& ctx, NodeRecord& socket) {
    const Function identity = ConfigFunction(ctx, socket.bus, socket::kDevice, socket::kFunction);
    socket.present = VendorIdAnswers(Read16(identity, socket::kVendorId));
    if (socket.present) socket.revisionId = Read8(identity, socket::kRevision);
    return socket.present;
}

}  // namespace

void DiscoverNodes(LinkContext& ctx) {
    NodeRecord& hub0 = ctx.nodes[kHub0];
    const Function hub0Identity = HubIdentity(hub0);
    hub0.present = 1;
    hub0.revisionId = Read8(hub0Identity, hub_identity::kRevision);

    // Hub 1 needs a bus range, the strap of hub 0 and an answer, tested in
    // that order: the strap is read only with a bus, the hub probed only
    // with the strap. A vendor ID of 0 is an answer here: only all ones
    // means no hub.
    NodeRecord& hub1 = ctx.nodes[kHub1];
    if (hub1.bus != 0 && IsSet(hub_identity::kStrapSecondHub, Read32(hub0Identity, hub_identity::kStrap))) {
        const Function identity = HubIdentity(hub1);
        hub1.present = Read16(identity, hub_identity::kVendorId) != kVendorIdNone;
        if (hub1.present) hub1.revisionId = Read8(identity, hub_identity::kRevision);
    }
    SetStatusMajor(ctx, status::discovery::kHubs);

    int sockets = 0;
    for (int s = kSocket0; s <= kSocket1; ++s) {
        if (ProbeSocket(ctx, ctx.nodes[s])) ++sockets;
    }

    if (sockets == 1) {
        ctx.singleSocketMode = 1;
        SetStatusMajor(ctx, status::discovery::kOneSocket);
        SetStatusMajor(ctx, status::discovery::kDone);
        return;
    }

    // Hub 0's view of its socket links.
    const uint32_t links = Read32(HubControl(hub0), hub_control::kSocketLinks);
    if (!IsSet(hub_control::kSocketLinksSingleSocket, links)) {
        ctx.singleSocketMode = 0;
        SetStatusMajor(ctx, status::discovery::kTwoSockets);
        SetStatusMajor(ctx, status::discovery::kDone);
        return;
    }

    // The hub runs the platform as one socket and names the hub ports that
    // link to sockets; those ports count as trained whatever the scan finds.
    SetStatusMajor(ctx, status::discovery::kHubReportsSingle);
    for (int p = 0; p < kPortsPerNode; ++p) {
        if (!IsSet(hub_control::kSocketLinksPortToSocket[p], links)) continue;
        if (!ctx.nodes[kSocket0 + p].present) FatalStop(ctx, kFatalDiscovery, kFatalMinorSocketSilent);
        hub0.ports[p].trained = 1;
    }
    ctx.singleSocketMode = 1;
    SetStatusMajor(ctx, status::discovery::kHubSingleDone);
    SetStatusMajor(ctx, status::discovery::kDone);
}

}  // namespace linkinit
