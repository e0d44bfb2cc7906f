// Socket identifiers on the coherent links, as the hub ports captured them.
#include "core/blocks.hpp"
#include "core/context.hpp"
#include "core/progress.hpp"
#include "topology/topology.hpp"
#include "core/regs/port_block1.hpp"

namespace linkinit {
namespace {

// The far socket's node bits (block 1 register 0xCC bits 12:8; bits 14:13
// belong to something else) become bits 7:3 of the identifier.
constexpr uint32_t kIdNodeShift = 3;
constexpr int kIdIndexMask = 0x7;
constexpr int kPeerIdByteCount = 8;

}  // namespace

int FirstNonzeroIdByte(const PortRecord& port) {
    for (int i = 0; i < kPeerIdByteCount; ++i) {
        if (port.peerIdBytes[i] != 0) return i;
    }
    return -1;
}

uint8_t PeerLinkNodeId(const PortRecord& hubPort) {
    const uint32_t node = Get(block1::kHubPeerNode, hubPort.linkInfoCC);
    // No nonzero byte (-1) gives 7 in bits 2:0.
    const uint32_t index = static_cast<uint32_t>(FirstNonzeroIdByte(hubPort) & kIdIndexMask);
    return static_cast<uint8_t>((node << kIdNodeShift) | index);
}

NodeRecord* FindSocketByLinkNodeId(LinkContext& ctx, uint8_t id) {
    for (int s = kSocket0; s <= kSocket1; ++s) {
        NodeRecord& socket = ctx.nodes[s];
        if (socket.present && socket.linkNodeId == id) return &socket;
    }
    return nullptr;
}

void DeriveLinkNodeId(NodeRecord& socket) {
    if (!NodeIsSocket(socket)) return;
    LinkContext& ctx = *ContextOf(socket);
    const bool twoHubs = BothHubsPresent(ctx);
    // Socket 0 to hub 0 and socket 1 to hub 1 with two hubs; the socket's
    // place in the context is its nodeId and cannot index past the hubs.
    const int index = NodeIndex(socket);
    NodeRecord& hub = ctx.nodes[twoHubs ? kHub0 + index : kHub0];

    // With two hubs the hub's socket port is the first trained one not
    // facing the other hub; with one hub it is the port with the socket's
    // index. Without one, linkNodeId stays 0.
    for (int i = 0; i < PortLimit(hub); ++i) {
        const PortRecord& port = hub.ports[i];
        if (!port.trained || (twoHubs ? port.peerIsHub != 0 : i != index)) continue;
        if (FirstNonzeroIdByte(port) < 0) FatalStop(ctx, kFatalTopology, kFatalMinorNoPeerId);
        socket.linkNodeId = PeerLinkNodeId(port);
        return;
    }
}

}  // namespace linkinit
