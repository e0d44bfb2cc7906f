/*
 * Prepares the link context that the later phases work on: it stamps the node and port records,
 * takes over the host block's settings, gives each node its bus and fills in where each port's
 * register blocks live. InitLinkContext has to run first, because it stores the host address and
 * configuration base the other steps rely on. AssignNodeBuses then supplies the buses that
 * PublishContextAddress and InitPortRecords read. A node's `present` flag must be settled before
 * InitPortRecords, which passes over absent nodes.
 */
#include "core/context.hpp"

#include "core/access.hpp"
#include "core/blocks.hpp"
#include "core/progress.hpp"
#include "core/regs/hub_functions.hpp"
#include "core/regs/hub_identity.hpp"
#include "core/regs/hub_status.hpp"
#include "core/regs/port_block0.hpp"
#include "core/regs/port_block1.hpp"
#include "core/regs/port_block4.hpp"
#include "core/regs/socket.hpp"

namespace linkinit {
namespace {

// Both arrays are indexed by block number. The order and size of the members matter, as
// InitPortRecords copies a whole row as raw bytes into a port record.
struct BlockLayout {
    uint8_t devices[kBlockCount];
    uint8_t functions[kBlockCount];
};

// Register-block defaults: [socket 0 / hub 1][port]. A socket port has no
// block 2 or 4, and its block 3 is the socket's own device 0 function 0; a
// hub port's blocks 2 and 3 are its hub's agent function.
constexpr uint8_t kSocketBlock3Device = socket::kDevice;
constexpr uint8_t kSocketBlock3Function = socket::kFunction;
constexpr BlockLayout kBlockDefaults[2][kPortsPerNode] = {
    {
        {{block0::kSocketPortDevice, block1::kSocketPortDevice, kNoBlock, kSocketBlock3Device, kNoBlock},
         {block0::kSocketPort0Function, block1::kSocketPort0Function, kNoBlock, kSocketBlock3Function, kNoBlock}},
        {{block0::kSocketPortDevice, block1::kSocketPortDevice, kNoBlock, kSocketBlock3Device, kNoBlock},
         {block0::kSocketPort1Function, block1::kSocketPort1Function, kNoBlock, kSocketBlock3Function, kNoBlock}},
    },
    {
        {{block0::kHubPortDevice, block1::kHubPort0Device, kHubAgentDevice, kHubAgentDevice, block4::kHubPortDevice},
         {block0::kHubPort0Function, block1::kHubPortFunction, kHubAgentFunction, kHubAgentFunction, block4::kHubPortFunction}},
        {{block0::kHubPortDevice, block1::kHubPort1Device, kHubAgentDevice, kHubAgentDevice, block4::kHubPortDevice},
         {block0::kHubPort1Function, block1::kHubPortFunction, kHubAgentFunction, kHubAgentFunction, block4::kHubPortFunction}},
    },
};
// Spot checks at compile time that rows and columns sit where the indexing expects them, such as
// function 5 for block 0 of socket port 1.
static_assert(kBlockDefaults[0][1].functions[0] == 5 && kBlockDefaults[1][1].devices[1] == 17 &&
              kBlockDefaults[1][0].functions[4] == 1);

// Hub 0's start marker: the module's first configuration access.
void SetStartMarker(LinkContext& ctx) {
    Write32(ConfigFunction(ctx, hub_status::kBus, kHubDevice, kHubStatusFunction), hub_status::kStartMarker,
            hub_status::kStartMarkerValue);
}

}  // namespace

// The stored addresses tie ports to nodes and nodes to the context, so the context must not be
// moved or copied elsewhere afterwards. Fields not written here keep their earlier contents.
void InitLinkContext(LinkContext& ctx, HostBlock& host) {
    for (NodeRecord& node : ctx.nodes) {
        node.signature = kNodeSignature;
        node.context = ToAddress(&ctx);
        for (PortRecord& port : node.ports) {
            port.signature = kPortSignature;
            port.node = ToAddress(&node);
        }
    }
    ctx.host = ToAddress(&host);
    ctx.mmcfgBase = host.mmcfgBase;
    ctx.tuningVariant = host.tuningVariant;
    // First configuration access: mmcfgBase must be set before it.
    SetStartMarker(ctx);
}

void AssignNodeBuses(LinkContext& ctx) {
    const uint8_t socketBusBase = HostOf(ctx)->socketBusBase;
    for (uint8_t s = 0; s < 2; ++s) {
        ctx.nodes[s].nodeId = s;
        // Socket buses count downwards, modulo 256: a base of 0xFF gives socket 0 bus 0xFF and
        // socket 1 bus 0xFE.
        ctx.nodes[s].bus = SocketBus(s, socketBusBase);
    }
    const uint8_t boot = RunningSocket();
    // Only the socket running this code is marked; the other's `present` is left as it was.
    ctx.nodes[boot].present = 1;
    ctx.nodes[boot].isBootSocket = 1;

    NodeRecord& hub0 = ctx.nodes[kHub0];
    hub0.bus = 0;
    hub0.nodeId = 0;

    const Function identity = ConfigFunction(ctx, 0, kHubDevice, kHubIdentityFunction);
    const uint8_t first = Read8(identity, hub_identity::kSecondHubBusFirst);
    const uint8_t last = Read8(identity, hub_identity::kSecondHubBusLast);
    NodeRecord& hub1 = ctx.nodes[kHub1];
    // Equal values are a valid range of one bus. An absent hub 1 gets bus 0, which hub 0 already
    // holds, so BusIsHub, which ignores `present`, matches no extra bus. A valid range sets the
    // bus but leaves `present` untouched.
    if (first > last) {
        hub1.present = 0;
        hub1.bus = 0;
    } else {
        hub1.bus = first;
        hub1.nodeId = 1;
    }
}

void PublishContextAddress(LinkContext& ctx) {
    const uint32_t address = ToAddress(&ctx);
    // Block 1 of each socket port, from the block defaults: the port
    // records are not filled yet.
    for (int k = 0; k < 2 * kPortsPerNode; ++k) {  // socket 0 ports 0, 1, then socket 1
        // Both sockets share the same rows and differ only by bus: k = 3 gives node 1, port 1.
        const BlockLayout& layout = kBlockDefaults[0][k % kPortsPerNode];
        Write32(ConfigFunction(ctx, ctx.nodes[k / kPortsPerNode].bus, layout.devices[kBlock1], layout.functions[kBlock1]),
                block1::kSocketContextAddress, address);
    }
}

void InitPortRecords(LinkContext& ctx) {
    for (int n = 0; n < kNodeCount; ++n) {
        NodeRecord& node = ctx.nodes[n];
        if (!node.present) continue;
        static_assert(kHub0 == 2 && kNodeCount == 4, "nodes 0-1 take the socket rows, 2-3 the hub rows");
        const BlockLayout* const rows = kBlockDefaults[n / kHub0];
        for (uint8_t p = 0; p < kPortsPerNode; ++p) {
            PortRecord& port = node.ports[p];
            port.bus = node.bus;
            // devices and then functions, one copy: the record lays them out
            // as the defaults table does.
            static_assert(offsetof(PortRecord, functions) == offsetof(PortRecord, devices) + kBlockCount);
            // Copies ten bytes, running past the end of `devices` into `functions`, hence the
            // adjacency check.
            __builtin_memcpy(reinterpret_cast<uint8_t*>(&port) + offsetof(PortRecord, devices), &rows[p],
                             sizeof(BlockLayout));
            port.portIndex = p;
        }
        node.portCount = kPortsPerNode;
    }
}

uint8_t CountPresentHubs(const LinkContext& ctx) {
    // Comparing with zero makes any nonzero `present` count once, keeping the result within 0 to
    // 2.
    return static_cast<uint8_t>((ctx.nodes[kHub0].present != 0) + (ctx.nodes[kHub1].present != 0));
}

bool BothHubsPresent(const LinkContext& ctx) { return CountPresentHubs(ctx) == 2; }

}  // namespace linkinit
