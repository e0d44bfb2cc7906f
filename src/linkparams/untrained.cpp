#include "core/blocks.hpp"
#include "linkparams/linkparams.hpp"
#include "core/regs/port_block0_hub.hpp"
#include "core/sequence.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

// Settings of a hub port whose link did not come up, written in this order
// without reading first. 0xB30, 0xB34 and 0xB40 take the values trained hub
// ports get from the link settings stage; 0xB3C is written twice.
using namespace block0;
constexpr SequenceStep kUntrainedHubPortSettings[] = {
    Write(kHubB0C, 0x0FFF0000), Write(kHubB08, 0x00000444), Write(kHub900, 0x00000003),
    Write(kHubB00, 0x07FFFFFF), Write(kHubB8C, 0x07C00000), Write(kHub998, 0x01000001),
    Write(kHubB30, kHubB30Value), Write(kHubB34, kHubB34Value), Write(kHubB3C, 0x02400000),
    Write(kHubB3C, 0x02D10000), Write(kHubB40, kHubB40Value),
};

}  // namespace

void WriteUntrainedHubPortSettings(const PortRecord& port) {
    const Function b0 = BlockFunction(port, kBlock0);
    RunSequence(*ContextOf(port), &b0, 0, kUntrainedHubPortSettings);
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
