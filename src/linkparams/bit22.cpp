#include "core/blocks.hpp"
#include "core/outcome.hpp"
#include "core/progress.hpp"
#include "linkparams/linkparams.hpp"
#include "linkparams/port_registers.hpp"
#include "core/predicates.hpp"

namespace linkinit {
namespace {

constexpr uint32_t kModeBit22 = 1u << 22;

// Socket link pairs: device 0 function 0 on the socket's bus.
constexpr uint8_t kPairDevice = 0;
constexpr uint8_t kPairFunction = 0;
constexpr uint32_t kPairSelect = 0xD0;

struct PairLayout {
    uint32_t enableBit;        // in kPairSelect; only ever cleared here
    uint32_t portBit;          // in kPairSelect: the pair uses port 1
    uint32_t controlRegister;  // bit 7, bit 22
    uint32_t fieldsRegister;   // copied link fields
    uint8_t detailEnabled;
    uint8_t detailDisabled;
};
constexpr PairLayout kPairA = {1u << 1, 1u << 3, 0xF0, 0xF4, status::link_pairs::kDetailPairAEnabled,
                               status::link_pairs::kDetailPairADisabled};
constexpr PairLayout kPairB = {1u << 0, 1u << 2, 0xE0, 0xE4, status::link_pairs::kDetailPairBEnabled,
                               status::link_pairs::kDetailPairBDisabled};
constexpr uint32_t kPairControlBit7 = 1u << 7;
constexpr uint32_t kPairControlBit22 = 1u << 22;

// Pair fields register: bits 21:16 the larger link field (cut to 6 bits),
// bits 13:10 the far end's middle field, bits 7:0 cleared.
constexpr uint32_t kPairFieldsClear = 0x003F3CFF;
constexpr uint32_t kPairWideShift = 16;
constexpr uint32_t kPairWideMask = 0x3F;
constexpr uint32_t kPairMiddleShift = 10;

// Link fields of a port, in its parameter group 1 register: socket bits
// 21:16 (6 bits), hub bits 21:14 (8 bits), both middle 13:10.
constexpr uint32_t kSocketWideShift = 16;
constexpr uint32_t kSocketWideMask = 0x3F;
constexpr uint32_t kHubWideShift = 14;
constexpr uint32_t kHubWideMask = 0xFF;
constexpr uint32_t kMiddleShift = 10;
constexpr uint32_t kMiddleMask = 0xF;

// The pair registers' link settings are written only for this value.
constexpr uint8_t kLinkParamPairSettings = 1;

void ProgramPair(LinkContext& ctx, int socketIndex, const PairLayout& pair, uint8_t enable, uint8_t portIndex) {
    const HostBlock& host = *HostOf(ctx);
    const NodeRecord& socket = ctx.nodes[socketIndex];
    const uint8_t bus = socket.bus;
    if (enable != 0) {
        SetStatusDetail(ctx, pair.detailEnabled);
        Update32(ConfigFunction(ctx, bus, kPairDevice, kPairFunction), kPairSelect, pair.portBit, portIndex != 0 ? pair.portBit : 0);
    } else {
        SetStatusDetail(ctx, pair.detailDisabled);
        Update32(ConfigFunction(ctx, bus, kPairDevice, kPairFunction), kPairSelect, pair.enableBit, 0);
    }
    if (host.linkParamEnable != kLinkParamPairSettings) return;

    // A pair port above 1 names no port of the socket: there are no link
    // fields to copy and no bit 22 option, so only bit 7 is set.
    const bool hasPort = portIndex < kPortsPerNode;
    if (hasPort) CopyLinkFieldsToPair(socket.ports[portIndex], pair.fieldsRegister);
    const bool bit22 = hasPort && host.nodeOptions[socketIndex].portOptions[portIndex].bit22Enable != 0;
    Update32(ConfigFunction(ctx, bus, kPairDevice, kPairFunction), pair.controlRegister, 0, kPairControlBit7 | (bit22 ? kPairControlBit22 : 0));
}

}  // namespace

bool SetPortBit22(const PortRecord& port) {
    const uint32_t reg = ModeRegisterOnBus(*ContextOf(port), port.bus);
    const uint32_t value = ReadBlock32(port, kBlock0, reg);
    if (value & kModeBit22) return false;
    WriteBlock32(port, kBlock0, reg, value | kModeBit22);
    return true;
}

bool ClearPortBit22(const PortRecord& port) {
    const uint32_t reg = ModeRegisterOnBus(*ContextOf(port), port.bus);
    const uint32_t value = ReadBlock32(port, kBlock0, reg);
    if (!(value & kModeBit22)) return false;
    WriteBlock32(port, kBlock0, reg, value & ~kModeBit22);
    return true;
}

void ApplyPortBit22Options(LinkContext& ctx) {
    HostBlock& host = *HostOf(ctx);
    if (host.linkParamEnable == 0) return;
    bool changed = false;
    for (const NodeRecord& node : ctx.nodes) {
        if (!node.present) continue;
        for (int i = 0; i < PortLimit(node); ++i) {
            const PortRecord& port = node.ports[i];
            if (!port.trained) continue;
            const bool written = OptionsOf(port).bit22Enable != 0 ? SetPortBit22(port) : ClearPortBit22(port);
            changed = changed || written;
        }
    }
    if (changed) RecordOutcome(ctx, host, kOutcomeBit22);
}

void CopyLinkFieldsToPair(const PortRecord& port, uint32_t pairRegister) {
    // A port without a link has no far end to take fields from.
    if (port.peer == 0) return;
    const uint32_t own = (ReadBlock32(port, kBlock0, kSocketGroup1) >> kSocketWideShift) & kSocketWideMask;
    const PortRecord& far = *PeerOf(port);
    uint32_t farRegister;
    uint32_t farField;
    if (PeerOnHub(port)) {
        farRegister = ReadBlock32(far, kBlock0, kHubGroup1);
        farField = (farRegister >> kHubWideShift) & kHubWideMask;
    } else {
        farRegister = ReadBlock32(far, kBlock0, kSocketGroup1);
        farField = (farRegister >> kSocketWideShift) & kSocketWideMask;
    }
    const uint32_t middle = (farRegister >> kMiddleShift) & kMiddleMask;
    const uint32_t larger = farField > own ? farField : own;

    const LinkContext& ctx = *ContextOf(port);
    const uint8_t bus = NodeOf(port)->bus;
    Update32(ConfigFunction(ctx, bus, kPairDevice, kPairFunction), pairRegister, kPairFieldsClear, ((larger & kPairWideMask) << kPairWideShift) | (middle << kPairMiddleShift));
}

void ProgramSocketLinkPairs(LinkContext& ctx) {
    const HostBlock& host = *HostOf(ctx);
    SetStatusMajor(ctx, status::link_pairs::kStarted);
    for (int s = kSocket0; s <= kSocket1; ++s) {
        if (!ctx.nodes[s].present) continue;
        const NodeOptions& options = host.nodeOptions[s];
        SetStatusMinor(ctx, static_cast<uint8_t>(s));
        ProgramPair(ctx, s, kPairA, options.pairAEnable, options.pairAPort);
        ProgramPair(ctx, s, kPairB, options.pairBEnable, options.pairBPort);
    }
    SetStatusMajor(ctx, status::link_pairs::kDone);
}

}  // namespace linkinit
