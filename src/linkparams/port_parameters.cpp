#include "core/blocks.hpp"
#include "core/outcome.hpp"
#include "core/progress.hpp"
#include "linkparams/linkparams.hpp"
#include "core/predicates.hpp"
#include "core/regs/port_block0.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

using namespace block0;

// Fixed socket entry: the base for ratio 18 or any other speed, adjusted by
// the socket's revision and the tuning variant.
constexpr uint32_t kSocketFixedBaseRatio18 = 0x9444A;
constexpr uint32_t kSocketFixedBaseOther = 0x9484A;
constexpr uint8_t kTuningVariantTwo = 2;
constexpr uint32_t kSocketFinalValue = 0x142;

// Rows of the revision-0x10-and-later hub port settings: new = (old & ~clear)
// | set, consecutive rows of one register chained on the value written.
struct MaskedRow {
    uint32_t reg;
    uint32_t clear;
    uint32_t set;
};
constexpr MaskedRow kHubRevision10Rows[] = {
    {kHubA00, 0x00408B00, 0x08A07400},  // bits 15:8 0x74, 23:21 101b, bit 27
    {kHubA08, 0x00000070, 0x00000080},  // bits 7:4 1000b
    {kHubA08, 0x00000080, 0x00000040},  // bits 7:4 0100b
    {kHubA08, 0x000000C0, 0x00000000},  // bits 7:4 0000b
    {kHub984, 0x00030000, 0x000C0000},  // bits 19:16 1100b
    {kHub900, 0x02000000, 0x01000000},  // bits 25:24 01b
    {kHub900, 0x01000000, 0x02000000},  // bits 25:24 10b
    {kHub900, 0x00000000, 0x03000000},  // bits 25:24 11b
    {kHubA40, 0x00000000, 0x0000001C},  // bits 4:2
    {kHubA44, 0x37980000, 0x08600000},  // bits 29:19 00100001100b
};

void SelectWindowEntry(const PortRecord& port, uint32_t selectRegister, uint8_t entry) {
    UpdateBlock32(port, kBlock0, selectRegister, Bits(kWindowEntry), Place(kWindowEntry, entry));
}

uint32_t PlaceField(uint32_t value, uint8_t enable, uint8_t field, Field f) {
    if (enable == 0) return value;
    return (value & ~Bits(f)) | Place(f, field);
}

uint32_t PlaceGroup(uint32_t value, const ParameterGroup& group, const GroupFields& fields) {
    value = PlaceField(value, group.upperEnable, group.upper, fields.upper);
    value = PlaceField(value, group.middleEnable, group.middle, fields.middle);
    return PlaceField(value, group.lowerEnable, group.lower, fields.lower);
}

bool OnHubBus(const PortRecord& port) { return BusIsHub(*ContextOf(port), port.bus); }

uint32_t ModeRegisterOfNode(const PortRecord& port) {
    return PortIsOnSocket(port) ? kMode.socket : kMode.hub;
}

uint32_t SocketFixedWindowValue(const PortRecord& port) {
    const LinkContext& ctx = *ContextOf(port);
    const NodeRecord& socket = *NodeOf(port);
    uint32_t value = ctx.targetSpeedCode == 1 ? kSocketFixedBaseRatio18 : kSocketFixedBaseOther;
    if (RevisionAtLeast(socket, 5)) {
        value = (value & ~0x7u) | 0x8;
    } else if (RevisionIs(socket, 4) && ctx.tuningVariant == kTuningVariantTwo) {
        value = (value & ~0x2u) | 0xD;
    }
    return value;
}

}  // namespace

SpeedParameterSet* SelectSpeedParameterSet(const PortRecord& port, int portIndex, HostBlock& host) {
    const LinkContext& ctx = *ContextOf(port);
    const uint8_t code = ctx.targetSpeedCode;
    if (code < 1 || code > 3 || portIndex < 0 || portIndex >= kPortsPerNode) return nullptr;
    int optionsIndex;
    if (PortIsOnSocket(port)) {
        optionsIndex = NodeOf(port)->nodeId;
        if (optionsIndex > kSocket1) return nullptr;  // not a socket's options
    } else {
        optionsIndex = PortOnBusZero(port) ? kHub0 : kHub1;
    }
    return &host.nodeOptions[optionsIndex].portOptions[portIndex].speedSets[code - 1];
}

void WriteSocketIndirect(const SpeedParameterSet* set, const PortRecord& port) {
    if (set != nullptr && set->indirectEnable != 0) {
        SelectWindowEntry(port, kWindowSelect.socket, kSocketEntryIndirect);
        UpdateBlock32(port, kBlock0, kWindowData.socket, Bits(kSocketIndirectValue),
                      Place(kSocketIndirectValue, set->indirectValue) | Bits(kSocketIndirectValid));
    }
    WriteSocketIndirectFixed(port);
    WriteSocketIndirectFinal(port);
}

void WriteSocketIndirectFixed(const PortRecord& port) {
    SelectWindowEntry(port, kWindowSelect.socket, kSocketEntryFixed);
    WriteBlock32(port, kBlock0, kWindowData.socket, SocketFixedWindowValue(port));
}

void WriteSocketIndirectFinal(const PortRecord& port) {
    SelectWindowEntry(port, kWindowSelect.socket, kSocketEntryFinal);
    WriteBlock32(port, kBlock0, kWindowData.socket, kSocketFinalValue);
}

void WriteHubIndirect(const SpeedParameterSet* set, const PortRecord& port) {
    if (set != nullptr && set->indirectEnable != 0) {
        SelectWindowEntry(port, kWindowSelect.hub, kHubEntryIndirect);
        UpdateBlock32(port, kBlock0, kWindowData.hub, Bits(kHubIndirectValue) | Bits(kHubIndirectBit20),
                      Place(kHubIndirectValue, set->indirectValue));
    }
    WriteHubIndirectFixed(port);
    WriteHubRevision10PortSettings(port);
}

void WriteHubIndirectFixed(const PortRecord& port) {
    SelectWindowEntry(port, kWindowSelect.hub, kHubEntryFixed);
    UpdateBlock32(port, kBlock0, kWindowData.hub, Bits(kHubFixedBit16), 0);
    UpdateBlock8(port, kBlock0, kLinkStatus.hub, 0, Bits(kHubLinkStatusByteBit1));
}

void WriteHubRevision10PortSettings(const PortRecord& port) {
    if (!RevisionAtLeast(*NodeOf(port), 0x10)) return;
    uint32_t value = 0;
    const int rows = static_cast<int>(sizeof kHubRevision10Rows / sizeof kHubRevision10Rows[0]);
    for (int r = 0; r < rows; ++r) {
        const MaskedRow& row = kHubRevision10Rows[r];
        // Each register is read once; its later rows build on the value written.
        if (r == 0 || kHubRevision10Rows[r - 1].reg != row.reg) value = ReadBlock32(port, kBlock0, row.reg);
        value = (value & ~row.clear) | row.set;
        WriteBlock32(port, kBlock0, row.reg, value);
    }
}

void WriteParameterGroup1(const PortRecord& port, const ParameterGroup& group) {
    const uint32_t reg = OnHubBus(port) ? kGroup1.hub : kGroup1.socket;
    WriteBlock32(port, kBlock0, reg, PlaceGroup(ReadBlock32(port, kBlock0, reg), group, kGroup1Fields));
}

void WriteParameterGroup2(const PortRecord& port, const ParameterGroup& group) {
    const uint32_t reg = OnHubBus(port) ? kGroup2.hub : kGroup2.socket;
    const uint32_t preset = (ReadBlock32(port, kBlock0, reg) & ~kGroup2PresetClear) | kGroup2PresetSet;
    WriteBlock32(port, kBlock0, reg, PlaceGroup(preset, group, kGroup2Fields));
}

void WriteParameterGroup3(const PortRecord& port, const ParameterGroup& group) {
    const bool hub = OnHubBus(port);
    const uint32_t reg = hub ? kGroup3.hub : kGroup3.socket;
    WriteBlock32(port, kBlock0, reg,
                PlaceGroup(ReadBlock32(port, kBlock0, reg), group, hub ? kGroup3HubFields : kGroup3SocketFields));
}

void ForceSocketGroup2(ParameterGroup& group) {
    if (group.upperEnable == 0) {
        group.upperEnable = 1;
        group.upper = 1;
    }
    group.middleEnable = 1;
    group.middle = 2;
}

void SetSpeedModeBit(const PortRecord& port) {
    const LinkContext& ctx = *ContextOf(port);
    if (HostOf(ctx)->linkParamEnable == 0) return;
    const bool fast = ctx.targetSpeedCode == 2 || ctx.targetSpeedCode == 3;
    UpdateBlock32(port, kBlock0, ModeRegisterOfNode(port), Bits(kModeSpeed), fast ? Bits(kModeSpeed) : 0);
}

void SetModeBit13(const PortRecord& port) {
    UpdateBlock32(port, kBlock0, ModeRegisterOfNode(port), 0, Bits(kModeBit13));
}

void SetModeBit7(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function) {
    Update32(ConfigFunction(ctx, bus, device, function), PortRegisterOnBus(ctx, bus, kMode), 0, Bits(kModeBit7));
}

void SetHubPortB48Bits(const NodeRecord& hub) {
    const uint32_t bits = RevisionIs(hub, 0x13) ? kHubB48Revision13 : kHubB48Other;
    ForEachTrainedPort(hub, [&](const PortRecord& port, int) { UpdateBlock32(port, kBlock0, kHubB48, 0, bits); });
}

void ProgramNodePortParameters(NodeRecord& node, HostBlock& host) {
    LinkContext& ctx = *ContextOf(node);
    ForEachTrainedPort(node, [&](const PortRecord& port, int i) {
        SetStatusMinor(ctx, static_cast<uint8_t>(i));
        SetStatusDetail(ctx, status::port_params::kDetailSelect);
        SpeedParameterSet* set = SelectSpeedParameterSet(port, i, host);
        SetStatusDetail(ctx, status::port_params::kDetailIndirect);
        const bool socket = PortIsOnSocket(port);
        if (socket) {
            WriteSocketIndirect(set, port);
        } else {
            WriteHubIndirect(set, port);
        }
        SetStatusDetail(ctx, status::port_params::kDetailGroups);
        // Without a set for the target speed there is nothing to place in the
        // group registers; they are left untouched.
        if (set != nullptr) {
            WriteParameterGroup1(port, set->group1);
            if (socket) ForceSocketGroup2(set->group2);
            WriteParameterGroup2(port, set->group2);
            WriteParameterGroup3(port, set->group3);
        }
        SetStatusDetail(ctx, status::port_params::kDetailModeBits);
        SetSpeedModeBit(port);
        SetModeBit13(port);
        if (host.linkParamEnable != 0) SetModeBit7(ctx, port.bus, port.devices[kBlock0], port.functions[kBlock0]);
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
