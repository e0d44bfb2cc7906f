// The whole entry on simulated platforms, through the calling firmware's
// reset cycle: the progress codes of every call in order, where each exit code
// lands, and the outcome fields the caller acts on.
#include <gtest/gtest.h>

#include <linkinit/entry.hpp>

#include "board/description.hpp"
#include "machine/call.hpp"
#include "machine/firmware.hpp"
#include "machine/machine.hpp"
#include "registers.hpp"

namespace linkinit::sim {
namespace {

using Codes = std::vector<uint8_t>;

const Codes kFirstBootTypical = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5, 0xA7, 0xA9, 0xA8, 0xAA, 0xE9};
const Codes kRunToTheEnd = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5, 0xAA,
                            0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA};

// Hub 0's status register, 00:14.1+09c.
constexpr testing::RegisterName kStatus{Bdf{0, 20, 1}, 0x9C};

PlatformDescription Example(const char* name) {
    return LoadPlatformFile(std::string(LINKINIT_SOURCE_DIR) + "/examples/" + name + ".toml");
}

TEST(Entry, TypicalPlatformTakesTwoBoots) {
    const RunResult run = RunFirmware(BuiltinPlatform(), &LinkInitEntry);
    ASSERT_EQ(run.outcome, RunOutcome::Completed);
    ASSERT_EQ(run.boots.size(), 2u);

    const BootRecord& first = run.boots[0];
    EXPECT_EQ(first.progress, kFirstBootTypical);
    EXPECT_EQ(first.status, 0xE9000000u);  // posted exit: byte 3, lower bytes cleared
    EXPECT_EQ(first.resultFlags & 0x086u, 0x086u);  // port parameters programmed, reset asked
    EXPECT_EQ(first.resultFlags & (0x100u | 0x001u | 0x010u), 0u);
    EXPECT_EQ(first.resetType, 1);
    EXPECT_EQ(first.linkSpeedCode, 0);

    const BootRecord& second = run.boots[1];
    EXPECT_EQ(second.progress, kRunToTheEnd);
    EXPECT_EQ(second.status, 0xEA000000u);
    EXPECT_EQ(second.resultFlags, 0x011u);  // complete, every link at speed
    EXPECT_EQ(second.resetType, 0);
    EXPECT_EQ(second.linkSpeedCode, 3);
    EXPECT_EQ(second.error, 0u);
}

TEST(Entry, FirstAccessesAreTheStartMarkerThenTheFirstProgressCode) {
    const RunResult run = RunFirmware(BuiltinPlatform(), &LinkInitEntry);
    const CallTrace& t = run.boots[0].trace;
    ASSERT_GE(t.accesses.size(), 3u);
    const uint32_t base = t.mmcfgBase();
    EXPECT_EQ(FormatAccess(t.accesses[0], base), "w32 00:14.1+0a8 01000000");
    EXPECT_EQ(FormatAccess(t.accesses[1], base), "out8 0080 a0");
    EXPECT_EQ(FormatAccess(t.accesses[2], base), "w32 00:14.1+09c a0000000");
}

TEST(Entry, SpeedChangeStopsAtTheFirstStoppingPointWithTheCodeInStatusByte2) {
    const RunResult run = RunFirmware(Example("speed-change"), &LinkInitEntry);
    ASSERT_EQ(run.boots.size(), 3u);
    const BootRecord& first = run.boots[0];
    EXPECT_EQ(first.progress, (Codes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5}));
    EXPECT_EQ(first.status >> 16, 0xA5E8u);  // 0xE8 in byte 2 only; byte 3 keeps 0xA5
    EXPECT_EQ(first.resultFlags & 0x106u, 0x106u);
    EXPECT_EQ(first.resetType, 2);
    EXPECT_EQ(first.nextSpeedCode, 3);
    EXPECT_EQ(run.boots[1].progress, kFirstBootTypical);
    EXPECT_EQ(run.boots[2].progress, kRunToTheEnd);
    EXPECT_EQ(run.boots[2].linkSpeedCode, 3);
}

TEST(Entry, RunFlagsStopTheSequence) {
    struct Case {
        const char* name;
        const char* example;
        uint8_t runFlags;
        Codes progress;
        uint32_t statusHigh;  // bytes 3 and 2 of the status register
    };
    const Case cases[] = {
        // stopBeforeSpeed: status byte 2 only, never 0xAA, whatever the phase found.
        {"stop before speed", "two-sockets-one-hub", 0x02, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5}, 0xA5EB},
        {"stop before speed with a speed change", "speed-change", 0x02,
         {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5}, 0xA5EB},
        // stopBeforeRouting with a reset pending: 0xEC replaces 0xE9.
        {"stop before routing", "two-sockets-one-hub", 0x01,
         {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5, 0xA7, 0xA9, 0xA8, 0xAA, 0xEC}, 0xEC00},
    };
    for (const Case& c : cases) {
        PlatformDescription p = Example(c.example);
        p.inputs.runFlags = c.runFlags;
        FirmwareOptions once;
        once.maxBoots = 1;
        const RunResult run = RunFirmware(p, &LinkInitEntry, once);
        ASSERT_FALSE(run.boots.empty()) << c.name;
        EXPECT_EQ(run.boots[0].progress, c.progress) << c.name;
        EXPECT_EQ(run.boots[0].status >> 16, c.statusHigh) << c.name;
    }
}

TEST(Entry, StopBeforeRoutingWithNothingPendingEndsWithEC) {
    // Boot normally once, then call again with the flag: the links are at
    // speed, the link settings stage finds everything in place.
    PlatformDescription p = BuiltinPlatform();
    Machine machine;
    const RunResult first = RunFirmware(p, machine, &LinkInitEntry);
    ASSERT_EQ(first.outcome, RunOutcome::Completed);
    p.inputs.runFlags = 0x01;
    FirmwareOptions options;
    const BootRecord again = Boot(p, machine, HostBlockAt(), &LinkInitEntry, 3, options);
    EXPECT_EQ(again.progress, (Codes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5, 0xAA, 0xEC}));
    EXPECT_EQ(again.status, 0xEC000000u);
    EXPECT_EQ(again.resetType, 0);
    EXPECT_EQ(again.resultFlags & 0x001u, 0u);
}

// The first stopping point asks for the speed reset only when a speed change
// was found and a reset is asked at all: the caller's block can bring either
// without the other (a caller that keeps the outputs of the last call). On a
// completed platform the call itself finds nothing, so what it does follows
// from the block alone.
TEST(Entry, FirstStoppingPointNeedsASpeedChangeAndAResetType) {
    struct Case {
        const char* name;
        uint32_t resultFlags;
        uint8_t resetType;
        uint8_t runFlags;
        uint8_t lastCode;     // on the progress port
        uint32_t statusHigh;  // bytes 3 and 2 of the status register
    };
    const Case cases[] = {
        {"speed change, reset type 0: runs on", 0x100, 0, 0, 0xEA, 0xEA00},
        {"speed change, reset type 1: stops", 0x100, 1, 0, 0xA5, 0xA5E8},
        {"speed change, reset type 2: stops", 0x100, 2, 0, 0xA5, 0xA5E8},
        {"reset type 2 without a speed change: runs on", 0x000, 2, 0, 0xEA, 0xEA00},
        {"other reset reasons wait for the second", 0x0E6, 1, 0, 0xE9, 0xE900},
        {"stop before speed, nothing found", 0x000, 0, 0x02, 0xA5, 0xA5EB},
    };
    const PlatformDescription p = BuiltinPlatform();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        ASSERT_EQ(RunFirmware(p, machine, &LinkInitEntry).outcome, RunOutcome::Completed);
        HostBlock* host = HostBlockAt();
        FillHostBlock(p, *host);
        host->resultFlags = c.resultFlags;
        host->resetType = c.resetType;
        host->runFlags = c.runFlags;
        machine.portLog.clear();
        CallTrace trace;
        CallEntry(machine, host, trace);
        ASSERT_FALSE(machine.portLog.empty());
        EXPECT_EQ(machine.portLog.back().second, c.lastCode);
        EXPECT_EQ(machine.config.Get32(Bdf{0, 20, 1}, 0x9C) >> 16, c.statusHigh);
    }
}

TEST(Entry, ACompletedPlatformStaysCompletedOnTheNextBoot) {
    // Every stage is idempotent: a further call changes no register the
    // previous full run left. Only the hub 0 status register moves (progress
    // and exit); the route and mask registers are ORed into with the bits they
    // already hold. The whole configuration space and the MSRs end as they
    // began, and where nothing sweeps, no configuration write of the call
    // stores a value other than the one the register held before it. The
    // revision-0x13 tuning search sweeps its fields again on every call and
    // leaves them where it found them.
    struct Case {
        const char* name;
        bool everyWriteKeepsTheValue;
    };
    for (const auto [name, everyWriteKeepsTheValue] :
         {Case{"two-sockets-one-hub", true}, Case{"two-hubs-two-sockets", true}, Case{"one-socket-two-hubs", true},
          Case{"one-socket-one-hub", true}, Case{"hub-single-socket", true}, Case{"revision13-tuning", false}}) {
        const PlatformDescription p = Example(name);
        Machine machine;
        const RunResult run = RunFirmware(p, machine, &LinkInitEntry);
        ASSERT_EQ(run.outcome, RunOutcome::Completed) << name;
        const ConfigSpace before = machine.config;
        const std::map<uint32_t, uint64_t> msrsBefore = machine.msrs;

        const BootRecord again = Boot(p, machine, HostBlockAt(), &LinkInitEntry, 9, FirmwareOptions{});
        EXPECT_EQ(again.progress, kRunToTheEnd) << name;
        EXPECT_EQ(again.resetType, 0) << name;
        EXPECT_EQ(again.resultFlags, 0x011u) << name;

        const uint32_t base = again.trace.mmcfgBase();
        int writes = 0;
        for (const Access& a : again.trace.accesses) {
            if (a.op != Op::Write || a.address - base >= kWindowSize) continue;
            const uint32_t offset = a.address - base;
            // Writes to an absent function are dropped; the status register moves.
            if (!before.Present(ConfigSpace::FunctionAt(offset))) continue;
            if ((offset & ~3u) == ConfigSpace::Offset(kStatus.function, kStatus.reg)) continue;
            ++writes;
            if (everyWriteKeepsTheValue) {
                EXPECT_EQ(a.value, before.Read(offset, a.width)) << name << ": " << FormatAccess(a, base);
            }
        }
        EXPECT_GT(writes, 0) << name << ": the call programs the platform again";
        EXPECT_EQ(testing::ChangedRegisters(before, machine.config, {kStatus}), std::vector<std::string>{}) << name;
        EXPECT_EQ(machine.msrs, msrsBefore) << name;
    }
}

TEST(Entry, TwoHubPlatformRunsToCompletion) {
    const RunResult run = RunFirmware(Example("two-hubs-two-sockets"), &LinkInitEntry);
    ASSERT_EQ(run.outcome, RunOutcome::Completed);
    ASSERT_EQ(run.boots.size(), 2u);
    EXPECT_EQ(run.boots[0].progress, kFirstBootTypical);
    EXPECT_EQ(run.boots[1].progress, kRunToTheEnd);
    EXPECT_EQ(run.boots[1].resultFlags, 0x011u);
}

TEST(Entry, FatalStopLeavesTheFailingStepInTheStatusRegister) {
    const RunResult run = RunFirmware(Example("link-down"), &LinkInitEntry);
    ASSERT_EQ(run.outcome, RunOutcome::Halted);
    const BootRecord& b = run.boots.back();
    EXPECT_EQ(b.progress.back(), 0xE1);
    EXPECT_EQ(b.error >> 16, 0xE102u);
    EXPECT_EQ(b.status >> 16, 0xA401u);  // validation, step 1 (socket scans)
    EXPECT_EQ((b.status >> 8) & 0xFF, 0x18u);  // end of the failing node's scan
    EXPECT_EQ(b.trace.end, CallEnd::Halted);
}

}  // namespace
}  // namespace linkinit::sim
