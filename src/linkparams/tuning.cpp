#include "core/blocks.hpp"
#include "core/context.hpp"
#include "linkparams/linkparams.hpp"
#include "linkparams/port_registers.hpp"
#include "core/predicates.hpp"
#include "core/regs/hub_port_control.hpp"

namespace linkinit {

SweepEntry SweepTable[kSweepSteps];

namespace {

// Mode register bits: bit 3 arms the search, bit 0 applies a field.
constexpr uint32_t kModeSearchBit = 1u << 3;
constexpr uint32_t kModeApplyBit = 1u << 0;

// The searched field, bits 23:16 of the port's parameter group 3 register.
constexpr uint32_t kSweepFieldShift = 16;
constexpr uint32_t kSweepField = 0xFFu << kSweepFieldShift;

// What the far hub port reports after each step.
constexpr uint32_t kPeerStateRegister = 0x860;  // state byte in bits 31:24
constexpr uint32_t kPeerStateShift = 24;
constexpr uint32_t kPeerA10Register = 0xA10;
constexpr uint32_t kPeerA14Register = 0xA14;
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

// Held during the hub-to-hub search on both of its ends.
constexpr uint32_t kHubHoldRegister = 0xFFC;
constexpr uint32_t kHubHoldBit31 = 1u << 31;

// Socket port block 1: bits 20:19 set on hub-facing ports afterwards.
constexpr uint32_t kSocketLinkRegister = 0x50;
constexpr uint32_t kSocketLinkTunedBits = 0x180000;

bool IsTunedHub(const NodeRecord& node) { return node.present && node.revisionId == kHubRevision13; }

// A trained port whose far end is a hub port (a socket's link to a hub, or
// the hub-to-hub link seen from a hub). A port without a peer is no link.
bool FacesHubPort(const PortRecord& port) { return port.trained && PeerOnHub(port); }

void WriteSweepField(const PortRecord& port, uint32_t reg, uint8_t value) {
    UpdateBlock32(port, kBlock0, reg, kSweepField, static_cast<uint32_t>(value) << kSweepFieldShift);
}

uint8_t ChooseSweepValue() {
    for (int k = 0; k < kSweepSteps; ++k) {
        const SweepEntry& e = SweepTable[k];
        const bool quiet = e.peerA10 == 0 && e.peerA14 == 0;
        if (e.peerState == kStateHigh) return static_cast<uint8_t>(e.value + (quiet ? kAddHighQuiet : kAddHighActive));
        if (e.peerState == kStateLow) return static_cast<uint8_t>(e.value + (quiet ? kAddLowQuiet : kAddLowActive));
    }
    return kNoMatchValue;
}

// Steps the field of `port` from 0xF0 down to 0x00 while watching the far
// end `far`, stopping at the first step whose state byte reads 0x40; without
// such a step the field is set from the recorded steps. A socket-to-hub
// search applies each step on the far end and records every step; the
// hub-to-hub search applies it on its own end and records nothing for the
// step that stops it.
void SearchLinkField(const PortRecord& port, const PortRecord& far, uint32_t modeRegister, uint32_t fieldRegister,
                     bool hubToHub) {
    FillMemory(SweepTable, 0, sizeof SweepTable, 1);
    UpdateBlock32(port, kBlock0, modeRegister, 0, kModeSearchBit);
    for (int j = 0; j < kSweepSteps; ++j) {
        const uint8_t value = static_cast<uint8_t>(kSweepFirstValue - kSweepStep * j);
        SweepEntry& entry = SweepTable[j];
        entry.value = value;
        WriteSweepField(port, fieldRegister, value);
        SetHubPortBit0(hubToHub ? port : far);
        const uint8_t state = static_cast<uint8_t>(ReadBlock32(far, kBlock0, kPeerStateRegister) >> kPeerStateShift);
        if (hubToHub && state == kStateStop) return;
        entry.peerState = state;
        entry.peerA10 = ReadBlock32(far, kBlock0, kPeerA10Register);
        entry.peerA14 = ReadBlock32(far, kBlock0, kPeerA14Register);
        if (state == kStateStop) return;
    }
    WriteSweepField(port, fieldRegister, ChooseSweepValue());
    SetHubPortBit0(far);
}

void SetHoldBit31(const PortRecord& port, bool on) {
    UpdateBlock32(port, kBlock0, kHubHoldRegister, kHubHoldBit31, on ? kHubHoldBit31 : 0);
}

}  // namespace

void SetHubPortBit0(const PortRecord& hubPort) {
    UpdateBlock32(hubPort, kBlock0, kHubModeRegister, 0, kModeApplyBit);
    const LinkContext& ctx = *ContextOf(hubPort);
    if (IsSingleSocketMode(ctx)) return;
    // The boot socket's hub-facing links take the step on their hub ends too.
    for (int s = kSocket0; s <= kSocket1; ++s) {
        const NodeRecord& socket = ctx.nodes[s];
        if (!socket.present || !socket.isBootSocket) continue;
        for (int i = 0; i < PortLimit(socket); ++i) {
            const PortRecord& port = socket.ports[i];
            if (FacesHubPort(port)) UpdateBlock32(*PeerOf(port), kBlock0, kHubModeRegister, 0, kModeApplyBit);
        }
        return;
    }
}

uint8_t SetHubToHubBit22(LinkContext& ctx, bool on) {
    for (int h = kHub0; h <= kHub1; ++h) {
        const NodeRecord& hub = ctx.nodes[h];
        if (!hub.present) continue;
        for (int i = 0; i < PortLimit(hub); ++i) {
            const PortRecord& port = hub.ports[i];
            if (!FacesHubPort(port)) continue;
            // Only the first hub-to-hub link is handled.
            const PortRecord& far = *PeerOf(port);
            const uint8_t a = on ? SetPortBit22(port) : ClearPortBit22(port);
            const uint8_t b = on ? SetPortBit22(far) : ClearPortBit22(far);
            if (a + b != 0) SetHubPortBit0(port);
            return static_cast<uint8_t>(a + b);
        }
    }
    return 0;
}

void SetHubToHubBit31(LinkContext& ctx, bool on) {
    for (int h = kHub0; h <= kHub1; ++h) {
        const NodeRecord& hub = ctx.nodes[h];
        if (!hub.present) continue;
        for (int i = 0; i < PortLimit(hub); ++i) {
            const PortRecord& port = hub.ports[i];
            if (!FacesHubPort(port)) continue;
            SetHoldBit31(port, on);
            SetHoldBit31(*PeerOf(port), on);
        }
    }
}

void ClearHubPortControlBit5(LinkContext& ctx) {
    for (int h = kHub0; h <= kHub1; ++h) {
        const NodeRecord& hub = ctx.nodes[h];
        if (!IsTunedHub(hub)) continue;
        for (int i = 0; i < PortLimit(hub); ++i) {
            if (hub.ports[i].trained) {
                Update32(HubControl(hub), hub_port_control::ForPort(hub_port_control::kGroup1, i),
                         Bits(hub_port_control::kGroup1Hold), 0);
            }
        }
    }
}

void RestoreHubPortControls(LinkContext& ctx) {
    for (int h = kHub0; h <= kHub1; ++h) {
        const NodeRecord& hub = ctx.nodes[h];
        if (!IsTunedHub(hub)) continue;
        for (int i = 0; i < PortLimit(hub); ++i) {
            if (!hub.ports[i].trained) continue;
            Write32(HubControl(hub), hub_port_control::ForPort(hub_port_control::kControl, i),
                    hub_port_control::kControlRestoreValue);
            Update32(HubControl(hub), hub_port_control::ForPort(hub_port_control::kGroup1, i), 0,
                     Bits(hub_port_control::kGroup1Hold));
        }
    }
    for (int s = kSocket0; s <= kSocket1; ++s) {
        const NodeRecord& socket = ctx.nodes[s];
        if (!socket.present) continue;
        for (int i = 0; i < PortLimit(socket); ++i) {
            const PortRecord& port = socket.ports[i];
            if (port.trained && port.peerIsHub) {
                UpdateBlock32(port, kBlock1, kSocketLinkRegister, 0, kSocketLinkTunedBits);
            }
        }
    }
}

void TuneSocketToHubLinks(LinkContext& ctx) {
    for (int s = kSocket0; s <= kSocket1; ++s) {
        const NodeRecord& socket = ctx.nodes[s];
        if (!socket.present) continue;
        for (int i = 0; i < PortLimit(socket); ++i) {
            const PortRecord& port = socket.ports[i];
            if (!FacesHubPort(port)) continue;
            const PortRecord& far = *PeerOf(port);
            if (NodeOf(far)->revisionId != kHubRevision13) continue;
            SearchLinkField(port, far, kSocketModeRegister, kSocketGroup3, false);
        }
    }
}

void TuneHubToHubLinks(LinkContext& ctx) {
    if (!BothHubsPresent(ctx)) return;
    SetHubToHubBit31(ctx, true);
    const uint8_t cleared = SetHubToHubBit22(ctx, false);
    // The link is searched once from each of its ends.
    for (int h = kHub0; h <= kHub1; ++h) {
        const NodeRecord& hub = ctx.nodes[h];
        if (!IsTunedHub(hub)) continue;
        for (int i = 0; i < PortLimit(hub); ++i) {
            const PortRecord& port = hub.ports[i];
            if (FacesHubPort(port)) SearchLinkField(port, *PeerOf(port), kHubModeRegister, kHubGroup3, true);
        }
    }
    if (cleared != 0) SetHubToHubBit22(ctx, true);
    SetHubToHubBit31(ctx, false);
}

void ApplyHubRevision13Tuning(LinkContext& ctx) {
    // Every present hub must be of revision 0x13; an absent hub's record
    // keeps revision 0.
    const int tuned = (ctx.nodes[kHub0].revisionId == kHubRevision13) + (ctx.nodes[kHub1].revisionId == kHubRevision13);
    if (tuned != (BothHubsPresent(ctx) ? 2 : 1)) return;
    ClearHubPortControlBit5(ctx);
    TuneSocketToHubLinks(ctx);
    TuneHubToHubLinks(ctx);
    RestoreHubPortControls(ctx);
}

}  // namespace linkinit
