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
                           "r32 7e:03.0+070 00000000", "w32 7e:03.0+070 0000000e",  //
                           "r32 7e:03.0+074 00000000", "w32 7e:03.0+074 00000000",  //
                           "r32 00:14.1+09c 00000000", "w32 00:14.1+09c 00000200",  // minor 2
                       }));
}

TEST_F(AllocationProfileTest, AlternativeProfileWithOneHub) {
    Platform(false, 1);
    Apply();
    EXPECT_EQ(Lines(), (Lines_t{
                           "r32 7f:03.0+070 ffffffff", "w32 7f:03.0+070 ffe2e1ed",  // 13, 1, 2; rest kept
                           "r32 7f:03.0+074 ffffffff", "w32 7f:03.0+074 ffffe3e2",  // 2, 3
                           "r32 7e:03.0+070 00000000", "w32 7e:03.0+070 0002010d",  //
                           "r32 7e:03.0+074 00000000", "w32 7e:03.0+074 00000302",  //
                           "r32 00:10.1+0b8 00000000", "w32 00:10.1+0b8 00002000",  // 15:12 = 2
                           "r32 00:10.1+0b8 00002000", "w32 00:10.1+0b8 00002400",  // 11:8 = 4
                           "r32 00:10.1+0b8 00002400", "w32 00:10.1+0b8 00002410",  // 7:4 = 1
                           "r32 00:10.1+0b8 00002410", "w32 00:10.1+0b8 00002413",  // 3:0 = 3
                           "r32 00:14.1+09c 00000000", "w32 00:14.1+09c 00000001",  // detail 1
                           "r32 00:10.1+050 00000000", "w32 00:10.1+050 00000100",  // 11:8 = 1
                           "r32 00:10.1+04c 00000000", "w32 00:10.1+04c c0000000",  // 31:30 = 3
                           "r32 00:10.1+04c c0000000", "w32 00:10.1+04c e0000000",  // 29:28 = 2
                           "r32 00:10.1+0b8 00002413", "w32 00:10.1+0b8 00012413",  // bit 16 last
                           "r32 00:14.1+09c 00000001", "w32 00:14.1+09c 00000101",  // minor 1
                           "r32 00:14.1+09c 00000101", "w32 00:14.1+09c 00000201",  // minor 2
                       }));
}

TEST_F(AllocationProfileTest, HubFieldsKeepEveryOtherBit) {
    Platform(false, 2);
    for (uint32_t reg : {0xB8u, 0x50u, 0x4Cu}) machine.config.Set32(kHub0Regs, reg, 0xFFFFFFFF);
    Apply();
    EXPECT_EQ(machine.config.Get32(kHub0Regs, 0xB8), 0xFFFF2413u);
    EXPECT_EQ(machine.config.Get32(kHub0Regs, 0x50), 0xFFFFF1FFu);
    EXPECT_EQ(machine.config.Get32(kHub0Regs, 0x4C), 0xEFFFFFFFu);
}

TEST_F(AllocationProfileTest, TwoHubsLeaveTheSocketsOnTheDefaultFields) {
    Platform(true, 2);
    Apply();
    EXPECT_EQ(Matching("w32 00:14.1+09c"), (Lines_t{"w32 00:14.1+09c 00000001", "w32 00:14.1+09c 00000101",
                                                    "w32 00:14.1+09c 00000201", "w32 00:14.1+09c 00000201"}));
    EXPECT_EQ(machine.config.Get32(kSocket0Regs, 0x70), 0xFFE0E0EEu);
    EXPECT_EQ(machine.config.Get32(kSocket0Regs, 0x74), 0xFFFFE0E0u);
    EXPECT_EQ(machine.config.Get32(kSocket1Regs, 0x70), 0x0000000Eu);
    EXPECT_EQ(machine.config.Get32(kHub0Regs, 0xB8), 0x00012413u);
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
            Reset();
            Platform(twoHubs, profile);
            Apply();
            const sim::ConfigSpace before = machine.config;
            Apply();
            EXPECT_EQ(ChangedSince(before), Lines_t{});
        }
    }
}

}  // namespace
}  // namespace linkinit::testing
