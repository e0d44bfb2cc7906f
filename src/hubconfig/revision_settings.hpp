// Fixed hub settings chosen by the hub revision, and those that apply only
// when two hubs share the sockets.
//
// Defined here, inline, for the reason split.hpp gives: the phase is their one
// caller in the module; the module tests call them one by one.
#pragma once

#include <linkinit/records.hpp>

#include "core/blocks.hpp"
#include "core/context.hpp"
#include "core/predicates.hpp"
#include "core/regs/hub_agent.hpp"
#include "core/regs/hub_link_layer.hpp"
#include "core/regs/port_block0_hub.hpp"
#include "core/walk.hpp"
#include "hubconfig/helpers.hpp"

namespace linkinit {

namespace hubconfig {

inline void ApplyDualHubPortSettings(const NodeRecord& hub, const PortRecord& port) {
    // Bit 2 of 0xFF4 stays only while the hub reaches some socket directly.
    const Function link = BlockFunction(port, kBlock0);
    uint32_t value = Read32(link, block0::kHubFf4);
    if (Read64(HubAgent(hub), hub_agent::kDirectSocketMask) == 0) value &= ~Bits(block0::kHubFf4Bit2);
    Write32(link, block0::kHubFf4, value | Bits(block0::kHubFf4Field20To5));

    if (PeerOnSocket(port)) SetBits32(link, block0::kHubFd8, Bits(block0::kHubFd8SocketBit28));
    // Revisions up to 0x12 take the extra fields.
    if (!RevisionAtLeast(hub, 0x13)) {
        Update32(link, block0::kHubFdc, Bits(block0::kHubFdcEarlyField),
                 Place(block0::kHubFdcEarlyField, block0::kHubFdcEarlyValue));
    }
    if (PeerOnHub(port)) ClearBits32(link, block0::kHubFdc, Bits(block0::kHubFdcHubLinkBit23));
}

}  // namespace hubconfig

// Revision 0x13 and later: device 13 function 7 register 0x454.
inline void ApplyRevision13Setting(const NodeRecord& hub) {
    if (!RevisionAtLeast(hub, 0x13)) return;
    // Bits 30 and 21 on revision 0x13 exactly; later revisions still see the
    // read and the write, unchanged.
    SetBits32(HubLinkLayer(hub), hub_link_layer::kRevision13Setting,
              RevisionIs(hub, 0x13) ? hub_link_layer::kRevision13Bits : 0);
}

// Below revision 0x10: device 16 function 1 register 0x64 bits 19:0.
inline void ApplyEarlyRevisionSetting(const NodeRecord& hub) {
    if (RevisionAtLeast(hub, 0x10)) return;
    Update32(HubAgent(hub), hub_agent::kEarlyRevision64, Bits(hub_agent::kEarlyRevisionField),
             hub_agent::kEarlyRevisionValue);
}

// Block-0 register 0xFF4 bit 3 of each trained port.
inline void SetPortBlock0Bit3(const NodeRecord& hub) {
    ForEachTrainedPort(hub, [&](const PortRecord& port, int) { SetBlockBits32(port, kBlock0, block0::kHubFf4, Bits(block0::kHubFf4Bit3)); });
}

// With both hubs: device 13 function 7 registers 0x404, 0x408, 0x40C and the
// trained ports' block-0 registers 0xFF4, 0xFD8, 0xFDC.
inline void ApplyDualHubSettings(const LinkContext& ctx) {
    using namespace hubconfig;
    if (!BothHubsPresent(ctx)) return;
    ForEachPresentNode(ctx, Nodes::Hubs, [](const NodeRecord& hub) {
        using namespace hub_link_layer;
        const bool early = !RevisionAtLeast(hub, 0x13);
        const Function linkLayer = HubLinkLayer(hub);
        Update32(linkLayer, kDualHub404, kDualHub404Clear, kDualHub404Set | (early ? kDualHub404EarlySet : 0));
        Update32(linkLayer, kSplitLimit, Bits(kDualHubValue), Place(kDualHubValue, kDualHubValueValue));
        Update32(linkLayer, kDualHub40C, Bits(kDualHub40CField), Place(kDualHub40CField, kDualHub40CValue));
        ForEachTrainedPort(hub, [&](const PortRecord& port, int) { ApplyDualHubPortSettings(hub, port); });
    });
}

}  // namespace linkinit
