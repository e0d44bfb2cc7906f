#include "core/blocks.hpp"
#include "linkparams/linkparams.hpp"
#include "core/regs/port_block0_hub.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

// Six bytes an entry: the table is walked once per untrained port.
struct __attribute__((packed)) PlainWrite {
    uint16_t reg;
    uint32_t value;
};

// Settings of a hub port whose link did not come up, written in this order
// without reading first. 0xB30, 0xB34 and 0xB40 take the values trained hub
// ports get from the link settings stage; 0xB3C is written twice.
using namespace block0;
constexpr PlainWrite kUntrainedHubPortSettings[] = {
    {kHubB0C, 0x0FFF0000}, {kHubB08, 0x00000444}, {kHub900, 0x00000003}, {kHubB00, 0x07FFFFFF},
    {kHubB8C, 0x07C00000}, {kHub998, 0x01000001}, {kHubB30, kHubB30Value}, {kHubB34, kHubB34Value},
    {kHubB3C, 0x02400000}, {kHubB3C, 0x02D10000}, {kHubB40, kHubB40Value},
};

}  // namespace

void WriteUntrainedHubPortSettings(const PortRecord& port) {
    for (const PlainWrite& w : kUntrainedHubPortSettings) WriteBlock32(port, kBlock0, w.reg, w.value);
}

void ProgramUntrainedHubPorts(LinkContext& ctx) {
    if (HostOf(ctx)->untrainedPortSetup == 0) return;
    ForEachPresentNode(ctx, Nodes::Hubs, [&](const NodeRecord& hub) {
        for (int i = 0; i < PortLimit(hub); ++i) {
            if (!hub.ports[i].trained) WriteUntrainedHubPortSettings(hub.ports[i]);
        }
    });
}

}  // namespace linkinit
