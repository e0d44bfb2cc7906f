#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <linkinit/entry.hpp>

#include "analysis/diff.hpp"
#include "board/description.hpp"
#include "machine/firmware.hpp"
#include "machine/model.hpp"
#include "traces/replay.hpp"

namespace linkinit::sim {
namespace {

const std::string kExamples = std::string(LINKINIT_SOURCE_DIR) + "/examples/";
const std::string kTraces = std::string(LINKINIT_SOURCE_DIR) + "/tests/traces/";

size_t LcsLength(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
        }
    }
    return t[a.size()][b.size()];
}

// The alignment is a common subsequence (pairs increasing, keys equal) and
// as long as the longest one, on lists of every shape: empty, equal, one
// side a prefix of the other, disjoint, and random lists over small
// alphabets where many alignments tie.
TEST(AlignKeys, IsALongestCommonSubsequence) {
    std::vector<std::pair<std::vector<uint64_t>, std::vector<uint64_t>>> cases = {
        {{}, {}},           {{1, 2, 3}, {}},          {{}, {4}},
        {{1, 2, 3}, {1, 2, 3}}, {{1, 2}, {1, 2, 3, 4}}, {{1, 2, 3}, {4, 5, 6}},
        {{1, 2, 3, 4, 5}, {1, 9, 3, 4, 8, 5}},
    };
    std::mt19937 rng(7);
    for (int n = 0; n < 300; ++n) {
        std::vector<uint64_t> a(rng() % 40), b(rng() % 40);
        const uint64_t alphabet = 1 + rng() % 5;
        for (uint64_t& x : a) x = rng() % alphabet;
        for (uint64_t& x : b) x = rng() % alphabet;
        cases.emplace_back(a, b);
    }
    for (const auto& [a, b] : cases) {
        const auto pairs = AlignKeys(a, b);
        ASSERT_EQ(pairs.size(), LcsLength(a, b));
        for (size_t k = 0; k < pairs.size(); ++k) {
            ASSERT_EQ(a[pairs[k].first], b[pairs[k].second]);
            if (k) {
                ASSERT_TRUE(pairs[k].first > pairs[k - 1].first && pairs[k].second > pairs[k - 1].second);
            }
        }
    }
}

TEST(AccessKey, WindowOffsetNotAddressAndKindAndWidthCount) {
    const Access w32{Op::Write, 4, 0xE0000000 + 0x14109C, 1};
    EXPECT_EQ(AccessKey(w32, 0xE0000000), AccessKey({Op::Write, 4, 0x80000000 + 0x14109C, 2}, 0x80000000));
    EXPECT_NE(AccessKey(w32, 0xE0000000), AccessKey({Op::Read, 4, w32.address, 1}, 0xE0000000));
    EXPECT_NE(AccessKey(w32, 0xE0000000), AccessKey({Op::Write, 2, w32.address, 1}, 0xE0000000));
    // A store outside the window keeps its address: not the same as a
    // configuration access at that offset.
    EXPECT_NE(AccessKey({Op::Write, 4, 0x20, 0}, 0xE0000000), AccessKey({Op::Write, 4, 0xE0000020, 0}, 0xE0000000));
}

// The register names the diff uses come from the trace alone; they must be
// the names the board itself gives (those of run --registers) for every
// configuration access of every recorded example.
TEST(NamingBoard, NamesRegistersAsTheBoardDoes) {
    for (const char* name : {"two-sockets-one-hub", "two-hubs-two-sockets", "one-socket-two-hubs", "hub-single-socket",
                             "revision13-tuning"}) {
        const PlatformDescription board = LoadPlatformFile(kExamples + name + ".toml");
        const std::vector<TraceCall> calls = LoadTraceFile(kTraces + name + ".trace");
        const PlatformDescription naming = NamingBoard(calls);
        size_t named = 0;
        for (const TraceCall& c : calls) {
            for (const TraceRecord& r : c.records) {
                const uint32_t offset = r.access.address - c.mmcfgBase();
                if ((r.access.op != Op::Read && r.access.op != Op::Write) || offset >= kWindowSize) continue;
                const Bdf f = ConfigSpace::FunctionAt(offset);
                const std::string want = FunctionName(board, f);
                if (want.empty()) continue;
                ASSERT_EQ(FunctionName(naming, f), want) << name << " line " << r.line;
                ++named;
            }
        }
        EXPECT_GT(named, 100u) << name;
    }
}

struct Edited {
    std::vector<TraceCall> a, b;
};

// The demo board's trace, and a copy with one record removed, one added and
// one value changed in call 2, and resultFlags changed in host-out.
Edited EditedDemoTrace() {
    Edited e;
    e.a = LoadTraceFile(kTraces + "two-sockets-one-hub.trace");
    e.b = e.a;
    auto& recs = e.b[1].records;
    recs.erase(recs.begin() + 10);                                  // A's record 11
    recs.insert(recs.begin() + 40, TraceRecord{{Op::ReadMsr, 8, 0x1B, 0x900}, 9999});
    recs[100].access.value ^= 0x10;                                 // A's record 101 (shifted by -1 +1)
    e.b[1].hostOut[0x582] ^= 0x04;
    return e;
}

TEST(DiffTraces, FindsEachEditOnceWithItsLinesAndNames) {
    const Edited e = EditedDemoTrace();
    const TraceDifference d = DiffTraces(e.a, e.b, NamingBoard(e.a));
    ASSERT_EQ(d.calls.size(), 2u);
    EXPECT_TRUE(d.calls[0].Same());
    const CallDifference& c = d.calls[1];
    ASSERT_FALSE(c.Same());
    ASSERT_EQ(c.accesses.size(), 3u);
    EXPECT_EQ(c.accesses[0].kind, AccessDifference::Kind::OnlyInA);
    EXPECT_EQ(c.accesses[0].lineA, e.a[1].records[10].line);
    EXPECT_EQ(c.accesses[1].kind, AccessDifference::Kind::OnlyInB);
    EXPECT_EQ(c.accesses[1].lineB, 9999);
    EXPECT_EQ(c.accesses[1].record, "rdmsr 0000001b");
    EXPECT_EQ(c.accesses[2].kind, AccessDifference::Kind::ValueDiffers);
    EXPECT_EQ(c.accesses[2].lineA, e.a[1].records[100].line);
    EXPECT_EQ(c.accesses[2].a.value ^ c.accesses[2].b.value, 0x10u);
    EXPECT_EQ(c.alike, e.a[1].records.size() - 2);
    ASSERT_EQ(c.hostOut.size(), 1u);
    EXPECT_EQ(c.hostOut[0].field, "resultFlags");
    EXPECT_EQ(c.hostOut[0].a.size(), 4u);
    EXPECT_TRUE(c.hostIn.empty());
    // Every configuration record is named by node, port and block.
    for (const AccessDifference& x : c.accesses) {
        if (x.record[0] == 'r' && x.record[1] != 'd') {
            EXPECT_FALSE(x.name.empty()) << x.record;
        }
    }
}

// Two option sets of one board: the allocation profile changes the value
// the hub port's block 1 register 0xF8 is given and nothing is lost or
// added; host-in differs in exactly that option.
TEST(DiffTraces, TwoOptionSetsOfOneBoard) {
    auto record = [](const std::string& set) {
        PlatformDescription p = LoadPlatformFile(kExamples + "two-sockets-one-hub.toml");
        if (!set.empty()) ApplyOptionAssignment(p, set);
        const RunResult run = RunFirmware(p, &LinkInitEntry);
        std::vector<CallTrace> calls;
        for (const BootRecord& b : run.boots) calls.push_back(b.trace);
        return ParseTrace(FormatTrace(calls), set);
    };
    const auto a = record("");
    const auto b = record("allocationProfile=2");
    const TraceDifference d = DiffTraces(a, b, NamingBoard(a));
    ASSERT_FALSE(d.Same());
    bool sawProfile = false;
    for (const CallDifference& c : d.calls) {
        ASSERT_EQ(c.hostIn.size(), 1u);
        EXPECT_EQ(c.hostIn[0].field, "allocationProfile");
        for (const AccessDifference& x : c.accesses) {
            if (x.name == "hub0.port0.block1+0f8" && x.kind == AccessDifference::Kind::ValueDiffers) sawProfile = true;
        }
    }
    EXPECT_TRUE(sawProfile);
    EXPECT_TRUE(DiffTraces(a, a, NamingBoard(a)).Same());
}

TEST(DiffTraces, CallsOnlyInOneTraceAndEndings) {
    std::vector<TraceCall> a = LoadTraceFile(kTraces + "speed-change.trace");
    std::vector<TraceCall> b(a.begin(), a.begin() + 1);
    b[0].end = CallEnd::Halted;
    b[0].hostAddress += 0x1000;
    const TraceDifference d = DiffTraces(a, b, NamingBoard(a));
    ASSERT_EQ(d.calls.size(), a.size());
    EXPECT_FALSE(d.calls[0].Same());  // the ending differs
    for (size_t c = 1; c < a.size(); ++c) EXPECT_TRUE(d.calls[c].onlyInA);
    const std::string text = DiffText(d, "a", "b");
    EXPECT_NE(text.find("end: A return, B halt"), std::string::npos) << text;
    EXPECT_NE(text.find("host-address: A 10000000, B 10001000"), std::string::npos) << text;
    EXPECT_NE(text.find("call 2: only in A"), std::string::npos) << text;
    const nlohmann::json j = DiffJson(DiffTraces(b, a, NamingBoard(a)), "b", "a");
    EXPECT_EQ(j["calls"][1]["onlyIn"], "b");
    EXPECT_EQ(j["same"], false);
}

// Calls are paired by what they did: the 2-boot demo against the 3-boot
// speed change pairs reset with reset and the completed call with the
// completed call, whatever their numbers; --calls pairs by hand.
TEST(DiffTraces, PairsCallsByWhatTheyDid) {
    const std::vector<TraceCall> demo = LoadTraceFile(kTraces + "two-sockets-one-hub.trace");
    const std::vector<TraceCall> speed = LoadTraceFile(kTraces + "speed-change.trace");
    struct Case {
        const char* what;
        const std::vector<TraceCall>& a;
        const std::vector<TraceCall>& b;
        std::vector<std::pair<int, int>> calls;
        std::vector<std::pair<int, int>> want;  // (A, B), 0 for none
    };
    const Case cases[] = {
        {"2 boots against 3", demo, speed, {}, {{0, 1}, {1, 2}, {2, 3}}},
        {"3 boots against 2", speed, demo, {}, {{1, 0}, {2, 1}, {3, 2}}},
        {"by hand", demo, speed, {{1, 1}, {2, 3}}, {{1, 1}, {2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiffOptions o;
        o.calls = c.calls;
        const TraceDifference d = DiffTraces(c.a, c.b, NamingBoard(c.a), o);
        std::vector<std::pair<int, int>> got;
        for (const CallDifference& x : d.calls) got.emplace_back(x.callA, x.callB);
        EXPECT_EQ(got, c.want);
    }
    // The completed calls are the same accesses; the heading names both numbers.
    const TraceDifference d = DiffTraces(demo, speed, NamingBoard(demo));
    EXPECT_TRUE(d.calls.back().Same());
    const std::string text = DiffText(d, "demo", "speed");
    EXPECT_NE(text.find("\nB call 1: only in B (232 accesses)\nA call 1 ~ B call 2: "), std::string::npos) << text;
    EXPECT_NE(text.find("\nA call 2 ~ B call 3: same (487 accesses)\n"), std::string::npos) << text;
    // Beside each access the phase it was made in: the hub's extra reads
    // of the speed change come during topology validation (0xa4).
    for (const AccessDifference& x : d.calls[1].accesses) EXPECT_EQ(x.phaseB, 0xA4) << x.record;
    EXPECT_NE(text.find("0xa4  r32 00:14.2+200 hub0.d20f2+200  A 00000000, B 00000001"), std::string::npos) << text;
    EXPECT_THROW(DiffTraces(demo, speed, NamingBoard(demo), DiffOptions{false, false, false, {{3, 1}}}), InputError);
}

// A capture from the board under QEMU against the simulated run of the same
// board: they differ only in what the harness chose (the progress port, the
// block's address, the window), and each of these goes with its --ignore.
TEST(DiffTraces, IgnoresWhatTheHarnessChose) {
    const std::vector<TraceCall> board = LoadTraceFile(kTraces + "board/link-down-qemu.trace");
    const std::vector<TraceCall> sim = LoadTraceFile(kTraces + "link-down.trace");
    struct Case {
        const char* ignore;
        bool same;
        const char* stillThere;  // a difference left, "" for none
    };
    const Case cases[] = {
        {"", false, "out8 00e9"},
        {"progress-port,block-address", false, "mmcfgBase"},
        {"progress-port,window", false, "host-address"},
        {"block-address,window", false, "out8 00e9"},
        {"progress-port,block-address,window", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ignore);
        DiffOptions o;
        std::string words = c.ignore;
        for (size_t at = 0; !words.empty() && at <= words.size();) {
            const size_t comma = std::min(words.find(',', at), words.size());
            ASSERT_TRUE(SetDiffIgnore(o, words.substr(at, comma - at)));
            at = comma + 1;
        }
        const TraceDifference d = DiffTraces(board, sim, NamingBoard(board), o);
        EXPECT_EQ(d.Same(), c.same);
        const std::string text = DiffText(d, "board", "sim");
        if (*c.stillThere) {
            EXPECT_NE(text.find(c.stillThere), std::string::npos) << text;
        }
    }
    DiffOptions o;
    EXPECT_FALSE(SetDiffIgnore(o, "port"));
}

TEST(DiffHostBlocks, NamesContextFieldsByNodeAndPort) {
    std::vector<uint8_t> a(kHostBlockBytes, 0x5A), b = a;
    const size_t hub0port1 = offsetof(HostBlock, linkContext) + offsetof(LinkContext, nodes) + 2 * sizeof(NodeRecord) +
                             offsetof(NodeRecord, ports) + sizeof(PortRecord);
    b[hub0port1 + offsetof(PortRecord, trained)] = 1;
    b[hub0port1 + offsetof(PortRecord, peer) + 3] = 0;
    b[offsetof(HostBlock, linkContext) + offsetof(LinkContext, targetSpeedCode)] = 3;
    b[offsetof(HostBlock, postPort) + 1] = 0;
    const auto d = DiffHostBlocks(a, b);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].field, "postPort");
    EXPECT_EQ(d[1].field, "linkContext.hub0.port1.trained");
    EXPECT_EQ(d[2].field, "linkContext.hub0.port1.peer");
    EXPECT_EQ(d[2].b.size(), 4u);
    EXPECT_EQ(d[3].field, "linkContext.targetSpeedCode");
}

}  // namespace
}  // namespace linkinit::sim
