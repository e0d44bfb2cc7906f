// The link settings stage: settings of the trained links that take effect
// only across a reset. Each one is compared first and reprogrammed only when
// it differs, so the boot after the reset finds them in place and records
// nothing.
#include "core/blocks.hpp"
#include "core/outcome.hpp"
#include "core/progress.hpp"
#include "linksettings/linksettings.hpp"
#include "core/regs/port_block0_hub.hpp"
#include "core/regs/port_block1.hpp"

namespace linkinit {
namespace {

// The seven allocation fields, from bits 30:28 down to 6:0; the last is
// 112 - the fourth - 11 * the fifth.
constexpr uint32_t Allocation(uint32_t f30, uint32_t f26, uint32_t f22, uint32_t f18, uint32_t f14, uint32_t f10,
                              uint32_t f6) {
    using namespace block1;
    return Place(kAllocation30To28, f30) | Place(kAllocation26To24, f26) | Place(kAllocation22To20, f22) |
           Place(kAllocation18To16, f18) | Place(kAllocation14To12, f14) | Place(kAllocation10To8, f10) |
           Place(kAllocation6To0, f6);
}
constexpr uint32_t kDefaultAllocation = Allocation(1, 1, 1, 1, 1, 1, 100);
constexpr uint32_t kAlternativeAllocation = Allocation(1, 1, 1, 3, 4, 1, 65);
static_assert(kDefaultAllocation == 0x11111164 && kAlternativeAllocation == 0x11134141);

// The alternative allocation suits a platform with hub 0 as its only hub;
// a second hub, or any other profile value, keeps the default one. (Hub 0 is
// always present after discovery; requiring it keeps the comparison and the
// programming, which only reaches hub 0 in this case, on the same ports.)
bool UseAlternativeAllocation(const LinkContext& ctx) {
    return AlternativeProfileRequested(*HostOf(ctx)) && ctx.nodes[kHub0].present && !ctx.nodes[kHub1].present;
}

}  // namespace

bool HubAllocationMatches(LinkContext& ctx) {
    const uint32_t expected = UseAlternativeAllocation(ctx) ? kAlternativeAllocation : kDefaultAllocation;
    return RunHubPortStep(ctx, HubPortStep::CompareAllocation, expected & block1::kHubAllocationFields);
}

void ProgramHubAllocation(LinkContext& ctx) {
    if (UseAlternativeAllocation(ctx)) {
        // Hub 0 is then the only hub.
        RunHubPortStep(ctx, HubPortStep::AlternativeAllocation, kAlternativeAllocation);
        return;
    }
    RunHubPortStep(ctx, HubPortStep::DefaultAllocation, kDefaultAllocation);
    SetStatusMinor(ctx, status::link_settings::kMinorDefaultDone);
}

void SetHubToHubMarker(LinkContext& ctx) {
    const NodeRecord& hub = ctx.nodes[kHub1];
    if (!hub.present) return;
    // Hub 0 is the hub on bus 0; a port without a peer faces nothing.
    const PortRecord* chosen = nullptr;
    for (int i = 0; i < PortLimit(hub) && chosen == nullptr; ++i) {
        const PortRecord& port = hub.ports[i];
        if (port.peer != 0 && PortOnBusZero(*PeerOf(port))) chosen = &port;
    }
    if (chosen == nullptr) FatalStop(ctx, kFatalLinkSettings, kFatalMinorNoHubToHubPort);
    // Hub 1's port facing hub 0 carries the hub-to-hub marker.
    SetBlockBits32(*chosen, kBlock0, block0::kHubHold, Bits(block0::kHubToHubMarker));
}

void ApplyLinkSettings(LinkContext& ctx) {
    HostBlock& host = *HostOf(ctx);
    SetStatusMajor(ctx, status::link_settings::kAllocation);
    if (!HubAllocationMatches(ctx)) {
        ProgramHubAllocation(ctx);
        RecordOutcome(ctx, host, kOutcomeHubAllocation);
    }
    SetHubToHubMarker(ctx);

    SetStatusMajor(ctx, status::link_settings::kFeatures);
    SetStatusMinor(ctx, status::link_settings::kMinorRevisionBits);
    RunHubPortStep(ctx, HubPortStep::Revision13Bits);
    const bool featuresChanged = NegotiateLinkFeatures(ctx);
    // Under the status minor the last pass posts (hub port fields); not
    // negotiated and never a change: every trained hub port, whatever the far
    // end, with or without a peer.
    RunHubPortStep(ctx, HubPortStep::PortFields);
    RunHubPortStep(ctx, HubPortStep::PortProfile);
    if (featuresChanged) RecordOutcome(ctx, host, kOutcomeLinkFeatures);
    ApplyRevision10HubSettings(ctx);
    WriteHubPortConstants(ctx);
    SetStatusMajor(ctx, status::link_settings::kDone);
}

}  // namespace linkinit
