/*
 * Checks the progress reporting that a person debugging a stuck boot would read: a code goes to an
 * I/O port and to the top byte of a status register at 00:14.1+09C, whose lower bytes hold finer
 * step numbers. FatalStop records its code in a second register at offset 0A0 and then halts,
 * leaving the status register to show the step that failed.
 */
#include "core/progress.hpp"
#include "fixture.hpp"

namespace linkinit::testing {
namespace {

class ProgressTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        SetStatusRegisterPresent();
    }
    const Bdf kStatus{0, 20, 1};
};

TEST_F(ProgressTest, PostProgressWritesThePortThenTheStatusRegisterWithoutARead) {
    // Nonzero lower bytes are preset to show that the write replaces the whole register:
    // 0xAA020103 becomes 0xAB000000.
    machine.config.Set32(kStatus, 0x9C, 0xAA020103);
    Run([&] { PostProgress(*ctx, 0xAB); });
    EXPECT_EQ(Lines(), (std::vector<std::string>{"out8 0080 ab", "w32 00:14.1+09c ab000000"}));
}

TEST_F(ProgressTest, ThePortIsChosenFromTheBlockOnEveryCall) {
    host->postPort = 0x84;  // ignored without the override
    Run([&] {
        PostProgress(*ctx, 0xA0);
        host->postPortOverride = 1;
        PostProgress(*ctx, 0xA1);
        RecordFatal(*ctx, 0xE1, 2);
    });
    EXPECT_EQ(Matching("out8"), (std::vector<std::string>{"out8 0080 a0", "out8 0084 a1", "out8 0084 e1"}));
}

TEST_F(ProgressTest, StatusLevelsClearOnlyTheLevelsBelowThem) {
    Run([&] {
        PostProgress(*ctx, 0xA4);
        // From the top, the bytes are progress, major, minor and detail. The detail is set before
        // the minor so that the test can tell whether a minor update clears it.
        SetStatusDetail(*ctx, 3);
        SetStatusMinor(*ctx, 5);
    });
    EXPECT_EQ(Status(), 0xA4000503u);  // the minor keeps the detail
    Run([&] { SetStatusMajor(*ctx, 2); });
    EXPECT_EQ(Status(), 0xA4020000u);  // the major clears minor and detail
    EXPECT_EQ(Lines(), (std::vector<std::string>{"r32 00:14.1+09c a4000503", "w32 00:14.1+09c a4020000"}));
    Run([&] { SetStatusMinor(*ctx, 0x11); });
    EXPECT_EQ(Status(), 0xA4021100u);
}

TEST_F(ProgressTest, FatalStopShiftsThePreviousPairDownAndHalts) {
    machine.config.Set32(kStatus, 0xA0, 0xE0001234);
    machine.config.Set32(kStatus, 0x9C, 0xA4050000);
    bool returned = false;
    const sim::CallEnd end = Run([&] {
        FatalStop(*ctx, 0xE1, 4);
        // Reached only if FatalStop returns, which it must not.
        returned = true;
    });
    EXPECT_EQ(end, sim::CallEnd::Halted);
    EXPECT_FALSE(returned);
    // The upper half 0xE000 moves down, 0x1234 drops out, and code 0xE1 with detail 4 becomes the
    // new upper half.
    EXPECT_EQ(machine.config.Get32(kStatus, 0xA0), 0xE104E000u);
    EXPECT_EQ(Status(), 0xA4050000u);  // still shows the failing step
    EXPECT_EQ(Lines(), (std::vector<std::string>{"r32 00:14.1+0a0 e0001234", "w32 00:14.1+0a0 e104e000",
                                                 "out8 0080 e1"}));
}

}  // namespace
}  // namespace linkinit::testing
