/*
 * Checks the register traffic that port programming produces by comparing recorded reads and
 * writes, in order, with literal lines. A test builds a board with Platform, picks the trained
 * ports, target speed code and option blocks, seeds registers through Set, and then runs the code
 * under test inside Run; the trace and the host block are compared afterwards. Set-up has to
 * follow Platform, because the port records and register blocks it touches are created there. The
 * last test covers the walk over sockets and hubs.
 */
#include <algorithm>
#include <cstring>

#include "platform.hpp"

namespace linkinit::testing {
namespace {

class PortParametersTest : public LinkParamsTest {
protected:
    void SetUp() override {
        LinkParamsTest::SetUp();
        host->linkParamEnable = 1;
    }
    // Only port 0 of `node` trained.
    void OnlyPort0(int node) {
        // Port programming skips untrained ports, so clearing port 1 keeps its accesses out of the
        // trace and the expected list describes port 0 alone.
        Port(node, 0).trained = 1;
        Port(node, 1).trained = 0;
    }
    // Seeds a start value in the register model. The seeding writes appear in none of the expected
    // traces, so a start pattern can be chosen freely to make a particular bit change visible.
    void Set(const PortRecord& port, uint32_t reg, uint32_t value) { machine.config.Set32(Block(port), reg, value); }
};

// Follows one socket port through a full pass. The low status byte is 2 before the indirect window
// is written, 3 before the parameter groups and 4 before the mode bits in 06C, so it tells which
// step was reached last.
TEST_F(PortParametersTest, SocketPortSequenceForOneSpeed) {
    Platform(false, false, 0x13, 5);
    OnlyPort0(kSocket0);
    ctx->targetSpeedCode = 3;
    // Speed codes count from 1 and the sets from 0, so code 3 uses index 2.
    SpeedParameterSet& set = Options(kSocket0, 0).speedSets[2];
    set.indirectEnable = 1;
    // The five bits are 0x13 and land in bits 7:3 of 0F4, with bit 2 set as well: 0x13 << 3 is
    // 0x98, and adding 0x04 gives the 9C of the expected write.
    set.indirectValue = 0xFFFFFF13;             // bits 4:0 used
    // Upper goes to bits 21:14 and middle to 13:10. As 0x5A is even, bit 14 stays clear and a
    // fifth bit of 0x1F spilling over would show. 1E69A5C3 has to become 1E56BDC3, its low byte
    // kept because the lower field is off.
    set.group1 = {1, 0x5A, 1, 0x1F, 0, 0x77};   // middle cut to 4 bits, lower off
    // Both stored values, 9 and 7, are off and get replaced by 1 and 2. With lower 0x17 in bits
    // 4:0, FFFFFFFF turns into FFF1F2F7.
    set.group2 = {0, 9, 0, 7, 1, 0x17};         // upper and middle forced
    // Upper fills bits 23:16, middle is cut to F in bits 11:8 and lower to 2 in bits 3:0, which
    // turns 1E69A5C3 into 1EC3AFC2.
    set.group3 = {1, 0xC3, 1, 0x3F, 1, 0x12};   // socket widths: 4 bits
    const PortRecord& port = Port(kSocket0, 0);
    // Bits 23:16 select the window entry. They start as FF so that a selection that fails to clear
    // the old index is noticed; the other three bytes must survive.
    Set(port, 0xE0, 0x11FF2233);
    Set(port, 0xF4, 0xFFFFFF00);
    Set(port, 0x94, 0xFFFFFFFF);
    Set(port, 0x6C, 0xFF7FDF7F);  // every bit but the three mode bits set (23, 13, 7)
    // ProgramNodePortParameters leaves bits 23:16 as it finds them, so the 01 seeded here is
    // carried through each status line below.
    machine.config.Set32(Bdf{0, 20, 1}, 0x9C, 0xA7010000);

    Run([&] { ProgramNodePortParameters(ctx->nodes[kSocket0], *host); });

    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "r32 00:14.1+09c a7010000", "w32 00:14.1+09c a7010000",  // port 0
                           "r32 00:14.1+09c a7010000", "w32 00:14.1+09c a7010001",
                           "r32 00:14.1+09c a7010001", "w32 00:14.1+09c a7010002",
                           "r32 7f:02.1+0e0 11ff2233", "w32 7f:02.1+0e0 11062233",  // indirect entry
                           "r32 7f:02.1+0f4 ffffff00", "w32 7f:02.1+0f4 ffffff9c",
                           "r32 7f:02.1+0e0 11062233", "w32 7f:02.1+0e0 11002233",  // fixed entry
                           "w32 7f:02.1+0f4 00094848",
                           "r32 7f:02.1+0e0 11002233", "w32 7f:02.1+0e0 11022233",  // final entry
                           "w32 7f:02.1+0f4 00000142",
                           "r32 00:14.1+09c a7010002", "w32 00:14.1+09c a7010003",
                           "r32 7f:02.1+0a4 1e69a5c3", "w32 7f:02.1+0a4 1e56bdc3",
                           "r32 7f:02.1+094 ffffffff", "w32 7f:02.1+094 fff1f2f7",
                           "r32 7f:02.1+09c 1e69a5c3", "w32 7f:02.1+09c 1ec3afc2",
                           "r32 00:14.1+09c a7010003", "w32 00:14.1+09c a7010004",
                           "r32 7f:02.1+06c ff7fdf7f", "w32 7f:02.1+06c ffffdf7f",  // speed bit
                           "r32 7f:02.1+06c ffffdf7f", "w32 7f:02.1+06c ffffff7f",  // bit 13
                           "r32 7f:02.1+06c ffffff7f", "w32 7f:02.1+06c ffffffff",  // bit 7
                       }));
    // Group 2 of the caller's block is rewritten in place.
    const ParameterGroup forced = {1, 1, 1, 2, 1, 0x17};
    // The block belongs to the caller, so the forced values stay in it after the run. Comparing
    // the whole group also checks that the enabled lower field was left alone.
    EXPECT_EQ(std::memcmp(&set.group2, &forced, sizeof forced), 0);
}

// The upper value 1 is only a default for a field that is off: an enabled 5 stays, while middle is
// still switched on with 2. Bits 19:16 and 11:8 of 1E69A5C3 therefore become 5 and 2, giving
// 1E65A2C3.
TEST_F(PortParametersTest, SocketGroup2KeepsAnEnabledUpper) {
    Platform(false, false);
    OnlyPort0(kSocket0);
    ctx->targetSpeedCode = 1;
    ParameterGroup& group2 = Options(kSocket0, 0).speedSets[0].group2;
    group2 = {1, 5, 0, 0, 0, 0};
    Run([&] { ProgramNodePortParameters(ctx->nodes[kSocket0], *host); });
    const ParameterGroup forced = {1, 5, 1, 2, 0, 0};
    EXPECT_EQ(std::memcmp(&group2, &forced, sizeof forced), 0);
    EXPECT_EQ(machine.config.Get32(Block(Port(kSocket0, 0)), 0x94), 0x1e65a2c3u);
}

// Runs the same hub port at two revisions. The writes to A00, A08, 984, 900, A40 and A44 are
// expected at 0x13 and not at 0x0F; the rest is shared except for the last B48 value.
TEST_F(PortParametersTest, HubPortSequenceByRevision) {
    for (uint8_t revision : {uint8_t{0x0F}, uint8_t{0x13}}) {
        SCOPED_TRACE(revision);
        // Each revision needs a new board, since registers already changed by the first pass would
        // hide settings made in the second.
        FreshBoard();
        Platform(false, false, revision);
        OnlyPort0(kHub0);
        ctx->targetSpeedCode = 1;
        SpeedParameterSet& set = Options(kHub0, 0).speedSets[0];
        set.indirectEnable = 1;
        set.indirectValue = 0xEA;
        set.group1 = {0, 0, 0, 0, 1, 0xAB};
        set.group2 = {0, 0, 0, 0, 0, 0};
        set.group3 = {0, 0, 1, 0x3F, 1, 0x3F};  // hub widths: 6 bits
        // A socket would have group 2 rewritten. On a hub the upper default of 1 still reaches
        // 854, as 1E61A5C3 shows, but the option block has to stay as given.
        const SpeedParameterSet before = set;
        const PortRecord& port = Port(kHub0, 0);
        for (uint32_t reg : {0x8B4u, 0xA08u, 0x900u, 0xA44u}) Set(port, reg, 0xFFFFFFFF);
        Set(port, 0x82C, 0x00800000);
        Set(port, 0xB48, 0x1E69A5C1);  // bits 4 and 1 clear, so that both settings show
        Set(port, 0x840, 0xFFFFFFFD);  // every bit but the one the byte write sets

        Run([&] {
            ProgramNodePortParameters(ctx->nodes[kHub0], *host);
            // B48 has its own function, called after the port parameters just as in the walk over
            // the whole board.
            SetHubPortB48Bits(ctx->nodes[kHub0]);
        });

        // Hub ports use entries 5 and 2, and both change 8B4 in place, whereas a socket writes
        // whole values for its fixed and final entries. The second access therefore reads back
        // FFEFFFEA and clears just bit 16.
        std::vector<std::string> expected = {
            "r32 00:0d.0+8a0 1e69a5c3", "w32 00:0d.0+8a0 1e05a5c3",  // indirect entry
            "r32 00:0d.0+8b4 ffffffff", "w32 00:0d.0+8b4 ffefffea",
            "r32 00:0d.0+8a0 1e05a5c3", "w32 00:0d.0+8a0 1e02a5c3",  // fixed entry
            "r32 00:0d.0+8b4 ffefffea", "w32 00:0d.0+8b4 ffeeffea",
            "r8 00:0d.0+840 fd",        "w8 00:0d.0+840 ff",
        };
        if (revision == 0x13) {
            // A08 and 900 are read once and written three times because a field is stepped: bits
            // 7:6 of A08 go 2, 1, 0 and bits 25:24 of 900 go 1, 2, 3. Folding the steps into one
            // write would fail here.
            expected.insert(expected.end(), {
                "r32 00:0d.0+a00 1e69a5c3", "w32 00:0d.0+a00 1ea974c3",
                "r32 00:0d.0+a08 ffffffff", "w32 00:0d.0+a08 ffffff8f",
                "w32 00:0d.0+a08 ffffff4f", "w32 00:0d.0+a08 ffffff0f",
                "r32 00:0d.0+984 1e69a5c3", "w32 00:0d.0+984 1e6ca5c3",
                "r32 00:0d.0+900 ffffffff", "w32 00:0d.0+900 fdffffff",
                "w32 00:0d.0+900 feffffff", "w32 00:0d.0+900 ffffffff",
                "r32 00:0d.0+a40 1e69a5c3", "w32 00:0d.0+a40 1e69a5df",
                "r32 00:0d.0+a44 ffffffff", "w32 00:0d.0+a44 c867ffff",
            });
        }
        // Each mode bit of 82C has a read and a write of its own. B48 gets bit 4 at both revisions
        // and bit 1 at 0x13 alone, so C1 ends as D1 or D3.
        expected.insert(expected.end(), {
            "r32 00:0d.0+864 1e69a5c3", "w32 00:0d.0+864 1e69a5ab",
            "r32 00:0d.0+854 1e69a5c3", "w32 00:0d.0+854 1e61a5c3",
            "r32 00:0d.0+85c 1e69a5c3", "w32 00:0d.0+85c 1e69bfff",
            "r32 00:0d.0+82c 00800000", "w32 00:0d.0+82c 00000000",  // ratio 18: bit 23 clear
            "r32 00:0d.0+82c 00000000", "w32 00:0d.0+82c 00002000",
            "r32 00:0d.0+82c 00002000", "w32 00:0d.0+82c 00002080",
            "r32 00:0d.0+b48 1e69a5c1",
            revision == 0x13 ? "w32 00:0d.0+b48 1e69a5d3" : "w32 00:0d.0+b48 1e69a5d1",
        });
        EXPECT_EQ(WithoutStatus(), expected);
        EXPECT_EQ(std::memcmp(&set, &before, sizeof set), 0) << "hub options are not rewritten";
    }
}

// The fixed value depends on revision, variant and speed. In these cases bits 15:8 are 44 for
// speed code 1 and 48 otherwise, while the low byte is 48 at revision 5, 4D at revision 4 with
// variant 2, and 4A for the rest.
TEST_F(PortParametersTest, FixedSocketWindowValue) {
    struct Case {
        uint8_t revision, variant, speed;
        const char* line;
    };
    const Case cases[] = {
        {5, 0, 1, "w32 7f:02.1+0f4 00094448"}, {5, 2, 3, "w32 7f:02.1+0f4 00094848"},
        {4, 2, 1, "w32 7f:02.1+0f4 0009444d"}, {4, 2, 2, "w32 7f:02.1+0f4 0009484d"},
        {4, 0, 1, "w32 7f:02.1+0f4 0009444a"}, {3, 2, 3, "w32 7f:02.1+0f4 0009484a"},
        {0, 0, 0, "w32 7f:02.1+0f4 0009484a"},  // no speed: the base of the other codes
    };
    Platform(false, false);
    for (const Case& c : cases) {
        ctx->nodes[kSocket0].revisionId = c.revision;
        ctx->tuningVariant = c.variant;
        ctx->targetSpeedCode = c.speed;
        // Without a parameter set the options entry is left out, so the window starts directly
        // with the fixed entry.
        Run([&] { WriteIndirectWindow(nullptr, Port(kSocket0, 0)); });
        // select the fixed entry, its value, select the final entry, 0x142
        ASSERT_EQ(Writes().size(), 4u);
        EXPECT_EQ(Writes()[1], c.line) << int(c.revision) << " " << int(c.variant) << " " << int(c.speed);
    }
}

// Calls the group writer alone, without the forcing that ProgramNodePortParameters applies to a
// socket's group 2. One read and one write are expected per case, even when no field is enabled.
TEST_F(PortParametersTest, GroupFieldsAndWidths) {
    Platform(true, true);
    // A socket port on a hub's bus takes the hub registers and widths.
    NodeRecord& socket1 = ctx->nodes[kSocket1];
    // The bus decides the register layout, not the kind of node, so socket 1 moved to hub 1's bus
    // has to use 85C with 6-bit fields. Node and port records both hold the bus and are changed
    // together.
    socket1.bus = kHub1Bus;
    for (PortRecord& p : socket1.ports) p.bus = kHub1Bus;
    // The moved port needs a register block at its new address before a case can seed it.
    machine.config.Create(Bdf{kHub1Bus, 2, 1});

    struct Case {
        const char* name;
        int node, group;
        ParameterGroup fields;
        uint32_t initial;
        const char* write;
    };
    // The 1 in bits 19:16 of group 2 comes from the writer itself, even with the fields off;
    // middle keeps its F there, as the forced 2 is the caller's doing. The hub widths are tried on
    // a set and on a cleared register, because 3F written over ones cannot be seen.
    const Case cases[] = {
        {.name = "nothing enabled is written back", .node = kSocket0, .group = 1, .fields = {0, 0xFF, 0, 0xFF, 0, 0xFF},
         .initial = 0x12345678, .write = "w32 7f:02.1+0a4 12345678"},
        {.name = "group 2 presets bits 19:16", .node = kSocket0, .group = 2, .fields = {0, 0, 0, 0, 0, 0},
         .initial = 0xFFFFFFFF, .write = "w32 7f:02.1+094 fff1ffff"},
        {.name = "group 1 upper is 8 bits at 21:14", .node = kHub0, .group = 1, .fields = {1, 0xFF, 0, 0, 0, 0},
         .initial = 0, .write = "w32 00:0d.0+864 003fc000"},
        {.name = "group 2 upper cut to 4 bits", .node = kHub0, .group = 2, .fields = {1, 0x1F, 1, 0x13, 1, 0x25},
         .initial = 0, .write = "w32 00:0d.0+854 000f0305"},
        {.name = "group 3 socket widths", .node = kSocket0, .group = 3, .fields = {1, 0xC3, 1, 0x3F, 1, 0x3F},
         .initial = 0, .write = "w32 7f:02.1+09c 00c30f0f"},
        {.name = "group 3 hub widths", .node = kHub0, .group = 3, .fields = {1, 0xC3, 1, 0x3F, 1, 0x3F},
         .initial = 0xFFFFFFFF, .write = "w32 00:0d.0+85c ffc3ffff"},
        {.name = "group 3 hub widths on a cleared register", .node = kHub0, .group = 3,
         .fields = {0, 0, 1, 0x3F, 1, 0x3F}, .initial = 0, .write = "w32 00:0d.0+85c 00003f3f"},
        {.name = "socket port on a hub's bus", .node = kSocket1, .group = 3, .fields = {0, 0, 1, 0x3F, 1, 0x3F},
         .initial = 0, .write = "w32 80:02.1+85c 00003f3f"},
    };
    // Indexed by the case's group number, which counts from 1, so slot 0 is filler. The writer
    // itself takes an index from 0.
    const uint32_t socketRegs[] = {0, 0xA4, 0x94, 0x9C};
    const uint32_t hubRegs[] = {0, 0x864, 0x854, 0x85C};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PortRecord& port = Port(c.node, 0);
        // Repeats the choice expected of the writer, so that the seeded register is the one it
        // will read.
        const bool hubBus = port.bus == 0 || port.bus == kHub1Bus;
        Set(port, (hubBus ? hubRegs : socketRegs)[c.group], c.initial);
        Run([&] { WriteParameterGroup(port, c.group - 1, c.fields); });
        EXPECT_EQ(Lines().size(), 2u);
        EXPECT_EQ(Writes(), std::vector<std::string>{c.write});
    }
}

// Neither target selects a parameter set, so the options must go unused. The steps that do not
// depend on them still run.
TEST_F(PortParametersTest, NoParameterSetOutsideTheSpeedCodes) {
    for (uint8_t target : {uint8_t{0}, uint8_t{0x20}}) {
        SCOPED_TRACE(int(target));
        FreshBoard();
        Platform(false, false, 0x0F, 3);
        OnlyPort0(kSocket0);
        OnlyPort0(kHub0);
        ctx->targetSpeedCode = target;
        for (int n : {kSocket0, kHub0}) {
            for (SpeedParameterSet& set : Options(n, 0).speedSets) {
                // With the window, group 1 and group 3 enabled, a set used by mistake would add or
                // change accesses in the trace. Group 2 is off so that forcing it would show in
                // the final comparison.
                set = SpeedParameterSet{1, 0x1F, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}};
            }
        }
        const HostBlock before = *host;
        // Bit 23 starts set on both ports because these targets have to clear it: 00800000 goes to
        // 0 and FFFFDF7F to FF7FDF7F, before bits 13 and 7 are set.
        Set(Port(kSocket0, 0), 0x6C, 0x00800000);
        Set(Port(kHub0, 0), 0x82C, 0xFFFFDF7F);  // every bit but the two mode bits set (13, 7)

        Run([&] {
            ProgramNodePortParameters(ctx->nodes[kSocket0], *host);
            ProgramNodePortParameters(ctx->nodes[kHub0], *host);
        });

        // Only the fixed window values and the mode bits.
        EXPECT_EQ(WithoutStatus(), (std::vector<std::string>{
                                       "r32 7f:02.1+0e0 1e69a5c3", "w32 7f:02.1+0e0 1e00a5c3",
                                       "w32 7f:02.1+0f4 0009484a",
                                       "r32 7f:02.1+0e0 1e00a5c3", "w32 7f:02.1+0e0 1e02a5c3",
                                       "w32 7f:02.1+0f4 00000142",
                                       "r32 7f:02.1+06c 00800000", "w32 7f:02.1+06c 00000000",
                                       "r32 7f:02.1+06c 00000000", "w32 7f:02.1+06c 00002000",
                                       "r32 7f:02.1+06c 00002000", "w32 7f:02.1+06c 00002080",
                                       "r32 00:0d.0+8a0 1e69a5c3", "w32 00:0d.0+8a0 1e02a5c3",
                                       "r32 00:0d.0+8b4 1e69a5c3", "w32 00:0d.0+8b4 1e68a5c3",
                                       "r8 00:0d.0+840 c3", "w8 00:0d.0+840 c3",
                                       "r32 00:0d.0+82c ffffdf7f", "w32 00:0d.0+82c ff7fdf7f",
                                       "r32 00:0d.0+82c ff7fdf7f", "w32 00:0d.0+82c ff7fff7f",
                                       "r32 00:0d.0+82c ff7fff7f", "w32 00:0d.0+82c ff7fffff",
                                   }));
        EXPECT_EQ(std::memcmp(host->nodeOptions, before.nodeOptions, sizeof before.nodeOptions), 0);
    }
}

// Sockets run under status major 1, then the hub under major 2. B48 follows once both hub ports
// have their parameters, and progress code 0xA9 closes the walk.
TEST_F(PortParametersTest, ProgramPortParametersWalksSocketsThenHubs) {
    Platform(true, false);
    UsualLinks();
    Port(kSocket1, 1).trained = 0;  // untrained ports are skipped entirely
    Port(kSocket0, 1).peer = 0;
    ctx->targetSpeedCode = 2;
    // Each port's own set: group 1's low byte names the port.
    for (int n : {kSocket0, kSocket1, kHub0}) {
        // The sockets get 10 to 13 and hub 0 gets 14 and 15. The 13 belongs to the untrained port,
        // so it must be missing from the marks.
        for (int p = 0; p < 2; ++p) Options(n, p).speedSets[1].group1 = {0, 0, 0, 0, 1, uint8_t(0x10 + n * 2 + p)};
    }
    Run([&] { ProgramPortParameters(*ctx); });

    std::vector<std::string> marks;
    uint32_t statusAtSocket0Port1 = 0;
    uint32_t status = 0;
    for (const std::string& l : Lines()) {
        // Remembers the latest status write, so that the status in force at a later line can be
        // caught. The prefix is 16 characters long, hence the offset.
        if (l.rfind("w32 00:14.1+09c ", 0) == 0) status = std::stoul(l.substr(16), nullptr, 16);
        if (l.find("+0a4 ") != std::string::npos || l.find("+864 ") != std::string::npos ||
            l.find("+b48 ") != std::string::npos || l.rfind("out8", 0) == 0) {
            if (l[0] != 'r') marks.push_back(l);
        }
        if (l.rfind("w32 7f:02.5+0a4", 0) == 0) statusAtSocket0Port1 = status;
    }
    EXPECT_EQ(marks, (std::vector<std::string>{
                         "w32 7f:02.1+0a4 1e69a510", "w32 7f:02.5+0a4 e1965a11", "w32 7e:02.1+0a4 e1965a12",
                         "w32 00:0d.0+864 1e69a514", "w32 00:0d.1+864 e1965a15",
                         "w32 00:0d.0+b48 1e69a5d3", "w32 00:0d.1+b48 e1965a3e",
                         "out8 0080 a9",
                     }));
    // The top byte is masked off; the rest reads major 1, port 1, step 3, the step of the
    // parameter groups.
    EXPECT_EQ(statusAtSocket0Port1 & 0x00FFFFFF, 0x010103u);
    EXPECT_TRUE(Matching("r32 7e:02.5").empty());
    EXPECT_EQ(StatusMajorsFolded(), (std::vector<int>{1, 2, 0}));  // 0: progress 0xA9
    // The bit 22 options come between the hubs and 0xA9.
    const std::vector<std::string> lines = Lines();
    const auto a9 = std::find(lines.begin(), lines.end(), "out8 0080 a9");
    // Guards the step back to the line before 0xA9, also for an empty trace, where begin and end
    // are the same.
    ASSERT_NE(a9, lines.begin());
    // The port ends on a read: E1967ABC already has bit 22 clear, as its option asks, so no write
    // follows.
    EXPECT_EQ(*(a9 - 1), "r32 00:0d.1+82c e1967abc");
    // Hub 0 port 0's mode register starts with bit 22 set; its default option
    // clears it, which the outcome reports (0x200).
    EXPECT_EQ(host->resultFlags, 0x286u);
    EXPECT_EQ(host->resetType, 1);
}

}  // namespace
}  // namespace linkinit::testing
