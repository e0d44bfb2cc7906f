/*
 * Checks the hub configuration phase against a simulated platform with one or two hubs. Each test
 * builds the platform, presets registers or options, runs ConfigureHubs, then examines the final
 * register values and the recorded accesses. The phase posts a status code before each step, and
 * UnderStatus uses those codes to cut the access list into steps. Codes 1 and 2 come once, codes 3
 * to 19 without 15 repeat for each hub, then come the settings for two hubs, and code 20 ends the
 * phase.
 */
#include <algorithm>

#include "hubconfig/hubconfig.hpp"
#include "platform.hpp"

namespace linkinit::testing {
namespace {

using Lines_ = std::vector<std::string>;

class ConfigureTest : public HubConfigTest {
protected:
    void RunPhase() {
        Run([&] { ConfigureHubs(*ctx); });
    }
    // Counts the access lines that begin with the prefix, so the trailing value can be left out.
    size_t Count(const std::string& prefix) const { return Matching(prefix).size(); }
};

std::vector<int> HubCodes() {
    std::vector<int> codes;
    for (int c = 3; c <= 19; ++c) {
        // Code 15 is not posted, so each hub contributes 16 codes.
        if (c != 15) codes.push_back(c);
    }
    return codes;
}

TEST_F(ConfigureTest, StatusCodesForOneAndTwoHubs) {
    for (const bool twoHubs : {false, true}) {
        // The simulated machine is reset so that the pass with two hubs does not start from
        // registers the first pass already configured.
        Fresh();
        Build(twoHubs);
        RunPhase();
        std::vector<int> expected = {1, 2};
        // One hub gives 2 + 16 + 1 = 19 codes and two give 35; the second hub repeats the sequence
        // from 3 and does not post 1 and 2 again.
        for (int h = 0; h < (twoHubs ? 2 : 1); ++h) {
            const std::vector<int> hub = HubCodes();
            expected.insert(expected.end(), hub.begin(), hub.end());
        }
        expected.push_back(20);
        EXPECT_EQ(StatusMajors(), expected) << twoHubs;
        // The final major byte 0x14 is 20, and 0xAD above it is the phase's progress code, which
        // major updates must keep.
        EXPECT_EQ(Status(), 0xAD140000u);  // the progress byte stays
    }
}

// One hub, revision 0x13, socket identifiers 1 and 0: every access of the
// per-hub sequence under the status code it belongs to.
TEST_F(ConfigureTest, PerHubSequenceStepByStep) {
    Build(false);
    // Swapped identifiers tell record order from bit order: socket 0 is handled first but sets bit
    // 1, then socket 1 sets bit 0.
    Node(kSocket0).linkNodeId = 1;
    Node(kSocket1).linkNodeId = 0;
    // Chosen so that every step from 4 to 13 visibly changes the register. Bits 12, 11:10, 8, 4
    // and 3, which the steps clear, start set, and bits 13, 9, 7:6, 2 and 1, which they set, start
    // clear. The result is 0x22C6.
    Set32(0x00, 16, 1, 0x4C, 0x00001D18);
    // Bits 19:16 start as 0xF to show that step 14 replaces the whole field with 2 and does not
    // just OR the value in.
    Set32(0x00, 16, 1, 0x50, 0x000F0000);
    // With all four low bits set, step 17 shows its two separate writes: bits 3:1 are cleared
    // first, and bit 0 by a second read and write.
    Set32(0x00, 16, 1, 0xC0, 0x0000000F);
    RunPhase();
    // A row lists everything accessed between its status write and the next one, in order. Each
    // socket mask is 64 bits wide and is handled as two 32-bit halves, both read before either is
    // written. An empty row means the code is posted with no access under it.
    const std::pair<int, Lines_> steps[] = {
        {2, {"r32 00:0d.7+454 e1965a3c", "w32 00:0d.7+454 e1b65a3c"}},  // after the split, before status 3
        {3,
         {"r32 00:10.1+058 e1965a3c", "r32 00:10.1+05c e1965a3c", "w32 00:10.1+058 e1965a3e",
          "w32 00:10.1+05c e1965a3c",  // socket 0, bit 1
          "r32 00:10.1+0c4 e1965a3c", "r32 00:10.1+0c8 e1965a3c", "w32 00:10.1+0c4 e1965a3e",
          "w32 00:10.1+0c8 e1965a3c",  // socket 0 in 0xC4 right after
          "r32 00:10.1+058 e1965a3e", "r32 00:10.1+05c e1965a3c", "w32 00:10.1+058 e1965a3f",
          "w32 00:10.1+05c e1965a3c"}},  // socket 1, bit 0, no 0xC4
        {4, {"r32 00:10.1+04c 00001d18", "w32 00:10.1+04c 00001dd8"}},
        {5, {"r32 00:10.1+04c 00001dd8", "w32 00:10.1+04c 00003dd8"}},
        {6, {"r32 00:10.1+04c 00003dd8", "w32 00:10.1+04c 00003fd8"}},
        {7, {"r32 00:10.1+04c 00003fd8", "w32 00:10.1+04c 00002fd8"}},
        {8, {"r32 00:10.1+04c 00002fd8", "w32 00:10.1+04c 000023d8"}},
        {9, {"r32 00:10.1+04c 000023d8", "w32 00:10.1+04c 000022d8"}},
        {10, {"r32 00:10.1+04c 000022d8", "w32 00:10.1+04c 000022c8"}},
        {11, {"r32 00:10.1+04c 000022c8", "w32 00:10.1+04c 000022c0"}},
        {12, {"r32 00:10.1+04c 000022c0", "w32 00:10.1+04c 000022c4"}},
        {13, {"r32 00:10.1+04c 000022c4", "w32 00:10.1+04c 000022c6"}},
        {14, {"r32 00:10.1+050 000f0000", "w32 00:10.1+050 00020000"}},
        {16, {}},
        {17,
         {"r32 00:10.1+0c0 0000000f", "w32 00:10.1+0c0 00000001", "r32 00:10.1+0c0 00000001",
          "w32 00:10.1+0c0 00000000"}},
        {18,
         {"r32 00:10.1+0d0 e1965a3c", "r32 00:10.1+0d4 e1965a3c", "w32 00:10.1+0d0 e1965a3e",
          "w32 00:10.1+0d4 e1965a3c"}},
        {19,
         {"r32 00:0d.0+ff4 1e69a5c3", "w32 00:0d.0+ff4 1e69a5cb", "r32 00:0d.1+ff4 e1965a3c",
          "w32 00:0d.1+ff4 e1965a3c"}},
        {20, {}},
    };
    // Comparing whole lists means that an extra, missing or reordered access fails, even if the
    // final register values are right.
    for (const auto& [code, lines] : steps) EXPECT_EQ(UnderStatus(code), lines) << "status " << code;
}

TEST_F(ConfigureTest, ConditionalRegister4CSteps) {
    struct Case {
        uint8_t singleSocket;
        uint32_t before;
        size_t linesUnder4, linesUnder7;
        uint32_t bits12And7To6;
    };
    // One line means the register was read and left alone, two mean it was also written. In
    // single-socket mode step 7 does not even read. Without that mode the write happens even when
    // bit 12 is already clear, as in the last two rows.
    const Case cases[] = {
        {0, 0x00001000, 2, 2, 0x00C0},  // 7:6 both clear: both set; bit 12 cleared
        {1, 0x00001000, 2, 0, 0x10C0},  // single-socket mode keeps bit 12
        {0, 0x00000040, 1, 2, 0x0040},  // 01b: no write
        {0, 0x00000080, 1, 2, 0x0080},  // 10b: no write
    };
    Build(false);
    for (const Case& c : cases) {
        ctx->singleSocketMode = c.singleSocket;
        // The platform is built once and rerun, so this register must be preset again or it would
        // still hold the previous run's result.
        Set32(0x00, 16, 1, 0x4C, c.before);
        RunPhase();
        EXPECT_EQ(UnderStatus(4).size(), c.linesUnder4) << std::hex << c.before;
        EXPECT_EQ(UnderStatus(7).size(), c.linesUnder7) << std::hex << c.before;
        // The mask 0x10C0 keeps bits 12, 7 and 6 and ignores the bits that other steps change.
        EXPECT_EQ(Get32(0x00, 16, 1, 0x4C) & 0x10C0, c.bits12And7To6) << std::hex << c.before;
    }
}

TEST_F(ConfigureTest, DualHubBitsOf4CAnd50) {
    struct Case {
        bool twoHubs;
        uint32_t before4C, before50, after4C, after50;
    };
    // From zero, one hub leaves 0x22C6 and 0x20000. A second hub adds 0x02000008, bits 25 and 3,
    // to the first register and 0x4000, bit 14, to the second. The middle row presets those bits
    // with a single hub to show which of them the phase actively clears.
    const Case cases[] = {
        {false, 0x00000000, 0x00000000, 0x000022C6, 0x00020000},
        {false, 0x02000008, 0x00004000, 0x020022C6, 0x00024000},  // bit 3 cleared; 25 and 14 untouched
        {true, 0x00000000, 0x00000000, 0x020022CE, 0x00024000},
    };
    for (const Case& c : cases) {
        Fresh();
        Build(c.twoHubs);
        for (int h = 0; h < (c.twoHubs ? 2 : 1); ++h) {
            Set32(Hub(h).bus, 16, 1, 0x4C, c.before4C);
            Set32(Hub(h).bus, 16, 1, 0x50, c.before50);
        }
        RunPhase();
        // Both hubs must end with the same values, so the settings for two hubs apply to each and
        // not just to hub 0.
        for (int h = 0; h < (c.twoHubs ? 2 : 1); ++h) {
            EXPECT_EQ(Get32(Hub(h).bus, 16, 1, 0x4C), c.after4C) << h;
            EXPECT_EQ(Get32(Hub(h).bus, 16, 1, 0x50), c.after50) << h;
        }
    }
}

TEST_F(ConfigureTest, NodeMasksFromSocketIdentifiers) {
    // Masks are the expected final 64-bit values; the write counts tell how many identifiers were
    // processed, including those that set no bit.
    struct Case {
        const char* name;
        bool twoHubs, socket1Present;
        uint8_t id0, id1, hubId;
        uint64_t mask58, maskC4, maskD0, maskD8;
        size_t writes58, writesC4, writesD0, writesD8;
    };
    constexpr uint64_t kBit63 = 1ull << 63;
    // An identifier n sets bit n, and one of 64 or more is still written back but sets nothing.
    // Register 0x58 takes each present socket and 0xC4 skips identifier 0. 0xD0 also skips it with
    // one hub but accepts it with two, so identifiers 0 and 1 give 0x2 and 0x3. 0xD8 takes hub 0's
    // identifier, where 0 again counts only with two hubs and 5 gives 0x20.
    const Case cases[] = {
        {.name = "one hub",
         .twoHubs = false, .socket1Present = true, .id0 = 0, .id1 = 1, .hubId = 0,
         .mask58 = 0x3, .maskC4 = 0x2, .maskD0 = 0x2, .maskD8 = 0,
         .writes58 = 2, .writesC4 = 1, .writesD0 = 1, .writesD8 = 0},
        {.name = "two hubs",
         .twoHubs = true, .socket1Present = true, .id0 = 0, .id1 = 1, .hubId = 0,
         .mask58 = 0x3, .maskC4 = 0x2, .maskD0 = 0x3, .maskD8 = 0x1,
         .writes58 = 2, .writesC4 = 1, .writesD0 = 2, .writesD8 = 1},
        {.name = "bit 63",
         .twoHubs = false, .socket1Present = true, .id0 = 0, .id1 = 63, .hubId = 0,
         .mask58 = 0x1 | kBit63, .maskC4 = kBit63, .maskD0 = kBit63, .maskD8 = 0,
         .writes58 = 2, .writesC4 = 1, .writesD0 = 1, .writesD8 = 0},
        {.name = "identifier 64 has no bit",
         .twoHubs = false, .socket1Present = true, .id0 = 0, .id1 = 64, .hubId = 0,
         .mask58 = 0x1, .maskC4 = 0, .maskD0 = 0, .maskD8 = 0,
         .writes58 = 2, .writesC4 = 1, .writesD0 = 1, .writesD8 = 0},
        {.name = "two hubs, 200 and 2",
         .twoHubs = true, .socket1Present = true, .id0 = 200, .id1 = 2, .hubId = 0,
         .mask58 = 0x4, .maskC4 = 0x4, .maskD0 = 0x4, .maskD8 = 0x1,
         .writes58 = 2, .writesC4 = 2, .writesD0 = 2, .writesD8 = 1},
        {.name = "socket 1 absent",
         .twoHubs = false, .socket1Present = false, .id0 = 0, .id1 = 1, .hubId = 0,
         .mask58 = 0x1, .maskC4 = 0, .maskD0 = 0, .maskD8 = 0,
         .writes58 = 1, .writesC4 = 0, .writesD0 = 0, .writesD8 = 0},
        {.name = "hub 0 identifier nonzero",
         .twoHubs = false, .socket1Present = true, .id0 = 0, .id1 = 1, .hubId = 5,
         .mask58 = 0x3, .maskC4 = 0x2, .maskD0 = 0x2, .maskD8 = 0x20,
         .writes58 = 2, .writesC4 = 1, .writesD0 = 1, .writesD8 = 1},
    };
    for (const Case& c : cases) {
        Fresh();
        Build(c.twoHubs);
        // Identifiers and presence are overridden after Build, so that the case's values are the
        // ones the phase sees.
        Node(kSocket0).linkNodeId = c.id0;
        Node(kSocket1).linkNodeId = c.id1;
        Node(kSocket1).present = c.socket1Present;
        Hub(0).linkNodeId = c.hubId;
        // The masks start empty: the socket bits are ORed in.
        for (int h = 0; h < (c.twoHubs ? 2 : 1); ++h) {
            for (uint32_t reg : {0x58u, 0xC4u, 0xD0u, 0xD8u}) machine.config.Set64(Bdf{Hub(h).bus, 16, 1}, reg, 0);
        }
        RunPhase();
        for (int h = 0; h < (c.twoHubs ? 2 : 1); ++h) {
            const Bdf agent{Hub(h).bus, 16, 1};
            char prefix[24];
            const auto writes = [&](uint32_t reg) {
                // The prefix names the low half of a mask. The high half is written at its own
                // offset, so each mask update counts once.
                std::snprintf(prefix, sizeof prefix, "w32 %02x:10.1+%03x", Hub(h).bus, reg);
                return Count(prefix);
            };
            EXPECT_EQ(machine.config.Get64(agent, 0x58), c.mask58) << c.name;
            EXPECT_EQ(machine.config.Get64(agent, 0xC4), c.maskC4) << c.name;
            EXPECT_EQ(machine.config.Get64(agent, 0xD0), c.maskD0) << c.name;
            EXPECT_EQ(machine.config.Get64(agent, 0xD8), c.maskD8) << c.name;
            EXPECT_EQ(writes(0x58), c.writes58) << c.name;
            EXPECT_EQ(writes(0xC4), c.writesC4) << c.name;
            EXPECT_EQ(writes(0xD0), c.writesD0) << c.name;
            EXPECT_EQ(writes(0xD8), c.writesD8) << c.name;
        }
    }
}

// Each of bits 0 and 1 has a force option and a value option. Force decides whether the bit is
// changed, and any nonzero value sets it; the remaining bits are kept, so forcing both to zero
// turns 0xFF into 0xFC. With neither forced, or with the port untrained, the register is not even
// read.
TEST_F(ConfigureTest, PortOptionOverridesOfRegister5C) {
    struct Case {
        uint8_t force0, value0, force1, value1, trained;
        uint32_t before;
        size_t accesses;
        uint32_t after;
    };
    const Case cases[] = {
        // values without force: not accessed
        {.force0 = 0, .value0 = 1, .force1 = 0, .value1 = 1, .trained = 1, .before = 0x3, .accesses = 0, .after = 0x3},
        // force with zero values clears both
        {.force0 = 1, .value0 = 0, .force1 = 1, .value1 = 0, .trained = 1, .before = 0xFF, .accesses = 2, .after = 0xFC},
        // only bit 0
        {.force0 = 1, .value0 = 1, .force1 = 0, .value1 = 0, .trained = 1, .before = 0x2, .accesses = 2, .after = 0x3},
        // only bit 1, any nonzero value
        {.force0 = 0, .value0 = 0, .force1 = 1, .value1 = 7, .trained = 1, .before = 0x1, .accesses = 2, .after = 0x3},
        // a value whose bit is not forced changes nothing, also beside a forced bit
        {.force0 = 0, .value0 = 1, .force1 = 1, .value1 = 1, .trained = 1, .before = 0x0, .accesses = 2, .after = 0x2},
        {.force0 = 1, .value0 = 0, .force1 = 0, .value1 = 0, .trained = 1, .before = 0x3, .accesses = 2, .after = 0x2},
        // untrained port skipped
        {.force0 = 1, .value0 = 1, .force1 = 1, .value1 = 1, .trained = 0, .before = 0x0, .accesses = 0, .after = 0x0},
    };
    Build(false);
    for (const Case& c : cases) {
        // Hub 0 port 1: block 1 is device 17 function 0.
        PortOptions& o = host->nodeOptions[kHub0].portOptions[1];
        // All four options are assigned in every case because the host block is carried over from
        // one run to the next.
        o.forceReg5cBit0 = c.force0;
        o.reg5cBit0Value = c.value0;
        o.forceReg5cBit1 = c.force1;
        o.reg5cBit1Value = c.value1;
        HubPort(0, 1).trained = c.trained;
        Set32(0x00, 17, 0, 0x5C, c.before);
        RunPhase();
        EXPECT_EQ(Containing("00:11.0+05c").size(), c.accesses);
        EXPECT_EQ(Get32(0x00, 17, 0, 0x5C), c.after);
        EXPECT_TRUE(Containing("00:10.0+05c").empty());  // port 0 has no overrides
    }
    // Hub 1 takes the options of its own node.
    Fresh();
    Build(true);
    // The options sit under the hub's node index. Using hub 0's entry for both hubs would change
    // 00:10.0 instead of 80:10.0.
    host->nodeOptions[kHub1].portOptions[0].forceReg5cBit0 = 1;
    host->nodeOptions[kHub1].portOptions[0].reg5cBit0Value = 1;
    RunPhase();
    // The low digit goes from c to d: bit 0 is set, and bit 1, which is not forced, keeps its
    // value.
    EXPECT_EQ(Containing("80:10.0+05c"), (Lines_{"r32 80:10.0+05c e1965a3c", "w32 80:10.0+05c e1965a3d"}));
    for (const char* other : {"00:10.0+05c", "00:11.0+05c", "80:11.0+05c"}) EXPECT_TRUE(Containing(other).empty());
}

TEST_F(ConfigureTest, TwoHubsRunHub0ThenHub1ThenDualHubSettings) {
    Build(true, 0x13);
    RunPhase();
    const Lines_ lines = Lines();
    // Returns the line's index, or lines.size() if it is absent. The final check that `done` is
    // below the size, together with the chain of comparisons before it, makes any missing line
    // fail.
    const auto at = [&](const std::string& l, size_t from = 0) {
        return std::find(lines.begin() + from, lines.end(), l) - lines.begin();
    };
    const size_t hub0Status19 = at("w32 00:14.1+09c ad130000");
    const size_t hub1Rev13 = at("r32 80:0d.7+454 1e69a5c3");
    // The same status text appears once per hub, so the search starts after hub 0's last step to
    // find hub 1's occurrence. Status 19 is looked up from here in the same way.
    const size_t hub1Status3 = at("w32 00:14.1+09c ad030000", hub0Status19);
    const size_t dualHub = at("r32 00:0d.7+404 e1965a3c");
    const size_t hub1Status19 = at("w32 00:14.1+09c ad130000", hub1Status3);
    const size_t done = at("w32 00:14.1+09c ad140000");
    // Hub 1's register at 0d.7+454 is read before its own status 3 is posted, so that access falls
    // under hub 0's status 19.
    EXPECT_LT(hub0Status19, hub1Rev13);
    EXPECT_LT(hub1Rev13, hub1Status3);
    // The settings for two hubs must wait until hub 1 has reached its last step, and code 20 must
    // not be posted before they begin.
    EXPECT_LT(hub1Status19, dualHub);
    EXPECT_LT(dualHub, done);
    EXPECT_LT(done, lines.size());
}

}  // namespace
}  // namespace linkinit::testing
