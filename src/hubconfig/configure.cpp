// The hub configuration phase: allocation split, then per hub the node masks,
// the control fields of registers 0x4C, 0x50 and 0xC0, the port option
// overrides and the revision settings, then the dual-hub settings.
#include "core/blocks.hpp"
#include "core/context.hpp"
#include "core/progress.hpp"
#include "hubconfig/helpers.hpp"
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

// Bits 0 and 1 of each trained port's block-1 register 0x5C, forced by the
// hub's port options. A port with neither bit forced is not accessed.
void ApplyPortOverrides(const LinkContext& ctx, const NodeRecord& hub) {
    const NodeOptions& options = HostOf(ctx)->nodeOptions[NodeIndex(hub)];
    ForEachTrainedPort(hub, [&](const PortRecord& port, int p) {
        const PortOptions& o = options.portOptions[p];
        using namespace block1;
        const uint32_t clear = (o.forceReg5cBit0 != 0 ? Bits(kHubPortOverrideBit0) : 0) |
                               (o.forceReg5cBit1 != 0 ? Bits(kHubPortOverrideBit1) : 0);
        // A value counts only where its bit is forced.
        const uint32_t set = ((o.reg5cBit0Value != 0 ? Bits(kHubPortOverrideBit0) : 0) |
                              (o.reg5cBit1Value != 0 ? Bits(kHubPortOverrideBit1) : 0)) &
                             clear;
        if (clear != 0) UpdateBlock32(port, kBlock1, block1::kHubPortOverride, clear, set);
    });
}

// What a step of the per-hub sequence does. A field step is a
// read-modify-write of a field of a 32-bit register, named by its condition;
// the other kinds are the steps of their own.
enum class Kind : uint8_t {
    Always,         // field
    DefaultPair,    // the field's bits all set when all are clear; no write otherwise
    PortOverrides,  // the trained ports' block-1 register 0x5C (ApplyPortOverrides)
    NodeMasks,      // each present node's bit in the 64-bit mask; a nonzero one's also in the second mask
    RemoteMasks,    // each present node's bit, when nonzero or with both hubs
    MultiSocket,    // field, skipped in single-socket mode
    DualHubSet,     // field, always written; its value only with both hubs
    DualHub,        // field, only with both hubs
};
// RunHubSteps picks the two dual-hub kinds out with one comparison.
static_assert(Kind::Always < Kind::DualHubSet && Kind::DefaultPair < Kind::DualHubSet &&
                  Kind::PortOverrides < Kind::DualHubSet && Kind::NodeMasks < Kind::DualHubSet &&
                  Kind::RemoteMasks < Kind::DualHubSet && Kind::MultiSocket < Kind::DualHubSet &&
                  Kind::DualHub == static_cast<Kind>(static_cast<uint8_t>(Kind::DualHubSet) + 1),
              "the dual-hub kinds come last");

// A field step: the field is cleared and `value` (at field size) placed in it.
struct FieldStep {
    PackedField field;
    uint8_t value;
};
// A mask step: the nodes whose identifiers go into the 64-bit mask, and the
// second mask a nonzero identifier also goes into (0: none).
struct MaskStep {
    uint8_t firstNode;
    uint8_t nodes;
    uint8_t secondMask;
};

// One step on device 16 function 1, after its status code (none: the step
// goes on under the previous code), packed in six bytes. Not in the one
// sequence form (core/sequence.hpp): its kinds beyond register writes and
// the size budget keep it here (docs/budgets.md).
struct HubStep {
    uint8_t status;
    Kind kind;
    uint8_t reg;
    union {
        FieldStep write;  // the field kinds
        MaskStep masks;   // NodeMasks, RemoteMasks
    };
};
static_assert(sizeof(HubStep) == 6);

constexpr uint8_t kSameStatus = 0;

// The field takes `value`.
constexpr HubStep Put(uint8_t status, Kind kind, uint32_t reg, Field f, uint32_t value) {
    return {status, kind, Narrow<uint8_t>(reg), {.write = {Pack(f), static_cast<uint8_t>(value & f.mask)}}};
}
// The field's bits are set.
constexpr HubStep Set(uint8_t status, Kind kind, uint32_t reg, Field f) { return Put(status, kind, reg, f, f.mask); }
constexpr HubStep Clear(uint8_t status, Kind kind, uint32_t reg, Field f) { return Put(status, kind, reg, f, 0); }
constexpr HubStep Masks(uint8_t status, Kind kind, uint32_t reg, int firstNode, int nodes, uint32_t secondMask = 0) {
    return {status, kind, Narrow<uint8_t>(reg),
            {.masks = {Narrow<uint8_t>(firstNode), Narrow<uint8_t>(nodes), Narrow<uint8_t>(secondMask)}}};
}

namespace code = status::hub_config;

// The per-hub sequence, under its status codes (15 is not used).
constexpr HubStep kHubSteps[] = {
    Masks(code::kSocketMasks, Kind::NodeMasks, kDirectSocketMask, kSocket0, 2, kNonzeroIdMask),
    // Bits 7:6 get their default only when both are clear.
    Set(code::kDefaultPair, Kind::DefaultPair, kControl, kControlPair7To6),
    Put(code::kField14To13, Kind::Always, kControl, kControl14To13, kControl14To13Value),
    Set(code::kBit9, Kind::Always, kControl, kControlBit9),
    Clear(code::kBit12, Kind::MultiSocket, kControl, kControlBit12),
    Clear(code::kField11To10, Kind::Always, kControl, kControl11To10),
    Clear(code::kBit8, Kind::Always, kControl, kControlBit8),
    Clear(code::kBit4, Kind::Always, kControl, kControlBit4),
    Put(code::kDualHubBit3, Kind::DualHubSet, kControl, kControlDualHubBit3, 1),
    Set(code::kBit2, Kind::Always, kControl, kControlBit2),
    Set(code::kBit1, Kind::Always, kControl, kControlBit1),
    Set(code::kDualHubField, Kind::DualHub, kControl, kControlDualHubBit25),
    Put(kSameStatus, Kind::Always, kControl50, kControl50Field19To16, kControl50Field19To16Value),
    {code::kPortOverrides, Kind::PortOverrides, 0, {}},
    Clear(code::kRegisterC0, Kind::Always, kControlC0, kControlC0Field3To1),
    Clear(kSameStatus, Kind::Always, kControlC0, kControlC0Bit0),
    Masks(code::kRemoteMask, Kind::RemoteMasks, kRemoteSocketMask, kSocket0, 2),
    // Hub 0's own identifier (0 for a hub), in every hub's mask; hub 0 is
    // always present.
    Masks(code::kHubMask, Kind::RemoteMasks, kHub0Mask, kHub0, 1),
    Set(kSameStatus, Kind::DualHub, kControl50, kControl50DualHubBit14),
};

// Out of line, so that the hub loop calls it rather than expanding it; the
// steps come through a pointer, which keeps their loads short.
[[gnu::noinline]] void RunHubSteps(LinkContext& ctx, const NodeRecord& hub, const HubStep* steps, size_t count) {
    const bool bothHubs = BothHubsPresent(ctx);
    const Function agent = HubAgent(hub);
    for (size_t i = 0; i < count; ++i) {
        const HubStep& step = steps[i];
        if (step.status != kSameStatus) SetStatusMajor(ctx, step.status);
        if (step.kind == Kind::PortOverrides) {
            ApplyPortOverrides(ctx, hub);
            continue;
        }
        if (step.kind == Kind::NodeMasks || step.kind == Kind::RemoteMasks) {
            const MaskStep& m = step.masks;
            const NodeRecord* node = &ctx.nodes[m.firstNode];
            for (const NodeRecord* end = node + m.nodes; node != end; ++node) {
                if (!node->present) continue;
                const uint8_t id = node->linkNodeId;
                if (id != 0 || step.kind == Kind::NodeMasks || bothHubs) SetNodeMaskBit(agent, step.reg, id);
                if (id != 0 && m.secondMask != 0) SetNodeMaskBit(agent, m.secondMask, id);
            }
            continue;
        }
        const Field field = Unpack(step.write.field);
        const uint32_t clear = Bits(field);
        uint32_t set = uint32_t{step.write.value} << field.shift;
        if (step.kind == Kind::MultiSocket && IsSingleSocketMode(ctx)) continue;
        if (step.kind >= Kind::DualHubSet && !bothHubs) {  // DualHubSet, DualHub
            if (step.kind == Kind::DualHub) continue;
            set = 0;
        }
        if (step.kind == Kind::DefaultPair) {
            const uint32_t value = Read32(agent, step.reg);
            if ((value & set) == 0) Write32(agent, step.reg, value | set);
        } else {
            Update32(agent, step.reg, clear, set);
        }
    }
}

void ConfigureHub(LinkContext& ctx, const NodeRecord& hub) {
    ApplyRevision13Setting(hub);
    RunHubSteps(ctx, hub, kHubSteps, sizeof kHubSteps / sizeof kHubSteps[0]);
    ApplyEarlyRevisionSetting(hub);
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
    ForEachPresentNode(ctx, Nodes::Hubs, [&](const NodeRecord& hub) { ConfigureHub(ctx, hub); });

    ApplyDualHubSettings(ctx);
    SetStatusMajor(ctx, status::hub_config::kDone);
}

}  // namespace linkinit
