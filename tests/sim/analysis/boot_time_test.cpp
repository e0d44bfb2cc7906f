// Where a boot's time goes: the estimate by phase (adding up to the
// accesses' estimate), and the field values the tuning search of
// revision-0x13 hubs chose.
#include <gtest/gtest.h>

#include <linkinit/entry.hpp>

#include "analysis/cost.hpp"
#include "analysis/report.hpp"
#include "analysis/tuning.hpp"
#include "board/description.hpp"
#include "machine/firmware.hpp"

namespace linkinit::sim {
namespace {

const std::string kSource = LINKINIT_SOURCE_DIR;

TEST(BootTime, ByPhaseAddsUpToTheAccesses) {
    const PlatformDescription p = LoadPlatformFile(kSource + "/examples/speed-change.toml");
    const RunResult run = RunFirmware(p, &linkinit::LinkInitEntry);
    const RunCost cost = CostOfRun(p.cost, run);
    for (const BootRecord& boot : run.boots) {
        SCOPED_TRACE(boot.number);
        const std::vector<PhaseCost> phases = CostByPhase(p.cost, boot.trace);
        ASSERT_GE(phases.size(), 2u);
        // The start marker is written before the first progress code.
        EXPECT_EQ(phases[0].code, 0);
        EXPECT_EQ(phases[1].code, 0xA0);
        uint64_t accesses = 0;
        double ns = 0;
        for (const PhaseCost& ph : phases) {
            accesses += ph.accesses;
            ns += ph.ns;
        }
        EXPECT_EQ(accesses, boot.trace.accesses.size());
        EXPECT_DOUBLE_EQ(ns, cost.boots[boot.number - 1].accessesNs);
        // The phases in the order the boot posted them.
        std::vector<uint8_t> codes;
        for (size_t i = 1; i < phases.size(); ++i) codes.push_back(phases[i].code);
        EXPECT_EQ(codes, boot.progress);
    }
    const std::string text = TextReport(p, run, ReportOptions{});
    EXPECT_NE(text.find("  by kind        configRead "), std::string::npos) << text;
    EXPECT_NE(text.find("  by phase       start "), std::string::npos) << text;
    const nlohmann::json j = JsonReport(p, run, ReportOptions{});
    EXPECT_EQ(j["boots"][0]["estimate"]["byPhase"][1]["phase"], "0xa0");
    EXPECT_EQ(j["boots"][0]["estimate"]["byPhase"][1]["name"], "init-done");
}

TEST(BootTime, TheTuningSearchAndTheValuesItChose) {
    const PlatformDescription p = LoadPlatformFile(kSource + "/examples/revision13-tuning.toml");
    const RunResult run = RunFirmware(p, &linkinit::LinkInitEntry);
    ASSERT_EQ(run.boots.size(), 2u);
    // Boot 1 sets the links' speed; boot 2, with them at speed, searches.
    EXPECT_TRUE(TuningSearches(p, run.boots[0].trace).empty());
    std::vector<std::string> got;
    for (const TuningSearch& s : TuningSearches(p, run.boots[1].trace)) got.push_back(TuningText(s));
    // The board: a stop window of 0x90..0xb0 on socket 0's link, none on
    // socket 1's (0x70 reports 0x50 with both registers 0: 0x70 + 2), and
    // 0x40..0x60 between the hubs, searched from both ends.
    const std::vector<std::string> want = {
        "socket0.port1 0xb0 (stop state at step 5)",
        "socket1.port1 0x72 (no stop state: chosen from the 16 steps)",
        "hub0.port1 0x60 (stop state at step 10)",
        "hub1.port0 0x60 (stop state at step 10)",
    };
    EXPECT_EQ(got, want);
    const std::string text = TextReport(p, run, ReportOptions{});
    EXPECT_NE(text.find("  tuning         socket0.port1 0xb0 (stop state at step 5),\n"
                        "                 socket1.port1 0x72 (no stop state: chosen from the 16 steps),\n"),
              std::string::npos)
        << text;
    const nlohmann::json j = JsonReport(p, run, ReportOptions{});
    EXPECT_FALSE(j["boots"][0].contains("tuning"));
    EXPECT_EQ(j["boots"][1]["tuning"][1]["value"], "0x72");
    EXPECT_EQ(j["boots"][1]["tuning"][1]["chosen"], true);
    EXPECT_EQ(j["boots"][1]["tuning"][1]["register"], "3e:02.5+09c");
}

}  // namespace
}  // namespace linkinit::sim
