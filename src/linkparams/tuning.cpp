#include "core/blocks.hpp"
#include "core/context.hpp"
#include "linkparams/linkparams.hpp"
#include "core/predicates.hpp"
#include "core/regs/hub_port_control.hpp"
#include "core/regs/port_block0.hpp"
#include "core/regs/port_block0_hub.hpp"
#include "core/regs/port_block1.hpp"
#include "core/walk.hpp"

namespace linkinit {

LINKINIT_PER_THREAD SweepEntry SweepTable[kSweepSteps];

namespace {

// The far hub port's state byte after each step.
constexpr uint8_t kStateStop = 0x40;
constexpr uint8_t kStateHigh = 0x50;
constexpr uint8_t kStateLow = 0x30;

constexpr uint8_t kSweepFirstValue = 0xF0;
constexpr uint8_t kSweepStep = 0x10;
constexpr uint8_t kNoMatchValue = 0x41;

// Addends of the choice, by state and by whether both registers read 0.
constexpr uint8_t kAddHighQuiet = 2;
constexpr uint8_t kAddLowActive = 3;
constexpr uint8_t kAddHighActive = 4;
constexpr uint8_t kAddLowQuiet = 5;

// The hubs whose links are tuned (asked of present hubs only).
bool IsTunedHub(const NodeRecord& hub) { return RevisionIs(hub, 0x13); }

void WriteSweepField(Function b0, uint32_t reg, uint8_t value) {
    Update32(b0, reg, Bits(block0::kTuningField), Place(block0::kTuningField, value));
}

// The field for a search that met no stop state, from the recorded steps.
// Out of line: expanded into its one caller the module is larger
// (docs/budgets.md).
[[gnu::noinline]] uint8_t ChooseSweepValue() {
    for (int k = 0; k < kSweepSteps; ++k) {
        const SweepEntry& e = SweepTable[k];
        const bool quiet = e.peerA10 == 0 && e.peerA14 == 0;
        if (e.peerState == kStateHigh) return static_cast<uint8_t>(e.value + (quiet ? kAddHighQuiet : kAddHighActive));
        if (e.peerState == kStateLow) return static_cast<uint8_t>(e.value + (quiet ? kAddLowQuiet : kAddLowActive));
    }
    return kNoMatchValue;
}

// The two searches, by the kind of link: the own end's registers, the end
// that applies each step, and whether the step that stops the search is
// recorded.
struct LinkSearch {
    uint16_t modeRegister;
    uint16_t fieldRegister;
    bool appliesOnOwnEnd;
    bool recordsStop;
};
// From a socket port to a hub: each step applied on the hub's end, every
// step recorded.
constexpr LinkSearch kSocketToHubSearch = {block0::kMode.socket, block0::kGroup3.socket, false, true};
// Between the hubs: applied on the own end, the stop step not recorded.
constexpr LinkSearch kHubToHubSearch = {block0::kMode.hub, block0::kGroup3.hub, true, false};

// Steps the field of `port` from 0xF0 down to 0x00 while watching the far
// end `far`, stopping at the first step whose state byte reads 0x40; without
// such a step the field is set from the recorded steps.
void SearchLinkField(const PortRecord& port, const PortRecord& far, const LinkSearch& search) {
    const Function own = BlockFunction(port, kBlock0);
    const Function peer = BlockFunction(far, kBlock0);
    FillMemory(SweepTable, 0, sizeof SweepTable, 1);
    SetBits32(own, search.modeRegister, Bits(block0::kModeSearch));
    for (int j = 0; j < kSweepSteps; ++j) {
        const uint8_t value = static_cast<uint8_t>(kSweepFirstValue - kSweepStep * j);
        SweepEntry& entry = SweepTable[j];
        entry.value = value;
        WriteSweepField(own, search.fieldRegister, value);
        SetHubPortBit0(search.appliesOnOwnEnd ? port : far);
        const uint8_t state = static_cast<uint8_t>(Get(block0::kHubPeerStateByte, Read32(peer, block0::kHubPeerState)));
        if (!search.recordsStop && state == kStateStop) return;
        entry.peerState = state;
        entry.peerA10 = Read32(peer, block0::kHubPeerA10);
        entry.peerA14 = Read32(peer, block0::kHubPeerA14);
        if (state == kStateStop) return;
    }
    WriteSweepField(own, search.fieldRegister, ChooseSweepValue());
    SetHubPortBit0(far);
}

// Bit 31 of a hub-to-hub link end, held during the search. Out of line: its
// two calls expanded make the module larger (docs/budgets.md).
[[gnu::noinline]] void SetHoldBit31(const PortRecord& port, bool on) {
    UpdateBlock32(port, kBlock0, block0::kHubHold, Bits(block0::kHubToHubSearchHold), on ? Bits(block0::kHubToHubSearchHold) : 0);
}

// The search holds each tuned hub's trained ports (group 1 bit 5 cleared);
// afterwards their link control is restored and the bit set again.
void SetTunedHubPortHolds(LinkContext& ctx, bool restore) {
    using namespace hub_port_control;
    ForEachPresentNode(ctx, Nodes::Hubs, [&](const NodeRecord& hub) {
        if (!IsTunedHub(hub)) return;
        const Function control = HubControl(hub);
        ForEachTrainedPort(hub, [&](const PortRecord&, int i) {
            // Port i's registers sit ForPort(0, i) above port 0's.
            const uint32_t port = ForPort(0, i);
            if (restore) Write32(control, kControl + port, kControlRestoreValue);
            Update32(control, kGroup1 + port, restore ? 0 : Bits(kGroup1Hold), restore ? Bits(kGroup1Hold) : 0);
        });
    });
}

// The trained hub ports whose links end on the other hub, in walk order
// (hub 0's ports, then hub 1's): a hub-to-hub link appears once from each
// of its ends.
struct HubToHubPorts {
    const PortRecord* ports[2 * kPortsPerNode];
    int count;
};

HubToHubPorts FindHubToHubPorts(const LinkContext& ctx) {
    HubToHubPorts found;
    found.count = 0;
    ForEachTrainedPort(ctx, Nodes::Hubs, [&](const PortRecord& port, int) {
        if (PeerOnHub(port)) found.ports[found.count++] = &port;
    });
    return found;
}

void SetHubToHubBit31(const HubToHubPorts& links, bool on) {
    for (int k = 0; k < links.count; ++k) {
        SetHoldBit31(*links.ports[k], on);
        SetHoldBit31(*PeerOf(*links.ports[k]), on);
    }
}

// Bit 22 of the first hub-to-hub link, its near end first; the number of
// link ends written (0..2).
uint8_t SetHubToHubBit22(const HubToHubPorts& links, bool on) {
    if (links.count == 0) return 0;
    const PortRecord& port = *links.ports[0];
    const uint8_t near = WritePortBit22(port, on);
    const uint8_t written = static_cast<uint8_t>(near + WritePortBit22(*PeerOf(port), on));
    if (written != 0) SetHubPortBit0(port);
    return written;
}

}  // namespace

void SetHubPortBit0(const PortRecord& hubPort) {
    SetBlockBits32(hubPort, kBlock0, block0::kMode.hub, Bits(block0::kModeApply));
    const LinkContext& ctx = *ContextOf(hubPort);
    if (IsSingleSocketMode(ctx)) return;
    // The (first present) boot socket's hub-facing links take the step on
    // their hub ends too.
    const NodeRecord& socket0 = ctx.nodes[kSocket0];
    const NodeRecord& boot = socket0.present && socket0.isBootSocket ? socket0 : ctx.nodes[kSocket1];
    if (!boot.present || !boot.isBootSocket) return;
    ForEachTrainedPort(boot, [&](const PortRecord& port, int) {
        if (PeerOnHub(port)) SetBlockBits32(*PeerOf(port), kBlock0, block0::kMode.hub, Bits(block0::kModeApply));
    });
}

void TuneSocketToHubLinks(LinkContext& ctx) {
    ForEachTrainedPort(ctx, Nodes::Sockets, [&](const PortRecord& port, int) {
        if (!PeerOnHub(port)) return;
        const PortRecord& far = *PeerOf(port);
        if (!RevisionIs(*NodeOf(far), 0x13)) return;
        SearchLinkField(port, far, kSocketToHubSearch);
    });
}

void TuneHubToHubLinks(LinkContext& ctx) {
    if (!BothHubsPresent(ctx)) return;
    const HubToHubPorts links = FindHubToHubPorts(ctx);
    SetHubToHubBit31(links, true);
    const uint8_t cleared = SetHubToHubBit22(links, false);
    // The link is searched once from each of its ends on a tuned hub.
    for (int k = 0; k < links.count; ++k) {
        const PortRecord& port = *links.ports[k];
        if (!IsTunedHub(*NodeOf(port))) continue;
        SearchLinkField(port, *PeerOf(port), kHubToHubSearch);
    }
    if (cleared != 0) SetHubToHubBit22(links, true);
    SetHubToHubBit31(links, false);
}

void ApplyHubRevision13Tuning(LinkContext& ctx) {
    // Every present hub must be of revision 0x13; an absent hub's record
    // keeps revision 0.
    const int tuned = RevisionIs(ctx.nodes[kHub0], 0x13) + RevisionIs(ctx.nodes[kHub1], 0x13);
    if (tuned != (BothHubsPresent(ctx) ? 2 : 1)) return;
    SetTunedHubPortHolds(ctx, false);
    TuneSocketToHubLinks(ctx);
    TuneHubToHubLinks(ctx);
    SetTunedHubPortHolds(ctx, true);
    ForEachTrainedPort(ctx, Nodes::Sockets, [&](const PortRecord& port, int) {
        if (port.peerIsHub) SetBlockBits32(port, kBlock1, block1::kSocketLink, Bits(block1::kSocketLinkTuned));
    });
}

}  // namespace linkinit
