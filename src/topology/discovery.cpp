// Node discovery: hubs, sockets, their revisions and single-socket mode.
#include "core/blocks.hpp"
#include "core/progress.hpp"
#include "topology/hub_registers.hpp"
#include "topology/topology.hpp"
#include "core/regs/hub_control.hpp"
#include "core/regs/hub_identity.hpp"
#include "core/regs/socket.hpp"

namespace linkinit {
namespace {

using namespace topology;

bool ProbeSocket(LinkContext& ctx, NodeRecord& socket) {
    const Function identity = ConfigFunction(ctx, socket.bus, socket::kDevice, socket::kFunction);
    const uint16_t vendor = Read16(identity, socket::kVendorId);
    if (!VendorIdAnswers(vendor)) {
        socket.present = 0;
        return false;
    }
    socket.present = 1;
    socket.revisionId = Read8(identity, socket::kRevision);
    return true;
}

// True when the hub answers; stores its revision (present is the caller's).
bool ProbeHub(NodeRecord& hub) {
    // A vendor ID of 0 is an answer here: only all ones means no hub.
    const Function identity = HubIdentity(hub);
    if (Read16(identity, hub_identity::kVendorId) == kVendorIdNone) {
        hub.present = 0;
        return false;
    }
    hub.revisionId = Read8(identity, hub_identity::kRevision);
    return true;
}

}  // namespace

void DiscoverNodes(LinkContext& ctx) {
    NodeRecord& hub0 = ctx.nodes[kHub0];
    const Function hub0Identity = HubIdentity(hub0);
    hub0.present = 1;
    hub0.revisionId = Read8(hub0Identity, hub_identity::kRevision);

    // Hub 1 needs a bus range, the strap of hub 0 and an answer, tested in
    // that order: the strap is read only with a bus, the hub probed only
    // with the strap.
    NodeRecord& hub1 = ctx.nodes[kHub1];
    if (hub1.bus != 0) {
        const uint32_t strap = Read32(hub0Identity, hub_identity::kStrap);
        if (IsSet(hub_identity::kStrapSecondHub, strap) && ProbeHub(hub1)) hub1.present = 1;
    }
    SetStatusMajor(ctx, status::discovery::kHubs);

    // The vendor ID decides, also for the boot socket.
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
