#include "core/blocks.hpp"
#include "core/outcome.hpp"
#include "core/progress.hpp"
#include "linkparams/linkparams.hpp"
#include "core/predicates.hpp"
#include "core/regs/port_block0.hpp"
#include "core/regs/port_block0_hub.hpp"
#include "core/regs/port_block0_socket.hpp"
#include "core/sequence.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

using namespace block0;

constexpr uint8_t kTuningVariantTwo = 2;

// The revision-0x10-and-later hub port settings, in write order: each
// register read once, its later steps chained on the value written (0xA08
// bits 7:4 and 0x900 bits 25:24 step through three values each).
constexpr StepOptions kChained = {.chained = true};
constexpr SequenceStep kHubRevision10Steps[] = {
    Step(kHubA00, Bits(kHubA00Field15To8) | Bits(kHubA00Field23To21) | Bits(kHubA00Bit27),
         Place(kHubA00Field15To8, kHubA00Field15To8Value) | Place(kHubA00Field23To21, kHubA00Field23To21Value) |
             Bits(kHubA00Bit27)),
    Put(kHubA08, kHubA08Field7To4, 0x8),
    Put(kHubA08, kHubA08Field7To4, 0x4, kChained),
    Put(kHubA08, kHubA08Field7To4, 0x0, kChained),
    Put(kHub984, kHub984Field19To16, kHub984Field19To16Value),
    Put(kHub900, kHub900Field25To24, 0x1),
    Put(kHub900, kHub900Field25To24, 0x2, kChained),
    Put(kHub900, kHub900Field25To24, 0x3, kChained),
    Put(kHubA40, kHubA40Field4To2, kHubA40Field4To2.mask),
    Put(kHubA44, kHubA44Field29To19, kHubA44Field29To19Value),
};

// Each parameter group register of each port kind with its three fields,
// taken from the register map in their packed form (every group field is at
// most 8 bits wide).
struct GroupLayout {
    uint16_t reg;
    PackedField fields[3];  // upper, middle, lower
};
constexpr GroupLayout Layout(uint32_t reg, const GroupFields& f) {
    return {Narrow<uint16_t>(reg), {Pack(f.upper), Pack(f.middle), Pack(f.lower)}};
}
// [group][on a hub's bus]
constexpr GroupLayout kGroupLayouts[3][2] = {
    {Layout(kGroup1.socket, kGroup1Fields), Layout(kGroup1.hub, kGroup1Fields)},
    {Layout(kGroup2.socket, kGroup2Fields), Layout(kGroup2.hub, kGroup2Fields)},
    {Layout(kGroup3.socket, kGroup3SocketFields), Layout(kGroup3.hub, kGroup3HubFields)},
};

void SelectWindowEntry(Function b0, uint32_t selectRegister, uint8_t entry) {
    Update32(b0, selectRegister, Bits(kWindowEntry), Place(kWindowEntry, entry));
}

uint32_t PlaceField(uint32_t value, uint8_t enable, uint8_t field, PackedField packed) {
    if (enable == 0) return value;
    const Field f = Unpack(packed);
    return (value & ~Bits(f)) | Place(f, field);
}

uint32_t PlaceGroup(uint32_t value, const ParameterGroup& group, const GroupLayout& layout) {
    // The record holds an enable and a value byte for the upper, middle and
    // lower field in turn (its layout is asserted with the records).
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&group);
    for (const PackedField field : layout.fields) {
        value = PlaceField(value, bytes[0], bytes[1], field);
        bytes += 2;
    }
    return value;
}

uint32_t SocketFixedWindowValue(const PortRecord& port) {
    const LinkContext& ctx = *ContextOf(port);
    const NodeRecord& socket = *NodeOf(port);
    uint32_t value = ctx.targetSpeedCode == kSpeedRatio18 ? kSocketFixedBaseRatio18 : kSocketFixedBaseOther;
    if (RevisionAtLeast(socket, 5)) {
        value = (value & ~Bits(kSocketFixedTrim)) | Place(kSocketFixedTrim, kSocketFixedTrimRevision5);
    } else if (RevisionIs(socket, 4) && ctx.tuningVariant == kTuningVariantTwo) {
        value = (value & ~Bits(kSocketFixedTrim)) | Place(kSocketFixedTrim, kSocketFixedTrimRevision4Variant2);
    }
    return value;
}

void WriteHubRevision10PortSettings(const PortRecord& port, Function b0) {
    if (!RevisionAtLeast(*NodeOf(port), 0x10)) return;
    RunSequence(*ContextOf(port), &b0, 0, kHubRevision10Steps);
}

// Speed bit and bit 13 in the mode register of the port's node kind; bit 7
// in the one of its bus (they differ for a socket port on a hub's bus).
void WriteModeBits(const PortRecord& port, Function b0) {
    const LinkContext& ctx = *ContextOf(port);
    const bool enabled = HostOf(ctx)->linkParamEnable != 0;
    const uint32_t reg = PortIsOnSocket(port) ? kMode.socket : kMode.hub;
    if (enabled) {
        const bool fast = ctx.targetSpeedCode == kSpeedRatio22 || ctx.targetSpeedCode == kSpeedRatio24;
        Update32(b0, reg, Bits(kModeSpeed), fast ? Bits(kModeSpeed) : 0);
    }
    SetBits32(b0, reg, Bits(kModeBit13));
    if (enabled) SetBits32(b0, PortRegisterOnBus(ctx, port.bus, kMode), Bits(kModeBit7));
}

// The port's set for targetSpeedCode; nullptr when it is no speed code.
// Found by the socket's nodeId and, for a hub port, by its bus (bus 0: hub
// 0's options), not by the node's index as OptionsOf does. The rules agree
// whenever hub 1 has a bus of its own: a socket's nodeId is its index
// (AssignNodeBuses), and hub 0 is the hub on bus 0. They part only when hub
// 1's bus range starts at bus 0, where its ports sit on hub 0's bus and take
// hub 0's parameter sets; making the rules one would change the accesses on
// such a board, so both are kept.
SpeedParameterSet* SelectSpeedParameterSet(const PortRecord& port, int portIndex, HostBlock& host) {
    const LinkContext& ctx = *ContextOf(port);
    const uint8_t code = ctx.targetSpeedCode;
    if (!IsSpeedCode(code) || portIndex < 0 || portIndex >= kPortsPerNode) return nullptr;
    int optionsIndex;
    if (PortIsOnSocket(port)) {
        optionsIndex = NodeOf(port)->nodeId;
        if (optionsIndex > kSocket1) return nullptr;  // not a socket's options
    } else {
        optionsIndex = PortOnBusZero(port) ? kHub0 : kHub1;
    }
    return &host.nodeOptions[optionsIndex].portOptions[portIndex].speedSets[code - kSpeedRatio18];
}

// A socket port's group 2 always has its middle field (2) and, when the
// caller left the upper one off, the upper field 1. The change is made in the
// caller's block, not in a copy, and stays there after the call: the block
// then shows the values the registers received (linkinit.h says so to the
// caller, and the recorded traces compare the block after each call).
void ForceSocketGroup2(ParameterGroup& group) {
    if (group.upperEnable == 0) {
        group.upperEnable = 1;
        group.upper = 1;
    }
    group.middleEnable = 1;
    group.middle = 2;
}

}  // namespace

// The window's two sequences, one path for both (the entries and registers
// differ, the skeleton does not):
// - socket port: with an indirect value, entry 0x06 and the value in bits
//   7:3 with valid bit 2; then entry 0x00 and the fixed value (base by ratio,
//   trimmed by revision); then entry 0x02 and the final value 0x142;
// - hub port: with an indirect value, entry 0x05 and the value in bits 4:0
//   with bit 20 cleared; then entry 0x02 with data bit 16 cleared; then bit 1
//   of the link status byte; then, on revision 0x10 and later, the steps of
//   kHubRevision10Steps.
void WriteIndirectWindow(const SpeedParameterSet* set, const PortRecord& port) {
    const bool socket = PortIsOnSocket(port);
    const uint32_t select = socket ? kWindowSelect.socket : kWindowSelect.hub;
    const uint32_t data = socket ? kWindowData.socket : kWindowData.hub;
    const Function b0 = BlockFunction(port, kBlock0);
    if (set != nullptr && set->indirectEnable != 0) {
        const uint32_t value = set->indirectValue;
        SelectWindowEntry(b0, select, socket ? kSocketEntryIndirect : kHubEntryIndirect);
        if (socket) {
            Update32(b0, data, Bits(kSocketIndirectValue),
                     Place(kSocketIndirectValue, value) | Bits(kSocketIndirectValid));
        } else {
            Update32(b0, data, Bits(kHubIndirectValue) | Bits(kHubIndirectBit20), Place(kHubIndirectValue, value));
        }
    }
    SelectWindowEntry(b0, select, socket ? kSocketEntryFixed : kHubEntryFixed);
    if (socket) {
        Write32(b0, data, SocketFixedWindowValue(port));
        SelectWindowEntry(b0, select, kSocketEntryFinal);
        Write32(b0, data, kSocketFinalValue);
    } else {
        ClearBits32(b0, data, Bits(kHubFixedBit16));
        SetBits8(b0, kLinkStatus.hub, Bits(kHubLinkStatusByteBit1));
        WriteHubRevision10PortSettings(port, b0);
    }
}

void WriteParameterGroup(const PortRecord& port, int group, const ParameterGroup& fields) {
    const GroupLayout& layout = kGroupLayouts[group][BusIsHub(*ContextOf(port), port.bus)];
    const Function b0 = BlockFunction(port, kBlock0);
    uint32_t value = Read32(b0, layout.reg);
    if (group == 1) value = (value & ~Bits(kGroup2Preset)) | Place(kGroup2Preset, kGroup2PresetValue);
    Write32(b0, layout.reg, PlaceGroup(value, fields, layout));
}

// After the port parameters: 0xB48 bit 4 of each trained hub port, and bit 1
// too on revision 0x13.
void SetHubPortB48Bits(const NodeRecord& hub) {
    const uint32_t bits = RevisionIs(hub, 0x13) ? kHubB48Revision13 : kHubB48Other;
    ForEachTrainedPort(hub, [&](const PortRecord& port, int) { SetBlockBits32(port, kBlock0, kHubB48, bits); });
}

void ProgramNodePortParameters(NodeRecord& node, HostBlock& host) {
    LinkContext& ctx = *ContextOf(node);
    ForEachTrainedPort(node, [&](const PortRecord& port, int i) {
        SetStatusMinor(ctx, static_cast<uint8_t>(i));
        SetStatusDetail(ctx, status::port_params::kDetailSelect);
        SpeedParameterSet* set = SelectSpeedParameterSet(port, i, host);
        SetStatusDetail(ctx, status::port_params::kDetailIndirect);
        WriteIndirectWindow(set, port);
        SetStatusDetail(ctx, status::port_params::kDetailGroups);
        // Without a set for the target speed there is nothing to place in the
        // group registers; they are left untouched.
        if (set != nullptr) {
            if (PortIsOnSocket(port)) ForceSocketGroup2(set->group2);
            WriteParameterGroup(port, 0, set->group1);
            WriteParameterGroup(port, 1, set->group2);
            WriteParameterGroup(port, 2, set->group3);
        }
        SetStatusDetail(ctx, status::port_params::kDetailModeBits);
        WriteModeBits(port, BlockFunction(port, kBlock0));
    });
}

void ProgramPortParameters(LinkContext& ctx) {
    HostBlock& host = *HostOf(ctx);
    SetStatusMajor(ctx, status::port_params::kSockets);
    ForEachPresentNode(ctx, Nodes::Sockets, [&](NodeRecord& socket) { ProgramNodePortParameters(socket, host); });
    SetStatusMajor(ctx, status::port_params::kHubs);
    ForEachPresentNode(ctx, Nodes::Hubs, [&](NodeRecord& hub) {
        ProgramNodePortParameters(hub, host);
        SetHubPortB48Bits(hub);
    });
    ApplyPortBit22Options(ctx);
    PostProgress(ctx, kPostPortParamsDone);
    RecordOutcome(ctx, host, kOutcomePortParameters);
}

}  // namespace linkinit
