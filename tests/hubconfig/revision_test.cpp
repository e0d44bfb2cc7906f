/*
 * Checks the hub settings that depend on the revision or on a second hub being present. Each test
 * builds the platform, puts chosen values into the registers, runs one operation and compares the
 * full list of accesses, so an extra read fails as surely as a wrong write. The single-hub
 * operations take a hub node, while ApplyDualHubSettings takes the context and walks both hubs and
 * their ports. What a port receives depends on whether it is trained and on whether its peer is a
 * socket or the other hub.
 */
#include "hubconfig/hubconfig.hpp"
#include "hubconfig/revision_settings.hpp"
#include "platform.hpp"

namespace linkinit::testing {
namespace {

using Lines_ = std::vector<std::string>;

class RevisionTest : public HubConfigTest {};

TEST_F(RevisionTest, Revision13AndEarlyRevisionSettings) {
    struct Case {
        uint8_t revision;
        uint32_t before;
        Lines_ lines;
    };
    // Revision 0x13 sets bits 30 and 21, turning 00000001 into 40200001. Revision 0x12 must not
    // touch the register at all, while 0x14 still reads it and writes the value back with bit 30
    // clear.
    const Case rev13[] = {
        {0x12, 0x00000000, {}},
        {0x13, 0x00000001, {"r32 00:0d.7+454 00000001", "w32 00:0d.7+454 40200001"}},
        {0x14, 0x12345678, {"r32 00:0d.7+454 12345678", "w32 00:0d.7+454 12345678"}},
    };
    Build(false);
    for (const Case& c : rev13) {
        Hub(0).revisionId = c.revision;
        Set32(0x00, 13, 7, 0x454, c.before);
        Run([&] { ApplyRevision13Setting(Hub(0)); });
        EXPECT_EQ(Lines(), c.lines) << int(c.revision);
    }
    // Bits 19:0 are replaced by 0x40800 and bits 31:20 are kept, so ffffffff becomes fff40800.
    // Revision 0x0F is the last one treated; 0x10 causes no access.
    const Case early[] = {
        {0x0F, 0xFFFFFFFF, {"r32 00:10.1+064 ffffffff", "w32 00:10.1+064 fff40800"}},
        {0x00, 0x00000000, {"r32 00:10.1+064 00000000", "w32 00:10.1+064 00040800"}},
        {0x10, 0xFFFFFFFF, {}},
    };
    for (const Case& c : early) {
        Hub(0).revisionId = c.revision;
        Set32(0x00, 16, 1, 0x64, c.before);
        Run([&] { ApplyEarlyRevisionSetting(Hub(0)); });
        EXPECT_EQ(Lines(), c.lines) << int(c.revision);
    }
}

TEST_F(RevisionTest, Block0Bit3OnTrainedPortsOnly) {
    Build(false);
    // Both ports start out trained enough to be treated, so port 0 is switched off here; the exact
    // list then shows port 1 alone being accessed, with bit 3 turning 1 into 9.
    HubPort(0, 0).trained = 0;
    Set32(0x00, 13, 1, 0xFF4, 0x00000001);
    Run([&] { SetPortBlock0Bit3(Hub(0)); });
    EXPECT_EQ(Lines(), (Lines_{"r32 00:0d.1+ff4 00000001", "w32 00:0d.1+ff4 00000009"}));
}

TEST_F(RevisionTest, DualHubSettingsNeedBothHubs) {
    Build(false);
    // With one hub the operation must return before its first register read, not just skip the
    // writes.
    Run([&] { ApplyDualHubSettings(*ctx); });
    EXPECT_TRUE(Lines().empty());
}

// Hub 0 at revision 0x12 reaching its sockets (mask 0x58 nonzero), hub 1 at
// 0x13 with an empty mask.
TEST_F(RevisionTest, DualHubSettingsSequence) {
    Build(true);
    Hub(0).revisionId = 0x12;
    Hub(1).revisionId = 0x13;
    // Every bit set but the ones a step sets, so that both the kept bits and
    // the set bits show (bits 31:30 of 0x404 are set only below revision 0x13).
    for (const uint8_t bus : {uint8_t{0x00}, kHub1Bus}) {
        // In 0x404 bits 27:12 and 10:8 are cleared while bits 29 and 11 are set, so 1ffff7ff
        // becomes 300008ff, or f00008ff with bits 31:30 added. In 0x408 byte 1 goes from 83 to 7c,
        // and in 0x40C byte 3 goes from 7f to 80.
        Set32(bus, 13, 7, 0x404, 0x1FFFF7FF);
        Set32(bus, 13, 7, 0x408, 0xFFFF83FF);
        Set32(bus, 13, 7, 0x40C, 0x7FFFFFFF);
        Set32(bus, 13, 0, 0xFDC, 0xFFDDFFFF);
        Set32(bus, 13, 1, 0xFDC, 0xFFDDFFFF);
    }
    machine.config.Set64(Bdf{0x00, 16, 1}, 0x58, 0x3);
    // The 0xFF4 values are small so that the setting of bits 20:5 stands out: 00000004 becomes
    // 001fffe4.
    Set32(0x00, 13, 0, 0xFF4, 0x00000004);
    Set32(0x00, 13, 1, 0xFF4, 0x00000004);
    Set32(kHub1Bus, 13, 0, 0xFF4, 0x00000000);
    // Bit 28 of 0xFD8 is clear here to show it being set on a port that faces a socket; ports
    // facing the other hub have no 0xFD8 access in the trace.
    Set32(kHub1Bus, 13, 0, 0xFD8, 0x00000001);
    Set32(kHub1Bus, 13, 1, 0xFF4, 0x0000000C);
    Run([&] { ApplyDualHubSettings(*ctx); });
    EXPECT_EQ(Lines(), (Lines_{
                           // hub 0, revision 0x12: bits 31:30 of 0x404 set
                           "r32 00:0d.7+404 1ffff7ff", "w32 00:0d.7+404 f00008ff",
                           "r32 00:0d.7+408 ffff83ff", "w32 00:0d.7+408 ffff7cff",
                           "r32 00:0d.7+40c 7fffffff", "w32 00:0d.7+40c 80ffffff",
                           // port 0, facing socket 0
                           "r32 00:0d.0+ff4 00000004", "r32 00:10.1+058 00000003", "r32 00:10.1+05c 00000000",
                           "w32 00:0d.0+ff4 001fffe4",
                           "r32 00:0d.0+fd8 1e69a5c3", "w32 00:0d.0+fd8 1e69a5c3",
                           "r32 00:0d.0+fdc ffddffff", "w32 00:0d.0+fdc ffa27fff",
                           // port 1, facing hub 1
                           "r32 00:0d.1+ff4 00000004", "r32 00:10.1+058 00000003", "r32 00:10.1+05c 00000000",
                           "w32 00:0d.1+ff4 001fffe4",
                           "r32 00:0d.1+fdc ffddffff", "w32 00:0d.1+fdc ffa27fff",
                           "r32 00:0d.1+fdc ffa27fff", "w32 00:0d.1+fdc ff227fff",
                           // hub 1, revision 0x13
                           "r32 80:0d.7+404 1ffff7ff", "w32 80:0d.7+404 300008ff",
                           "r32 80:0d.7+408 ffff83ff", "w32 80:0d.7+408 ffff7cff",
                           "r32 80:0d.7+40c 7fffffff", "w32 80:0d.7+40c 80ffffff",
                           // port 0, facing socket 1; empty mask clears bit 2
                           "r32 80:0d.0+ff4 00000000", "r32 80:10.1+058 1e69a5c3", "r32 80:10.1+05c 1e69a5c3",
                           "w32 80:0d.0+ff4 001fffe0",
                           "r32 80:0d.0+fd8 00000001", "w32 80:0d.0+fd8 10000001",
                           // port 1, facing hub 0
                           "r32 80:0d.1+ff4 0000000c", "r32 80:10.1+058 1e69a5c3", "r32 80:10.1+05c 1e69a5c3",
                           "w32 80:0d.1+ff4 001fffec",
                           "r32 80:0d.1+fdc ffddffff", "w32 80:0d.1+fdc ff5dffff",
                       }));
}

TEST_F(RevisionTest, DualHubPortsUntrainedOrWithoutPeer) {
    Build(true, 0x13);
    HubPort(1, 0).trained = 0;
    // Bits 20:5 of 0xFF4 are still set, taking 1e69a5c3 to 1e7fffe3, because that step needs only
    // a trained port. The steps on 0xFD8 and 0xFDC depend on the kind of peer, so a port without
    // one gets neither.
    Unlink(HubPort(0, 0));  // trained, no peer: only 0xFF4
    Run([&] { ApplyDualHubSettings(*ctx); });
    EXPECT_TRUE(Containing("80:0d.0+").empty());
    EXPECT_EQ(Containing("00:0d.0+"), (Lines_{"r32 00:0d.0+ff4 1e69a5c3", "w32 00:0d.0+ff4 1e7fffe3"}));
}

}  // namespace
}  // namespace linkinit::testing
