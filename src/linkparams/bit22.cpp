#include "core/blocks.hpp"
#include "core/outcome.hpp"
#include "core/progress.hpp"
#include "linkparams/linkparams.hpp"
#include "core/predicates.hpp"
#include "core/regs/port_block0.hpp"
#include "core/regs/socket.hpp"

namespace linkinit {
namespace {

// The socket's link pairs A and B, in the order they are programmed.
struct PairLayout {
    uint8_t enableBit;        // in kPairSelect; only ever cleared here
    uint8_t portBit;          // in kPairSelect: the pair uses port 1
    uint8_t controlRegister;  // bit 7, bit 22
    uint8_t fieldsRegister;   // copied link fields
    uint8_t detailEnabled;
    uint8_t detailDisabled;
};
constexpr PairLayout kPairs[] = {
    {Bits(socket::kPairAEnable), Bits(socket::kPairAPort1), socket::kPairAControl, socket::kPairAFields,
     status::link_pairs::kDetailPairAEnabled, status::link_pairs::kDetailPairADisabled},
    {Bits(socket::kPairBEnable), Bits(socket::kPairBPort1), socket::kPairBControl, socket::kPairBFields,
     status::link_pairs::kDetailPairBEnabled, status::link_pairs::kDetailPairBDisabled},
};
// The pair registers' link settings are written only for this value.
constexpr uint8_t kLinkParamPairSettings = 1;

// The larger of the port's and its far end's link field, and the far end's
// middle field, into the pair's fields register. Out of line: folded into
// ProgramPair it makes the module longer.
[[gnu::noinline]] void CopyLinkFieldsToPair(const PortRecord& port, Function pairs, uint32_t pairRegister) {
    // A port without a link has no far end to take fields from.
    if (port.peer == 0) return;
    using namespace block0;
    const uint32_t own = Get(kSocketLinkWide, ReadBlock32(port, kBlock0, kGroup1.socket));
    const PortRecord& far = *PeerOf(port);
    const bool farHub = PeerOnHub(port);
    const uint32_t farRegister = ReadBlock32(far, kBlock0, farHub ? kGroup1.hub : kGroup1.socket);
    const uint32_t farField = farHub ? Get(kHubLinkWide, farRegister) : Get(kSocketLinkWide, farRegister);
    const uint32_t middle = Get(kLinkMiddle, farRegister);
    const uint32_t larger = farField > own ? farField : own;
    // Bits 7:0 are cleared with the two fields and left 0.
    Update32(pairs, pairRegister, socket::kPairFieldsClear,
             Place(socket::kPairWide, larger) | Place(socket::kPairMiddle, middle));
}

void ProgramPair(LinkContext& ctx, const NodeRecord& socket, const NodeOptions& options, const PairLayout& pair,
                 uint8_t enable, uint8_t portIndex) {
    const HostBlock& host = *HostOf(ctx);
    const Function pairs = NodeFunction(socket, socket::kDevice, socket::kFunction);
    // An enabled pair takes its port bit; a disabled one loses its enable bit
    // (the enable bits are only ever cleared here).
    SetStatusDetail(ctx, enable != 0 ? pair.detailEnabled : pair.detailDisabled);
    Update32(pairs, socket::kPairSelect, enable != 0 ? pair.portBit : pair.enableBit,
             enable != 0 && portIndex != 0 ? pair.portBit : 0);
    if (host.linkParamEnable != kLinkParamPairSettings) return;

    // A pair port above 1 names no port of the socket: there are no link
    // fields to copy and no bit 22 option, so only bit 7 is set.
    const bool hasPort = portIndex < kPortsPerNode;
    if (hasPort) CopyLinkFieldsToPair(socket.ports[portIndex], pairs, pair.fieldsRegister);
    const bool bit22 = hasPort && options.portOptions[portIndex].bit22Enable != 0;
    SetBits32(pairs, pair.controlRegister,
              Bits(socket::kPairControlBit7) | (bit22 ? Bits(socket::kPairControlBit22) : 0));
}

}  // namespace

bool WritePortBit22(const PortRecord& port, bool on) {
    const uint32_t reg = PortRegisterOnBus(*ContextOf(port), port.bus, block0::kMode);
    const Function b0 = BlockFunction(port, kBlock0);
    const uint32_t value = Read32(b0, reg);
    if (IsSet(block0::kModeBit22, value) == on) return false;
    Write32(b0, reg, value ^ Bits(block0::kModeBit22));
    return true;
}

void ApplyPortBit22Options(LinkContext& ctx) {
    HostBlock& host = *HostOf(ctx);
    if (host.linkParamEnable == 0) return;
    bool changed = false;
    // Every trained port of every present node. The walk is written out:
    // through ForEachTrainedPort(ctx, Nodes::All, ...) it is longer
    // (docs/budgets.md).
    for (const NodeRecord& node : ctx.nodes) {
        if (!node.present) continue;
        for (int i = 0; i < PortLimit(node); ++i) {
            const PortRecord& port = node.ports[i];
            if (!port.trained) continue;
            const bool written = WritePortBit22(port, OptionsOf(port).bit22Enable != 0);
            changed = changed || written;
        }
    }
    if (changed) RecordOutcome(ctx, host, kOutcomeBit22);
}

void ProgramSocketLinkPairs(LinkContext& ctx) {
    const HostBlock& host = *HostOf(ctx);
    SetStatusMajor(ctx, status::link_pairs::kStarted);
    for (int s = kSocket0; s <= kSocket1; ++s) {
        if (!ctx.nodes[s].present) continue;
        const NodeOptions& options = host.nodeOptions[s];
        SetStatusMinor(ctx, static_cast<uint8_t>(s));
        ProgramPair(ctx, ctx.nodes[s], options, kPairs[0], options.pairAEnable, options.pairAPort);
        ProgramPair(ctx, ctx.nodes[s], options, kPairs[1], options.pairBEnable, options.pairBPort);
    }
    SetStatusMajor(ctx, status::link_pairs::kDone);
}

}  // namespace linkinit
