#include "core/blocks.hpp"
#include "core/outcome.hpp"
#include "core/progress.hpp"
#include "linkparams/linkparams.hpp"
#include "core/regs/hub_control.hpp"
#include "core/regs/port_block0_socket.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

// requestedSpeed values besides the three speed codes.
constexpr uint8_t kRequestAutomatic = 0;
constexpr uint8_t kRequestSkip = 6;
constexpr uint8_t kRequestKeepCurrent = 0x20;

// The speed code of each value of a hub's frequency field.
constexpr uint8_t kHubFieldSpeeds[4] = {kSpeedRatio18, kSpeedRatio22, kSpeedRatio24, kSpeedNone};

void ProgramNextRatio(LinkContext& ctx, uint8_t speedCode) {
    const uint8_t ratio = RatioOfSpeedCode(speedCode);
    SetStatusDetail(ctx, status::speed::kDetailRatio);
    ForEachTrainedPort(ctx, Nodes::Sockets, [&](const PortRecord& port, int) {
        WriteBlock32(port, kBlock0, block0::kSocketTargetRatio, Place(block0::kTargetRatio, ratio));
    });
}

// The hub's frequency field; out of line, as its two uses are shorter so.
[[gnu::noinline]] uint8_t HubFrequencyField(const NodeRecord& hub) {
    return static_cast<uint8_t>(Get(hub_control::kFrequencyField, Read32(HubControl(hub), hub_control::kFrequency)));
}

// What the trained socket ports allow: the lowest ratioMax (0xFF without a
// trained port), and whether every one of them takes `ratio`.
struct SocketPortLimits {
    uint8_t lowestMax;
    bool seen;
    bool allSupport;
};

SocketPortLimits ScanSocketPorts(const LinkContext& ctx, uint8_t ratio) {
    SocketPortLimits limits = {0xFF, false, true};
    ForEachTrainedPort(ctx, Nodes::Sockets, [&](const PortRecord& port, int) {
        if (port.ratioMax < limits.lowestMax) limits.lowestMax = port.ratioMax;
        if (ratio < port.ratioMin || ratio > port.ratioMax) limits.allSupport = false;
        limits.seen = true;
    });
    return limits;
}

}  // namespace

uint8_t SpeedCodeFromHubField(uint8_t field) { return kHubFieldSpeeds[field & hub_control::kFrequencyField.mask]; }

uint8_t FastestCommonSpeed(const LinkContext& ctx) { return SpeedCodeOfRatio(ScanSocketPorts(ctx, 0).lowestMax); }

bool AllSocketPortsSupport(const LinkContext& ctx, uint8_t speedCode) {
    const SocketPortLimits limits = ScanSocketPorts(ctx, RatioOfSpeedCode(speedCode));
    return limits.seen && limits.allSupport;
}

uint8_t ReadHubSpeed(const LinkContext& ctx, uint8_t& field0, uint8_t& field1) {
    const NodeRecord& hub0 = ctx.nodes[kHub0];
    const NodeRecord& hub1 = ctx.nodes[kHub1];
    field0 = hub0.present ? HubFrequencyField(hub0) : 0;
    field1 = hub1.present ? HubFrequencyField(hub1) : 0;
    if (hub0.present && hub1.present && field0 != field1) return kSpeedUnknown;
    return SpeedCodeFromHubField(field0);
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

    // Every path ends on one status step and either programs the target ratio
    // now or asks for a reset at the target speed.
    uint8_t target;
    uint8_t step;
    bool program;
    if (cur == kSpeedUnknown) {
        // The hubs disagree: settle them on the request, or on the slower field.
        target = followHubs ? SpeedCodeFromHubField(field0 < field1 ? field0 : field1) : req;
        step = status::speed::kHubsDisagree;
        program = false;
    } else {
        SetStatusMajor(ctx, status::speed::kHubKnown);
        if (best == kSpeedUnknown) {
            SetStatusMajor(ctx, status::speed::kNoSocketLimit);
            program = followHubs || req == cur;
            target = program ? cur : req;
            step = program ? status::speed::kCurrentKept : status::speed::kRequestDiffers;
        } else {
            target = req == kRequestKeepCurrent ? cur : req;
            if (target != 0 && !AllSocketPortsSupport(ctx, target)) target = best;
            if (target == 0) target = best;
            SetStatusMajor(ctx, status::speed::kTargetChosen);
            program = target == cur;
            step = program ? status::speed::kTargetProgrammed : status::speed::kTargetDiffers;
        }
    }
    SetStatusMajor(ctx, step);
    if (program) {
        ctx.targetSpeedCode = target;
        ProgramNextRatio(ctx, target);
    } else {
        host.nextSpeedCode = target;
        RecordOutcome(ctx, host, kOutcomeSpeedChange);
    }
}

}  // namespace linkinit
