// Sweeps: the file and --vary syntax, the numbering of configurations, runs
// on the module that give the same records whatever the threads or shards,
// the explanation of reset loops (with stand-in entries whose loops are
// known), and the summary and page built from the records.
#include <gtest/gtest.h>

#include <linkinit/entry.hpp>
#include <linkinit/platform.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

#include "machine/firmware.hpp"
#include "sweep/sweep.hpp"
#include "sweep/sweep_identity.hpp"
#include "sweep/sweep_report.hpp"

namespace linkinit::sim {
namespace {

const std::string kExamples = std::string(LINKINIT_SOURCE_DIR) + "/examples/";

void ExpectInputError(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "accepted; expected: " << message;
    } catch (const InputError& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(SweepFile, ReadsBoardsDimensionsSamplesCostAndMap) {
    const SweepPlan s = ParseSweep(R"(
boards = ["../two-sockets-one-hub.toml", "built-in"]
samples = 100
seed = 7
maxBoots = 5
[vary]
requestedSpeed = "0..3"
"link[0].up" = [true, false]
hubs.revision10Settings = [0, "2..3", 0x10]
[cost]
resetType1Ms = 20
[map]
x = "requestedSpeed"
y = "link[0].up"
)",
                                   "examples/sweeps/s.toml");
    EXPECT_EQ(s.boardFiles, (std::vector<std::string>{"examples/two-sockets-one-hub.toml", ""}));
    ASSERT_EQ(s.dimensions.size(), 3u);  // in file order
    EXPECT_EQ(s.dimensions[0].name, "requestedSpeed");
    EXPECT_EQ(s.dimensions[0].values, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(s.dimensions[1].name, "link[0].up");
    EXPECT_EQ(s.dimensions[1].values, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(s.dimensions[2].name, "hubs.revision10Settings");
    EXPECT_EQ(s.dimensions[2].values, (std::vector<uint32_t>{0, 2, 3, 16}));
    EXPECT_EQ(s.samples, 100u);
    EXPECT_EQ(s.seed, 7u);
    EXPECT_EQ(s.maxBoots, 5);
    EXPECT_EQ(s.cost, (std::vector<std::pair<std::string, double>>{{"resetType1Ms", 20}}));
    EXPECT_EQ(s.mapY, "link[0].up");

    const std::pair<const char*, const char*> bad[] = {
        {"colour = 1", "s.toml:1: colour: unknown key (known: title, boards, vary, samples, seed, maxBoots, cost, map)"},
        {"[vary]\nrequestedSpeed = \"3..1\"", "s.toml:2: vary.requestedSpeed: the range 3..1 runs backwards"},
        {"[vary]\nrequestedSpeed = \"0..x\"",
         "s.toml:2: vary.requestedSpeed: expected values and ranges such as 0,1,4..6 (got \"0..x\")"},
        {"[vary]\nrequestedSpeed = []", "s.toml:2: vary.requestedSpeed: no values"},
        {"[vary]\nrequestedSpeed = [-1]", "s.toml:2: vary.requestedSpeed: value -1 out of range (0..4294967295)"},
        {"[vary]\nrequestedSpeed = \"0..0x7fffffff\"", "s.toml:2: vary.requestedSpeed: more than 1048576 values"},
        {"samples = 0", "s.toml:1: samples: value 0 out of range (1..4611686018427387904)"},
        {"boards = []", "s.toml:1: boards: expected a list of board files"},
        {"[cost]\nmsr = 1", "s.toml:2: cost.msr: unknown key (known: configReadNs, configWriteNs, msrNs, portWriteNs, "
                            "apicReadNs, resetType1Ms, resetType2Ms)"},
        {"[map]\nz = \"a\"", "s.toml:2: map.z: unknown key (known: x, y)"},
    };
    for (const auto& [text, message] : bad) {
        SCOPED_TRACE(text);
        ExpectInputError([&] { ParseSweep(text, "s.toml"); }, message);
    }
}

TEST(SweepFile, VaryListsAndTheNamesAndValuesOfABoard) {
    const SweepDimension d = ParseVary("hub0.frequency=0,2..3,0x1");
    EXPECT_EQ(d.name, "hub0.frequency");
    EXPECT_EQ(d.values, (std::vector<uint32_t>{0, 2, 3, 1}));
    ExpectInputError([] { ParseVary("requestedSpeed"); }, "--vary: requestedSpeed: expected NAME=LIST (requestedSpeed=0..3)");
    ExpectInputError([] { ParseVary("requestedSpeed=1,"); },
                     "--vary: requestedSpeed: expected values and ranges such as 0,1,4..6 (got \"\")");

    auto prepare = [](const char* name, std::vector<uint32_t> values) {
        SweepPlan s;
        s.source = "s.toml";
        s.dimensions.push_back({name, std::move(values)});
        return PrepareSweep(s);
    };
    EXPECT_EQ(prepare("link[2].ratioMax", {20}).productSize, 1u);
    ExpectInputError([&] { prepare("colour", {1}); }, "s.toml: colour: neither an option nor a board value ('linkinit-sim options' lists the options)");
    ExpectInputError([&] { prepare("link[3].up", {1}); }, "built-in: link[3].up: the board has 3 links, link[0] to link[2]");
    ExpectInputError([&] { prepare("stopBeforeSpeed", {0, 2}); }, "s.toml: stopBeforeSpeed: value 2 out of range (0..1)");
    ExpectInputError([&] { prepare("hub0.frequency", {4}); }, "s.toml: hub0.frequency: value 4 out of range (0..3)");
    SweepPlan huge;
    huge.source = "s.toml";
    for (int i = 0; i < 4; ++i) huge.dimensions.push_back({"requestedSpeed", std::vector<uint32_t>(1u << 16)});
    ExpectInputError([&] { PrepareSweep(huge); }, "s.toml: requestedSpeed: more than 2^62 configurations: use samples");
    SweepPlan axis;
    axis.source = "s.toml";
    axis.mapX = "requestedSpeed";
    ExpectInputError([&] { PrepareSweep(axis); }, "s.toml: map: requestedSpeed is not a dimension of the sweep");
}

TEST(SweepNumbering, ProductWithTheLastDimensionFastestAndReproducibleSamples) {
    SweepPlan s;
    s.boardFiles = {"", kExamples + "speed-change.toml"};
    s.dimensions = {{"requestedSpeed", {0, 1, 2}}, {"altRouteLayout", {0, 1}}};
    Sweep sweep = PrepareSweep(s);
    ASSERT_EQ(sweep.Count(), 12u);
    const Configuration c7 = ConfigurationAt(sweep, 7);  // board 1, then 7 - 6 = 1: requestedSpeed 0, layout 1
    EXPECT_EQ(c7.board, 1u);
    EXPECT_EQ(c7.values, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(ConfigurationAt(sweep, 4).values, (std::vector<uint32_t>{2, 0}));

    sweep.plan.samples = 200;
    sweep.plan.seed = 3;
    std::vector<std::vector<uint32_t>> first;
    std::set<uint64_t> boards;
    for (uint64_t i = 0; i < 200; ++i) {
        const Configuration c = ConfigurationAt(sweep, i);
        boards.insert(c.board);
        first.push_back(c.values);
    }
    EXPECT_EQ(boards.size(), 2u);
    EXPECT_EQ(ConfigurationAt(sweep, 123).values, first[123]);  // any sample on its own
    sweep.plan.seed = 4;
    int same = 0;
    for (uint64_t i = 0; i < 200; ++i) same += ConfigurationAt(sweep, i).values == first[i];
    EXPECT_LT(same, 120);  // 1 in 6 by chance
}

std::vector<std::string> Records(const Sweep& sweep, int threads, uint64_t shard = 0, uint64_t shards = 1) {
    std::vector<std::string> out;
    SweepRunOptions o;
    o.threads = threads;
    o.shardIndex = shard;
    o.shardCount = shards;
    uint64_t lastDone = 0;
    o.progress = [&](uint64_t done, uint64_t total) {
        EXPECT_GT(done, lastDone);
        EXPECT_LE(done, total);
        lastDone = done;
    };
    RunSweep(sweep, o, &LinkInitEntry, [&](const ConfigResult&, const std::string& record) { out.push_back(record); });
    return out;
}

TEST(SweepRun, SameRecordsInTheSameOrderWhateverTheThreadsOrShards) {
    SweepPlan s;
    s.boardFiles = {kExamples + "two-hubs-two-sockets.toml", kExamples + "revision13-tuning.toml"};
    s.dimensions = {{"requestedSpeed", {0, 1, 2, 3, 0x20}}, {"assumeRequestedSpeed", {0, 1}}, {"hub0.revision", {0x0F, 0x13}}};
    const Sweep sweep = PrepareSweep(s);
    const std::vector<std::string> one = Records(sweep, 1);
    ASSERT_EQ(one.size(), 40u);
    EXPECT_EQ(Records(sweep, 7), one);
    std::vector<std::string> shards;
    for (uint64_t k = 0; k < 3; ++k) {
        for (const std::string& r : Records(sweep, 2, k, 3)) shards.push_back(r);
    }
    auto indexOf = [](const std::string& r) { return nlohmann::json::parse(r)["index"].get<uint64_t>(); };
    std::sort(shards.begin(), shards.end(), [&](auto& a, auto& b) { return indexOf(a) < indexOf(b); });
    EXPECT_EQ(shards, one);
    for (size_t i = 0; i < one.size(); ++i) EXPECT_EQ(indexOf(one[i]), i);
}

TEST(SweepRun, ARecordReadsBackAsTheResultItCameFrom) {
    SweepPlan s;
    s.boardFiles = {kExamples + "two-hubs-two-sockets.toml"};
    s.dimensions = {{"requestedSpeed", {0, 1}}, {"assumeRequestedSpeed", {1}}, {"hub0.revision", {0x0F}}};
    const Sweep sweep = PrepareSweep(s);
    SweepWorker m;
    for (uint64_t i = 0; i < 2; ++i) {
        const ConfigResult r = RunConfiguration(sweep, i, m, &LinkInitEntry);
        ASSERT_EQ(r.cls, ConfigClass::NotConverged);
        ASSERT_TRUE(r.loop);
        const ConfigResult back = ResultFromJson(nlohmann::ordered_json::parse(ResultJson(r).dump()), "x");
        EXPECT_EQ(ResultJson(back).dump(), ResultJson(r).dump());
        EXPECT_EQ(r.command, "linkinit-sim run " + kExamples +
                                 "two-hubs-two-sockets.toml --set requestedSpeed=0x0" + std::to_string(i) +
                                 " --set assumeRequestedSpeed=1 --set hub0.revision=0x0f");  // hex where read in hex
        EXPECT_EQ(ResultJson(r)["exit"]["code"], i == 0 ? "0xe8" : "0xe9");  // a hex string, as in run --json
    }
    ExpectInputError([] { ResultFromJson(nlohmann::ordered_json::parse(R"({"index": 1})"), "f.jsonl:3"); },
                     "f.jsonl:3: not a sweep record: no \"board\" field");
    ExpectInputError(
        [] {
            ResultFromJson(nlohmann::ordered_json::parse(R"({"index":0,"board":"b","values":{},"class":"great"})"), "f:1");
        },
        "f:1: class: unknown class great");
}

// Stand-in entries: a register of hub 0 that each boot inverts (a loop of
// two boots), and one that asks for the same reset every boot.
constexpr Bdf kHubD20F2{0, 20, 2};
uint32_t Hub0(const HostBlock* h, uint32_t reg) { return h->mmcfgBase + ConfigSpace::Offset(kHubD20F2, reg); }
void PostExit(HostBlock* h, uint8_t code) {
    LinkInitPortWrite8(0x80, code);
    LinkInitMmioWrite32(h->mmcfgBase + ConfigSpace::Offset(Bdf{0, 20, 1}, 0x9C), static_cast<uint32_t>(code) << 24);
}
void FlipsARegister(HostBlock* h) {
    LinkInitMmioWrite32(Hub0(h, 0x1C0), LinkInitMmioRead32(Hub0(h, 0x1C0)) ^ 0x10);
    LinkInitMmioWrite32(Hub0(h, 0x1C4), 0x5);  // the same every boot: neither flips nor is reprogrammed
    PostExit(h, 0xE9);
    h->resultFlags = 0x246;  // reset for link features and bit 22
    h->resetType = 1;
}
void AsksEveryBoot(HostBlock* h) {
    LinkInitMmioWrite32(Hub0(h, 0x1C4), 0x5);
    PostExit(h, 0xA5);  // the speed-change exit is posted in status byte 2
    LinkInitMmioWrite32(h->mmcfgBase + ConfigSpace::Offset(Bdf{0, 20, 1}, 0x9C), 0xA5E80000);
    h->resultFlags = 0x106;
    h->resetType = 2;
    h->nextSpeedCode = 3;
}

TEST(SweepRun, ExplainsALoopByItsPeriodExitsFlagsAndRegisters) {
    SweepPlan s;
    s.boardFiles = {kExamples + "speed-change.toml"};
    s.maxBoots = 7;
    const Sweep sweep = PrepareSweep(s);
    SweepWorker m;
    const ConfigResult flip = RunConfiguration(sweep, 0, m, &FlipsARegister);
    ASSERT_EQ(flip.cls, ConfigClass::NotConverged);
    EXPECT_EQ(flip.boots, 7);
    ASSERT_TRUE(flip.loop);
    EXPECT_EQ(flip.loop->period, 2);
    EXPECT_EQ(flip.loop->exits, (std::vector<std::string>(2, "0xe9: reset needed after the link settings stage")));
    EXPECT_EQ(flip.loop->flags, (std::vector<std::string>{"bit22-setting", "link-features"}));
    EXPECT_EQ(flip.loop->flipping, (std::vector<std::string>{"hub0.d20f2+1c0 (00:14.2+1c0)"}));  // not the status register
    EXPECT_EQ(flip.loop->reprogrammed, (std::vector<std::string>{"hub0.d20f2+1c0 (00:14.2+1c0)"}));
    EXPECT_NE(flip.cause.find("a loop of 2 boots"), std::string::npos) << flip.cause;
    EXPECT_NE(flip.cause.find("end-of-boot values differ between the boots of the loop: hub0.d20f2+1c0"),
              std::string::npos);
    EXPECT_EQ(flip.command, "linkinit-sim run " + kExamples + "speed-change.toml --max-boots 7");

    const ConfigResult same = RunConfiguration(sweep, 0, m, &AsksEveryBoot);
    ASSERT_TRUE(same.loop);
    EXPECT_EQ(same.loop->period, 1);
    EXPECT_EQ(same.loop->resetTypes, (std::vector<int>{2}));
    EXPECT_TRUE(same.loop->flipping.empty());
    EXPECT_TRUE(same.loop->reprogrammed.empty());
    EXPECT_EQ(same.cause.rfind("exit 0xe8: reset needed after the link parameter phase (speed change), every boot; "
                               "reset asked for speed-change, speed code 3",
                               0),
              0u)
        << same.cause;
    EXPECT_DOUBLE_EQ(same.resetNs, 7 * 150e6);  // the reset still asked for at the limit counts
}

void CompletesAtOnce(HostBlock* h) {
    h->resultFlags = 0x011;
    h->linkSpeedCode = 3;
    PostExit(h, 0xEA);
}

// Many more chunks than the window holds, with a consumer that falls behind
// at the start: the workers run ahead to the window's edge and wait there,
// and the results still come out in index order, as one thread gives them.
// An error in the consumer ends the sweep (the workers stop; nothing hangs).
TEST(SweepRun, InOrderWhenTheConsumerFallsBehindAndStopsOnItsError) {
    SweepPlan s;
    s.boardFiles = {kExamples + "two-sockets-one-hub.toml"};
    s.dimensions = {{"requestedSpeed", ParseVary("x=0..255").values}, {"altRouteLayout", {0, 1, 2}}};
    const Sweep sweep = PrepareSweep(s);
    auto records = [&](int threads, bool lag) {
        std::vector<std::string> out;
        SweepRunOptions o;
        o.threads = threads;
        RunSweep(sweep, o, &CompletesAtOnce, [&](const ConfigResult& r, const std::string& record) {
            if (lag && r.index < 8) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            out.push_back(record);
        });
        return out;
    };
    const std::vector<std::string> one = records(1, false);
    ASSERT_EQ(one.size(), 768u);
    EXPECT_EQ(records(3, true), one);

    struct Full {};
    uint64_t seen = 0;
    SweepRunOptions o;
    o.threads = 4;
    EXPECT_THROW(RunSweep(sweep, o, &CompletesAtOnce,
                          [&](const ConfigResult&, const std::string&) {
                              if (++seen == 100) throw Full{};
                          }),
                 Full);
    EXPECT_EQ(seen, 100u);
}

TEST(SweepRun, ABoardValueThatMakesNoBoardIsInvalidNotFatal) {
    SweepPlan s;
    s.boardFiles = {kExamples + "two-sockets-one-hub.toml"};
    s.dimensions = {{"link[0].atSpeed", {1}}, {"hub0.frequency", {2, 3}}};
    s.cost = {{"configReadNs", 0}, {"configWriteNs", 0}, {"msrNs", 0}, {"portWriteNs", 0}, {"apicReadNs", 0}};
    const Sweep sweep = PrepareSweep(s);
    SweepWorker m;
    const ConfigResult ok = RunConfiguration(sweep, 0, m, &LinkInitEntry);
    EXPECT_EQ(ok.cls, ConfigClass::Completed);
    EXPECT_EQ(ok.ratio, 24);
    EXPECT_DOUBLE_EQ(ok.estimateNs, ok.resetNs);  // the sweep's [cost] over the board's: accesses free
    const ConfigResult bad = RunConfiguration(sweep, 1, m, &LinkInitEntry);
    EXPECT_EQ(bad.cls, ConfigClass::Invalid);
    EXPECT_EQ(bad.boots, 0);
    EXPECT_EQ(bad.cause, "not a valid board: a link at speed needs its hub's frequency field at 0, 1 or 2");
}

ConfigResult Result(uint64_t index, ConfigClass cls, uint32_t x, uint32_t y, double ns, const char* cause = "") {
    ConfigResult r;
    r.index = index;
    r.board = "b.toml";
    r.values = {{"x", x}, {"y", y}, {"z", 0}};
    r.cls = cls;
    r.boots = cls == ConfigClass::Completed ? 2 : 8;
    r.ratio = 24;
    r.estimateNs = ns;
    r.cause = cause;
    r.command = "linkinit-sim run b.toml --set x=" + std::to_string(x) + " --set y=" + std::to_string(y) + " #" +
                std::to_string(index);
    r.rootCause = RootCauseOf(r);
    return r;
}

// The identity of a sweep of the boards over dimensions x, y, z (values as
// given), as a summary begins from it.
SweepIdentity Identity(const std::vector<std::string>& boards, uint64_t configurations, uint64_t samples,
                       std::vector<uint32_t> x = {0, 1, 2}, std::vector<uint32_t> y = {0, 1}) {
    SweepIdentity id;
    for (const std::string& b : boards) id.boards.push_back({b.empty() ? "built-in" : b, "0"});
    id.dimensions = {{"x", std::move(x)}, {"y", std::move(y)}, {"z", {0}}};
    id.configurations = configurations;
    id.samples = samples;
    id.title = "t";
    return id;
}

TEST(SweepSummary, TheSameWhateverTheOrderOfTheResults) {
    std::vector<ConfigResult> results;
    for (uint64_t i = 0; i < 12; ++i) {
        const uint32_t x = i % 3, y = static_cast<uint32_t>(i / 3) % 2;
        if (x == 2 && y == 1) {
            results.push_back(Result(i, ConfigClass::NotConverged, x, y, 800e6, "loop <a>"));
        } else if (i == 4) {
            results.push_back(Result(i, ConfigClass::Fatal, x, y, 1e3, "fatal 0xe1/2"));
        } else {
            results.push_back(Result(i, ConfigClass::Completed, x, y, 100e6 + static_cast<double>(i % 5) * 1e6));
        }
    }
    auto summarise = [](const std::vector<ConfigResult>& rs) {
        SweepSummary s;
        BeginSummary(s, Identity({"b.toml"}, 12, 12));
        for (const ConfigResult& r : rs) AddResult(s, r);
        FinishSummary(s);
        return s;
    };
    const SweepSummary forward = summarise(results);
    std::vector<ConfigResult> reversed(results.rbegin(), results.rend());
    const SweepSummary backward = summarise(reversed);
    EXPECT_EQ(SummaryText(forward), SummaryText(backward));
    const std::map<std::string, PlatformDescription> none;
    EXPECT_EQ(HtmlReport(forward, none), HtmlReport(backward, none));

    EXPECT_EQ(forward.mapX, "x");
    EXPECT_EQ(forward.mapY, "y");
    EXPECT_EQ(forward.byClass[static_cast<int>(ConfigClass::Completed)], 9u);
    const auto causes = CausesByCount(forward);
    ASSERT_EQ(causes.size(), 2u);
    EXPECT_EQ(causes[0]->text, "loop <a>");
    EXPECT_EQ(causes[0]->count, 2u);
    EXPECT_EQ(causes[0]->command, "linkinit-sim run b.toml --set x=2 --set y=1 #5");  // the lowest index
    ASSERT_EQ(forward.fastest.size(), kRanked);
    EXPECT_EQ(forward.fastest[0].index, 0u);  // 100 ms; index 10 also, later
    EXPECT_EQ(forward.fastest[1].index, 10u);
    EXPECT_EQ(forward.slowest[0].estimateNs, 104e6);
    // Cell (1, 1) holds 4 (completed... no: fatal) and 10: mixed; (2, 1) only loops.
    const auto& cells = forward.cells.at("b.toml");
    EXPECT_EQ(CellClass(cells.at({1, 1})), "mixed");
    EXPECT_EQ(CellClass(cells.at({2, 1})), "did-not-converge");
    EXPECT_EQ(CellClass(cells.at({0, 0})), "completed");

    const std::string text = SummaryText(forward);
    EXPECT_NE(text.find("  did-not-converge           2\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(0, 2), "t\n");  // the sweep's title first
    // Each cause under its root cause, with the values all its
    // configurations share (samples: not checked for minimality).
    EXPECT_NE(text.find("         2  did-not-converge  loop-no-repeat: x=2 y=1\n"
                        "             2  did-not-converge  loop <a>\n"
                        "                linkinit-sim run b.toml --set x=2 --set y=1 #5\n"),
              std::string::npos)
        << text;
    const std::string page = HtmlReport(forward, none);
    EXPECT_NE(page.find("loop &lt;a&gt;"), std::string::npos);
    EXPECT_EQ(page.find("loop <a>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"cell mixed\" data-x=\"1\" data-y=\"1\""), std::string::npos);
    EXPECT_NE(page.find("(topology unknown"), std::string::npos);
}

// The board as a map axis: one map across the boards, each cell the
// configurations of one board and one value of the other axis, whatever
// the values of the remaining dimensions; boards named by title or base
// name, a label two boards share followed by the board file.
TEST(SweepSummary, TheBoardAsAMapAxis) {
    std::vector<ConfigResult> results;
    const std::vector<std::string> boardFiles = {"x/p.toml", "y/q.toml", "z/r.toml", ""};
    uint64_t index = 0;
    for (const std::string& board : boardFiles) {
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 3; ++x) {
                if (board == "z/r.toml" && y == 1) continue;  // a row this board lacks: an empty cell
                // Board p: x 2 loops (its cells mixed); board q: every run fatal.
                ConfigClass cls = ConfigClass::Completed;
                if (board == "x/p.toml" && x == 2) cls = ConfigClass::NotConverged;
                if (board == "y/q.toml") cls = ConfigClass::Fatal;
                ConfigResult r = Result(index++, cls, x, y, 100e6 + x * 1e6 + y * 10e6, cls == ConfigClass::Completed ? "" : "c");
                r.board = board;
                results.push_back(r);
            }
        }
    }
    std::map<std::string, PlatformDescription> boards;
    boards["x/p.toml"].title = "same <title>";
    boards["y/q.toml"].title = "same <title>";
    boards["z/r.toml"];  // no title: the base name
    const SweepIdentity id = Identity(boardFiles, index, index);
    EXPECT_EQ(BoardLabels([&] {
                  SweepSummary s;
                  BeginSummary(s, id);
                  for (const ConfigResult& r : results) AddResult(s, r);
                  return s;
              }(),
                          boards),
              (std::map<std::string, std::string>{{"", "built-in"},
                                                  {"x/p.toml", "same <title> (x/p.toml)"},
                                                  {"y/q.toml", "same <title> (y/q.toml)"},
                                                  {"z/r.toml", "r.toml"}}));

    auto page = [&](const std::string& x, const std::string& y, bool reversed) {
        SweepSummary s;
        BeginSummary(s, id, x, y);
        if (reversed) {
            for (auto it = results.rbegin(); it != results.rend(); ++it) AddResult(s, *it);
        } else {
            for (const ConfigResult& r : results) AddResult(s, r);
        }
        return HtmlReport(s, boards);
    };
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // Columns are the boards, rows the values of y.
    const std::string columns = page("board", "y", false);
    EXPECT_EQ(columns, page("board", "y", true));
    EXPECT_EQ(count(columns, "<table class=\"map\">"), 1u);
    EXPECT_EQ(count(columns, "<td class=\"cell "), 7u);  // four boards, two rows, one cell empty
    // The boards in the sweep's order, not sorted.
    EXPECT_NE(columns.find("<tr><th>y \\ board</th><th title=\"x/p.toml\">same &lt;title&gt; (x/p.toml)</th>"
                           "<th title=\"y/q.toml\">same &lt;title&gt; (y/q.toml)</th><th title=\"z/r.toml\">r.toml</th>"
                           "<th>built-in</th></tr>"),
              std::string::npos)
        << columns;
    // A mixed cell: shaded by the share that failed, with the count.
    EXPECT_NE(columns.find("<td class=\"cell mixed\" data-x=\"x/p.toml\" data-y=\"1\" style=\"background:#fabf83\" "
                           "title=\"1 of 3 failed: 2 completed, 1 did-not-converge; 2-8 boots; 110 ms - 112 ms\">mixed: "
                           "1 of 3 failed<br>2 completed, 1 did-not-converge<br>2-8 boots<br>110 ms - 112 ms</td>"),
              std::string::npos)
        << columns;
    // A uniform cell writes its class.
    EXPECT_NE(columns.find("data-x=\"y/q.toml\" data-y=\"1\" title=\"3 fatal; 8 boots; 110 ms - 112 ms\">fatal<br>"),
              std::string::npos);
    EXPECT_NE(columns.find("<td class=\"cell fatal\" data-x=\"y/q.toml\" data-y=\"0\""), std::string::npos);
    EXPECT_NE(columns.find("<td class=\"cell completed\" data-x=\"z/r.toml\" data-y=\"0\""), std::string::npos);
    EXPECT_NE(columns.find("<td class=\"cell completed\" data-x=\"built-in\" data-y=\"1\""), std::string::npos);
    // The row of y 1: p, q, then r which has no such configurations, then built-in.
    EXPECT_NE(columns.find("</td><td></td><td class=\"cell completed\" data-x=\"built-in\" data-y=\"1\""),
              std::string::npos);

    // Rows are the boards, columns the values of x (y and z aggregated).
    const std::string rows = page("x", "board", false);
    EXPECT_EQ(count(rows, "<td class=\"cell "), 12u);
    EXPECT_NE(rows.find("<tr><th title=\"x/p.toml\">same &lt;title&gt; (x/p.toml)</th><td class=\"cell completed\" "
                        "data-x=\"0\" data-y=\"x/p.toml\""),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find("<td class=\"cell did-not-converge\" data-x=\"2\" data-y=\"x/p.toml\""), std::string::npos);

    // Without a board axis, each board keeps a map of its own.
    EXPECT_EQ(count(page("x", "y", false), "<table class=\"map\">"), 4u);

    SweepSummary unknown;
    ExpectInputError([&] { BeginSummary(unknown, id, "board", "w"); }, "map: w is not a dimension of the sweep");
}

// A map of more values than fit: binned into at most kMapAxisItems rows and
// columns of consecutive values, headers in the form the dimension is read
// in, small cells that write a short class or the share that failed.
TEST(SweepSummary, ABigMapIsBinned) {
    std::vector<uint32_t> values(256);
    for (uint32_t v = 0; v < 256; ++v) values[v] = v;
    SweepIdentity id = Identity({"b.toml"}, 256 * 256, 0, values, values);
    id.dimensions[0].name = "hub0.revision";  // read in hex
    SweepSummary s;
    BeginSummary(s, id);
    uint64_t index = 0;
    for (uint32_t x = 0; x < 256; ++x) {
        for (uint32_t y = 0; y < 256; ++y) {
            ConfigResult r = Result(index++, x == 5 && y < 2 ? ConfigClass::Fatal : ConfigClass::Completed, x, y, 1e6);
            r.values = {{"hub0.revision", x}, {"y", y}, {"z", 0}};
            AddResult(s, r);
        }
    }
    const std::string page = HtmlReport(s, {});
    const size_t table = page.find("<table class=\"map compact\">");
    ASSERT_NE(table, std::string::npos);
    const std::string header = page.substr(table, page.find("</tr>", table) - table);
    size_t columns = 0;
    for (size_t at = header.find("<th"); at != std::string::npos; at = header.find("<th", at + 1)) ++columns;
    EXPECT_EQ(columns, kMapAxisItems + 1);
    EXPECT_NE(header.find("<th title=\"4..7\">0x04..0x07</th>"), std::string::npos) << header;
    EXPECT_NE(page.find("<tr><th>0..3</th>"), std::string::npos);
    // Cell (0x04..0x07, 0..3): 2 of its 16 failed.
    EXPECT_NE(page.find("data-x=\"4..7\" data-y=\"0..3\" style=\"background:#fde193\" title=\"2 of 16 failed: "
                        "14 completed, 2 fatal; 2-8 boots; 1 ms\">12%</td>"),
              std::string::npos);
    EXPECT_NE(page.find("data-x=\"0..3\" data-y=\"0..3\" title=\"16 completed; 2 boots; 1 ms\">ok</td>"),
              std::string::npos);
    EXPECT_LT(page.size(), size_t{1} << 20);
}

// Root causes: each kind of cause with the values all its configurations
// share; in a full product, whether those values separate it from the
// runs that end well and whether changing each alone ends it.
TEST(SweepSummary, RootCausesAndTheirMinimalityInAFullProduct) {
    // x 0..2, y 0..1, z 0: index = x * 2 + y. A loop at (2, 1); stops at
    // (1, 0) and (2, 0): they share y 0 with (0, 0), which completes, and
    // changing y ends the one at (1, 0) but turns the other into the loop.
    SweepSummary s;
    BeginSummary(s, Identity({"b.toml"}, 6, 0));
    for (uint64_t i = 0; i < 6; ++i) {
        const uint32_t x = static_cast<uint32_t>(i / 2), y = static_cast<uint32_t>(i % 2);
        ConfigClass cls = x == 2 && y == 1 ? ConfigClass::NotConverged
                          : x >= 1 && y == 0 ? ConfigClass::Stopped
                                             : ConfigClass::Completed;
        ConfigResult r = Result(i, cls, x, y, 1e6, cls == ConfigClass::Completed ? "" : "c");
        r.exitCode = 0xEB;
        r.rootCause = RootCauseOf(r);
        AddResult(s, r);
    }
    FinishSummary(s);
    ASSERT_EQ(s.rootCauses.size(), 2u);
    const auto& loop = s.rootCauses.at("loop-no-repeat");
    EXPECT_EQ(SharedValuesText(s, loop), "x=2 y=1");
    // Changing x ends it; changing y turns it into the stop at (2, 0).
    EXPECT_EQ(MinimalityText(s, loop),
              "no configuration that ends well shares these values; changing any one alone ends it: x; changing it "
              "alone ends it only for some: y in 0 of 1");
    const auto& stop = s.rootCauses.at("stopped-eb");
    EXPECT_EQ(SharedValuesText(s, stop), "y=0");
    EXPECT_EQ(MinimalityText(s, stop),
              "1 configuration that ends well shares these values too; changing it alone ends it only for some: y in 1 "
              "of 2");
    const std::string text = SummaryText(s);
    EXPECT_NE(text.find("         1  did-not-converge  loop-no-repeat: x=2 y=1\n            no configuration"),
              std::string::npos)
        << text;
}

TEST(SweepText, CsvShellQuotingAndProgress) {
    ConfigResult r = Result(3, ConfigClass::Fatal, 1, 0, 2.5e6, "fatal \"x\", y");
    r.accessesPerBoot = {10, 20};
    EXPECT_EQ(CsvHeader({"x", "a,b"}),
              "index,board,x,\"a,b\",class,boots,ratio,accessesPerBoot,estimateMs,cause,command,rootCause,knownLoop");
    EXPECT_EQ(CsvLine(r), "3,b.toml,1,0,0,fatal,8,24,10;20,2.500000,\"fatal \"\"x\"\", y\",linkinit-sim run b.toml "
                          "--set x=1 --set y=0 #3,fatal-00-0,");
    EXPECT_EQ(ShellQuote("requestedSpeed=3"), "requestedSpeed=3");
    EXPECT_EQ(ShellQuote("link[0].up=1"), "'link[0].up=1'");
    EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
    EXPECT_EQ(ShellQuote(""), "''");
    EXPECT_EQ(ProgressText(250, 1000, 2.0), "250/1000 configurations, 125/s, 6 s left");
    EXPECT_EQ(ProgressText(1000, 1000, 4.0), "1000/1000 configurations, 250/s");
    EXPECT_EQ(ShardSize(10, 0, 3), 4u);
    EXPECT_EQ(ShardSize(10, 2, 3), 3u);
    EXPECT_EQ(ShardSize(2, 2, 3), 0u);
}

}  // namespace
}  // namespace linkinit::sim
