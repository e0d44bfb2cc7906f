#include "core/blocks.hpp"
#include "core/outcome.hpp"
#include "core/progress.hpp"
#include "linkparams/linkparams.hpp"
#include "linkparams/port_registers.hpp"
#include "core/predicates.hpp"

namespace linkinit {
namespace {

// Indirect window of block 0: byte 2 of the select register picks the entry
// that the data register reaches.
constexpr uint32_t kSocketWindowSelect = 0xE0;
constexpr uint32_t kSocketWindowData = 0xF4;
constexpr uint32_t kHubWindowSelect = 0x8A0;
constexpr uint32_t kHubWindowData = 0x8B4;
constexpr uint32_t kWindowEntryField = 0x00FF0000;
constexpr uint32_t kWindowEntryShift = 16;

constexpr uint8_t kSocketEntryIndirect = 0x06;
constexpr uint8_t kSocketEntryFixed = 0x00;
constexpr uint8_t kSocketEntryFinal = 0x02;
constexpr uint8_t kHubEntryIndirect = 0x05;
constexpr uint8_t kHubEntryFixed = 0x02;

constexpr uint32_t kIndirectValueMask = 0x1F;  // only bits 4:0 of indirectValue
// Socket data register: the value in bits 7:3, bit 2 marks it valid.
constexpr uint32_t kSocketIndirectField = 0x000000F8;
constexpr uint32_t kSocketIndirectShift = 3;
constexpr uint32_t kSocketIndirectValid = 0x4;
// Hub data register: the value in bits 4:0, bit 20 cleared with it.
constexpr uint32_t kHubIndirectClear = kIndirectValueMask | (1u << 20);
constexpr uint32_t kHubFixedDataClear = 1u << 16;
constexpr uint32_t kHubPortControl8 = 0x840;  // 8-bit
constexpr uint32_t kHubPortControl8Bit1 = 0x2;

// Fixed socket entry: the base for ratio 18 or any other speed, adjusted by
// the socket's revision and the tuning variant.
constexpr uint32_t kSocketFixedBaseRatio18 = 0x9444A;
constexpr uint32_t kSocketFixedBaseOther = 0x9484A;
constexpr uint8_t kSocketRevisionFour = 4;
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
    {0xA00, 0x00408B00, 0x08A07400},  // bits 15:8 0x74, 23:21 101b, bit 27
    {0xA08, 0x00000070, 0x00000080},  // bits 7:4 1000b
    {0xA08, 0x00000080, 0x00000040},  // bits 7:4 0100b
    {0xA08, 0x000000C0, 0x00000000},  // bits 7:4 0000b
    {0x984, 0x00030000, 0x000C0000},  // bits 19:16 1100b
    {0x900, 0x02000000, 0x01000000},  // bits 25:24 01b
    {0x900, 0x01000000, 0x02000000},  // bits 25:24 10b
    {0x900, 0x00000000, 0x03000000},  // bits 25:24 11b
    {0xA40, 0x00000000, 0x0000001C},  // bits 4:2
    {0xA44, 0x37980000, 0x08600000},  // bits 29:19 00100001100b
};

// Group 2 always leaves bits 19:16 at 0001b unless `upper` overwrites them.
constexpr uint32_t kGroup2PresetClear = 0x000E0000;
constexpr uint32_t kGroup2PresetSet = 0x00010000;

struct Field {
    uint8_t shift;
    uint8_t width;  // mask of the value, unshifted
};
struct GroupFields {
    Field upper;
    Field middle;
    Field lower;
};
constexpr GroupFields kGroup1Fields = {{14, 0xFF}, {10, 0x0F}, {0, 0xFF}};
constexpr GroupFields kGroup2Fields = {{16, 0x0F}, {8, 0x0F}, {0, 0x0F}};
constexpr GroupFields kGroup3SocketFields = {{16, 0xFF}, {8, 0x0F}, {0, 0x0F}};
constexpr GroupFields kGroup3HubFields = {{16, 0xFF}, {8, 0x3F}, {0, 0x3F}};

// Mode register bits.
constexpr uint32_t kModeSpeedBit = 1u << 23;  // set for ratio 22 and 24
constexpr uint32_t kModeBit13 = 1u << 13;
constexpr uint32_t kModeBit7 = 1u << 7;

constexpr uint32_t kHubPortB48 = 0xB48;
constexpr uint32_t kHubPortB48Revision13 = 0x12;
constexpr uint32_t kHubPortB48Other = 0x10;

void SelectWindowEntry(const PortRecord& port, uint32_t selectRegister, uint8_t entry) {
    UpdateBlock32(port, kBlock0, selectRegister, kWindowEntryField, static_cast<uint32_t>(entry) << kWindowEntryShift);
}

uint32_t PlaceField(uint32_t value, uint8_t enable, uint8_t field, Field layout) {
    if (enable == 0) return value;
    const uint32_t mask = static_cast<uint32_t>(layout.width) << layout.shift;
    return (value & ~mask) | ((static_cast<uint32_t>(field) & layout.width) << layout.shift);
}

uint32_t PlaceGroup(uint32_t value, const ParameterGroup& group, const GroupFields& fields) {
    value = PlaceField(value, group.upperEnable, group.upper, fields.upper);
    value = PlaceField(value, group.middleEnable, group.middle, fields.middle);
    return PlaceField(value, group.lowerEnable, group.lower, fields.lower);
}

bool OnHubBus(const PortRecord& port) { return BusIsHub(*ContextOf(port), port.bus); }

uint32_t ModeRegisterOfNode(const PortRecord& port) {
    return PortIsOnSocket(port) ? kSocketModeRegister : kHubModeRegister;
}

uint32_t SocketFixedWindowValue(const PortRecord& port) {
    const LinkContext& ctx = *ContextOf(port);
    const uint8_t revision = NodeOf(port)->revisionId;
    uint32_t value = ctx.targetSpeedCode == 1 ? kSocketFixedBaseRatio18 : kSocketFixedBaseOther;
    if (revision > kSocketRevisionFour) {
        value = (value & ~0x7u) | 0x8;
    } else if (revision == kSocketRevisionFour && ctx.tuningVariant == kTuningVariantTwo) {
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
        SelectWindowEntry(port, kSocketWindowSelect, kSocketEntryIndirect);
        UpdateBlock32(port, kBlock0, kSocketWindowData, kSocketIndirectField,
                     ((set->indirectValue & kIndirectValueMask) << kSocketIndirectShift) | kSocketIndirectValid);
    }
    WriteSocketIndirectFixed(port);
    WriteSocketIndirectFinal(port);
}

void WriteSocketIndirectFixed(const PortRecord& port) {
    SelectWindowEntry(port, kSocketWindowSelect, kSocketEntryFixed);
    WriteBlock32(port, kBlock0, kSocketWindowData, SocketFixedWindowValue(port));
}

void WriteSocketIndirectFinal(const PortRecord& port) {
    SelectWindowEntry(port, kSocketWindowSelect, kSocketEntryFinal);
    WriteBlock32(port, kBlock0, kSocketWindowData, kSocketFinalValue);
}

void WriteHubIndirect(const SpeedParameterSet* set, const PortRecord& port) {
    if (set != nullptr && set->indirectEnable != 0) {
        SelectWindowEntry(port, kHubWindowSelect, kHubEntryIndirect);
        UpdateBlock32(port, kBlock0, kHubWindowData, kHubIndirectClear, set->indirectValue & kIndirectValueMask);
    }
    WriteHubIndirectFixed(port);
    WriteHubRevision10PortSettings(port);
}

void WriteHubIndirectFixed(const PortRecord& port) {
    SelectWindowEntry(port, kHubWindowSelect, kHubEntryFixed);
    UpdateBlock32(port, kBlock0, kHubWindowData, kHubFixedDataClear, 0);
    UpdateBlock8(port, kBlock0, kHubPortControl8, 0, kHubPortControl8Bit1);
}

void WriteHubRevision10PortSettings(const PortRecord& port) {
    if (NodeOf(port)->revisionId < kHubRevision10) return;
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
    const uint32_t reg = OnHubBus(port) ? kHubGroup1 : kSocketGroup1;
    WriteBlock32(port, kBlock0, reg, PlaceGroup(ReadBlock32(port, kBlock0, reg), group, kGroup1Fields));
}

void WriteParameterGroup2(const PortRecord& port, const ParameterGroup& group) {
    const uint32_t reg = OnHubBus(port) ? kHubGroup2 : kSocketGroup2;
    const uint32_t preset = (ReadBlock32(port, kBlock0, reg) & ~kGroup2PresetClear) | kGroup2PresetSet;
    WriteBlock32(port, kBlock0, reg, PlaceGroup(preset, group, kGroup2Fields));
}

void WriteParameterGroup3(const PortRecord& port, const ParameterGroup& group) {
    const bool hub = OnHubBus(port);
    const uint32_t reg = hub ? kHubGroup3 : kSocketGroup3;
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
    UpdateBlock32(port, kBlock0, ModeRegisterOfNode(port), kModeSpeedBit, fast ? kModeSpeedBit : 0);
}

void SetModeBit13(const PortRecord& port) {
    UpdateBlock32(port, kBlock0, ModeRegisterOfNode(port), 0, kModeBit13);
}

void SetModeBit7(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function) {
    Update32(ConfigFunction(ctx, bus, device, function), ModeRegisterOnBus(ctx, bus), 0, kModeBit7);
}

void SetHubPortB48Bits(const NodeRecord& hub) {
    const uint32_t bits = hub.revisionId == kHubRevision13 ? kHubPortB48Revision13 : kHubPortB48Other;
    for (int i = 0; i < PortLimit(hub); ++i) {
        if (hub.ports[i].trained) UpdateBlock32(hub.ports[i], kBlock0, kHubPortB48, 0, bits);
    }
}

void ProgramNodePortParameters(NodeRecord& node, HostBlock& host) {
    LinkContext& ctx = *ContextOf(node);
    for (int i = 0; i < PortLimit(node); ++i) {
        const PortRecord& port = node.ports[i];
        if (!port.trained) continue;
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
    }
}

void ProgramPortParameters(LinkContext& ctx) {
    HostBlock& host = *HostOf(ctx);
    SetStatusMajor(ctx, status::port_params::kSockets);
    for (int s = kSocket0; s <= kSocket1; ++s) {
        if (ctx.nodes[s].present) ProgramNodePortParameters(ctx.nodes[s], host);
    }
    SetStatusMajor(ctx, status::port_params::kHubs);
    for (int h = kHub0; h <= kHub1; ++h) {
        if (!ctx.nodes[h].present) continue;
        ProgramNodePortParameters(ctx.nodes[h], host);
        SetHubPortB48Bits(ctx.nodes[h]);
    }
    ApplyPortBit22Options(ctx);
    PostProgress(ctx, kPostPortParamsDone);
    RecordOutcome(ctx, host, kOutcomePortParameters);
}

}  // namespace linkinit
