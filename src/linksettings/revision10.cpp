// Fixed settings of revision-0x10 hubs, applied when the caller asks for them.
// They follow the hub port profile in the same stage and replace its values
// of block 1 registers 0x81, 0x82, 0x84, 0x85 and 0x8E.
#include "core/blocks.hpp"
#include "linksettings/linksettings.hpp"
#include "core/regs/hub_link_layer.hpp"
#include "core/regs/port_block0.hpp"
#include "core/regs/port_block1.hpp"

namespace linkinit {
namespace {

// Per trained port, block 0, before the hub-level registers.
constexpr uint32_t kPortBE4Value = 0x0000000C;
constexpr uint32_t kPortBE0Values[kPortsPerNode] = {0x00000018, 0x001C0000};
constexpr uint32_t kPortF00Value = 0x00000000;

// Hub-level registers on the hub's bus, in write order.
struct HubRegister {
    uint8_t device;
    uint8_t function;
    uint16_t reg;
    uint32_t value;
};
using namespace hub_link_layer;
constexpr uint8_t kLl = kHubLinkLayerDevice;
constexpr uint8_t kLlFn = kHubLinkLayerFunction;
constexpr HubRegister kHubRegisters[] = {
    {kHubRev10Device13, 3, kHubRev10Reg280, 0x00000000}, {kHubRev10Device13, 0, kHubRev10Reg280, 0x00000000},
    {kHubRev10Device14, 0, kHubRev10Reg280, 0x00000000}, {kLl, kLlFn, kRev10Reg1D4, 0x00000003},
    {kLl, kLlFn, kRev10Reg110, 0x00008000}, {kLl, kLlFn, kRev10Reg118, 0x00008000},
    {kLl, kLlFn, kRev10Reg194, 0x00800000}, {kLl, kLlFn, kRev10Reg19C, 0x00800000},
    {kLl, kLlFn, kRev10Reg134, 0x0000002F}, {kLl, kLlFn, kRev10Reg130, 0x0000002F},
    {kLl, kLlFn, kRev10Reg128, 0x00003233}, {kLl, kLlFn, kRev10Reg140, 0x0000007F},
    {kLl, kLlFn, kRev10Reg144, 0x00000077},
};
static_assert(sizeof(HubRegister) == 8);

// Block 1 registers after 0xD58, in write order; 0x84 twice.
struct BlockWrite {
    uint8_t reg;
    uint8_t width;  // bytes
    uint16_t value;
};
constexpr BlockWrite kPortBlock1Writes[] = {
    {block1::kHubProfile84, 1, 0x0C}, {block1::kHubProfile82, 2, 0x0080}, {block1::kHubProfile81, 1, 0x0F},
    {block1::kHubProfile8E, 2, 0x802F}, {block1::kHubProfile85, 1, 0x20}, {block1::kHubProfile84, 1, 0x04},
};
static_assert(sizeof(BlockWrite) == 4);

bool HubQualifies(const LinkContext& ctx, int n) {
    const NodeRecord& hub = ctx.nodes[n];
    return hub.present && HostOf(ctx)->nodeOptions[n].revision10Settings != 0 && RevisionIs(hub, 0x10);
}

}  // namespace

void ApplyRevision10HubSettings(LinkContext& ctx) {
    for (int n = kHub0; n <= kHub1; ++n) {
        if (!HubQualifies(ctx, n)) continue;
        const NodeRecord& hub = ctx.nodes[n];

        for (int i = 0; i < PortLimit(hub); ++i) {
            const PortRecord& port = hub.ports[i];
            if (!port.trained) continue;
            WriteBlock32(port, kBlock0, block0::kHubBE4, kPortBE4Value);
            WriteBlock32(port, kBlock0, block0::kHubBE0, kPortBE0Values[i]);
            WriteBlock32(port, kBlock0, block0::kHubF00, kPortF00Value);
        }

        for (const HubRegister& r : kHubRegisters) Write32(ConfigFunction(ctx, hub.bus, r.device, r.function), r.reg, r.value);

        for (int i = 0; i < PortLimit(hub); ++i) {
            const PortRecord& port = hub.ports[i];
            if (!port.trained) continue;
            UpdateBlock32(port, kBlock0, block0::kHubD58, block0::kHubD58Clear,
                          block0::kHubD58Set | (i == 1 ? Bits(block0::kHubD58Port1) : 0));
            for (const BlockWrite& w : kPortBlock1Writes) {
                if (w.width == 1) {
                    WriteBlock8(port, kBlock1, w.reg, w.value);
                } else {
                    WriteBlock16(port, kBlock1, w.reg, w.value);
                }
            }
        }
    }
}

}  // namespace linkinit
