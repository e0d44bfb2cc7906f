// A reset loop explained: the boots that repeat and from where, the row of
// the known-loops table it matches, and that every change the match offers
// does end the loop on that board.
#include <gtest/gtest.h>

#include <linkinit/entry.hpp>

#include "analysis/loop.hpp"
#include "analysis/report.hpp"
#include "board/description.hpp"
#include "machine/firmware.hpp"

namespace linkinit::sim {
namespace {

// Root of the source tree. The file names in the table below are relative to it, and Board joins
// the two.
const std::string kSource = LINKINIT_SOURCE_DIR;

// An empty file name selects the built-in platform. The assignments are applied in list order to a
// platform made fresh for each call, so no case sees the settings of another.
PlatformDescription Board(const std::string& file, const std::vector<std::string>& sets) {
    PlatformDescription p = file.empty() ? BuiltinPlatform() : LoadPlatformFile(kSource + "/" + file);
    for (const std::string& s : sets) ApplyOptionAssignment(p, s);
    return p;
}

// One looping board and what the analysis must say of it. The row's settings go through Board, the
// run must fail to converge, and the other fields are compared with the results of RepeatingBoots,
// ExplainLoop and MatchKnownLoop.
struct LoopCase {
    const char* what;
    std::string file;
    std::vector<std::string> sets;
    // Boots in one turn of the loop: 1 means that each repeating boot equals the one just before
    // it.
    int period;
    int first;            // the first boot (from 1) that repeats an earlier one
    const char* known;    // the row's id, "" for none
    // The changes offered, compared as a whole vector, so their order counts as well as their
    // text.
    std::vector<std::string> endIt;
};

// The same row id can come with different offers, because a change is listed only where it ends
// the loop on that board. For assumed-speed-automatic the built-in platform gets three, the board
// whose hubs have different fields loses the requestedSpeed one, and the single-socket-report
// board keeps only linkParamEnable=0.
const LoopCase kLoops[] = {
    {"an automatic request taken as the speed", "",
     {"assumeRequestedSpeed=1", "requestedSpeed=0", "hub0.revision=0x0f"}, 1, 3, "assumed-speed-automatic",
     {"assumeRequestedSpeed=0", "hub0.revision=0x10", "requestedSpeed=3"}},
    {"keep the current speed, taken as the speed", "",
     {"assumeRequestedSpeed=1", "requestedSpeed=0x20", "hub0.revision=0x0f"}, 1, 3, "assumed-speed-automatic",
     {"assumeRequestedSpeed=0", "hub0.revision=0x10", "requestedSpeed=3"}},
    {"a requested speed the links do not reach", "",
     {"assumeRequestedSpeed=1", "requestedSpeed=1", "hub0.revision=0x0f"}, 1, 3, "assumed-speed-not-reached",
     {"assumeRequestedSpeed=0", "hub0.revision=0x10", "requestedSpeed=3"}},
    {"the same on a hub at ratio 22", "",
     {"assumeRequestedSpeed=1", "requestedSpeed=3", "hub0.revision=0x0f", "hub0.frequency=1"}, 1, 3,
     "assumed-speed-not-reached", {"assumeRequestedSpeed=0", "hub0.revision=0x10", "requestedSpeed=2"}},
    {"a requested speed above the links' ratio range", "",
     {"assumeRequestedSpeed=1", "requestedSpeed=2", "link[0].ratioMax=18", "hub0.revision=0x0f"}, 1, 3,
     "assumed-speed-above-links", {"assumeRequestedSpeed=0", "hub0.revision=0x10"}},
    {"the same, on a hub whose field the links can run at", "",
     {"assumeRequestedSpeed=1", "requestedSpeed=3", "link[0].ratioMax=22", "hub0.revision=0x0f",
      "hub0.frequency=0"},
     1, 3, "assumed-speed-above-links", {"assumeRequestedSpeed=0", "hub0.revision=0x10", "requestedSpeed=1"}},
    {"hubs at different fields: no request is the links' speed", "examples/one-socket-two-hubs.toml",
     {"assumeRequestedSpeed=1", "requestedSpeed=0", "hub0.revision=0x0f", "hub0.frequency=0"}, 1, 3,
     "assumed-speed-automatic", {"assumeRequestedSpeed=0", "hub0.revision=0x10"}},
    {"a single-socket report with both sockets linked", "examples/sweeps/single-socket-report-both-linked.toml", {},
     1, 3, "single-socket-report-both-linked", {"linkParamEnable=0"}},
    {"the same under an assumed request the links do reach",
     "examples/sweeps/single-socket-report-both-linked.toml",
     {"assumeRequestedSpeed=1", "requestedSpeed=1", "hub0.revision=0x0f", "hub0.frequency=0"}, 1, 3,
     "single-socket-report-both-linked", {"linkParamEnable=0"}},
    {"an assumed loop on that board: only the switch ends both",
     "examples/sweeps/single-socket-report-both-linked.toml",
     {"assumeRequestedSpeed=1", "requestedSpeed=0", "hub0.revision=0x0f"}, 1, 3, "assumed-speed-automatic",
     {"linkParamEnable=0"}},
};

// Looks at each loop twice, once through RepeatingBoots on a plain run and once through
// ExplainLoop, and both must find the same period before the match is checked.
TEST(Loop, RepeatsAndTheKnownLoopWithWhatEndsIt) {
    for (const LoopCase& c : kLoops) {
        SCOPED_TRACE(c.what);
        const PlatformDescription p = Board(c.file, c.sets);
        const RunResult run = RunFirmware(p, &linkinit::LinkInitEntry);
        // The rest of the case has meaning only for a run that still loops, so any other outcome
        // ends the test here.
        ASSERT_EQ(run.outcome, RunOutcome::NotConverged);
        const BootRepeat repeat = RepeatingBoots(run);
        EXPECT_EQ(repeat.period, c.period);
        // BootRepeat counts boots from 0 and the table from 1: a first of 2 is boot 3.
        EXPECT_EQ(repeat.first + 1, c.first);
        Machine machine;
        RunResult again;
        const LoopExplanation e = ExplainLoop(p, 8, machine, again, &linkinit::LinkInitEntry);
        EXPECT_EQ(e.period, c.period);
        const KnownLoopMatch m = MatchKnownLoop(p, e);
        // Fatal on null, since the next line reads through the row.
        ASSERT_NE(m.row, nullptr);
        EXPECT_STREQ(m.row->id, c.known);
        EXPECT_EQ(m.endIt, c.endIt);
        // Each change offered ends the loop.
        for (const std::string& set : m.endIt) {
            // A fresh copy for each change, so every one must end the loop by itself and not with
            // the help of those tried before it.
            PlatformDescription changed = p;
            ApplyOptionAssignment(changed, set);
            // Any outcome but NotConverged passes, so a change that leads to a halt would also
            // count as ending the loop.
            EXPECT_NE(RunFirmware(changed, &linkinit::LinkInitEntry).outcome, RunOutcome::NotConverged) << set;
        }
    }
}

// A period of 0 is how RepeatingBoots says that no boot repeats.
TEST(Loop, NoRepeatAndNoKnownLoop) {
    // A run that completes repeats nothing.
    EXPECT_EQ(RepeatingBoots(RunFirmware(BuiltinPlatform(), &linkinit::LinkInitEntry)).period, 0);
    // A loop the table does not hold: the assumption on a hub that reports the speed.
    const PlatformDescription p = Board("", {"assumeRequestedSpeed=1", "requestedSpeed=0", "hub0.revision=0x0f"});
    Machine machine;
    RunResult run;
    LoopExplanation e = ExplainLoop(p, 8, machine, run, &linkinit::LinkInitEntry);
    // These settings are those of the first table row, which does match. Overwriting the period
    // with 2 is what leaves the explanation without a row.
    e.period = 2;
    EXPECT_EQ(MatchKnownLoop(p, e).row, nullptr);
}

// The report prints the boots before the loop and one turn of it, says
// which boots repeat, then why.
TEST(Loop, TheReportPrintsTheLoopOnceAndExplainsIt) {
    // The first table row's board again: boot 3 is the first repeat and the period is 1, from
    // which the numbers below follow.
    const PlatformDescription p = Board("", {"assumeRequestedSpeed=1", "requestedSpeed=0", "hub0.revision=0x0f"});
    const RunResult run = RunFirmware(p, &linkinit::LinkInitEntry);
    ReportOptions options;
    Machine machine;
    RunResult again;
    // Both reports take the explanation from the options, while the boots they print come from the
    // first run.
    options.loop = ExplainLoop(p, 8, machine, again, &linkinit::LinkInitEntry);
    const std::string text = TextReport(p, run, options);
    // The newline ties the search to the heading of a boot. Without it, the summary "repeat boot 2
    // (a loop of 1 boot)" would match too.
    EXPECT_NE(text.find("boot 2\n"), std::string::npos);
    EXPECT_EQ(text.find("boot 3\n"), std::string::npos) << text;
    // Each piece is searched for on its own, so their order in the report is not checked. The
    // speed code 3 in the reset line is also the value offered as requestedSpeed=3.
    for (const char* piece : {"boots 3 to 8 repeat boot 2 (a loop of 1 boot)\n",
                              "did not converge: still asking for a reset (type 2) after 8 boots\n",
                              "why the loop goes round\n  exit 0xe8: reset needed after the link parameter phase "
                              "(speed change), every boot\n",
                              "  reset asked for by speed-change, speed code 3\n",
                              "known loop assumed-speed-automatic\n",
                              // Broken between the items at 100 columns.
                              "  end it with    --set assumeRequestedSpeed=0, or --set hub0.revision=0x10,\n"
                              "                 or --set requestedSpeed=3\n"}) {
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    }
    const nlohmann::json j = JsonReport(p, run, options);
    EXPECT_EQ(j["boots"].size(), 8u);  // the JSON keeps every boot
    // Asked with contains because j is const, and operator[] on a const object must not be given a
    // missing key.
    EXPECT_FALSE(j["boots"][1].contains("repeats"));
    // The index counts from 0 and the value from 1: boots[2] is boot 3, which repeats boot 2.
    EXPECT_EQ(j["boots"][2]["repeats"], 2);
    // Each boot names the one a period earlier, not the start of the loop: boot 8 gives 8 - 1 = 7,
    // where the text report says boot 2 for the whole range.
    EXPECT_EQ(j["boots"][7]["repeats"], 7);
    EXPECT_EQ(j["loop"]["period"], 1);
    // Counted from 1, unlike the first field of BootRepeat.
    EXPECT_EQ(j["loop"]["firstRepeat"], 3);
    EXPECT_EQ(j["loop"]["known"]["id"], "assumed-speed-automatic");
    EXPECT_EQ(j["loop"]["known"]["endIt"][0], "assumeRequestedSpeed=0");
}

}  // namespace
}  // namespace linkinit::sim
