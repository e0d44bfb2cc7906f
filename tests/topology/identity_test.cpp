/*
 * Checks how a socket's link node ID is computed from what a hub port captured about its far end,
 * which hub port a socket takes it from, and how a socket is then found by that ID. The arithmetic
 * runs on bare port records; the other tests fill node and port records by hand in place of a port
 * scan.
 */
#include "platform.hpp"

namespace linkinit::testing {
namespace {

class IdentityTest : public TopologyTest {};

TEST(PeerIdentifier, Arithmetic) {
    struct Case {
        uint32_t cc;
        uint8_t bytes[8];
        int firstNonzero;
        uint8_t id;
    };
    // The ID is bits 12:8 of cc times 8, plus the index of the first nonzero byte: 0x300 gives 3
    // and byte 2 is set, so 3 * 8 + 2 = 0x1A. With no nonzero byte the index is -1, whose low
    // three bits are 7: 5 * 8 + 7 = 0x2F.
    const Case cases[] = {
        {0x00000300, {0, 0, 0x40, 0, 0, 0, 0, 0}, 2, 0x1A},
        {0x00000100, {1, 0, 0, 0, 0, 0, 0, 0}, 0, 0x08},
        {0x00002100, {1, 0, 0, 0, 0, 0, 0, 0}, 0, 0x08},  // bits 14:13 do not reach it
        {0xFFFFE0FF, {0, 0, 0, 0, 9, 9, 0, 0}, 4, 0x04},  // only bits 12:8 count
        {0x00001F00, {0, 0, 0, 0, 0, 0, 0, 0x80}, 7, 0xFF},
        {0x00000500, {0, 0, 0, 0, 0, 0, 0, 0}, -1, 0x2F},  // no byte: index part 7
    };
    for (const Case& c : cases) {
        PortRecord port{};
        port.linkInfoCC = c.cc;
        for (int i = 0; i < 8; ++i) port.peerIdBytes[i] = c.bytes[i];
        EXPECT_EQ(FirstNonzeroIdByte(port), c.firstNonzero) << std::hex << c.cc;
        EXPECT_EQ(PeerLinkNodeId(port), c.id) << std::hex << c.cc;
    }
}

TEST_F(IdentityTest, EachSocketReadsItsHubPort) {
    struct HubPort {
        int hub, port;
        uint8_t trained, peerIsHub;
        uint32_t cc;
    };
    struct Case {
        const char* name;
        bool twoHubs;
        std::vector<HubPort> ports;
        uint8_t ids[2];
    };
    const Case cases[] = {
        // One hub: socket s reads hub port s, also when port 0 is trained.
        {"one hub", false, {{kHub0, 0, 1, 0, 0x100}, {kHub0, 1, 1, 0, 0x200}}, {0x08, 0x10}},
        {"one hub, port 1 untrained", false, {{kHub0, 0, 1, 0, 0x100}, {kHub0, 1, 0, 0, 0x200}}, {0x08, 0}},
        // Two hubs: socket s reads hub s's first trained port not facing a hub.
        {"two hubs",
         true,
         {{kHub0, 0, 1, 1, 0x300}, {kHub0, 1, 1, 0, 0x100}, {kHub1, 0, 0, 0, 0x400}, {kHub1, 1, 1, 0, 0x200}},
         {0x08, 0x10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without clearing the IDs, the 0x10 socket 1 gets in the first case could linger into the
        // second, which expects 0. The present marks are rebuilt below because they decide whether
        // one hub or two are seen.
        for (int n = 0; n < kNodeCount; ++n) Node(n).present = 0, Node(n).linkNodeId = 0;
        if (c.twoHubs) {
            Present({kSocket0, kSocket1, kHub0, kHub1});
        } else {
            Present({kSocket0, kSocket1, kHub0});
        }
        for (const HubPort& h : c.ports) {
            PortRecord& port = Port(h.hub, h.port);
            port.trained = h.trained;
            port.peerIsHub = h.peerIsHub;
            port.linkInfoCC = h.cc;
            // A nonzero byte 0 gives index 0, so the ID is the cc field times 8: 0x200 yields
            // 0x10.
            port.peerIdBytes[0] = 1;
        }
        Run([&] {
            DeriveLinkNodeId(Node(kSocket0));
            DeriveLinkNodeId(Node(kSocket1));
        });
        EXPECT_TRUE(Lines().empty());
        EXPECT_EQ(Node(kSocket0).linkNodeId, c.ids[0]);
        EXPECT_EQ(Node(kSocket1).linkNodeId, c.ids[1]);
    }
}

TEST_F(IdentityTest, FindSocketTakesTheFirstPresentMatch) {
    Present({kSocket0, kSocket1, kHub0});
    Node(kSocket0).linkNodeId = 0x1A;
    Node(kSocket1).linkNodeId = 0x1A;
    EXPECT_EQ(FindSocketByLinkNodeId(*ctx, 0x1A), &Node(kSocket0));
    Node(kSocket0).present = 0;
    EXPECT_EQ(FindSocketByLinkNodeId(*ctx, 0x1A), &Node(kSocket1));
    EXPECT_EQ(FindSocketByLinkNodeId(*ctx, 0x1B), nullptr);
    Node(kHub0).linkNodeId = 0x1B;  // hubs are never candidates
    EXPECT_EQ(FindSocketByLinkNodeId(*ctx, 0x1B), nullptr);
}

}  // namespace
}  // namespace linkinit::testing
