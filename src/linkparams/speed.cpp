#include "core/blocks.hpp"
#include "core/outcome.hpp"
#include "core/progress.hpp"
#include "linkparams/linkparams.hpp"
#include "core/regs/hub_control.hpp"
#include "core/regs/port_block0.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

// requestedSpeed values besides the speed codes 1..3.
constexpr uint8_t kRequestAutomatic = 0;
constexpr uint8_t kRequestSkip = 6;
constexpr uint8_t kRequestKeepCurrent = 0x20;




constexpr uint8_t kHubFieldSpeeds[4] = {1, 2, 3, kSpeedNone};

bool IsSpeedCode(uint8_t code) { return code >= 1 && code <= 3; }

void RequestSpeedChange(LinkContext& ctx, HostBlock& host, uint8_t code) {
    host.nextSpeedCode = code;
    RecordOutcome(ctx, host, kOutcomeSpeedChange);
}

}  // namespace

uint8_t SpeedCodeFromHubField(uint8_t field) { return kHubFieldSpeeds[field & hub_control::kFrequencyField.mask]; }

uint8_t FastestCommonSpeed(const LinkContext& ctx) {
    uint8_t lowest = 0xFF;
    ForEachTrainedPort(ctx, Nodes::Sockets, [&](const PortRecord& port, int) {
        if (port.ratioMax < lowest) lowest = port.ratioMax;
    });
    return SpeedCodeOfRatio(lowest);
}

bool AllSocketPortsSupport(const LinkContext& ctx, uint8_t speedCode) {
    const uint8_t ratio = RatioOfSpeedCode(speedCode);
    bool seen = false;
    for (int s = kSocket0; s <= kSocket1; ++s) {
        const NodeRecord& socket = ctx.nodes[s];
        if (!socket.present) continue;
        for (int i = 0; i < PortLimit(socket); ++i) {
            const PortRecord& port = socket.ports[i];
            if (!port.trained) continue;
            if (ratio < port.ratioMin || ratio > port.ratioMax) return false;
            seen = true;
        }
    }
    return seen;
}

uint8_t ReadHubSpeed(const LinkContext& ctx, uint8_t& field0, uint8_t& field1) {
    uint8_t fields[2] = {0, 0};
    for (int h = kHub0; h <= kHub1; ++h) {
        const NodeRecord& hub = ctx.nodes[h];
        if (!hub.present) continue;
        fields[h - kHub0] = static_cast<uint8_t>(
            Get(hub_control::kFrequencyField, Read32(HubControl(hub), hub_control::kFrequency)));
    }
    field0 = fields[0];
    field1 = fields[1];
    if (ctx.nodes[kHub0].present && ctx.nodes[kHub1].present && field0 != field1) return kSpeedUnknown;
    return SpeedCodeFromHubField(field0);
}

void ProgramNextRatio(LinkContext& ctx, uint8_t speedCode) {
    const uint8_t ratio = RatioOfSpeedCode(speedCode);
    SetStatusDetail(ctx, status::speed::kDetailRatio);
    ForEachTrainedPort(ctx, Nodes::Sockets, [&](const PortRecord& port, int) {
        WriteBlock32(port, kBlock0, block0::kSocketTargetRatio, Place(block0::kTargetRatio, ratio));
    });
}

void SelectLinkSpeed(LinkContext& ctx) {
    HostBlock& host = *HostOf(ctx);
    uint8_t req = host.requestedSpeed;
    if (req == kRequestSkip) return;
    if (!IsSpeedCode(req) && req != kRequestKeepCurrent) req = kRequestAutomatic;
    const bool followHubs = req == kRequestAutomatic || req == kRequestKeepCurrent;

    const uint8_t best = FastestCommonSpeed(ctx);
    uint8_t cur;
    uint8_t field0 = 0;
    uint8_t field1 = 0;
    if (host.assumeRequestedSpeed != 0 && !RevisionAtLeast(ctx.nodes[kHub0], 0x10)) {
        // Below hub revision 0x10, assumeRequestedSpeed stands in for the hubs' field.
        cur = req;
    } else {
        cur = ReadHubSpeed(ctx, field0, field1);
    }
    SetStatusMajor(ctx, status::speed::kStarted);

    if (cur == kSpeedUnknown) {
        // The hubs disagree: settle them on the request, or on the slower field.
        const uint8_t target = followHubs ? SpeedCodeFromHubField(field0 < field1 ? field0 : field1) : req;
        host.nextSpeedCode = target;
        SetStatusMajor(ctx, status::speed::kHubsDisagree);
        RecordOutcome(ctx, host, kOutcomeSpeedChange);
        return;
    }
    SetStatusMajor(ctx, status::speed::kHubKnown);

    if (best == kSpeedUnknown) {
        SetStatusMajor(ctx, status::speed::kNoSocketLimit);
        if (followHubs || req == cur) {
            ctx.targetSpeedCode = cur;
            SetStatusMajor(ctx, status::speed::kCurrentKept);
            ProgramNextRatio(ctx, cur);
            return;
        }
        SetStatusMajor(ctx, status::speed::kRequestDiffers);
        RequestSpeedChange(ctx, host, req);
        return;
    }

    uint8_t target = req == kRequestKeepCurrent ? cur : req;
    if (target != 0 && !AllSocketPortsSupport(ctx, target)) target = best;
    if (target == 0) target = best;
    SetStatusMajor(ctx, status::speed::kTargetChosen);

    if (target == cur) {
        SetStatusMajor(ctx, status::speed::kTargetProgrammed);
        ctx.targetSpeedCode = target;
        ProgramNextRatio(ctx, target);
        return;
    }
    SetStatusMajor(ctx, status::speed::kTargetDiffers);
    RequestSpeedChange(ctx, host, target);
}

}  // namespace linkinit
