#include "core/blocks.hpp"
#include "core/outcome.hpp"
#include "core/progress.hpp"
#include "linkparams/linkparams.hpp"
#include "linkparams/port_registers.hpp"

namespace linkinit {
namespace {

// Hub device 20 function 2.
constexpr uint32_t kHubLinkControlEnable = 0x1;
constexpr uint32_t kHubLinkControlA = 0x1C0;
constexpr uint32_t kHubLinkControlB = 0x1EC;
constexpr uint32_t kHubLinkControlBits = 0x3;

}  // namespace

void SetHubLinkControls(LinkContext& ctx) {
    for (int h = kHub0; h <= kHub1; ++h) {
        const NodeRecord& hub = ctx.nodes[h];
        if (!hub.present) continue;
        for (int i = 0; i < PortLimit(hub); ++i) {
            if (!hub.ports[i].trained) continue;
            UpdateHubControl32(ctx, hub, HubPortControlRegister(kHubPortControl, i), 0, kHubLinkControlEnable);
        }
        UpdateHubControl32(ctx, hub, kHubLinkControlA, 0, kHubLinkControlBits);
        UpdateHubControl32(ctx, hub, kHubLinkControlB, 0, kHubLinkControlBits);
    }
}

void RunLinkParameterPhase(LinkContext& ctx) {
    HostBlock& host = *HostOf(ctx);
    SetHubLinkControls(ctx);
    PostProgress(ctx, kPostLinkParams);
    PostProgress(ctx, kPostLinkParamChecks);
    if (host.linkParamEnable == 0) return;

    // Links already at operating speed: only the settings that may still drift.
    if (AllLinksAtSpeed(ctx)) {
        ApplyPortBit22Options(ctx);
        ApplyHubRevision13Tuning(ctx);
        return;
    }

    SelectLinkSpeed(ctx);
    if (ResetPending(host) || (host.runFlags & kStopBeforeSpeed)) return;

    PostProgress(ctx, kPostPortParams);
    ProgramPortParameters(ctx);
    ProgramUntrainedHubPorts(ctx);
    PostProgress(ctx, kPostLinkPairs);
    ProgramSocketLinkPairs(ctx);
}

}  // namespace linkinit
