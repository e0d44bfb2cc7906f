// Fixed settings of revision-0x10 hubs, applied when the caller asks for them.
// They follow the hub port profile in the same stage and replace its values
// of block 1 registers 0x81, 0x82, 0x84, 0x85 and 0x8E.
#include "core/blocks.hpp"
#include "linksettings/linksettings.hpp"
#include "core/regs/hub_link_layer.hpp"
#include "core/regs/port_block0_hub.hpp"
#include "core/regs/port_block1.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

// Per trained port, block 0, before the hub-level registers.
constexpr uint32_t kPortBE4Value = 0x0000000C;
constexpr uint32_t kPortBE0Values[kPortsPerNode] = {0x00000018, 0x001C0000};
constexpr uint32_t kPortF00Value = 0x00000000;

// Then, on the hub's bus: register 0x280 cleared in three functions, in
// this order.
struct DeviceFunction {
    uint8_t device;
    uint8_t function;
};
constexpr DeviceFunction kCleared280[] = {{kHubRev10Device13, kHubRev10Device13Function3},
                                          {kHubRev10Device13, kHubRev10Device13Function0},
                                          {kHubRev10Device14, kHubRev10Device14Function0}};

// Then the link layer function, in write order: value << shift at reg. The
// shift only squeezes a 32-bit value whose low byte is zero into 16 bits.
// Not in the one sequence form (core/sequence.hpp), for the size budget:
// docs/budgets.md.
struct LinkLayerWrite {
    uint16_t reg : 12;
    uint16_t shift : 4;
    uint16_t value;
};
using namespace hub_link_layer;
constexpr LinkLayerWrite kLinkLayerWrites[] = {
    {kRev10Reg1D4, 0, 0x0003},  // 0x00000003
    {kRev10Reg110, 0, 0x8000},  // 0x00008000
    {kRev10Reg118, 0, 0x8000},  // 0x00008000
    {kRev10Reg194, 8, 0x8000},  // 0x00800000
    {kRev10Reg19C, 8, 0x8000},  // 0x00800000
    {kRev10Reg134, 0, 0x002F},  // 0x0000002F
    {kRev10Reg130, 0, 0x002F},  // 0x0000002F
    {kRev10Reg128, 0, 0x3233},  // 0x00003233
    {kRev10Reg140, 0, 0x007F},  // 0x0000007F
    {kRev10Reg144, 0, 0x0077},  // 0x00000077
};
static_assert(sizeof(LinkLayerWrite) == 4);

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

}  // namespace

void ApplyRevision10HubSettings(LinkContext& ctx) {
    for (int n = kHub0; n <= kHub1; ++n) {
        const NodeRecord& hub = ctx.nodes[n];
        if (!hub.present || HostOf(ctx)->nodeOptions[n].revision10Settings == 0 || !RevisionIs(hub, 0x10)) continue;

        ForEachTrainedPort(hub, [&](const PortRecord& port, int i) {
            const Function fn = BlockFunction(port, kBlock0);
            Write32(fn, block0::kHubBE4, kPortBE4Value);
            Write32(fn, block0::kHubBE0, kPortBE0Values[i]);
            Write32(fn, block0::kHubF00, kPortF00Value);
        });

        for (const DeviceFunction& f : kCleared280) Write32(NodeFunction(hub, f.device, f.function), kHubRev10Reg280, 0);
        const Function linkLayer = HubLinkLayer(hub);
        for (const LinkLayerWrite& w : kLinkLayerWrites) Write32(linkLayer, w.reg, uint32_t{w.value} << w.shift);

        ForEachTrainedPort(hub, [&](const PortRecord& port, int i) {
            // 0xD58 bits 15:8 take 11000000b, and port 1 also bit 8.
            UpdateBlock32(port, kBlock0, block0::kHubD58, Bits(block0::kHubD58Field15To8),
                          Place(block0::kHubD58Field15To8, block0::kHubD58Value) |
                              (i == 1 ? Bits(block0::kHubD58Port1) : 0));
            const Function fn = BlockFunction(port, kBlock1);
            for (const BlockWrite& w : kPortBlock1Writes) {
                if (w.width == 1) {
                    Write8(fn, w.reg, w.value);
                } else {
                    Write16(fn, w.reg, w.value);
                }
            }
        });
    }
}

}  // namespace linkinit
