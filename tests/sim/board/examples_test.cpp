// Every example platform, run by the calling firmware on the module: the
// boots it takes, how each ends, and how the run ends. Their recorded traces
// are replayed by the ctest tests replay.<example>.
#include <gtest/gtest.h>

#include <linkinit/entry.hpp>

#include "analysis/report.hpp"
#include "board/description.hpp"
#include "machine/firmware.hpp"

namespace linkinit::sim {
namespace {

struct Example {
    const char* name;
    std::vector<uint8_t> exits;  // exit code of each boot (fatal code for a halt)
    RunOutcome outcome;
    const char* summary;
};

const Example kExamples[] = {
    {"two-sockets-one-hub", {0xE9, 0xEA}, RunOutcome::Completed, "completed after 2 boots at ratio 24"},
    {"speed-change", {0xE8, 0xE9, 0xEA}, RunOutcome::Completed, "completed after 3 boots at ratio 24"},
    {"two-hubs-two-sockets", {0xE9, 0xEA}, RunOutcome::Completed, "completed after 2 boots at ratio 24"},
    {"one-socket-one-hub", {0xE9, 0xEA}, RunOutcome::Completed, "completed after 2 boots at ratio 24"},
    {"one-socket-two-hubs", {0xE9, 0xEA}, RunOutcome::Completed, "completed after 2 boots at ratio 24"},
    {"hub-single-socket", {0xE9, 0xEA}, RunOutcome::Completed, "completed after 2 boots at ratio 24"},
    {"revision13-tuning", {0xE9, 0xEA}, RunOutcome::Completed, "completed after 2 boots at ratio 24"},
    {"link-down", {0xE1}, RunOutcome::Halted,
     "halted on boot 1 with fatal code 0xe1/2: a present socket has a port whose link is not up"},
    {"hub-reports-absent-socket", {0xE0}, RunOutcome::Halted,
     "halted on boot 1 with fatal code 0xe0/0: hub 0 reports a link to a socket that did not answer"},
    // No hub: the status register is not there to name the stop.
    {"q35", {0xE0}, RunOutcome::Halted, "halted on boot 1 with fatal code 0xe0/255: unknown fatal code"},
};

// Test names show the example, not the bytes of the record.
void PrintTo(const Example& e, std::ostream* os) { *os << e.name; }

std::string PathOf(const char* name) { return std::string(LINKINIT_SOURCE_DIR) + "/examples/" + name + ".toml"; }

class Examples : public ::testing::TestWithParam<Example> {};

TEST_P(Examples, BootsAndOutcome) {
    const Example& ex = GetParam();
    const PlatformDescription p = LoadPlatformFile(PathOf(ex.name));
    const RunResult run = RunFirmware(p, &LinkInitEntry);
    std::vector<uint8_t> exits;
    for (const BootRecord& b : run.boots) exits.push_back(ClassifyExit(b).code);
    EXPECT_EQ(exits, ex.exits);
    EXPECT_EQ(run.outcome, ex.outcome);
    EXPECT_EQ(SummaryLine(run, 8), ex.summary);
    // A completed run ends with every link at speed and nothing left to reset.
    if (ex.outcome == RunOutcome::Completed) {
        EXPECT_EQ(run.boots.back().resultFlags & 0x011u, 0x011u);
        EXPECT_EQ(run.boots.back().resetType, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(All, Examples, ::testing::ValuesIn(kExamples),
                         [](const ::testing::TestParamInfo<Example>& info) {
                             std::string n = info.param.name;
                             for (char& c : n) {
                                 if (c == '-') c = '_';
                             }
                             return n;
                         });

TEST(ExamplesDetail, SpeedChangeMovesTheHubBeforeTheSecondBoot) {
    const RunResult run = RunFirmware(LoadPlatformFile(PathOf("speed-change")), &LinkInitEntry);
    ASSERT_EQ(run.boots.size(), 3u);
    EXPECT_EQ(run.boots[0].resetType, 2);
    EXPECT_EQ(run.boots[0].nextSpeedCode, 3);
    EXPECT_EQ(run.boots[0].progress, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5}));
    EXPECT_EQ(run.boots[1].resetType, 1);
    EXPECT_EQ(run.boots[2].progress, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5, 0xAA, 0xAB, 0xAC,
                                                           0xAD, 0xAE, 0xAF, 0xEA}));
}

TEST(ExamplesDetail, TuningSearchStopsWhereTheFarEndReportsTheStopState) {
    // Socket 0's link stops at 0xb0, socket 1's takes the first 0x50 candidate
    // (0x70 + 2), the hub-to-hub link stops at 0x60.
    const PlatformDescription p = LoadPlatformFile(PathOf("revision13-tuning"));
    Machine m;
    const RunResult run = RunFirmware(p, m, &LinkInitEntry);
    ASSERT_EQ(run.outcome, RunOutcome::Completed);
    EXPECT_EQ((m.config.Get32(Bdf{0x3F, 2, 5}, 0x9C) >> 16) & 0xFF, 0xB0u);
    EXPECT_EQ((m.config.Get32(Bdf{0x3E, 2, 5}, 0x9C) >> 16) & 0xFF, 0x72u);
    EXPECT_EQ((m.config.Get32(Bdf{0x00, 13, 1}, 0x85C) >> 16) & 0xFF, 0x60u);
    EXPECT_EQ((m.config.Get32(Bdf{0x20, 13, 0}, 0x85C) >> 16) & 0xFF, 0x60u);
}

}  // namespace
}  // namespace linkinit::sim
