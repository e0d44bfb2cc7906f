// Fixed settings of revision-0x10 hubs, applied when the caller asks for them.
// They follow the hub port profile in the same stage and replace its values
// of block 1 registers 0x81, 0x82, 0x84, 0x85 and 0x8E.
#include "core/blocks.hpp"
#include "linksettings/linksettings.hpp"

namespace linkinit {
namespace {

constexpr uint8_t kRevision10 = 0x10;

// Per trained port, block 0, before the hub-level registers.
constexpr uint32_t kPortRegBE4 = 0xBE4;
constexpr uint32_t kPortRegBE0 = 0xBE0;
constexpr uint32_t kPortRegF00 = 0xF00;
constexpr uint32_t kPortBE4Value = 0x0000000C;
constexpr uint32_t kPortBE0Values[kPortsPerNode] = {0x00000018, 0x001C0000};
constexpr uint32_t kPortF00Value = 0x00000000;

// Hub-level registers on the hub's bus, in write order.
struct HubRegister {
    uint8_t device;
    uint8_t function;
    uint32_t reg;
    uint32_t value;
};
constexpr HubRegister kHubRegisters[] = {
    {13, 3, 0x280, 0x00000000}, {13, 0, 0x280, 0x00000000}, {14, 0, 0x280, 0x00000000},
    {13, 7, 0x1D4, 0x00000003}, {13, 7, 0x110, 0x00008000}, {13, 7, 0x118, 0x00008000},
    {13, 7, 0x194, 0x00800000}, {13, 7, 0x19C, 0x00800000}, {13, 7, 0x134, 0x0000002F},
    {13, 7, 0x130, 0x0000002F}, {13, 7, 0x128, 0x00003233}, {13, 7, 0x140, 0x0000007F},
    {13, 7, 0x144, 0x00000077},
};

// Block 0 register 0xD58: bits 13:8 cleared, bits 15:14 set, and bit 8 on
// port 1.
constexpr uint32_t kPortRegD58 = 0xD58;
constexpr uint32_t kD58Clear = 0x00003F00;
constexpr uint32_t kD58Set = 0x0000C000;
constexpr uint32_t kD58Port1Bit = 0x00000100;

// Block 1 registers after 0xD58, in write order; 0x84 twice.
struct BlockWrite {
    uint32_t reg;
    uint8_t width;  // bytes
    uint32_t value;
};
constexpr BlockWrite kPortBlock1Writes[] = {
    {0x84, 1, 0x0C}, {0x82, 2, 0x0080}, {0x81, 1, 0x0F}, {0x8E, 2, 0x802F}, {0x85, 1, 0x20}, {0x84, 1, 0x04},
};

bool HubQualifies(const LinkContext& ctx, int n) {
    const NodeRecord& hub = ctx.nodes[n];
    return hub.present && HostOf(ctx)->nodeOptions[n].revision10Settings != 0 && hub.revisionId == kRevision10;
}

}  // namespace

void ApplyRevision10HubSettings(LinkContext& ctx) {
    for (int n = kHub0; n <= kHub1; ++n) {
        if (!HubQualifies(ctx, n)) continue;
        const NodeRecord& hub = ctx.nodes[n];

        for (int i = 0; i < PortLimit(hub); ++i) {
            const PortRecord& port = hub.ports[i];
            if (!port.trained) continue;
            WriteBlock32(port, kBlock0, kPortRegBE4, kPortBE4Value);
            WriteBlock32(port, kBlock0, kPortRegBE0, kPortBE0Values[i]);
            WriteBlock32(port, kBlock0, kPortRegF00, kPortF00Value);
        }

        for (const HubRegister& r : kHubRegisters) Write32(ConfigFunction(ctx, hub.bus, r.device, r.function), r.reg, r.value);

        for (int i = 0; i < PortLimit(hub); ++i) {
            const PortRecord& port = hub.ports[i];
            if (!port.trained) continue;
            UpdateBlock32(port, kBlock0, kPortRegD58, kD58Clear, kD58Set | (i == 1 ? kD58Port1Bit : 0));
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
