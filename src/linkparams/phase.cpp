#include "core/blocks.hpp"
#include "core/outcome.hpp"
#include "core/progress.hpp"
#include "linkparams/linkparams.hpp"
#include "core/regs/hub_control.hpp"
#include "core/regs/hub_port_control.hpp"
#include "core/walk.hpp"

namespace linkinit {
void SetHubLinkControls(LinkContext& ctx) {
    ForEachPresentNode(ctx, Nodes::Hubs, [&](const NodeRecord& hub) {
        const Function control = HubControl(hub);
        ForEachTrainedPort(hub, [&](const PortRecord&, int i) {
            SetBits32(control, hub_port_control::ForPort(hub_port_control::kControl, i),
                      Bits(hub_port_control::kControlEnable));
        });
        SetBits32(control, hub_control::kLinkControlA, Bits(hub_control::kLinkControlBits));
        SetBits32(control, hub_control::kLinkControlB, Bits(hub_control::kLinkControlBits));
    });
}

void RunLinkParameterPhase(LinkContext& ctx) {
    HostBlock& host = *HostOf(ctx);
    SetHubLinkControls(ctx);
    PostProgress(ctx, kPostLinkParams);
    PostProgress(ctx, kPostLinkParamChecks);
    // A zero here still leaves the hub controls set and both progress codes posted.
    if (host.linkParamEnable == 0) return;

    // Links already at operating speed: only the settings that may still drift.
    if (AllLinksAtSpeed(ctx)) {
        ApplyPortBit22Options(ctx);
        ApplyHubRevision13Tuning(ctx);
        return;
    }

    SelectLinkSpeed(ctx);
    // On a speed change SelectLinkSpeed fills host.nextSpeedCode but not ctx.targetSpeedCode, so
    // continuing would pick sets by a stale code.
    if (ResetPending(host) || (host.runFlags & kStopBeforeSpeed)) return;

    PostProgress(ctx, kPostPortParams);
    // This also applies the bit 22 options, hence no separate call on this path.
    ProgramPortParameters(ctx);
    ProgramUntrainedHubPorts(ctx);
    PostProgress(ctx, kPostLinkPairs);
    ProgramSocketLinkPairs(ctx);
}

}  // namespace linkinit
