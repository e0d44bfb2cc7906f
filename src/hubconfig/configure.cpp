// The hub configuration phase: allocation split, then per hub the node masks,
// the control fields of registers 0x4C, 0x50 and 0xC0, the port option
// overrides and the revision settings, then the dual-hub settings.
#include "core/blocks.hpp"
#include "core/context.hpp"
#include "core/progress.hpp"
#include "hubconfig/hub_registers.hpp"
#include "hubconfig/hubconfig.hpp"
#include "core/predicates.hpp"

namespace linkinit {
namespace {

using namespace hubconfig;

// Device 16 function 1 node masks besides 0x58.
constexpr uint32_t kNodeMaskC4 = 0xC4;
constexpr uint32_t kNodeMaskD0 = 0xD0;
constexpr uint32_t kNodeMaskD8 = 0xD8;

// Device 16 function 1 register 0x4C (other fields belong to the route table
// and allocation profile steps).
constexpr uint32_t kControl4C = 0x4C;
constexpr uint32_t k4CPair7To6 = 0xC0;
constexpr uint32_t k4CField14To13 = 0x6000;
constexpr uint32_t k4CField14To13Value = 0x2000;  // 01b
constexpr uint32_t k4CBit9 = 1u << 9;
constexpr uint32_t k4CBit12 = 1u << 12;
constexpr uint32_t k4CField11To10 = 0xC00;
constexpr uint32_t k4CBit8 = 1u << 8;
constexpr uint32_t k4CBit4 = 1u << 4;
constexpr uint32_t k4CDualHubBit3 = 1u << 3;
constexpr uint32_t k4CBit2 = 1u << 2;
constexpr uint32_t k4CBit1 = 1u << 1;
constexpr uint32_t k4CDualHubBit25 = 1u << 25;

// Device 16 function 1 register 0x50.
constexpr uint32_t kControl50 = 0x50;
constexpr uint32_t k50Field19To16 = 0xF0000;
constexpr uint32_t k50Field19To16Value = 0x20000;  // 0010b
constexpr uint32_t k50DualHubBit14 = 1u << 14;

// Device 16 function 1 register 0xC0.
constexpr uint32_t kControlC0 = 0xC0;
constexpr uint32_t kC0Field3To1 = 0xE;
constexpr uint32_t kC0Bit0 = 0x1;

// Block-1 register 0x5C of a hub port: bits 0 and 1 follow the port options.
constexpr uint32_t kPortOverride5C = 0x5C;
constexpr uint32_t k5CBit0 = 1u << 0;
constexpr uint32_t k5CBit1 = 1u << 1;

// Bit `mask` forced to `value` when `force` is set.
uint32_t Override(uint32_t word, uint8_t force, uint8_t value, uint32_t mask) {
    if (force == 0) return word;
    return value != 0 ? (word | mask) : (word & ~mask);
}

void ApplyPortOverrides(const LinkContext& ctx, const NodeRecord& hub) {
    const NodeOptions& options = HostOf(ctx)->nodeOptions[NodeIndex(hub)];
    for (int p = 0; p < PortLimit(hub); ++p) {
        const PortRecord& port = hub.ports[p];
        if (!port.trained) continue;
        const PortOptions& o = options.portOptions[p];
        if (o.forceReg5cBit0 == 0 && o.forceReg5cBit1 == 0) continue;
        uint32_t value = ReadBlock32(port, kBlock1, kPortOverride5C);
        value = Override(value, o.forceReg5cBit0, o.reg5cBit0Value, k5CBit0);
        value = Override(value, o.forceReg5cBit1, o.reg5cBit1Value, k5CBit1);
        WriteBlock32(port, kBlock1, kPortOverride5C, value);
    }
}

// One read-modify-write of a device 16 function 1 control register, after
// its status code (none: the step goes on under the previous code).
enum class When : uint8_t {
    Always,
    MultiSocket,  // skipped in single-socket mode
    DualHubSet,   // always written; `set` only with both hubs
    DualHub,      // only with both hubs
};

struct ControlStep {
    uint8_t status;
    When when;
    uint16_t reg;
    uint32_t clear;
    uint32_t set;
};

constexpr uint8_t kSameStatus = 0;

constexpr ControlStep kControlSteps[] = {
    {status::hub_config::kField14To13, When::Always, kControl4C, k4CField14To13, k4CField14To13Value},
    {status::hub_config::kBit9, When::Always, kControl4C, 0, k4CBit9},
    {status::hub_config::kBit12, When::MultiSocket, kControl4C, k4CBit12, 0},
    {status::hub_config::kField11To10, When::Always, kControl4C, k4CField11To10, 0},
    {status::hub_config::kBit8, When::Always, kControl4C, k4CBit8, 0},
    {status::hub_config::kBit4, When::Always, kControl4C, k4CBit4, 0},
    {status::hub_config::kDualHubBit3, When::DualHubSet, kControl4C, k4CDualHubBit3, k4CDualHubBit3},
    {status::hub_config::kBit2, When::Always, kControl4C, 0, k4CBit2},
    {status::hub_config::kBit1, When::Always, kControl4C, 0, k4CBit1},
    {status::hub_config::kDualHubField, When::DualHub, kControl4C, 0, k4CDualHubBit25},
    {kSameStatus, When::Always, kControl50, k50Field19To16, k50Field19To16Value},
};

constexpr ControlStep kRegisterC0Steps[] = {
    {status::hub_config::kRegisterC0, When::Always, kControlC0, kC0Field3To1, 0},
    {kSameStatus, When::Always, kControlC0, kC0Bit0, 0},
};

void WalkControlSteps(LinkContext& ctx, const NodeRecord& hub, const ControlStep* steps, size_t count) {
    const bool bothHubs = BothHubsPresent(ctx);
    for (size_t i = 0; i < count; ++i) {
        const ControlStep& step = steps[i];
        if (step.status != kSameStatus) SetStatusMajor(ctx, step.status);
        if (step.when == When::MultiSocket && IsSingleSocketMode(ctx)) continue;
        if (step.when == When::DualHub && !bothHubs) continue;
        const uint32_t set = step.when == When::DualHubSet && !bothHubs ? 0 : step.set;
        Update32(HubAgent(hub), step.reg, step.clear, set);
    }
}

template <size_t N>
void WalkControlSteps(LinkContext& ctx, const NodeRecord& hub, const ControlStep (&steps)[N]) {
    WalkControlSteps(ctx, hub, steps, N);
}

void ConfigureHub(LinkContext& ctx, const NodeRecord& hub) {
    const uint8_t bus = hub.bus;
    const bool bothHubs = BothHubsPresent(ctx);

    ApplyRevision13Setting(hub);

    SetStatusMajor(ctx, status::hub_config::kSocketMasks);
    for (int s = kSocket0; s <= kSocket1; ++s) {
        const NodeRecord& socket = ctx.nodes[s];
        if (!socket.present) continue;
        SetNodeMaskBit(ctx, bus, kNodeMask58, socket.linkNodeId);
        if (socket.linkNodeId != 0) SetNodeMaskBit(ctx, bus, kNodeMaskC4, socket.linkNodeId);
    }

    // Bits 7:6 get their default only when both are clear.
    SetStatusMajor(ctx, status::hub_config::kDefaultPair);
    const uint32_t control = Read32(ConfigFunction(ctx, bus, kHubAgentDevice, kHubAgentFunction), kControl4C);
    if ((control & k4CPair7To6) == 0) {
        Write32(ConfigFunction(ctx, bus, kHubAgentDevice, kHubAgentFunction), kControl4C, control | k4CPair7To6);
    }

    WalkControlSteps(ctx, hub, kControlSteps);

    SetStatusMajor(ctx, status::hub_config::kPortOverrides);
    ApplyPortOverrides(ctx, hub);

    WalkControlSteps(ctx, hub, kRegisterC0Steps);

    SetStatusMajor(ctx, status::hub_config::kRemoteMask);
    for (int s = kSocket0; s <= kSocket1; ++s) {
        const NodeRecord& socket = ctx.nodes[s];
        if (!socket.present) continue;
        if (socket.linkNodeId != 0 || bothHubs) SetNodeMaskBit(ctx, bus, kNodeMaskD0, socket.linkNodeId);
    }

    // Hub 0's own identifier (0 for a hub), in every hub's mask.
    SetStatusMajor(ctx, status::hub_config::kHubMask);
    const uint8_t hubId = ctx.nodes[kHub0].linkNodeId;
    if (hubId != 0 || bothHubs) SetNodeMaskBit(ctx, bus, kNodeMaskD8, hubId);
    if (bothHubs) Update32(HubAgent(hub), kControl50, 0, k50DualHubBit14);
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
    for (int h = kHub0; h <= kHub1; ++h) {
        if (ctx.nodes[h].present) ConfigureHub(ctx, ctx.nodes[h]);
    }

    ApplyDualHubSettings(ctx);
    SetStatusMajor(ctx, status::hub_config::kDone);
}

}  // namespace linkinit
