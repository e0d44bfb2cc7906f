// Node discovery: hubs, sockets, their revisions and single-socket mode.
#include "core/blocks.hpp"
#include "core/progress.hpp"
#include "topology/hub_registers.hpp"
#include "topology/topology.hpp"

namespace linkinit {
namespace {

using namespace topology;

// A socket's uncore identifies itself at device 0 function 0.
constexpr uint8_t kSocketIdentityDevice = 0;
constexpr uint8_t kSocketIdentityFunction = 0;

// Hub 0 device 20 function 2 register 0xD4: the hub's view of its socket
// links. Bit 24 asks for single-socket operation; bits 11 and 10 say that
// hub ports 0 and 1 link to sockets 0 and 1.
constexpr uint32_t kHubSocketLinks = 0xD4;
constexpr uint32_t kHubSingleSocket = 1u << 24;
constexpr uint32_t kHubPortLinkToSocket[kPortsPerNode] = {1u << 11, 1u << 10};

bool ProbeSocket(LinkContext& ctx, NodeRecord& socket) {
    const uint16_t vendor =
        Read16(ConfigFunction(ctx, socket.bus, kSocketIdentityDevice, kSocketIdentityFunction), kVendorIdRegister);
    if (!VendorIdAnswers(vendor)) {
        socket.present = 0;
        return false;
    }
    socket.present = 1;
    socket.revisionId = Read8(ConfigFunction(ctx, socket.bus, kSocketIdentityDevice, kSocketIdentityFunction), kRevisionRegister);
    return true;
}

}  // namespace

bool ProbeHub(NodeRecord& hub) {
    const LinkContext& ctx = *ContextOf(hub);
    // A vendor ID of 0 is an answer here: only all ones means no hub.
    if (Read16(HubIdentity(hub), kVendorIdRegister) == kVendorIdNone) {
        hub.present = 0;
        return false;
    }
    hub.revisionId = Read8(HubIdentity(hub), kRevisionRegister);
    return true;
}

void DiscoverNodes(LinkContext& ctx) {
    NodeRecord& hub0 = ctx.nodes[kHub0];
    hub0.present = 1;
    hub0.revisionId = Read8(HubIdentity(hub0), kRevisionRegister);

    // Hub 1 needs a bus range, the strap of hub 0 and an answer, tested in
    // that order: the strap is read only with a bus, the hub probed only
    // with the strap.
    NodeRecord& hub1 = ctx.nodes[kHub1];
    if (hub1.bus != 0) {
        const uint32_t strap = Read32(HubIdentity(hub0), kHubStrapRegister);
        if ((strap & kHubStrapSecondHub) != 0 && ProbeHub(hub1)) hub1.present = 1;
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

    const uint32_t links = Read32(HubControl(hub0), kHubSocketLinks);
    if ((links & kHubSingleSocket) == 0) {
        ctx.singleSocketMode = 0;
        SetStatusMajor(ctx, status::discovery::kTwoSockets);
        SetStatusMajor(ctx, status::discovery::kDone);
        return;
    }

    // The hub runs the platform as one socket and names the hub ports that
    // link to sockets; those ports count as trained whatever the scan finds.
    SetStatusMajor(ctx, status::discovery::kHubReportsSingle);
    for (int p = 0; p < kPortsPerNode; ++p) {
        if ((links & kHubPortLinkToSocket[p]) == 0) continue;
        if (!ctx.nodes[kSocket0 + p].present) FatalStop(ctx, kFatalDiscovery, kFatalMinorSocketSilent);
        hub0.ports[p].trained = 1;
    }
    ctx.singleSocketMode = 1;
    SetStatusMajor(ctx, status::discovery::kHubSingleDone);
    SetStatusMajor(ctx, status::discovery::kDone);
}

}  // namespace linkinit
