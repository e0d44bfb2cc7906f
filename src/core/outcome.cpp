#include "core/outcome.hpp"

#include "core/blocks.hpp"
#include "core/context.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

struct __attribute__((packed)) OutcomeRow {
    uint16_t flags;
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

// Expanded in RecordOutcome, the module's one use. DetermineLinkSpeedCode is
// the tests' entry to the same code; the module calls RecordOutcome.
[[gnu::always_inline]] inline uint8_t FirstSocketLinkSpeed(const LinkContext& ctx) {
    // The socket ports in order, socket 0's first: one loop over the four
    // places is shorter than a port loop for each socket.
    for (int k = 0; k < 2 * kPortsPerNode; ++k) {
        const NodeRecord& node = ctx.nodes[kSocket0 + k / kPortsPerNode];
        const int i = k % kPortsPerNode;
        // i is 0 or 1: below the port limit is below portCount.
        if (node.present && i < node.portCount && node.ports[i].trained) {
            return SpeedCodeOfRatio(node.ports[i].ratioCurrent);
        }
    }
    return kSpeedUnknown;
}

}  // namespace

void RecordOutcome(LinkContext& ctx, HostBlock& host, OutcomeType type) {
    if (type < 7) {
        host.resultFlags = host.resultFlags | kOutcomes[type].flags;
        if (kOutcomes[type].resetType != kResetNone) host.resetType = kOutcomes[type].resetType;
        if (type == kOutcomeComplete) host.linkSpeedCode = FirstSocketLinkSpeed(ctx);
    }
    if (AllLinksAtSpeed(ctx)) host.resultFlags = host.resultFlags | kResultAllAtSpeed;
}

uint8_t DetermineLinkSpeedCode(const LinkContext& ctx) { return FirstSocketLinkSpeed(ctx); }

bool AllLinksAtSpeed(const LinkContext& ctx) {
    uint8_t sum = 0;
    ForEachTrainedPort(ctx, Nodes::All, [&](const PortRecord& port, int) { sum = static_cast<uint8_t>(sum + port.atSpeed); });
    const uint8_t hubs = CountPresentHubs(ctx);
    // The number of link ends of the full topology: 2 or 4 with one socket
    // (one hub or two), 6 or 8 with two sockets.
    const uint8_t ends = static_cast<uint8_t>(2 * hubs + (ctx.singleSocketMode == 1 ? 0 : 4));
    return hubs != 0 && sum == ends;
}

bool ResetPending(const HostBlock& host) {
    if (host.resetType == 0) return false;
    const uint32_t f = host.resultFlags;
    return (f & (kResultHubAllocation | kResultLinkFeatures | kResultSpeedChange)) != 0 ||
           ((f & kResultPortParameters) && host.linkParamEnable != 0);
}

}  // namespace linkinit
