#include <gtest/gtest.h>

#include <map>
#include <set>

#include <linkinit/entry.hpp>

#include "analysis/timeline.hpp"
#include "board/description.hpp"
#include "machine/config_space.hpp"
#include "machine/firmware.hpp"

namespace linkinit::sim {
namespace {

const std::string kExamples = std::string(LINKINIT_SOURCE_DIR) + "/examples/";

struct Slice {
    std::string name, category;
    double begin = 0, end = 0;
    int depth = 0;  // 0 for a call's own slice
    std::vector<std::string> parents;
};

struct Parsed {
    std::map<int, std::string> trackNames;
    std::map<int, std::vector<Slice>> slices;  // by track, in order of their begin
    std::map<int, std::vector<nlohmann::json>> instants;
};

// Reads the file as a viewer does and checks what a viewer needs: every end
// closes the slice begun last on its track and names it, time never runs
// backwards on a track, and nothing is left open.
Parsed ParseAndCheckNesting(const std::string& text) {
    const nlohmann::json doc = nlohmann::json::parse(text);
    Parsed out;
    std::map<int, std::vector<size_t>> open;
    std::map<int, double> last;
    for (const nlohmann::json& e : doc.at("traceEvents")) {
        const std::string ph = e.at("ph");
        if (ph == "M") {
            if (e["name"] == "thread_name") out.trackNames[e["tid"]] = e["args"]["name"];
            continue;
        }
        const int tid = e.at("tid");
        const double ts = e.at("ts");
        EXPECT_GE(ts, last[tid]) << e.dump();
        last[tid] = ts;
        auto& stack = open[tid];
        auto& list = out.slices[tid];
        if (ph == "B") {
            Slice s{e.at("name"), e.at("cat"), ts, 0, static_cast<int>(stack.size()), {}};
            for (size_t i : stack) s.parents.push_back(list[i].name);
            list.push_back(s);
            stack.push_back(list.size() - 1);
        } else if (ph == "E") {
            EXPECT_FALSE(stack.empty()) << "an end with nothing open on track " << tid;
            if (stack.empty()) continue;
            EXPECT_EQ(e.value("name", ""), list[stack.back()].name) << "an end that does not name its slice";
            list[stack.back()].end = ts;
            stack.pop_back();
        } else {
            EXPECT_EQ(ph, "i");
            out.instants[tid].push_back(e);
        }
    }
    for (const auto& [tid, stack] : open) EXPECT_TRUE(stack.empty()) << "slices left open on track " << tid;
    return out;
}

std::vector<std::string> Names(const std::vector<Slice>& slices, const std::string& category) {
    std::vector<std::string> out;
    for (const Slice& s : slices) {
        if (s.category == category) out.push_back(s.name);
    }
    return out;
}

RunResult RunExample(const std::string& name) {
    return RunFirmware(LoadPlatformFile(kExamples + name + ".toml"), &LinkInitEntry);
}

TEST(Timeline, EveryExampleNestsAndEachBootHasItsTrack) {
    for (const char* name : {"two-sockets-one-hub", "speed-change", "two-hubs-two-sockets", "revision13-tuning",
                             "hub-single-socket", "link-down"}) {
        SCOPED_TRACE(name);
        const RunResult run = RunExample(name);
        const Parsed t = ParseAndCheckNesting(ChromeTrace(TimeRun(run, AccessCountClock()), name).dump());
        for (size_t b = 0; b < run.boots.size(); ++b) {
            const int tid = static_cast<int>(b) + 1;
            EXPECT_EQ(t.trackNames.at(tid), "boot " + std::to_string(b + 1));
            const std::vector<Slice>& s = t.slices.at(tid);
            ASSERT_FALSE(s.empty());
            // One call slice holds everything; phases sit right under it,
            // steps under a phase.
            EXPECT_EQ(s[0].depth, 0);
            EXPECT_EQ(s[0].end - s[0].begin, static_cast<double>(run.boots[b].trace.accesses.size()));
            for (size_t i = 1; i < s.size(); ++i) {
                EXPECT_GE(s[i].depth, 1);
                const int want = s[i].category == "phase" ? 1 : s[i].category == "step" ? 2 : s[i].depth;
                EXPECT_EQ(s[i].depth, want) << s[i].name;
            }
        }
    }
}

// The demo board: the phases of each boot are its progress codes, in order,
// and the reset between the boots fills the gap between their tracks.
TEST(Timeline, PhasesAreTheProgressCodesAndResetsSitBetweenBoots) {
    const RunResult run = RunExample("two-sockets-one-hub");
    ASSERT_EQ(run.boots.size(), 2u);
    AccessClock clock = AccessCountClock();
    clock.resetNs = [](uint8_t type) { return type * 1e6; };
    const Parsed t = ParseAndCheckNesting(ChromeTrace(TimeRun(run, clock), "demo").dump());
    for (int b = 0; b < 2; ++b) {
        std::vector<std::string> codes;
        for (const std::string& phase : Names(t.slices.at(b + 1), "phase")) codes.push_back(phase.substr(2, 2));
        std::vector<std::string> want;
        for (uint8_t c : run.boots[b].progress) {
            char h[4];
            std::snprintf(h, sizeof h, "%02x", c);
            want.push_back(h);
        }
        EXPECT_EQ(codes, want) << "boot " << b + 1;
    }
    const std::vector<Slice>& resets = t.slices.at(0);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].name.rfind("reset type 1", 0), 0u) << resets[0].name;
    EXPECT_EQ(resets[0].begin, t.slices.at(1)[0].end);
    EXPECT_EQ(resets[0].end, t.slices.at(2)[0].begin);
    EXPECT_EQ(resets[0].end - resets[0].begin, 1000.0);  // 1 ms, in microseconds
}

// A fatal stop is an instant inside the phase that failed; the phase and
// its step stay open to the end of the call, as the status register shows.
TEST(Timeline, FatalStopIsAnInstantInTheFailingPhase) {
    const RunResult run = RunExample("link-down");
    ASSERT_EQ(run.outcome, RunOutcome::Halted);
    const Parsed t = ParseAndCheckNesting(ChromeTrace(TimeRun(run, AccessCountClock()), "link-down").dump());
    const auto& instants = t.instants.at(1);
    ASSERT_EQ(instants.size(), 1u);
    EXPECT_EQ(instants[0]["name"], "fatal 0xe1/2");
    const std::vector<Slice>& s = t.slices.at(1);
    const Slice& lastPhase = [&]() -> const Slice& {
        for (size_t i = s.size(); i-- > 0;) {
            if (s[i].category == "phase") return s[i];
        }
        return s[0];
    }();
    EXPECT_EQ(lastPhase.name.substr(0, 4), "0xa4");
    EXPECT_LE(lastPhase.begin, instants[0]["ts"].get<double>());
    EXPECT_EQ(lastPhase.end, s[0].end);
}

// Measured times (a capture from a board) go through unchanged: a slice
// begins at the time stamp of the status write that opened it.
TEST(Timeline, TakesMeasuredTimesOfEachAccess) {
    const uint32_t base = 0xE0000000;
    const uint32_t status = base + ConfigSpace::Offset(Bdf{0, 20, 1}, 0x9C);
    TimedCall c;
    c.name = "capture";
    c.mmcfgBase = base;
    c.accesses = {{Op::PortOut, 1, 0x80, 0xA0},       {Op::Write, 4, status, 0xA0000000},
                  {Op::Read, 4, status, 0xA0000000},  {Op::Write, 4, status, 0xA0020000},
                  {Op::Write, 4, status, 0xA0020100}, {Op::Write, 4, status, 0xA0020100},
                  {Op::Write, 4, status, 0xA1000000}};
    c.startNs = {100, 1100, 1250, 1800, 2000, 2300, 5000};
    c.endNs = 5150;
    const Parsed t = ParseAndCheckNesting(ChromeTrace({c}, "capture").dump());
    const std::vector<Slice>& s = t.slices.at(1);
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].begin, 0.1);
    EXPECT_EQ(s[0].end, 5.15);
    EXPECT_EQ(s[1].name.substr(0, 4), "0xa0");
    EXPECT_EQ(s[1].begin, 1.1);
    EXPECT_EQ(s[1].end, 5.0);
    EXPECT_EQ(s[2].name, "step 0x02");  // a step the code table has no meaning for under 0xa0
    EXPECT_EQ(s[2].begin, 1.8);
    EXPECT_EQ(s[3].name, "sub-step 0x01");  // the same value written again does not start a new slice
    EXPECT_EQ(s[3].begin, 2.0);
    EXPECT_EQ(s[3].end, 5.0);
    EXPECT_EQ(s[4].name.substr(0, 4), "0xa1");
    EXPECT_EQ(s[4].end, 5.15);
}

// Every slice below the phase is named by the byte in hex and what the code
// table says it means there, as `decode` reads the status register: on the
// examples no slice is left with a bare number.
TEST(Timeline, SlicesAreNamedByTheCodeTable) {
    std::set<std::string> names;
    for (const char* example : {"two-sockets-one-hub", "speed-change", "two-hubs-two-sockets"}) {
        const Parsed t = ParseAndCheckNesting(ChromeTrace(TimeRun(RunExample(example), AccessCountClock()), "").dump());
        for (const auto& [tid, slices] : t.slices) {
            for (const Slice& s : slices) {
                if (s.category == "call" || s.category == "reset") continue;
                names.insert(s.name);
                EXPECT_EQ(s.name.rfind("0x", 0) == 0 || s.name.rfind("exit 0x", 0) == 0, true) << s.name;
                EXPECT_EQ(s.name.find("unknown"), std::string::npos) << s.name;
            }
        }
    }
    for (const char* want : {"0xa4 topology validation", "0x10 port scan begins", "0x10 a hub: port overrides",
                             "0x04 writing the mode bits", "0x03 feature A on hub-to-hub links"}) {
        EXPECT_EQ(names.count(want), 1u) << want;
    }
}

TEST(Timeline, TimeRunSumsTheClock) {
    const RunResult run = RunExample("speed-change");
    AccessClock clock{[](const Access& a, uint32_t) { return a.op == Op::Read ? 2.0 : 3.0; },
                      [](uint8_t type) { return 100.0 * type; }};
    const std::vector<TimedCall> calls = TimeRun(run, clock);
    ASSERT_EQ(calls.size(), run.boots.size());
    double now = 0;
    for (size_t b = 0; b < calls.size(); ++b) {
        for (size_t i = 0; i < calls[b].accesses.size(); ++i) {
            ASSERT_EQ(calls[b].startNs[i], now);
            now += calls[b].accesses[i].op == Op::Read ? 2 : 3;
        }
        EXPECT_EQ(calls[b].endNs, now);
        const bool last = b + 1 == calls.size();
        EXPECT_EQ(calls[b].resetType, last ? 0 : run.boots[b].resetType);
        now += last ? 0 : 100.0 * run.boots[b].resetType;
    }
}

// The cost model's clock: a call lasts what the model estimates for its
// accesses, and a reset what the model gives for its type.
TEST(Timeline, CostClockIsTheBootTimeEstimate) {
    const RunResult run = RunExample("speed-change");
    CostModel model;
    const std::vector<TimedCall> calls = TimeRun(run, CostClock(model));
    const RunCost cost = CostOfRun(model, run);
    for (size_t b = 0; b + 1 < calls.size(); ++b) {
        const double length = calls[b].endNs - (calls[b].startNs.empty() ? 0 : calls[b].startNs.front());
        EXPECT_DOUBLE_EQ(length, cost.boots[b].accessesNs);
        EXPECT_DOUBLE_EQ(calls[b].resetNs, cost.boots[b].resetNs);
    }
}

}  // namespace
}  // namespace linkinit::sim
