#include "core/outcome.hpp"

#include "core/blocks.hpp"
#include "core/context.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

struct OutcomeRow {
    uint32_t flags;
    uint8_t resetType;  // kResetNone: left unchanged
};

// Indexed by OutcomeType; type 3 is handled apart (completion).
constexpr OutcomeRow kOutcomes[7] = {
    {0, kResetNone},                                                         // 0: none
    {kResultSpeedChange | kResultResetRequested, kResetSpeedChange},         // 1
    {kResultPortParameters | kResultResetRequested, kResetLinkParameters},   // 2
    {kResultComplete, kResetNone},                                           // 3
    {kResultHubAllocation | kResultResetRequested, kResetLinkParameters},    // 4
    {kResultLinkFeatures | kResultResetRequested, kResetLinkParameters},     // 5
    {kResultBit22 | kResultResetRequested, kResetLinkParameters},            // 6
};

}  // namespace

void RecordOutcome(LinkContext& ctx, HostBlock& host, OutcomeType type) {
    if (type < 7) {
        host.resultFlags = host.resultFlags | kOutcomes[type].flags;
        if (kOutcomes[type].resetType != kResetNone) host.resetType = kOutcomes[type].resetType;
        if (type == kOutcomeComplete) host.linkSpeedCode = DetermineLinkSpeedCode(ctx);
    }
    if (AllLinksAtSpeed(ctx)) host.resultFlags = host.resultFlags | kResultAllAtSpeed;
}

uint8_t DetermineLinkSpeedCode(const LinkContext& ctx) {
    for (int s = kSocket0; s <= kSocket1; ++s) {
        const NodeRecord& node = ctx.nodes[s];
        if (!node.present) continue;
        for (int i = 0; i < PortLimit(node); ++i) {
            const PortRecord& port = node.ports[i];
            if (port.trained) return SpeedCodeOfRatio(port.ratioCurrent);
        }
    }
    return kSpeedUnknown;
}

bool AllLinksAtSpeed(const LinkContext& ctx) {
    uint8_t sum = 0;
    ForEachTrainedPort(ctx, Nodes::All, [&](const PortRecord& port, int) { sum = static_cast<uint8_t>(sum + port.atSpeed); });
    const uint8_t hubs = CountPresentHubs(ctx);
    // The number of link ends of the full topology.
    if (ctx.singleSocketMode == 1) return (hubs == 2 && sum == 4) || (hubs == 1 && sum == 2);
    return (hubs == 2 && sum == 8) || (hubs == 1 && sum == 6);
}

bool ResetPending(const HostBlock& host) {
    if (host.resetType == 0) return false;
    const uint32_t f = host.resultFlags;
    return (f & kResultHubAllocation) || (f & kResultLinkFeatures) ||
           ((f & kResultPortParameters) && host.linkParamEnable != 0) || (f & kResultSpeedChange);
}

}  // namespace linkinit
