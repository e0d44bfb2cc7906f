// The boot-time estimate: every access kind counted and priced, the reset a
// boot asks for added, the defaults overridden from a board's [cost] table,
// and the estimate shown by the run report.
#include <gtest/gtest.h>

#include <linkinit/platform.hpp>

#include "analysis/cost.hpp"
#include "analysis/report.hpp"
#include "board/description.hpp"
#include "machine/firmware.hpp"

namespace linkinit::sim {
namespace {

uint32_t Hub0Register(const HostBlock* h, uint32_t reg) { return h->mmcfgBase + ConfigSpace::Offset({0, 20, 2}, reg); }

// Boot 1: two configuration reads, one write, an MSR read and write, an APIC
// read and a port write, then asks for a speed-change reset; boot 2 makes one
// port write and is done.
int g_calls = 0;
void KnownAccesses(HostBlock* h) {
    if (g_calls++ == 0) {
        LinkInitMmioRead32(Hub0Register(h, 0xD0));
        LinkInitMmioRead8(Hub0Register(h, 0xD4));
        LinkInitMmioWrite16(Hub0Register(h, 0x1C0), 1);
        const uint64_t base = LinkInitReadMsr(0x1B);
        LinkInitWriteMsr(0x1B, base);
        LinkInitMmioRead32(0xFEE00020);
        LinkInitPortWrite8(0x80, 0xE8);
        h->resetType = 2;
        h->nextSpeedCode = 3;
        return;
    }
    LinkInitPortWrite8(0x80, 0xEA);
}

PlatformDescription Board(const std::string& extra = "") {
    return ParsePlatform("[[link]]\nends = [\"socket0.port1\", \"hub0.port0\"]\n" + extra, "board.toml");
}

RunResult RunKnown(const PlatformDescription& p) {
    g_calls = 0;
    return RunFirmware(p, &KnownAccesses);
}

TEST(Cost, CountsEveryKindAndAddsTheResetEachBootAsksFor) {
    const PlatformDescription p = Board();
    const RunCost c = CostOfRun(p.cost, RunKnown(p));
    ASSERT_EQ(c.boots.size(), 2u);
    const BootCost& b1 = c.boots[0];
    const uint64_t counts[kAccessKinds] = {2, 1, 2, 1, 1};  // read, write, msr, port, apic
    for (int k = 0; k < kAccessKinds; ++k) {
        SCOPED_TRACE(AccessKindName(static_cast<AccessKind>(k)));
        EXPECT_EQ(b1.count[k], counts[k]);
        EXPECT_DOUBLE_EQ(b1.accessNs[k], counts[k] * CostModel{}.accessNs[k]);
    }
    EXPECT_DOUBLE_EQ(b1.accessesNs, 2 * 500 + 150 + 2 * 100 + 1000 + 50);
    EXPECT_DOUBLE_EQ(b1.resetNs, 150e6);  // type 2
    EXPECT_DOUBLE_EQ(c.boots[1].totalNs, 1000);  // one port write, nothing to reset
    EXPECT_DOUBLE_EQ(c.total.totalNs, b1.totalNs + 1000);
    EXPECT_EQ(c.total.count[static_cast<int>(AccessKind::PortWrite)], 2u);
}

TEST(Cost, ResetTypes) {
    const CostModel m;
    EXPECT_EQ(ResetCostNs(m, 0), 0);
    EXPECT_EQ(ResetCostNs(m, 1), 100e6);
    EXPECT_EQ(ResetCostNs(m, 2), 150e6);
    EXPECT_EQ(ResetCostNs(m, 7), 100e6);  // the firmware performs any other type as a platform reset
    CallTrace halted;
    halted.end = CallEnd::Halted;
    EXPECT_EQ(CostOfBoot(m, halted, 1).resetNs, 0);  // a halted processor resets nothing
}

TEST(Cost, BoardTableOverridesTheDefaults) {
    const PlatformDescription p = Board("[cost]\nconfigReadNs = 1000\nportWriteNs = 0\nresetType2Ms = 2.5\n");
    EXPECT_EQ(p.cost.accessNs[static_cast<int>(AccessKind::ConfigRead)], 1000);
    EXPECT_EQ(p.cost.accessNs[static_cast<int>(AccessKind::ConfigWrite)], 150);  // untouched
    const RunCost c = CostOfRun(p.cost, RunKnown(p));
    EXPECT_DOUBLE_EQ(c.boots[0].resetNs, 2.5e6);
    EXPECT_DOUBLE_EQ(c.boots[0].accessesNs, 2 * 1000 + 150 + 2 * 100 + 0 + 50);
    EXPECT_DOUBLE_EQ(c.boots[1].totalNs, 0);

    struct Bad {
        const char* table;
        const char* message;
    };
    const Bad bad[] = {
        {"[cost]\nconfigRead = 3\n", "board.toml:4: cost.configRead: unknown key (known: configReadNs,"},
        {"[cost]\nmsrNs = -1\n", "board.toml:4: cost.msrNs: expected a cost from 0 to 1000000000 ns"},
        {"[cost]\nmsrNs = \"fast\"\n", "board.toml:4: cost.msrNs: expected a number"},
        {"[cost]\nmsrNs = nan\n", "board.toml:4: cost.msrNs: expected a cost from 0 to 1000000000 ns"},
        // Costs whose sums would overflow to infinity (null in the JSON).
        {"[cost]\nconfigReadNs = 1e308\n", "board.toml:4: cost.configReadNs: expected a cost from 0 to"},
        {"[cost]\nresetType1Ms = 1e308\n", "board.toml:4: cost.resetType1Ms: expected a cost from 0 to 3600000 ms"},
        {"[cost]\nresetType2Ms = inf\n", "board.toml:4: cost.resetType2Ms: expected a cost from 0 to 3600000 ms"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.table);
        try {
            Board(b.table);
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(b.message, 0), 0u) << e.what();
        }
    }
}

TEST(Cost, RunReportShowsTheEstimatePerBootAndPerRun) {
    const PlatformDescription p = Board();
    const RunResult run = RunKnown(p);
    const std::string text = TextReport(p, run, ReportOptions{});
    EXPECT_NE(text.find("  estimate       150 ms (accesses 2.4 us, reset 150 ms)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  estimate       1 us (accesses 1 us, no reset)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("estimated boot time 150 ms (accesses 3.4 us, resets 150 ms)\n"), std::string::npos) << text;

    const nlohmann::json j = JsonReport(p, run, ReportOptions{});
    EXPECT_DOUBLE_EQ(j["boots"][0]["estimate"]["resetNs"].get<double>(), 150e6);
    EXPECT_EQ(j["boots"][0]["estimate"]["byKind"]["configRead"]["count"], 2);
    EXPECT_DOUBLE_EQ(j["summary"]["estimate"]["totalNs"].get<double>(), 150e6 + 3400);
}

TEST(Cost, DurationsKeepThreeFigures) {
    EXPECT_EQ(FormatDuration(0), "0 ns");
    EXPECT_EQ(FormatDuration(999), "999 ns");
    EXPECT_EQ(FormatDuration(1234), "1.23 us");
    EXPECT_EQ(FormatDuration(150e6), "150 ms");
    EXPECT_EQ(FormatDuration(2.5e9), "2.5 s");
}

}  // namespace
}  // namespace linkinit::sim
