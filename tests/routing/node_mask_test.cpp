/*
 * Checks how hubs get their node masks: a 64-bit mask at 0x44 of what port 1 reaches, and an
 * enable in bit 0 of 0x40. ProgramHubNodeMasks goes hub by hub, clearing bit 20 of 0x30C, writing
 * the mask and then setting the enable. After each hub comes a clear step over the hubs, tested
 * alone through ClearHubMaskBits, which can drop the enable again. Tests compare the access log,
 * the status codes and the final registers.
 */
#include "routing_fixture.hpp"

namespace linkinit::testing {
namespace {

class NodeMaskTest : public RoutingTest {
protected:
    // Device numbers are decimal here but hexadecimal in the log, so 16.1 appears as 10.1, 20.2 as
    // 14.2 and 13.7 as 0d.7.
    Bdf RouteFn(int h) { return HubFn(h, 16, 1); }
    Bdf ControlFn(int h) { return HubFn(h, 20, 2); }
    Bdf GateFn(int h) { return HubFn(h, 13, 7); }
};

TEST_F(NodeMaskTest, OneHubRegisterSequence) {
    AddSocket(0, 0, true);
    AddSocket(1, 2);
    AddHub(0, 0x13);
    InitPorts();
    Link(Hub(0).ports[0], Socket(0).ports[0]);
    Link(Hub(0).ports[1], Socket(1).ports[0]);
    // The byte at 0x30E is bits 23:16 of this register. It goes from 0x1F to 0x0F, which clears
    // bit 20, so the clear step later reads 0x0A0F0000 and writes it back unchanged.
    machine.config.Set32(GateFn(0), 0x30C, 0x0A1F0000);
    // AB in the top byte shows that status writes leave bits 31:24 alone.
    machine.config.Set32(Bdf{0, 20, 1}, 0x9C, 0xAB000000);

    Run([&] { ProgramHubNodeMasks(*ctx); });

    // Port 1 faces the socket with identifier 2, so the mask is 1 << 2 = 4, and the socket on port
    // 0 adds nothing. Both halves of the mask are written before the enable.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "r8 00:0d.7+30e 1f", "w8 00:0d.7+30e 0f",
                           "r32 00:14.1+09c ab000000", "w32 00:14.1+09c ab010000",
                           "r32 00:14.1+09c ab010000", "w32 00:14.1+09c ab020000",
                           "w32 00:10.1+044 00000004", "w32 00:10.1+048 00000000",
                           "r32 00:14.1+09c ab020000", "w32 00:14.1+09c ab030000",
                           "w32 00:10.1+040 00000001",
                           "r32 00:14.1+09c ab030000", "w32 00:14.1+09c ab040000",
                           // revision 0x13, register 0xD4 bit 31 clear: the enable is dropped again
                           "r32 00:14.2+0d4 1e69a5c3",
                           "r32 00:0d.7+30c 0a0f0000", "w32 00:0d.7+30c 0a0f0000",
                           "r32 00:10.1+040 00000001", "w32 00:10.1+040 00000000"}));
}

TEST_F(NodeMaskTest, MaskOfWhatPort1Reaches) {
    enum Far { Untrained, NoPeer, FacesSocket, FacesHub };
    struct Case {
        const char* name;
        Far far;
        int farHubIds[2];  // ids of the sockets the far hub's ports face; -1: no socket, -2: trained, no peer
        uint8_t socketId;
        uint64_t mask;
    };
    // A socket sets the bit of its identifier. A far hub sets bit 0 plus one bit for each socket
    // on its two ports, so identifiers 40 and 5 give 0x10000000000 + 0x20 + 1. Identifiers from 64
    // up must be skipped, since shifting a 64-bit value that far is undefined in C++.
    const Case cases[] = {
        {"port 1 not trained", Untrained, {}, 0, 0},
        {"port 1 trained without a peer", NoPeer, {}, 0, 0},
        {"facing a socket", FacesSocket, {}, 2, 0x4},
        {"facing a socket, identifier 63", FacesSocket, {}, 63, 0x8000000000000000ull},
        {"facing a socket, identifier 64 has no bit", FacesSocket, {}, 64, 0},
        {"facing a hub whose ports face sockets 0 and 1", FacesHub, {0, 1}, 0, 0x3},
        {"facing a hub: identifiers in both halves", FacesHub, {40, 5}, 0, 0x0000010000000021ull},
        {"facing a hub: identifier 70 and a hub-facing port", FacesHub, {70, -1}, 0, 0x1},
        {"facing a hub: a port without a peer adds nothing", FacesHub, {-2, 3}, 0, 0x9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        AddSocket(0, 0, true);
        AddSocket(1, 0);
        AddHub(0, 0x12);
        AddHub(1, 0x12);
        InitPorts();
        PortRecord& port1 = Hub(0).ports[1];
        if (c.far == NoPeer) port1.trained = 1;
        if (c.far == FacesSocket) {
            Socket(1).linkNodeId = c.socketId;
            Link(port1, Socket(1).ports[0]);
        }
        if (c.far == FacesHub) {
            // The peers are set by hand because far port 0 has to be port 1's peer and yet point
            // at a socket, or nowhere, itself.
            port1.trained = 1;
            port1.peer = ToAddress(&Hub(1).ports[0]);
            for (int j = 0; j < 2; ++j) {
                PortRecord& farPort = Hub(1).ports[j];
                farPort.trained = 1;
                farPort.peer = 0;
                if (c.farHubIds[j] == -1) farPort.peer = ToAddress(&port1);
                if (c.farHubIds[j] >= 0) {
                    Socket(j).linkNodeId = static_cast<uint8_t>(c.farHubIds[j]);
                    farPort.peer = ToAddress(&Socket(j).ports[1]);
                }
            }
        }

        Run([&] { ProgramHubNodeMask(*ctx, Hub(0)); });

        EXPECT_EQ(machine.config.Get64(RouteFn(0), 0x44), c.mask);
        // The enable is set even when the mask is empty.
        EXPECT_EQ(machine.config.Get32(RouteFn(0), 0x40), 1u);
        EXPECT_EQ(StatusMajors(), (std::vector<int>{1, 2, 3, 4}));
    }
}

TEST_F(NodeMaskTest, ClearHubMaskBitsByRevisionAndStatus) {
    struct Case {
        uint8_t revision;
        uint32_t d4;
        bool readsD4, clears;
    };
    // Revision 0x12 is left alone without reading 0xD4. For 0x13 and 0x14 bit 31 decides:
    // 0x7FFFFFFF has every other bit set and still leads to the clear.
    const Case cases[] = {
        {0x12, 0x00000000, false, false},
        {0x13, 0x80000000, true, false},
        {0x13, 0x7FFFFFFF, true, true},
        {0x14, 0x00000000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "revision " << int(c.revision) << " 0xD4 " << c.d4);
        Fresh();
        AddSocket(0, 0, true);
        AddHub(0, c.revision);
        InitPorts();
        machine.config.Set32(ControlFn(0), 0xD4, c.d4);
        machine.config.Set32(GateFn(0), 0x30C, 0xFFFFFFFF);
        machine.config.Set32(RouteFn(0), 0x40, 0x00000003);

        Run([&] { ClearHubMaskBits(*ctx); });

        EXPECT_EQ(Matching("r32 00:14.2+0d4").size(), c.readsD4 ? 1u : 0u);
        EXPECT_EQ(machine.config.Get32(GateFn(0), 0x30C), c.clears ? 0xFFEFFFFFu : 0xFFFFFFFFu);
        EXPECT_EQ(machine.config.Get32(RouteFn(0), 0x40), c.clears ? 0x2u : 0x3u);
        if (!c.readsD4) {
            EXPECT_TRUE(Lines().empty());
        }
    }
}

TEST_F(NodeMaskTest, TwoHubsEachMaskThenTheClearOverBothHubs) {
    AddSocket(0, 0, true);
    AddSocket(1, 1);
    AddHub(0, 0x13);
    AddHub(1, 0x13);
    InitPorts();
    Link(Hub(0).ports[0], Socket(0).ports[0]);
    Link(Hub(0).ports[1], Hub(1).ports[0]);
    Link(Hub(1).ports[1], Socket(1).ports[0]);
    machine.config.Set32(ControlFn(0), 0xD4, 0x80000000);  // hub 0 keeps its enable
    machine.config.Set32(ControlFn(1), 0xD4, 0x7FFFFFFF);  // hub 1's is clear

    Run([&] { ProgramHubNodeMasks(*ctx); });

    // The accesses that both clear passes share. The passes differ in what they find at 0x40 of
    // hub 1: the first meets the unprogrammed 1e69a5c3, the second the 1 that hub 1's own mask
    // step has just written.
    const std::vector<std::string> clearOverBothHubs = {
        "r32 00:14.2+0d4 80000000",
        "r32 80:14.2+0d4 7fffffff",
        "r32 80:0d.7+30c 1e69a5c3", "w32 80:0d.7+30c 1e69a5c3",
    };
    std::vector<std::string> expected = {
        "r8 00:0d.7+30e 96", "w8 00:0d.7+30e 86",
        "w32 00:10.1+044 00000003", "w32 00:10.1+048 00000000",  // far hub's socket 1 and bit 0
        "w32 00:10.1+040 00000001",
    };
    expected.insert(expected.end(), clearOverBothHubs.begin(), clearOverBothHubs.end());
    expected.insert(expected.end(), {"r32 80:10.1+040 1e69a5c3", "w32 80:10.1+040 1e69a5c2",
                                     "r8 80:0d.7+30e 69", "w8 80:0d.7+30e 69",
                                     "w32 80:10.1+044 00000002", "w32 80:10.1+048 00000000",
                                     "w32 80:10.1+040 00000001"});
    expected.insert(expected.end(), clearOverBothHubs.begin(), clearOverBothHubs.end());
    expected.insert(expected.end(), {"r32 80:10.1+040 00000001", "w32 80:10.1+040 00000000"});
    EXPECT_EQ(WithoutStatus(), expected);
    EXPECT_EQ(StatusMajors(), (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4}));
    // Hub 0 keeps its enable because bit 31 of its 0xD4 is set; hub 1 loses the one it was given
    // last.
    EXPECT_EQ(machine.config.Get32(RouteFn(0), 0x40), 1u);
    EXPECT_EQ(machine.config.Get32(RouteFn(1), 0x40), 0u);
}

}  // namespace
}  // namespace linkinit::testing
