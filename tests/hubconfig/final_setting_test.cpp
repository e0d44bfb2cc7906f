/*
 * Checks what FinishHubSettings does to the hub registers, by final value and by exact order of
 * accesses. Build sets up one or two hubs, a test overwrites the registers or port fields that
 * matter to it, and Run executes the call before the results are compared. Each hub gets the
 * status codes 1 to 6, and the one-hub trace places the update of the 64-bit register 0xE0 between
 * codes 5 and 6.
 */
#include "hubconfig/hubconfig.hpp"
#include "platform.hpp"

namespace linkinit::testing {
namespace {

using Lines_ = std::vector<std::string>;

class FinalSettingTest : public HubConfigTest {};

TEST_F(FinalSettingTest, RegisterE0Bits) {
    struct Case {
        uint8_t option;
        uint64_t before, after;
    };
    // Each row sets bit 0 and clears bits 13:7, so a low half of FFFF becomes C07F. Option 1 also
    // sets bits 1 and 5, which gives 0x23 from zero. The last row shows that the upper 32 bits
    // survive.
    const Case cases[] = {
        {0, 0x0000000000000000ull, 0x0000000000000001ull},
        {0, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFC07Full},  // bits 1 and 5 keep their values
        {1, 0x0000000000000000ull, 0x0000000000000023ull},
        {7, 0x12345678FFFFFFFFull, 0x12345678FFFFC07Full},
    };
    Build(false);
    for (const Case& c : cases) {
        host->hubE0Option = c.option;
        machine.config.Set64(Bdf{0, 17, 1}, 0xE0, c.before);
        Run([&] { FinishHubSettings(*ctx); });
        EXPECT_EQ(machine.config.Get64(Bdf{0, 17, 1}, 0xE0), c.after) << int(c.option);
    }
}

TEST_F(FinalSettingTest, OneHubSequence) {
    Build(false);
    // Byte 3 differs from the 0xAD that Build stores, so the trace proves it is carried over from
    // each read.
    machine.config.Set32(Bdf{0, 20, 1}, 0x9C, 0xAE000000);
    Run([&] { FinishHubSettings(*ctx); });
    EXPECT_EQ(Lines(), (Lines_{
                           "r32 00:14.1+09c ae000000", "w32 00:14.1+09c ae010000",
                           "r32 00:14.1+09c ae010000", "w32 00:14.1+09c ae020000",
                           "r32 00:14.1+09c ae020000", "w32 00:14.1+09c ae030000",
                           "r32 00:14.1+09c ae030000", "w32 00:14.1+09c ae040000",
                           "r32 00:14.1+09c ae040000", "w32 00:14.1+09c ae050000",
                           "r32 00:11.1+0e0 1e69a5c3", "r32 00:11.1+0e4 1e69a5c3",
                           "w32 00:11.1+0e0 1e698043", "w32 00:11.1+0e4 1e69a5c3",
                           "r32 00:14.1+09c ae050000", "w32 00:14.1+09c ae060000",
                       }));
}

// Hub 1's register is addressed with the hub's bus and port 0's block 4.
TEST_F(FinalSettingTest, SecondHubUsesHubBusAndPort0Block) {
    Build(true);
    // Bus 0x33 and block 30 are decoys; the access must land on 80:12.2.
    HubPort(1, 0).bus = 0x33;
    HubPort(1, 0).devices[4] = 18;
    HubPort(1, 0).functions[4] = 2;
    HubPort(1, 1).devices[4] = 30;
    machine.config.Create(Bdf{kHub1Bus, 18, 2});
    Run([&] { FinishHubSettings(*ctx); });
    EXPECT_EQ(StatusMajors(), (std::vector<int>{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Containing("+0e"), (Lines_{"r32 00:11.1+0e0 1e69a5c3", "r32 00:11.1+0e4 1e69a5c3",
                                         "w32 00:11.1+0e0 1e698043", "w32 00:11.1+0e4 1e69a5c3",
                                         "r32 80:12.2+0e0 e1965a3c", "r32 80:12.2+0e4 e1965a3c",
                                         "w32 80:12.2+0e0 e196403d", "w32 80:12.2+0e4 e1965a3c"}));
}

}  // namespace
}  // namespace linkinit::testing
