/*
 * Checks ProgramHubPortControls, which goes through the trained ports of one hub and edits
 * registers in place: bit 22 of 0xFE4, two groups of control bits and register 0x80. The values
 * depend on the hub's revision, on hubPortEnables and on the links around the hub. Tests compare
 * the log or the final registers, so the bits that must be kept count as much as those that
 * change.
 */
#include "routing_fixture.hpp"

namespace linkinit::testing {
namespace {

class PortControlsTest : public RoutingTest {
protected:
    Bdf ControlFn(int h) { return HubFn(h, 20, 2); }
};

TEST_F(PortControlsTest, OneTrainedPortRegisterSequence) {
    AddSocket(0, 0, true);
    AddHub(0, 0x13);
    InitPorts();
    Link(Socket(0).ports[0], Hub(0).ports[0]);  // hub port 1 stays untrained
    host->hubPortEnables = 1;
    machine.config.Set32(HubFn(0, 13, 0), 0xFE4, 0x00000001);
    machine.config.Set32(ControlFn(0), 0x204, 0xFFFF0000);
    machine.config.Set32(ControlFn(0), 0x234, 0x80000000);
    machine.config.Set32(ControlFn(0), 0x80, 0xFFFFFFFF);

    Run([&] { ProgramHubPortControls(*ctx, Hub(0)); });

    // Bit 22 is added to 0xFE4, and bits 9:8 are cleared in 0x80. At 0x204 bits 12:0 become 0x1FF2
    // while the three bits above them stay set.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "r32 00:0d.0+fe4 00000001", "w32 00:0d.0+fe4 00400001",
                           "r32 00:14.2+204 ffff0000", "w32 00:14.2+204 ffff1ff2",
                           "r32 00:14.2+234 80000000", "w32 00:14.2+234 800eff1f",
                           "r32 00:14.2+080 ffffffff", "w32 00:14.2+080 fffffcff"}));
}

TEST_F(PortControlsTest, GroupBitsByRevisionAndEnable) {
    struct Case {
        uint8_t revision;
        uint8_t enables;
        bool setsFe4;
        uint32_t group1, group2;  // from 0xA5A5A5A5
    };
    // Group 1 replaces bits 12:0: at revision 0x13 the low half 0xA5A5 keeps 0xA000 and gains
    // 0x1FF2, giving 0xBFF2. With enables 0 the field is zeroed, not left alone. Bit 22 of 0xFE4
    // follows the revision only.
    const Case cases[] = {
        {0x11, 1, false, 0xA5A5B75A, 0xA5AFFFBF},
        {0x12, 1, true, 0xA5A5B75A, 0xA5AFFFBF},
        {0x13, 1, true, 0xA5A5BFF2, 0xA5AFFFBF},
        {0x14, 1, true, 0xA5A5BFFE, 0xA5AFFFBF},
        {0x13, 0, true, 0xA5A5A000, 0xA5A100A0},
        {0x11, 0, false, 0xA5A5A000, 0xA5A100A0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "revision " << int(c.revision) << " enables " << int(c.enables));
        Fresh();
        AddSocket(0, 0, true);
        AddHub(0, c.revision);
        InitPorts();
        Link(Socket(0).ports[0], Hub(0).ports[0]);
        host->hubPortEnables = c.enables;
        machine.config.Set32(ControlFn(0), 0x204, 0xA5A5A5A5);
        machine.config.Set32(ControlFn(0), 0x234, 0xA5A5A5A5);
        machine.config.Set32(HubFn(0, 13, 0), 0xFE4, 0xFFBFFFFF);  // every bit but 22

        Run([&] { ProgramHubPortControls(*ctx, Hub(0)); });

        EXPECT_EQ(machine.config.Get32(ControlFn(0), 0x204), c.group1);
        EXPECT_EQ(machine.config.Get32(ControlFn(0), 0x234), c.group2);
        EXPECT_EQ(machine.config.Get32(HubFn(0, 13, 0), 0xFE4), c.setsFe4 ? 0xFFFFFFFFu : 0xFFBFFFFFu);
        EXPECT_EQ(Matching("r32 00:0d.0+fe4").size(), c.setsFe4 ? 1u : 0u);
    }
}

TEST_F(PortControlsTest, TwoHubsDropBit8TowardsTheHubAndBit10TowardsTheSocket) {
    AddSocket(0, 0, true);
    AddSocket(1, 1);
    AddHub(0, 0x13);
    AddHub(1, 0x13);
    InitPorts();
    Link(Hub(0).ports[0], Socket(0).ports[0]);
    Link(Hub(0).ports[1], Hub(1).ports[0]);
    host->hubPortEnables = 1;

    // With a single hub, bits 15:8 of group 2 came out as ff. Here port 0 gets fb, without bit 10,
    // and port 1 gets fe, without bit 8. Port 1's groups sit 0x80 above port 0's, while register
    // 0x80 is shared, so its second write repeats the first.
    Run([&] { ProgramHubPortControls(*ctx, Hub(0)); });

    // Each trained port in turn, register 0x80 once per port.
    EXPECT_EQ(Writes(), (std::vector<std::string>{
                            "w32 00:0d.0+fe4 1e69a5c3", "w32 00:14.2+204 1e69bff2",
                            "w32 00:14.2+234 1e6ffbdf", "w32 00:14.2+080 1e69a4c3",
                            "w32 00:0d.1+fe4 e1d65a3c", "w32 00:14.2+284 1e69bff2",
                            "w32 00:14.2+2b4 1e6ffedf", "w32 00:14.2+080 1e69a4c3"}));
}

TEST_F(PortControlsTest, TrainedPortWithoutPeerCountsAsNotFacingASocket) {
    AddSocket(0, 0, true);
    AddHub(0, 0x11);
    AddHub(1, 0x11);
    InitPorts();
    Hub(1).ports[1].trained = 1;  // no peer
    host->hubPortEnables = 1;

    Run([&] { ProgramHubPortControls(*ctx, Hub(1)); });

    // Bits 15:8 at 0x2B4 are fe, as for a port that faces a hub. Revision 0x11 leaves 0xFE4 alone,
    // so only three writes remain.
    EXPECT_EQ(Writes(), (std::vector<std::string>{"w32 80:14.2+284 e196575a", "w32 80:14.2+2b4 e19efe3f",
                                                  "w32 80:14.2+080 e196583c"}));
}

}  // namespace
}  // namespace linkinit::testing
