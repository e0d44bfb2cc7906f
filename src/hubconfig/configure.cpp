// The hub configuration phase: allocation split, then per hub the node masks,
// the control fields of registers 0x4C, 0x50 and 0xC0, the port option
// overrides and the revision settings, then the dual-hub settings.
#include "core/blocks.hpp"
#include "core/context.hpp"
#include "core/progress.hpp"
#include "hubconfig/hub_registers.hpp"
#include "hubconfig/hubconfig.hpp"
#include "hubconfig/revision_settings.hpp"
#include "hubconfig/split.hpp"
#include "core/predicates.hpp"
#include "core/regs/hub_agent.hpp"
#include "core/regs/port_block1.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

using namespace hubconfig;

using namespace hub_agent;

// Bit `mask` forced to `value` when `force` is set.
uint32_t Override(uint32_t word, uint8_t force, uint8_t value, uint32_t mask) {
    if (force == 0) return word;
    return value != 0 ? (word | mask) : (word & ~mask);
}

void ApplyPortOverrides(const LinkContext& ctx, const NodeRecord& hub) {
    const NodeOptions& options = HostOf(ctx)->nodeOptions[NodeIndex(hub)];
    ForEachTrainedPort(hub, [&](const PortRecord& port, int p) {
        const PortOptions& o = options.portOptions[p];
        if (o.forceReg5cBit0 == 0 && o.forceReg5cBit1 == 0) return;
        uint32_t value = ReadBlock32(port, kBlock1, block1::kHubPortOverride);
        value = Override(value, o.forceReg5cBit0, o.reg5cBit0Value, Bits(block1::kHubPortOverrideBit0));
        value = Override(value, o.forceReg5cBit1, o.reg5cBit1Value, Bits(block1::kHubPortOverrideBit1));
        WriteBlock32(port, kBlock1, block1::kHubPortOverride, value);
    });
}

// One read-modify-write of a device 16 function 1 control register, after
// its status code (none: the step goes on under the previous code).
enum class When : uint8_t {
    Always,
    MultiSocket,  // skipped in single-socket mode
    DualHubSet,   // always written; `set` only with both hubs
    DualHub,      // only with both hubs
};

// One read-modify-write of a field, packed in six bytes: `clear` and `set`
// are the bits to clear and to set, both counted from the field's `shift`
// (the fields of these registers are at most eight bits wide).
struct ControlStep {
    uint8_t status;
    When when;
    uint8_t reg;
    uint8_t shift;
    uint8_t clear;
    uint8_t set;
};

static_assert(kControl <= 0xFF && kControl50 <= 0xFF && kControlC0 <= 0xFF, "offsets fit a step");

// The field takes `value`.
constexpr ControlStep Put(uint8_t status, When when, uint32_t reg, Field f, uint32_t value) {
    return {status, when, static_cast<uint8_t>(reg), f.shift, static_cast<uint8_t>(f.mask), static_cast<uint8_t>(value & f.mask)};
}
// The field's bits are set, the others left as they are.
constexpr ControlStep Set(uint8_t status, When when, uint32_t reg, Field f) {
    return {status, when, static_cast<uint8_t>(reg), f.shift, 0, static_cast<uint8_t>(f.mask)};
}
constexpr ControlStep Clear(uint8_t status, When when, uint32_t reg, Field f) { return Put(status, when, reg, f, 0); }

constexpr uint8_t kSameStatus = 0;

constexpr ControlStep kControlSteps[] = {
    Put(status::hub_config::kField14To13, When::Always, kControl, kControl14To13, kControl14To13Value),
    Set(status::hub_config::kBit9, When::Always, kControl, kControlBit9),
    Clear(status::hub_config::kBit12, When::MultiSocket, kControl, kControlBit12),
    Clear(status::hub_config::kField11To10, When::Always, kControl, kControl11To10),
    Clear(status::hub_config::kBit8, When::Always, kControl, kControlBit8),
    Clear(status::hub_config::kBit4, When::Always, kControl, kControlBit4),
    Put(status::hub_config::kDualHubBit3, When::DualHubSet, kControl, kControlDualHubBit3, 1),
    Set(status::hub_config::kBit2, When::Always, kControl, kControlBit2),
    Set(status::hub_config::kBit1, When::Always, kControl, kControlBit1),
    Set(status::hub_config::kDualHubField, When::DualHub, kControl, kControlDualHubBit25),
    Put(kSameStatus, When::Always, kControl50, kControl50Field19To16, kControl50Field19To16Value),
};

constexpr ControlStep kRegisterC0Steps[] = {
    Clear(status::hub_config::kRegisterC0, When::Always, kControlC0, kControlC0Field3To1),
    Clear(kSameStatus, When::Always, kControlC0, kControlC0Bit0),
};

void WalkControlSteps(LinkContext& ctx, const NodeRecord& hub, const ControlStep* steps, size_t count) {
    const bool bothHubs = BothHubsPresent(ctx);
    for (size_t i = 0; i < count; ++i) {
        const ControlStep& step = steps[i];
        if (step.status != kSameStatus) SetStatusMajor(ctx, step.status);
        if (step.when == When::MultiSocket && IsSingleSocketMode(ctx)) continue;
        if (step.when == When::DualHub && !bothHubs) continue;
        const uint32_t clear = uint32_t{step.clear} << step.shift;
        const uint32_t set = step.when == When::DualHubSet && !bothHubs ? 0 : uint32_t{step.set} << step.shift;
        Update32(HubAgent(hub), step.reg, clear, set);
    }
}

template <size_t N>
void WalkControlSteps(LinkContext& ctx, const NodeRecord& hub, const ControlStep (&steps)[N]) {
    WalkControlSteps(ctx, hub, steps, N);
}

void ConfigureHub(LinkContext& ctx, const NodeRecord& hub) {
    const bool bothHubs = BothHubsPresent(ctx);

    ApplyRevision13Setting(hub);

    SetStatusMajor(ctx, status::hub_config::kSocketMasks);
    for (const NodeRecord& socket : Sockets(ctx)) {
        if (!socket.present) continue;
        SetNodeMaskBit(hub, kNodeMask58, socket.linkNodeId);
        if (socket.linkNodeId != 0) SetNodeMaskBit(hub, kNodeMaskC4, socket.linkNodeId);
    }

    // Bits 7:6 get their default only when both are clear.
    SetStatusMajor(ctx, status::hub_config::kDefaultPair);
    const Function agent = HubAgent(hub);
    const uint32_t control = Read32(agent, kControl);
    if ((control & Bits(kControlPair7To6)) == 0) {
        Write32(agent, kControl, control | Bits(kControlPair7To6));
    }

    WalkControlSteps(ctx, hub, kControlSteps);

    SetStatusMajor(ctx, status::hub_config::kPortOverrides);
    ApplyPortOverrides(ctx, hub);

    WalkControlSteps(ctx, hub, kRegisterC0Steps);

    SetStatusMajor(ctx, status::hub_config::kRemoteMask);
    for (const NodeRecord& socket : Sockets(ctx)) {
        if (!socket.present) continue;
        if (socket.linkNodeId != 0 || bothHubs) SetNodeMaskBit(hub, kNodeMaskD0, socket.linkNodeId);
    }

    // Hub 0's own identifier (0 for a hub), in every hub's mask.
    SetStatusMajor(ctx, status::hub_config::kHubMask);
    const uint8_t hubId = ctx.nodes[kHub0].linkNodeId;
    if (hubId != 0 || bothHubs) SetNodeMaskBit(hub, kNodeMaskD8, hubId);
    if (bothHubs) Update32(HubAgent(hub), kControl50, 0, Bits(kControl50DualHubBit14));
    ApplyEarlyRevisionSetting(ctx, hub);
    SetPortBlock0Bit3(hub);
}

}  // namespace

void ConfigureHubs(LinkContext& ctx) {
    SocketSplit socketSplit = {};
    HubPortSplit hubPortSplit = {};

    SetStatusMajor(ctx, status::hub_config::kSplit);
    ChooseAllocationSplit(ctx, socketSplit, hubPortSplit);
    ProgramSocketSplit(socketSplit, ctx);
    ProgramHubPortSplit(ctx, hubPortSplit);
    ProgramHubSplitLimit(ctx, hubPortSplit);
    SetDualHubBit(ctx);
    ProgramHubSplitMargin(ctx);

    SetStatusMajor(ctx, status::hub_config::kHubs);
    for (const NodeRecord& hub : Hubs(ctx)) {
        if (hub.present) ConfigureHub(ctx, hub);
    }

    ApplyDualHubSettings(ctx);
    SetStatusMajor(ctx, status::hub_config::kDone);
}

}  // namespace linkinit
