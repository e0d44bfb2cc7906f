/*
 * Tests the link settings stage, first step by step and then as a whole: the hub allocation check
 * and its programming, the hub-to-hub marker, the port constants, and the outcome left in the host
 * block. Each test builds a platform, preloads registers, runs a module function in the simulator
 * and compares the access log, the final registers or the result flags. Status register writes
 * appear in the logs too, so they pin down the order of the steps. The last test runs the stage
 * twice on the same registers to show that it settles.
 */
#include <algorithm>
#include <cstdio>

#include "core/outcome.hpp"
#include "links_fixture.hpp"

namespace linkinit::testing {
namespace {

using Lines_t = std::vector<std::string>;

// Produces the same text as the access log for a dword access, for example "r32 00:10.0+0f8
// 11111164", so that expected lines can be built from a register and a value.
std::string Line(const char* kind, Bdf f, uint32_t reg, uint32_t value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %02x:%02x.%x+%03x %08x", kind, f.bus, f.device, f.function, reg, value);
    return text;
}

class SettingsTest : public LinkSettingsTest {
protected:
    // The allocation register of a hub port.
    Bdf Allocation(int hub, int p) { return Block(hub, p, 1); }
};

TEST_F(SettingsTest, AllocationComparesTheSevenFieldsOfEveryTrainedHubPort) {
    struct Case {
        const char* name;
        uint8_t profile;
        bool twoHubs;
        // Rows for a single hub give two values. The other two are zero and are not used, because
        // only the registers of present hubs are loaded.
        uint32_t values[4];  // hub 0 port 0, 1, hub 1 port 0, 1
        bool matches;
    };
    // The seven fields are bits 6:0 and six three-bit fields that start at bits 8, 12, 16, 20, 24
    // and 28. Bit 7 and the top bit of each higher nibble are ignored, so 0x999999E4 in the second
    // row still matches 0x11111164. The alternative value 0x11134141 is expected only for profile
    // 2 with one hub; every other combination here expects the default.
    const Case cases[] = {
        {"default in place", 0, false, {0x11111164, 0x11111164}, true},
        {"bits outside the fields ignored", 0, false, {0x91111164, 0x111111E4 | 0x88888800}, true},
        {"field 6:0 differs", 0, false, {0x11111164, 0x11111165}, false},
        {"first port differs, the second is still read", 0, false, {0x11111165, 0x11111164}, false},
        {"profile 2 one hub expects the alternative", 2, false, {0x11111164, 0x11111164}, false},
        {"profile 2 one hub, alternative in place", 2, false, {0x11134141, 0x11134141}, true},
        {"profile 2 two hubs expects the default", 2, true, {0x11111164, 0x11111164, 0x11111164, 0x11111164}, true},
        {"profile 1 two hubs, hub 1 differs", 1, true, {0x11111164, 0x11111164, 0x11134141, 0x11111164}, false},
        {"profile 3 is the default", 3, false, {0x11111164, 0x11111164}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        if (c.twoHubs) {
            TwoSocketsTwoHubs();
        } else {
            TwoSocketsOneHub();
        }
        host->allocationProfile = c.profile;
        Lines_t reads;
        const int hubs = c.twoHubs ? 2 : 1;
        for (int h = 0; h < hubs; ++h) {
            for (int p = 0; p < 2; ++p) {
                machine.config.Set32(Allocation(kHub0 + h, p), 0xF8, c.values[h * 2 + p]);
                // Each trained hub port is expected to be read once, in hub and port order, even
                // in cases where an earlier port already differs. A comparison that stopped at the
                // first mismatch would fail here.
                reads.push_back(Line("r32", Allocation(kHub0 + h, p), 0xF8, c.values[h * 2 + p]));
            }
        }
        // Begins as the wrong answer, so a call that never assigned it could not pass.
        bool matches = !c.matches;
        Run([&] { matches = HubAllocationMatches(*ctx); });
        EXPECT_EQ(matches, c.matches);
        EXPECT_EQ(Lines(), reads);
    }
}

TEST_F(SettingsTest, AlternativeAllocationWritesHubZeroPortsBetweenStatusCodes) {
    TwoSocketsOneHub();
    // With a single hub, profile 2 selects the alternative value.
    host->allocationProfile = 2;
    Run([&] { ProgramHubAllocation(*ctx); });
    // The detail code is the low byte of the status register and the minor the byte above it.
    // Detail 2 comes before each port's write and minor 1 after it. Status codes are written even
    // when they change nothing, as the second 1e690102 shows. The allocation registers are written
    // without being read first.
    EXPECT_EQ(Lines(), (Lines_t{
                           "r32 00:14.1+09c 1e69a5c3", "w32 00:14.1+09c 1e69a502",  // detail 2
                           "w32 00:10.0+0f8 11134141",                              // plain write
                           "r32 00:14.1+09c 1e69a502", "w32 00:14.1+09c 1e690102",  // minor 1
                           "r32 00:14.1+09c 1e690102", "w32 00:14.1+09c 1e690102",  // detail 2
                           "w32 00:11.0+0f8 11134141",                              //
                           "r32 00:14.1+09c 1e690102", "w32 00:14.1+09c 1e690102",  // minor 1
                       }));
}

TEST_F(SettingsTest, DefaultAllocationWritesEveryPresentHubsTrainedPorts) {
    TwoSocketsTwoHubs();
    // With this port untrained, no write to 00:11.0 may appear, while both ports of hub 1 are
    // still programmed.
    Port(kHub0, 1).trained = 0;
    host->allocationProfile = 1;  // two hubs: default
    Run([&] { ProgramHubAllocation(*ctx); });
    // Here the codes go by hub and not by port: detail 1, the writes to that hub's trained ports,
    // then detail 2. Minor 2 follows once, after the last hub, and leaves the detail byte at 2.
    EXPECT_EQ(Lines(), (Lines_t{
                           "r32 00:14.1+09c 1e69a5c3", "w32 00:14.1+09c 1e69a501",  // hub 0: detail 1
                           "w32 00:10.0+0f8 11111164",                              //
                           "r32 00:14.1+09c 1e69a501", "w32 00:14.1+09c 1e69a502",  // detail 2
                           "r32 00:14.1+09c 1e69a502", "w32 00:14.1+09c 1e69a501",  // hub 1: detail 1
                           "w32 80:10.0+0f8 11111164", "w32 80:11.0+0f8 11111164",  //
                           "r32 00:14.1+09c 1e69a501", "w32 00:14.1+09c 1e69a502",  // detail 2
                           "r32 00:14.1+09c 1e69a502", "w32 00:14.1+09c 1e690202",  // minor 2
                       }));
}

TEST_F(SettingsTest, MarkerGoesOnHubOnesPortFacingHubZero) {
    struct Case {
        const char* name;
        bool port0ToHub0, port0ToSocket, port0Unpaired, port1ToHub0;
        const char* markedBlock;  // nullptr: fatal stop
    };
    // The marker goes by the peer of the port and not by the port number. A port that faces a
    // socket, or is trained without a peer, is passed over. If no port of hub 1 faces hub 0, the
    // call does not return.
    const Case cases[] = {
        {.name = "port 0 faces hub 0", .port0ToHub0 = true, .port0ToSocket = false, .port0Unpaired = false,
         .port1ToHub0 = false, .markedBlock = "80:0d.0"},
        {.name = "port 0 faces a socket, port 1 hub 0", .port0ToHub0 = false, .port0ToSocket = true,
         .port0Unpaired = false, .port1ToHub0 = true, .markedBlock = "80:0d.1"},
        {.name = "port 0 trained without a peer", .port0ToHub0 = false, .port0ToSocket = false,
         .port0Unpaired = true, .port1ToHub0 = true, .markedBlock = "80:0d.1"},
        {.name = "no port faces hub 0", .port0ToHub0 = false, .port0ToSocket = true, .port0Unpaired = false,
         .port1ToHub0 = false, .markedBlock = nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Nodes({kSocket0, kSocket1, kHub0, kHub1});
        if (c.port0ToHub0) Link(kHub1, 0, kHub0, 1);
        if (c.port0ToSocket) Link(kHub1, 0, kSocket1, 1);
        if (c.port0Unpaired) Port(kHub1, 0).trained = 1;
        if (c.port1ToHub0) Link(kHub1, 1, kHub0, 1);
        // Both ports start with the same value, and the log is compared in full, so touching the
        // port that should not be marked would show as an extra line.
        machine.config.Set32(Block(kHub1, 0, 0), 0xFFC, 0x00000005);
        machine.config.Set32(Block(kHub1, 1, 0), 0xFFC, 0x00000005);
        const sim::CallEnd end = Run([&] { SetHubToHubMarker(*ctx); });
        if (c.markedBlock != nullptr) {
            EXPECT_EQ(end, sim::CallEnd::Returned);
            // The marker is bit 24, added to what was read: 0x00000005 becomes 0x01000005.
            EXPECT_EQ(Lines(), (Lines_t{std::string("r32 ") + c.markedBlock + "+ffc 00000005",
                                        std::string("w32 ") + c.markedBlock + "+ffc 01000005"}));
        } else {
            EXPECT_EQ(end, sim::CallEnd::Halted);
            // The fatal path moves the upper half of the old register value down and puts the code
            // above it, so 1e69a5c3 becomes e3041e69. The byte e3 then goes to port 0x80, and the
            // machine halts.
            EXPECT_EQ(Lines(), (Lines_t{"r32 00:14.1+0a0 1e69a5c3", "w32 00:14.1+0a0 e3041e69", "out8 0080 e3"}));
        }
    }

    Fresh();
    TwoSocketsOneHub();  // no hub 1: nothing to mark
    Run([&] { SetHubToHubMarker(*ctx); });
    EXPECT_TRUE(Lines().empty());
}

TEST_F(SettingsTest, HubPortConstantsArePlainWritesOnTrainedPortsInOrder) {
    TwoSocketsTwoHubs();
    // An untrained port must get none of the three constants, so hub 0 contributes only its port
    // 1.
    Port(kHub0, 0).trained = 0;
    Run([&] { WriteHubPortConstants(*ctx); });
    Lines_t expected;
    // Nine writes with no read between them: ports in hub order, and for each port the registers
    // b34, b40 and b30 in that sequence.
    for (const char* block : {"00:0d.1", "80:0d.0", "80:0d.1"}) {
        expected.push_back(std::string("w32 ") + block + "+b34 a4000660");
        expected.push_back(std::string("w32 ") + block + "+b40 00000008");
        expected.push_back(std::string("w32 ") + block + "+b30 0555438c");
    }
    EXPECT_EQ(Lines(), expected);
}

TEST_F(SettingsTest, StageRunsItsStepsInOrder) {
    // One socket facing hub 0 (revision 0x0F), features forbidden, allocation
    // not yet programmed, port fields in place.
    Nodes({kSocket0, kHub0});
    Link(kSocket0, 1, kHub0, 0);
    // 0x1F8 is the default with bit 1 clear, which counts as in place, so this step shows up in
    // the log as a read only.
    machine.config.Set32(Block(kHub0, 0, 0), 0xD54, 0x1F8);
    Run([&] { ApplyLinkSettings(*ctx); });
    // The major code is bits 23:16 of the status register, and writing it clears the minor and
    // detail bytes below. The allocation check reads 1e69a5c3, which does not match, so
    // programming follows. Features are forbidden and bits 20 and 18 of that start value are
    // clear, so both feature passes only read.
    EXPECT_EQ(Lines(), (Lines_t{
                           "r32 00:14.1+09c 1e69a5c3", "w32 00:14.1+09c 1e010000",  // major 1
                           "r32 00:10.0+0f8 1e69a5c3",                              // allocation check
                           "r32 00:14.1+09c 1e010000", "w32 00:14.1+09c 1e010001",  //
                           "w32 00:10.0+0f8 11111164",                              // allocation
                           "r32 00:14.1+09c 1e010001", "w32 00:14.1+09c 1e010002",  //
                           "r32 00:14.1+09c 1e010002", "w32 00:14.1+09c 1e010202",  //
                           "r32 00:14.1+09c 1e010202", "w32 00:14.1+09c 1e020000",  // major 2
                           "r32 00:14.1+09c 1e020000", "w32 00:14.1+09c 1e020100",  // minor 1
                           "r32 7f:02.4+048 1e69a5c3", "r32 00:10.0+0c4 1e69a5c3",  // feature A off
                           "r32 00:14.1+09c 1e020100", "w32 00:14.1+09c 1e020200",  // minor 2
                           "r32 7f:02.4+048 1e69a5c3", "r32 00:10.0+0c4 1e69a5c3",  // feature B off
                           "r32 00:14.1+09c 1e020200", "w32 00:14.1+09c 1e020300",  // minor 3
                           "r32 00:14.1+09c 1e020300", "w32 00:14.1+09c 1e020400",  // minor 4
                           "r32 00:14.1+09c 1e020400", "w32 00:14.1+09c 1e020500",  // minor 5
                           "r32 00:0d.0+d54 000001f8",                              // port fields
                           "w32 00:0d.0+b34 a4000660", "w32 00:0d.0+b40 00000008",  // constants
                           "w32 00:0d.0+b30 0555438c",                              //
                           "r32 00:14.1+09c 1e020500", "w32 00:14.1+09c 1e030000",  // major 3
                       }));
    // 0x20 is the allocation change. The remaining 0x06 comes with every recorded change in these
    // tests, together with reset type 1.
    EXPECT_EQ(host->resultFlags, 0x26u);
    EXPECT_EQ(host->resetType, 1);
}

// On a revision-0x10 hub the fixed settings follow the port profile, replacing
// its values (0x80 keeps the profile's), and precede the port constants.
TEST_F(SettingsTest, RevisionTenSettingsComeBetweenTheProfileAndTheConstants) {
    Nodes({kSocket0, kHub0}, 0x10);
    Link(kSocket0, 1, kHub0, 0);
    // The option asks for the fixed settings. Profile 2 is chosen below so that its values differ
    // from them, for example a000 against 0080 at register 0x82, and the later writer can be told
    // apart.
    host->nodeOptions[kHub0].revision10Settings = 1;
    Options(kHub0, 0).portProfile = 2;
    Run([&] { ApplyLinkSettings(*ctx); });
    const Lines_t writes = Writes();
    // Guards the iterator arithmetic below, which steps back 11 entries from the end.
    ASSERT_GE(writes.size(), 11u);
    // Bit 3 of byte 0x84 is set first, with 0c, and cleared last, with 04; the writes to 0x82,
    // 0x81, 0x8e and 0x85 fall in between. It is the same bit that the profile's off option sets.
    EXPECT_EQ(Lines_t(writes.end() - 11, writes.end()),
              (Lines_t{"w32 00:0d.0+d58 1e69c0c3", "w8 00:10.0+084 0c", "w16 00:10.0+082 0080", "w8 00:10.0+081 0f",
                       "w16 00:10.0+08e 802f", "w8 00:10.0+085 20", "w8 00:10.0+084 04", "w32 00:0d.0+b34 a4000660",
                       "w32 00:0d.0+b40 00000008", "w32 00:0d.0+b30 0555438c", "w32 00:14.1+09c 1e030000"}));
    // Read as a little-endian dword: byte 0x80 is 07, byte 0x81 is 0f, and the word at 0x82 is
    // 0080.
    EXPECT_EQ(machine.config.Get32(Block(kHub0, 0, 1), 0x80), 0x00800F07u);  // 0x80 from the profile
    EXPECT_EQ(machine.config.Get32(Block(kHub0, 0, 1), 0x84), 0x1E692004u);  // bytes 0x86-0x87 kept
    EXPECT_EQ(machine.config.Get32(Block(kHub0, 0, 1), 0x8C), 0x802FA5C3u);  // bytes 0x8C-0x8D kept
}

TEST_F(SettingsTest, StageRecordsAnOutcomeForEachKindOfChange) {
    struct Case {
        const char* name;
        bool hubPortsTrained;
        uint32_t allocation;
        bool featureAAllowed;
        uint32_t resultFlags;
    };
    // Causes add up: 0x26 for allocation and 0x46 for a feature combine to 0x66. In the last row
    // the allocation value is wrong as well, but no hub port is trained, so it is neither read nor
    // reported.
    const Case cases[] = {
        {"nothing to change", true, 0x11111164, false, 0},
        {"allocation", true, 0x00000000, false, 0x26},
        {"feature", true, 0x11111164, true, 0x46},
        {"allocation and feature", true, 0x00000000, true, 0x66},
        {"no trained hub port", false, 0x00000000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Nodes({kSocket0, kSocket1, kHub0});
        // This link exists in every case, so the row without trained hub ports still runs the
        // negotiation on one socket-to-socket link.
        Link(kSocket0, 0, kSocket1, 0);
        if (c.hubPortsTrained) {
            Link(kSocket0, 1, kHub0, 0);
            Link(kSocket1, 1, kHub0, 1);
        }
        for (int p = 0; p < 2; ++p) {
            machine.config.Set32(Block(kHub0, p, 1), 0xF8, c.allocation);
            machine.config.Set32(Block(kHub0, p, 0), 0xD54, 0x1F8);
            // 0x4000 reports feature A only, so the feature cases cannot also switch on feature B.
            machine.config.Set32(Block(kHub0, p, 0), 0x828, 0x4000);
            machine.config.Set32(Block(kSocket0, p, 0), 0x68, 0x4000);
            machine.config.Set32(Block(kSocket1, p, 0), 0x68, 0x4000);
            // Feature controls: every bit set but the enables (bits 21:20 and 18).
            machine.config.Set32(Block(kHub0, p, 1), 0xC4, 0xFFCBFFFF);
            machine.config.Set32(Block(kSocket0, p, 1), 0x48, 0xFFCBFFFF);
            machine.config.Set32(Block(kSocket1, p, 1), 0x48, 0xFFCBFFFF);
        }
        for (int n : {kSocket0, kSocket1, kHub0}) {
            for (int p = 0; p < 2; ++p) Options(n, p).featureAEnable = c.featureAAllowed;
        }
        Run([&] { ApplyLinkSettings(*ctx); });
        EXPECT_EQ(host->resultFlags, c.resultFlags);
        EXPECT_EQ(host->resetType, c.resultFlags ? 1 : 0);
        if (!c.hubPortsTrained) {
            EXPECT_TRUE(Matching("r32 00:10.0+0f8").empty());
        }
        // The allocation must be written exactly when its flag, 0x20, is recorded.
        EXPECT_TRUE(Matching("w32 00:10.0+0f8").empty() == !(c.resultFlags & 0x20));
    }
}

// Every option on, every capability reported, nothing programmed yet: the
// first call programs and asks for a reset; the call after it finds every
// register in place, writes the same values where it writes at all, and
// records nothing.
TEST_F(SettingsTest, SecondCallOnProgrammedRegistersChangesNothing) {
    struct Case {
        const char* name;
        bool twoHubs;
        uint8_t allocationProfile;
    };
    // Between them the two cases cover both allocation values: profile 1 with two hubs uses the
    // default, profile 2 with one hub the alternative.
    const Case cases[] = {
        {"two hubs, revisions 0x13 and 0x10", true, 1},
        {"one hub of revision 0x10, alternative allocation", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        if (c.twoHubs) {
            TwoSocketsTwoHubs(0x13, 0x10);
        } else {
            TwoSocketsOneHub(0x10);
        }
        host->allocationProfile = c.allocationProfile;
        for (int n = 0; n < kNodeCount; ++n) {
            host->nodeOptions[n].revision10Settings = 1;
            // Ports are set up for present nodes only. The line above sets the node option for
            // absent nodes too, which the stage must ignore.
            if (!ctx->nodes[n].present) continue;
            for (int p = 0; p < 2; ++p) {
                PortOptions& o = Options(n, p);
                o.featureAEnable = o.featureBEnable = o.featureBFieldsSet = 1;
                o.featureBHighField = static_cast<uint8_t>(n);
                // Values vary by node and port, so settings taken from the wrong port would not go
                // unnoticed: port 0 of node 1 gets 1 and its port 1 gets 0x12.
                o.featureBLowField = static_cast<uint8_t>(0x11 * p + n);
                o.portProfile = static_cast<uint8_t>(p + 1);
                // Port 0 uses the default port fields and port 1 the override, so one run covers
                // both ways.
                o.portFieldOverride = static_cast<uint8_t>(p);
                o.portFieldHigh = 3;
                o.portFieldLow = 5;
                const bool hub = n >= kHub0;
                machine.config.Set32(Block(n, p, 0), hub ? 0x828 : 0x68, 0x5000);
                // All ones in the low half match neither the hub port fields, because bit 1 is
                // set, nor the socket's feature B fields, so the first call has to write them.
                machine.config.Set32(Block(n, p, 0), hub ? 0xD54 : 0xD0, 0x0000FFFF);
            }
        }
        Run([&] { ApplyLinkSettings(*ctx); });
        ASSERT_EQ(host->resultFlags, 0x66u);
        ASSERT_EQ(host->resetType, 1);

        host->resultFlags = 0;  // the caller's reset and next call
        host->resetType = 0;
        // A full copy of the registers, taken after the first call, is what the second call is
        // measured against.
        const sim::ConfigSpace before = machine.config;
        Run([&] { ApplyLinkSettings(*ctx); });
        EXPECT_EQ(host->resultFlags, 0u);
        EXPECT_EQ(host->resetType, 0);
        const Lines_t writes = Writes();
        // The allocation is the step that must not write at all the second time. Others may repeat
        // a value: the port fields read back with bit 1 set, which does not count as in place, so
        // they are written again unchanged.
        EXPECT_TRUE(std::none_of(writes.begin(), writes.end(),
                                 [](const std::string& l) { return l.find("+0f8 ") != std::string::npos; }));
        // The comparison leaves out the hub 0 status register, since progress codes go through it
        // on every call.
        EXPECT_EQ(ChangedSince(before), Lines_t{});
    }
}

}  // namespace
}  // namespace linkinit::testing
