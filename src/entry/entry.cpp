#include <linkinit/entry.hpp>

#include "core/access.hpp"
#include "core/context.hpp"
#include "core/outcome.hpp"
#include "core/progress.hpp"
#include "core/walk.hpp"
#include "hubconfig/hubconfig.hpp"
#include "linkparams/linkparams.hpp"
#include "linksettings/linksettings.hpp"
#include "routing/routing.hpp"
#include "topology/topology.hpp"

using namespace linkinit;

// Unmangled, with stack arguments on i386 whatever the rest of the module is
// compiled with (LINKINIT_CALL): the one function the calling firmware links.
void LINKINIT_CALL LinkInitEntry(HostBlock* host) {
    LinkContext& ctx = host->linkContext;
    FillMemory(&ctx, 0, sizeof(LinkContext), 1);
    InitLinkContext(ctx, *host);

    PostProgress(ctx, kPostInitDone);
    AssignNodeBuses(ctx);
    PostProgress(ctx, kPostPublish);
    PublishContextAddress(ctx);
    PostProgress(ctx, kPostDiscovery);
    DiscoverNodes(ctx);
    PostProgress(ctx, kPostPortRecords);
    InitPortRecords(ctx);
    PostProgress(ctx, kPostValidation);
    ValidateTopology(ctx);

    ForEachPresentNode(ctx, Nodes::Hubs, [&](NodeRecord& hub) { ProgramHubPortControls(ctx, hub); });
    RunLinkParameterPhase(ctx);

    // First stopping point: a speed change needs a reset, or the caller asked.
    const bool stopBeforeSpeed = (host->runFlags & kStopBeforeSpeed) != 0;
    if (stopBeforeSpeed || (host->resetType != 0 && (host->resultFlags & kResultSpeedChange))) {
        SetStatusMajor(ctx, stopBeforeSpeed ? kExitStoppedBeforeSpeed : kExitResetAfterSpeed);
        return;
    }

    PostProgress(ctx, kPostLinkSettings);
    ApplyLinkSettings(ctx);

    // Second stopping point.
    const bool stopBeforeRouting = (host->runFlags & kStopBeforeRouting) != 0;
    if (stopBeforeRouting || ResetPending(*host)) {
        PostProgress(ctx, stopBeforeRouting ? kExitStoppedBeforeRouting : kExitResetAfterSettings);
        return;
    }

    ApplyAllocationProfile(ctx);
    PostProgress(ctx, kPostNodeMasks);
    ProgramHubNodeMasks(ctx);
    PostProgress(ctx, kPostRouteTables);
    ProgramRouteTables(ctx);
    PostProgress(ctx, kPostHubConfig);
    ConfigureHubs(ctx);
    PostProgress(ctx, kPostFinalHub);
    FinishHubSettings(ctx);
    PostProgress(ctx, kPostOutcome);
    RecordOutcome(ctx, *host, kOutcomeComplete);
    PostProgress(ctx, kExitDone);
}
