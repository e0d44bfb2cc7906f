// Fixed hub settings chosen by the hub revision, and those that apply only
// when two hubs share the sockets.
#include "core/blocks.hpp"
#include "core/context.hpp"
#include "hubconfig/hub_registers.hpp"
#include "hubconfig/hubconfig.hpp"
#include "core/predicates.hpp"

namespace linkinit {
namespace {

using namespace hubconfig;

// Device 13 function 7 register 0x454, revision 0x13 and later.
constexpr uint32_t kRevision13Reg454 = 0x454;
constexpr uint8_t kRevision13 = 0x13;
constexpr uint32_t kRevision13Bits = (1u << 30) | (1u << 21);

// Device 16 function 1 register 0x64 bits 19:0, below revision 0x10.
constexpr uint32_t kEarlyRevisionReg64 = 0x64;
constexpr uint8_t kEarlyRevisionLimit = 0x10;
constexpr uint32_t kEarlyField19To0 = 0xFFFFF;
constexpr uint32_t kEarlyFieldValue = 0x40800;

// Block-0 port registers.
constexpr uint32_t kPortReg0FF4 = 0xFF4;
constexpr uint32_t k0FF4Bit3 = 1u << 3;
constexpr uint32_t k0FF4Bit2 = 1u << 2;
constexpr uint32_t k0FF4Field20To5 = 0x1FFFE0;
constexpr uint32_t kPortReg0FD8 = 0xFD8;
constexpr uint32_t k0FD8SocketBit28 = 1u << 28;
constexpr uint32_t kPortReg0FDC = 0xFDC;
constexpr uint32_t k0FDCEarlySet = (1u << 21) | (1u << 17);
constexpr uint32_t k0FDCEarlyClear = (1u << 22) | (1u << 20) | (1u << 19) | (1u << 18) | (1u << 16) | (1u << 15);
constexpr uint32_t k0FDCHubLinkBit23 = 1u << 23;

// Device 13 function 7 registers of the dual-hub settings; revisions up to
// 0x12 take the extra fields.
constexpr uint8_t kDualHubEarlyMaxRevision = 0x12;
constexpr uint32_t kDualHubReg404 = 0x404;
constexpr uint32_t k404Clear = 0x0FFFF000 | 0x700;  // bits 27:12 and 10:8
constexpr uint32_t k404Set = (1u << 29) | (1u << 11);
constexpr uint32_t k404EarlySet = 0xC0000000;       // bits 31:30
constexpr uint32_t k408DualHubField = 0xFF00;
constexpr uint32_t k408DualHubValue = 0x7C00;
constexpr uint32_t kDualHubReg40C = 0x40C;
constexpr uint32_t k40CField31To24 = 0xFF000000;
constexpr uint32_t k40CValue = 0x80000000;

void ApplyDualHubPortSettings(const LinkContext& ctx, const NodeRecord& hub, const PortRecord& port) {
    // Bit 2 of 0xFF4 stays only while the hub reaches some socket directly.
    uint32_t value = ReadBlock32(port, kBlock0, kPortReg0FF4);
    if (Read64(HubAgent(hub), kNodeMask58) == 0) value &= ~k0FF4Bit2;
    WriteBlock32(port, kBlock0, kPortReg0FF4, value | k0FF4Field20To5);

    if (PeerOnSocket(port)) UpdateBlock32(port, kBlock0, kPortReg0FD8, 0, k0FD8SocketBit28);
    if (hub.revisionId <= kDualHubEarlyMaxRevision) {
        UpdateBlock32(port, kBlock0, kPortReg0FDC, k0FDCEarlyClear, k0FDCEarlySet);
    }
    if (PeerOnHub(port)) UpdateBlock32(port, kBlock0, kPortReg0FDC, k0FDCHubLinkBit23, 0);
}

}  // namespace

void ApplyRevision13Setting(const NodeRecord& hub) {
    if (hub.revisionId < kRevision13) return;
    const LinkContext& ctx = *ContextOf(hub);
    // Later revisions still see the read and the write, unchanged.
    Update32(HubLinkLayer(hub), kRevision13Reg454, 0, hub.revisionId == kRevision13 ? kRevision13Bits : 0);
}

void ApplyEarlyRevisionSetting(const LinkContext& ctx, const NodeRecord& hub) {
    if (hub.revisionId >= kEarlyRevisionLimit) return;
    Update32(HubAgent(hub), kEarlyRevisionReg64, kEarlyField19To0, kEarlyFieldValue);
}

void SetPortBlock0Bit3(const NodeRecord& hub) {
    for (int p = 0; p < PortLimit(hub); ++p) {
        const PortRecord& port = hub.ports[p];
        if (port.trained) UpdateBlock32(port, kBlock0, kPortReg0FF4, 0, k0FF4Bit3);
    }
}

void ApplyDualHubSettings(const LinkContext& ctx) {
    if (!BothHubsPresent(ctx)) return;
    for (int h = kHub0; h <= kHub1; ++h) {
        const NodeRecord& hub = ctx.nodes[h];
        if (!hub.present) continue;
        const bool early = hub.revisionId <= kDualHubEarlyMaxRevision;
        Update32(HubLinkLayer(hub), kDualHubReg404, k404Clear, k404Set | (early ? k404EarlySet : 0));
        Update32(HubLinkLayer(hub), kSplitLimit408, k408DualHubField, k408DualHubValue);
        Update32(HubLinkLayer(hub), kDualHubReg40C, k40CField31To24, k40CValue);
        for (int p = 0; p < PortLimit(hub); ++p) {
            if (hub.ports[p].trained) ApplyDualHubPortSettings(ctx, hub, hub.ports[p]);
        }
    }
}

}  // namespace linkinit
