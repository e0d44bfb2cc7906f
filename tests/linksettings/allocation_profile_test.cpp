/*
 * Checks how the host's allocation profile sets small fields in socket and hub registers, mostly
 * by comparing logs of configuration accesses. The sockets' fields follow the profile when there
 * is a single hub; with two hubs they get the values of profile 0 while hub 0 is still programmed.
 * Each test builds the node set, presets registers whose untouched bits matter, and then applies
 * the profile once, or twice to show that a repeat changes nothing.
 */
#include "links_fixture.hpp"

namespace linkinit::testing {
namespace {

using Lines_t = std::vector<std::string>;

class AllocationProfileTest : public LinkSettingsTest {
protected:
    const Bdf kSocket0Regs{kSocket0Bus, 3, 0};
    const Bdf kSocket1Regs{kSocket1Bus, 3, 0};
    const Bdf kHub0Regs{0, 16, 1};

    void Platform(bool twoHubs, uint8_t profile) {
        if (twoHubs) {
            Nodes({kSocket0, kSocket1, kHub0, kHub1});
        } else {
            Nodes({kSocket0, kSocket1, kHub0});
        }
        host->allocationProfile = profile;
        // All ones in socket 0 make every bit written as 0 visible. The fields are five bits wide:
        // 14 in bits 4:0 turns 0xFF into 0xEE, and 0 in bits 12:8 leaves 0xE0.
        machine.config.Set32(kSocket0Regs, 0x70, 0xFFFFFFFF);
        machine.config.Set32(kSocket0Regs, 0x74, 0xFFFFFFFF);
    }
    void Apply() {
        Run([&] { ApplyAllocationProfile(*ctx); });
    }
};

TEST_F(AllocationProfileTest, DefaultProfileTouchesOnlyTheSocketFields) {
    Platform(false, 0);
    Apply();
    EXPECT_EQ(Lines(), (Lines_t{
                           "r32 7f:03.0+070 ffffffff", "w32 7f:03.0+070 ffe0e0ee",  // 14, 0, 0; rest kept
                           "r32 7f:03.0+074 ffffffff", "w32 7f:03.0+074 ffffe0e0",  // 0, 0
                           "r32 7e:03.0+070 e1965a3c", "w32 7e:03.0+070 e180402e",  //
                           "r32 7e:03.0+074 e1965a3c", "w32 7e:03.0+074 e1964020",  //
                           "r32 00:14.1+09c 1e69a5c3", "w32 00:14.1+09c 1e6902c3",  // minor 2
                       }));
}

TEST_F(AllocationProfileTest, AlternativeProfileWithOneHub) {
    Platform(false, 1);
    machine.config.Set32(kHub0Regs, 0x4C, 0x0FFFFFFF);  // bits 31:28 clear, so that 3 and 2 show
    Apply();
    // Each hub field is its own read and write, so 0xB8 goes from 0xE1965A3C to 0xE1962413 in four
    // steps, and its bit 16 is set only after the fields in 0x50 and 0x4C are in place.
    EXPECT_EQ(Lines(), (Lines_t{
                           "r32 7f:03.0+070 ffffffff", "w32 7f:03.0+070 ffe2e1ed",  // 13, 1, 2; rest kept
                           "r32 7f:03.0+074 ffffffff", "w32 7f:03.0+074 ffffe3e2",  // 2, 3
                           "r32 7e:03.0+070 e1965a3c", "w32 7e:03.0+070 e182412d",  //
                           "r32 7e:03.0+074 e1965a3c", "w32 7e:03.0+074 e1964322",  //
                           "r32 00:10.1+0b8 e1965a3c", "w32 00:10.1+0b8 e1962a3c",  // 15:12 = 2
                           "r32 00:10.1+0b8 e1962a3c", "w32 00:10.1+0b8 e196243c",  // 11:8 = 4
                           "r32 00:10.1+0b8 e196243c", "w32 00:10.1+0b8 e196241c",  // 7:4 = 1
                           "r32 00:10.1+0b8 e196241c", "w32 00:10.1+0b8 e1962413",  // 3:0 = 3
                           "r32 00:14.1+09c 1e69a5c3", "w32 00:14.1+09c 1e69a501",  // detail 1
                           "r32 00:10.1+050 e1965a3c", "w32 00:10.1+050 e196513c",  // 11:8 = 1
                           "r32 00:10.1+04c 0fffffff", "w32 00:10.1+04c cfffffff",  // 31:30 = 3
                           "r32 00:10.1+04c cfffffff", "w32 00:10.1+04c efffffff",  // 29:28 = 2
                           "r32 00:10.1+0b8 e1962413", "w32 00:10.1+0b8 e1972413",  // bit 16 last
                           "r32 00:14.1+09c 1e69a501", "w32 00:14.1+09c 1e690101",  // minor 1
                           "r32 00:14.1+09c 1e690101", "w32 00:14.1+09c 1e690201",  // minor 2
                       }));
}

TEST_F(AllocationProfileTest, HubFieldsKeepEveryOtherBit) {
    Platform(false, 2);
    for (uint32_t reg : {0xB8u, 0x50u, 0x4Cu}) machine.config.Set32(kHub0Regs, reg, 0xFFFFFFFF);
    Apply();
    // Bit 16 is already 1 here, so only the low half changes. In 0x4C the top digit becomes 0xE,
    // which is 3 in bits 31:30 and 2 in bits 29:28.
    EXPECT_EQ(machine.config.Get32(kHub0Regs, 0xB8), 0xFFFF2413u);
    EXPECT_EQ(machine.config.Get32(kHub0Regs, 0x50), 0xFFFFF1FFu);
    EXPECT_EQ(machine.config.Get32(kHub0Regs, 0x4C), 0xEFFFFFFFu);
}

TEST_F(AllocationProfileTest, TwoHubsLeaveTheSocketsOnTheDefaultFields) {
    Platform(true, 2);
    Apply();
    // With two hubs minor 2 is written a second time; the one-hub log has it once.
    EXPECT_EQ(Matching("w32 00:14.1+09c"), (Lines_t{"w32 00:14.1+09c 1e69a501", "w32 00:14.1+09c 1e690101",
                                                    "w32 00:14.1+09c 1e690201", "w32 00:14.1+09c 1e690201"}));
    EXPECT_EQ(machine.config.Get32(kSocket0Regs, 0x70), 0xFFE0E0EEu);
    EXPECT_EQ(machine.config.Get32(kSocket0Regs, 0x74), 0xFFFFE0E0u);
    EXPECT_EQ(machine.config.Get32(kSocket1Regs, 0x70), 0xE180402Eu);
    EXPECT_EQ(machine.config.Get32(kHub0Regs, 0xB8), 0xE1972413u);
    EXPECT_EQ(Matching("r32 80:"), Lines_t{});  // hub 1's registers are never touched
}

TEST_F(AllocationProfileTest, AbsentSocketIsNotAccessed) {
    Nodes({kSocket0, kHub0});
    host->allocationProfile = 1;
    Apply();
    EXPECT_EQ(Matching("r32 7e:"), Lines_t{});
    EXPECT_EQ(Matching("w32 7e:"), Lines_t{});
}

TEST_F(AllocationProfileTest, RepeatingLeavesTheRegistersAsTheyAre) {
    for (bool twoHubs : {false, true}) {
        for (uint8_t profile : {0, 1, 2}) {
            SCOPED_TRACE(::testing::Message() << "two hubs " << twoHubs << " profile " << int(profile));
            Fresh();
            Platform(twoHubs, profile);
            Apply();
            // A copy taken after the first run, when the status register already holds its final
            // value. The second run may pass through other values there but has to end on the same
            // one.
            const sim::ConfigSpace before = machine.config;
            Apply();
            EXPECT_EQ(ChangedSince(before), Lines_t{});
        }
    }
}

}  // namespace
}  // namespace linkinit::testing
