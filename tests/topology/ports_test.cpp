/*
 * Runs CapturePort on one port, or ScanNodePorts on one node, against simulated configuration
 * registers and checks the result, the port record and the logged register accesses. Each test
 * calls Present first so that the port records exist, then writes the registers that the port will
 * read, then makes the call inside Run. The access log is compared for the latest Run alone, which
 * the table-driven tests rely on. Registers and port records, in contrast, carry over from one
 * table case to the next, so a case has to reset whatever could hide its own effect.
 */
#include "platform.hpp"

namespace linkinit::testing {
namespace {

using Lines_ = std::vector<std::string>;

class PortsTest : public TopologyTest {
protected:
    // Sets the starting value of the status register. The code under test reads the register and
    // writes it back with the step changed, so the upper half given here (0xA403, say) reappears
    // in the expected writes.
    void SetStatus(uint32_t v) { machine.config.Set32(kStatusFunction, 0x9C, v); }
};

// Pins the full order of accesses for a hub port. The link status at 0x840 is read twice, first
// for link up (bit 0) and later for the speed (bit 26), and each step is posted in the status
// register before its reads.
TEST_F(PortsTest, HubPortCaptureSequenceClearsRegister820) {
    Present({kHub0});
    const Bdf block0{0, 13, 1}, block1{0, 17, 0};
    machine.config.Set32(block0, 0x000, kVendor);
    machine.config.Set32(block0, 0x840, 0x04000001);
    machine.config.Set32(block0, 0x828, 0x00000D00);  // bits 10:8 = 5, bit 11 is not part of it
    machine.config.Set32(block0, 0x820, 0xABCD1234);
    machine.config.Set32(block1, 0x0CC, 0x00002300);
    machine.config.Set32(block1, 0x0D0, 0xDEADBEEF);
    machine.config.Set32(block1, 0x0D4, 0x00000100);  // far-end identifier bytes: every byte of 0xD8 nonzero
    machine.config.Set32(block1, 0x0D8, 0x11223344);
    machine.config.Set32(Bdf{0, 20, 2}, 0x200, 0x00000000);
    // Port 1 takes its two status bits from 0x280, where bits 4 and 5 are set (0x30). Register
    // 0x200, which port 0 uses, is zero, so a read of the wrong one would leave both fields 0.
    machine.config.Set32(Bdf{0, 20, 2}, 0x280, 0x00000030);
    // Byte 1 starts at 0x11, the code ScanNodePorts posts before it captures a port, so the first
    // step moves it to 0x12.
    SetStatus(0xA4031100);

    // The bytes after the identifier field hold a pattern that the capture
    // must leave: a store loop that runs one byte long shows there.
    for (uint8_t& b : Port(kHub0, 1).reserved43) b = 0xA5;
    // The starting 9 is neither 0 nor -1, the results the tests expect, so a result that was not
    // assigned shows.
    int result = 9;
    Run([&] { result = CapturePort(Port(kHub0, 1)); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Lines(), (Lines_{
                           "r32 00:14.1+09c a4031100", "w32 00:14.1+09c a4031200",
                           "r16 00:0d.1+000 1d17",     "r32 00:0d.1+840 04000001",
                           "r32 00:14.1+09c a4031200", "w32 00:14.1+09c a4031300",
                           "r32 00:0d.1+828 00000d00", "r32 00:14.1+09c a4031300",
                           "w32 00:14.1+09c a4031400", "r32 00:0d.1+840 04000001",
                           "r32 00:14.1+09c a4031400", "w32 00:14.1+09c a4031500",
                           "r32 00:11.0+0cc 00002300", "r32 00:11.0+0d0 deadbeef",
                           "r32 00:11.0+0d4 00000100", "r32 00:11.0+0d8 11223344",
                           "r32 00:14.2+280 00000030", "r32 00:0d.1+820 abcd1234",
                           "w32 00:0d.1+820 abcd0000", "r32 00:14.1+09c a4031500",
                           "w32 00:14.1+09c a4031600",
                       }));
    const PortRecord& p = Port(kHub0, 1);
    EXPECT_EQ(p.trained, 1);
    EXPECT_EQ(p.atSpeed, 1);
    EXPECT_EQ(p.capabilityField, 5);
    EXPECT_EQ(p.linkInfoCC, 0x2300u);
    EXPECT_EQ(p.linkInfoD0, 0xDEADBEEFu);
    // The identifier bytes are stored from the high end of each register: 0xD4 = 0x00000100 gives
    // 0, 0, 1, 0 and 0xD8 = 0x11223344 gives 0x11, 0x22, 0x33, 0x44.
    const uint8_t bytes[8] = {0, 0, 1, 0, 0x11, 0x22, 0x33, 0x44};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.peerIdBytes[i], bytes[i]) << i;
    for (uint8_t b : p.reserved43) EXPECT_EQ(b, 0xA5);
    EXPECT_EQ(p.hubPortBit4, 1);
    EXPECT_EQ(p.hubPortBit5, 1);
    // The low half is saved before it is cleared: 0xABCD1234 leaves 0x1234 in the record and
    // 0xABCD0000 in the register.
    EXPECT_EQ(p.reg820Low, 0x1234);
    EXPECT_EQ(machine.config.Get32(block0, 0x820), 0xABCD0000u);
    EXPECT_EQ(p.peerIsHub, 0);  // hub ports are marked by validation
    EXPECT_EQ(p.ratioCurrent, 0);
}

// A socket port uses other registers than a hub port: 0x80 for link status, 0x68 for the
// capability field (0x300 gives 3) and 0x50 for the ratios. It makes no write besides those to the
// status register.
TEST_F(PortsTest, SocketPortCaptureSequence) {
    Present({kSocket1});
    Node(kSocket1).revisionId = 1;
    const Bdf block0{0x7E, 2, 1}, block1{0x7E, 2, 0};
    machine.config.Set32(block0, 0x000, kVendor);
    machine.config.Set32(block0, 0x080, 0x00000001);  // bit 26 clear: at speed on revision 1
    machine.config.Set32(block0, 0x068, 0x00000300);
    // One ratio per byte, lowest first: 0x12, 0x16, 0x96, 0x98. Bit 7 of the upper two is set but
    // must not reach the record, which holds 0x16 for the minimum and 0x18 for the maximum.
    machine.config.Set32(block0, 0x050, 0x98961612);
    machine.config.Set32(block1, 0x050, 0x80000000);
    SetStatus(0xA4011100);

    Run([&] { CapturePort(Port(kSocket1, 0)); });
    EXPECT_EQ(Lines(), (Lines_{
                           "r32 00:14.1+09c a4011100", "w32 00:14.1+09c a4011200",
                           "r16 7e:02.1+000 1d17",     "r32 7e:02.1+080 00000001",
                           "r32 00:14.1+09c a4011200", "w32 00:14.1+09c a4011300",
                           "r32 7e:02.1+068 00000300", "r32 00:14.1+09c a4011300",
                           "w32 00:14.1+09c a4011400", "r32 7e:02.1+080 00000001",
                           "r32 00:14.1+09c a4011400", "w32 00:14.1+09c a4011500",
                           "r32 7e:02.0+050 80000000", "r32 7e:02.1+050 98961612",
                           "r32 00:14.1+09c a4011500", "w32 00:14.1+09c a4011600",
                       }));
    const PortRecord& p = Port(kSocket1, 0);
    EXPECT_EQ(p.trained, 1);
    EXPECT_EQ(p.atSpeed, 1);
    EXPECT_EQ(p.capabilityField, 3);
    EXPECT_EQ(p.peerIsHub, 1);
    EXPECT_EQ(p.ratioCurrent, 0x12);
    EXPECT_EQ(p.ratioByte1, 0x16);
    EXPECT_EQ(p.ratioMin, 0x16);
    EXPECT_EQ(p.ratioMax, 0x18);
    // Stays zero because register 0xCC is read on hub ports, not on socket ports.
    EXPECT_EQ(p.linkInfoCC, 0u);
}

// Follows byte 1 of the status through a whole node: 0x10 once, 0x11 to 0x17 for a port that is
// up, 0x18 after the last port, and 0x19 when the scan succeeds. The detail 0x10 that a down port
// puts in the low byte stays there through the later steps.
TEST_F(PortsTest, ScanStatusCodesAndResult) {
    Present({kHub0});
    HubLinkUp(kHub0, 0);
    SetStatus(0xA4030000);
    int result = 9;
    Run([&] { result = ScanNodePorts(Node(kHub0)); });
    EXPECT_EQ(result, -1);
    // Port 1 is down: 0x11, 0x12, detail 0x10, 0x17; the failure shows after
    // the whole node, with 0x18 and without 0x19.
    EXPECT_EQ(StatusWrites(), (std::vector<uint32_t>{0xA4031000, 0xA4031100, 0xA4031200, 0xA4031300, 0xA4031400,
                                                     0xA4031500, 0xA4031600, 0xA4031700, 0xA4031100, 0xA4031200,
                                                     0xA4031210, 0xA4031710, 0xA4031810}));
    EXPECT_EQ(Port(kHub0, 0).trained, 1);
    EXPECT_EQ(Port(kHub0, 1).trained, 0);
    // Hub port 0 reads its status bits from register 0x200.
    EXPECT_EQ(Matching("r32 00:14.2+2"), Lines_{"r32 00:14.2+200 ffffffff"});

    struct Case {
        const char* name;
        bool port1Up;
        uint8_t single;
        int result;
        uint32_t last;
    };
    // A down port fails the scan when two sockets are expected but not in single-socket mode,
    // where 0x19 is still reached with the detail 0x10 left in the low byte.
    const Case cases[] = {
        {"both up", true, 0, 0, 0xA4031900},
        {"port down, single socket", false, 1, 0, 0xA4031910},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the link that an earlier case may have brought up on port 1; port 0 stays up
        // throughout.
        machine.config.Remove(Bdf{0, 13, 1});
        if (c.port1Up) HubLinkUp(kHub0, 1);
        ctx->singleSocketMode = c.single;
        // The run before may have left detail 0x10 in the low byte, which would turn the expected
        // 0xA4031900 into 0xA4031910.
        SetStatus(0xA4030000);
        Run([&] { result = ScanNodePorts(Node(kHub0)); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(StatusWrites().back(), c.last);
        EXPECT_EQ(Status(), c.last);
    }
}

TEST_F(PortsTest, LinkUpNeedsAVendorIdAndBitZeroOfTheBusVariant) {
    Present({kSocket0, kHub0, kHub1});
    struct Case {
        const char* name;
        int node, port;
        uint32_t vendor, reg80, reg840;
        bool up;
        Lines_ first;  // the first accesses besides the status register; all of them when the link is down
    };
    // Where the vendor ID is valid, the link status register of the other kind of node holds the
    // opposite of bit 0, so reading 0x80 on a hub or 0x840 on a socket gives the wrong answer.
    const Case cases[] = {
        {.name = "vendor 0", .node = kSocket0, .port = 0, .vendor = 0x0000, .reg80 = 1, .reg840 = 1, .up = false,
         .first = {"r16 7f:02.1+000 0000"}},
        {.name = "no function", .node = kSocket0, .port = 1, .vendor = 0xFFFF, .reg80 = 1, .reg840 = 1, .up = false,
         .first = {"r16 7f:02.5+000 ffff"}},
        {.name = "socket bus reads 0x80", .node = kSocket0, .port = 0, .vendor = kVendor, .reg80 = 0, .reg840 = 1,
         .up = false, .first = {"r16 7f:02.1+000 1d17", "r32 7f:02.1+080 00000000"}},
        {.name = "socket link up", .node = kSocket0, .port = 0, .vendor = kVendor, .reg80 = 1, .reg840 = 0, .up = true,
         .first = {"r16 7f:02.1+000 1d17", "r32 7f:02.1+080 00000001"}},
        {.name = "hub 0 bus reads 0x840", .node = kHub0, .port = 0, .vendor = kVendor, .reg80 = 1, .reg840 = 0,
         .up = false, .first = {"r16 00:0d.0+000 1d17", "r32 00:0d.0+840 00000000"}},
        {.name = "hub 0 link up", .node = kHub0, .port = 0, .vendor = kVendor, .reg80 = 0, .reg840 = 1, .up = true,
         .first = {"r16 00:0d.0+000 1d17", "r32 00:0d.0+840 00000001"}},
        {.name = "hub 1 link up", .node = kHub1, .port = 1, .vendor = kVendor, .reg80 = 0, .reg840 = 1, .up = true,
         .first = {"r16 80:0d.1+000 1d17", "r32 80:0d.1+840 00000001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortRecord& port = Port(c.node, c.port);
        const Bdf f = Block(port, 0);
        machine.config.Remove(f);
        // A vendor of 0xFFFF stands for an absent function: nothing is written, and the read
        // returns all ones by itself.
        if (c.vendor != 0xFFFF) {
            machine.config.Set32(f, 0x000, c.vendor);
            machine.config.Set32(f, 0x080, c.reg80);
            machine.config.Set32(f, 0x840, c.reg840);
        }
        // A capture leaves the mark of a down port alone, so a 1 from an earlier case would
        // otherwise survive and look like a link that is up.
        port.trained = 0;
        int result = 9;
        Run([&] { result = CapturePort(port); });
        EXPECT_EQ(port.trained, c.up ? 1 : 0);
        EXPECT_EQ(result, c.up ? 0 : -1);
        const Lines_ accesses = WithoutStatus();
        if (c.up) {
            // Stops the test here if the log is too short, since the range built on the next line
            // would run past its end.
            ASSERT_GE(accesses.size(), c.first.size());
            EXPECT_EQ(Lines_(accesses.begin(), accesses.begin() + static_cast<long>(c.first.size())), c.first);
        } else {
            // Equality with the whole list shows that a down port is not read further; with vendor
            // 0 not even the link status is read.
            EXPECT_EQ(accesses, c.first);
        }
    }
}

// Bit 26 means at speed when set, except on sockets of revision 0 or 1, where clear means at
// speed. The hub cases at those same revisions show that the inversion depends on the node as well
// as the revision. Expected values alternate on each port, so a capture that left the old atSpeed
// in place would fail.
TEST_F(PortsTest, EarlySocketRevisionsInvertTheSpeedBit) {
    Present({kSocket0, kHub0});
    struct Case {
        int node;
        uint8_t revision;
        bool bit26;
        uint8_t atSpeed;
    };
    const Case cases[] = {
        {kSocket0, 1, false, 1}, {kSocket0, 1, true, 0}, {kSocket0, 0, false, 1},
        {kSocket0, 2, false, 0}, {kSocket0, 2, true, 1}, {kHub0, 1, false, 0},
        {kHub0, 0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "node " << c.node << " revision " << int(c.revision));
        Node(c.node).revisionId = c.revision;
        if (c.node == kHub0) {
            HubLinkUp(kHub0, 0);
            // Must follow HubLinkUp, which writes 1 to the same register. Bit 0 stays set, or the
            // capture would end before it looks at the speed.
            machine.config.Set32(Block(kHub0, 0, 0), 0x840, 1u | (c.bit26 ? 1u << 26 : 0));
        } else {
            SocketLinkUp(kSocket0, 0, true, 0, c.bit26);
        }
        PortRecord& port = Port(c.node, 0);
        Run([&] { CapturePort(port); });
        EXPECT_EQ(port.atSpeed, c.atSpeed);
    }
}

TEST_F(PortsTest, DownPortCapturesNothingAndKeepsItsMark) {
    struct Case {
        const char* name;
        uint8_t single;
        uint8_t markedTrained;
        int result;
    };
    // The result follows the mode alone, 0 in single-socket mode and -1 otherwise, whatever the
    // port was marked before.
    const Case cases[] = {
        {"single socket, marked by discovery", 1, 1, 0},
        {"single socket, unmarked", 1, 0, 0},
        {"two sockets", 0, 0, -1},
    };
    Present({kHub0});
    // Only the vendor ID answers; the link-up bit is clear, every other bit
    // of the link status set.
    machine.config.Set32(Block(kHub0, 0, 0), 0x000, kVendor);
    machine.config.Set32(Block(kHub0, 0, 0), 0x840, 0xFFFFFFFE);
    // Bait for a capture that goes on after finding the link down: this would give capability 7,
    // and the next line identifier bytes of 0xFF, where the record must keep zeros.
    machine.config.Set32(Block(kHub0, 0, 0), 0x828, 0x700);
    machine.config.Set32(Block(kHub0, 0, 1), 0x0D4, 0xFFFFFFFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx->singleSocketMode = c.single;
        PortRecord& port = Port(kHub0, 0);
        port.trained = c.markedTrained;
        int result = 9;
        Run([&] { result = CapturePort(port); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(port.trained, c.markedTrained);
        EXPECT_EQ(port.capabilityField, 0);
        EXPECT_EQ(port.peerIdBytes[0], 0);
        EXPECT_EQ(Lines().size(), 6u);  // minor 0x12, vendor, link status, detail 0x10
        // Only the low half is compared because this test does not set a starting status value.
        EXPECT_EQ(Status() & 0xFFFF, 0x1210u);
    }
}

}  // namespace
}  // namespace linkinit::testing
