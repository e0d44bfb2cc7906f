// The calling firmware and its reports, driven by small stand-in entries that
// make a few accesses, so that the boot loop is tested apart from the module.
#include <gtest/gtest.h>

#include <linkinit/platform.hpp>

#include "analysis/report.hpp"
#include "board/description.hpp"
#include "machine/firmware.hpp"
#include "machine/model.hpp"

namespace linkinit::sim {
namespace {

// Bus, device, function: device 20 is 0x14, so this is the 00:14.1 of the board text and the
// report names. Register 0x9C here holds the status, 0xA0 the error.
constexpr Bdf kStatus{0, 20, 1};
constexpr Bdf kHubD20F2{0, 20, 2};

uint32_t Address(const HostBlock* h, Bdf f, uint32_t reg) { return h->mmcfgBase + ConfigSpace::Offset(f, reg); }
uint32_t Read32(const HostBlock* h, Bdf f, uint32_t reg) { return LinkInitMmioRead32(Address(h, f, reg)); }
void Write32(const HostBlock* h, Bdf f, uint32_t reg, uint32_t v) { LinkInitMmioWrite32(Address(h, f, reg), v); }
// Sends a code both ways a boot can report it: to port 0x80, which fills BootRecord::progress, and
// into the top byte of the status register. The write covers all 32 bits, so it clears the lower
// bytes: after code 0xEA the status reads 0xEA000000. It costs two accesses, which matters to the
// tests that count them.
void Post(const HostBlock* h, uint8_t code) {
    LinkInitPortWrite8(0x80, code);
    Write32(h, kStatus, 0x9C, static_cast<uint32_t>(code) << 24);
}

// Boot 1 asks for speed code 3 unless the hub runs at field 2; then one
// reset for settings (remembered in a register the model keeps); then done.
void SpeedThenSettingsThenDone(HostBlock* h) {
    Post(h, 0xA5);
    // The low two bits are the hub's frequency field. Board() starts it at 0, so the first call
    // goes in here; speed code 3 makes it 2 before the second call, which passes on.
    if ((Read32(h, kHubD20F2, 0xD0) & 3) != 2) {
        // Puts 0xE8 in byte 2 of the status without a port write. The progress list therefore ends
        // at 0xA5, and the exit code has to be found in the status register (StatusMajor).
        Write32(h, kStatus, 0x9C, 0xA5E80000);
        // 0x106 is bits 1 and 2, which together read as reset-requested, plus 0x100 for
        // speed-change.
        h->resultFlags |= 0x106;
        h->resetType = 2;
        h->nextSpeedCode = 3;
        return;
    }
    // Still zero on the second call, so that one asks for the settings reset. The 3 written here
    // outlives the reset and sends the third call on to the end; if it were lost, the run would
    // keep resetting until the boot limit.
    if (Read32(h, kHubD20F2, 0x1C0) == 0) {
        Write32(h, kHubD20F2, 0x1C0, 3);
        h->resultFlags |= 0x86;
        h->resetType = 1;
        Post(h, 0xE9);
        return;
    }
    h->resultFlags |= 0x011;
    h->linkSpeedCode = 3;
    Post(h, 0xEA);
}

// Asks for a type 1 reset on every call and keeps no memory of earlier ones, so only maxBoots can
// end the run.
void AlwaysReset(HostBlock* h) {
    Post(h, 0xE9);
    h->resultFlags |= 0x26;
    h->resetType = 1;
}

void Halts(HostBlock* h) {
    Post(h, 0xA4);
    // Moves the previous code pair into the low half before the new one takes the high half. With
    // 0xE0001234 in the register, the shift gives 0xE000 and the write 0xE102E000; the old low
    // half 0x1234 is dropped.
    Write32(h, kStatus, 0xA0, 0xE1020000 | (Read32(h, kStatus, 0xA0) >> 16));
    LinkInitPortWrite8(0x80, 0xE1);
    LinkInitHalt();
}

// Leaves the flags and the reset type at zero, so the code 0xEC is all that tells this ending from
// the others.
void StopsBeforeRouting(HostBlock* h) { Post(h, 0xEC); }

// Done, but with no link speed known (as when a linked socket never answers).
void DoneWithoutSpeed(HostBlock* h) {
    // Sets the complete flag alone and leaves linkSpeedCode at 0, which the summary gives as an
    // unknown ratio and ExitStatus as 6 instead of 0.
    h->resultFlags |= 0x001;
    Post(h, 0xEA);
}

// Has no exit of its own: the access limit must break the loop from inside a read.
void NeverEnds(HostBlock* h) {
    for (;;) Read32(h, kStatus, 0x9C);
}

// Records what each call found in the block, then spoils inputs and outputs.
std::vector<HostBlock> g_seen;
void SpoilsTheBlock(HostBlock* h) {
    // The copy must be taken before the lines below overwrite the block. The vector is global
    // because an entry function receives nothing but the block, so a test has to clear it before
    // its run.
    g_seen.push_back(*h);
    h->altRouteLayout = 0x55;
    h->nodeOptions[0].portOptions[0].speedSets[0].group2.middle = 0x77;
    h->linkContext.nodes[0].present = 9;
    h->linkSpeedCode = 0x33;
    h->nextSpeedCode = 0x44;
    h->resultFlags = 0x80000000;
    // The size already counts this call: it is 1 on the first, which asks for a reset, and 2 on
    // the second, which ends the run. The flags set above hold no reset bits, yet a second boot
    // follows, so the loop goes by resetType.
    h->resetType = g_seen.size() < 2 ? 1 : 0;
    Post(h, 0xEA);
}

void WritesRegisters(HostBlock* h) {
    Write32(h, kHubD20F2, 0x1C0, Read32(h, kHubD20F2, 0x1C0) | 3);           // changes
    Write32(h, kHubD20F2, 0xD0, Read32(h, kHubD20F2, 0xD0));                 // same value: no change
    // Offset 0x6E is byte 2 of the register at 0x6C, so 0x40 shows up as 0x00400000 in the whole
    // register.
    LinkInitMmioWrite8(Address(h, Bdf{0x3F, 2, 5}, 0x6E), 0x40);           // a byte of 0x6C
    LinkInitMmioWrite32(Address(h, Bdf{0x3F, 7, 0}, 0x10), 0x1);           // absent: dropped
    Post(h, 0xEA);
}

PlatformDescription Board(const char* extra = "") {
    return ParsePlatform(std::string("[hub0]\nfrequency = 0\n[[link]]\nends = [\"socket0.port1\", \"hub0.port0\"]\n") +
                             extra,
                         "board.toml");
}

TEST(Firmware, AppliesEachResetAndCallsAgainUntilNothingIsLeft) {
    const PlatformDescription p = Board();
    Machine m;
    // The machine is passed in so that the hub's field can be read from it after the run.
    const RunResult run = RunFirmware(p, m, &SpeedThenSettingsThenDone);
    ASSERT_EQ(run.boots.size(), 3u);
    EXPECT_EQ(run.outcome, RunOutcome::Completed);
    EXPECT_EQ(HubFrequencyField(p, m, kHub0), 2);  // nextSpeedCode 3 applied before boot 2
    // Progress holds port writes only; 0xE8 is missing because that call put it in the status
    // register alone.
    EXPECT_EQ(run.boots[0].progress, (std::vector<uint8_t>{0xA5}));
    EXPECT_EQ(run.boots[1].progress, (std::vector<uint8_t>{0xA5, 0xE9}));
    EXPECT_EQ(run.boots[2].progress, (std::vector<uint8_t>{0xA5, 0xEA}));
    const ExitInfo e1 = ClassifyExit(run.boots[0]);
    EXPECT_EQ(e1.where, ExitInfo::Where::StatusMajor);
    EXPECT_EQ(e1.code, 0xE8);
    EXPECT_EQ(ClassifyExit(run.boots[1]).code, 0xE9);
    EXPECT_EQ(ClassifyExit(run.boots[2]).where, ExitInfo::Where::Port);
    EXPECT_EQ(run.boots[0].resetType, 2);
    EXPECT_EQ(run.boots[0].nextSpeedCode, 3);
    EXPECT_EQ(run.boots[2].linkSpeedCode, 3);
    EXPECT_EQ(run.boots[2].status, 0xEA000000u);
    // Each boot's trace holds that call's accesses only.
    EXPECT_EQ(run.boots[2].trace.accesses.size(), 6u);
    EXPECT_EQ(SummaryLine(run, 8), "completed after 3 boots at ratio 24");
    EXPECT_EQ(ExitStatus(run), 0);
}

TEST(Firmware, EndsOnHaltBootLimitStopRunawayCallsAndUnknownSpeed) {
    // Fills the error register beforehand, so that Halts has an earlier pair to move down.
    const PlatformDescription p = Board("[registers]\n\"00:14.1+0a0\" = 0xE0001234\n");
    struct Case {
        EntryFunction entry;
        int maxBoots;
        RunOutcome outcome;
        size_t boots;
        const char* summary;
        int status;
    };
    const Case cases[] = {
        {&AlwaysReset, 3, RunOutcome::NotConverged, 3,
         "did not converge: still asking for a reset (type 1) after 3 boots", 2},
        {&Halts, 8, RunOutcome::Halted, 1,
         "halted on boot 1 with fatal code 0xe1/2: a present socket has a port whose link is not up", 1},
        {&StopsBeforeRouting, 8, RunOutcome::Stopped, 1,
         "stopped after 1 boot at exit 0xec: stopped after the link settings stage (stopBeforeRouting)", 3},
        {&NeverEnds, 8, RunOutcome::Aborted, 1, "aborted on boot 1: ended by the simulator after 1001 accesses", 4},
        {&DoneWithoutSpeed, 8, RunOutcome::Completed, 1,
         "completed after 1 boot at an unknown ratio (linkSpeedCode 0)", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        FirmwareOptions o;
        o.maxBoots = c.maxBoots;
        // Low enough to end NeverEnds quickly. The call is cut off at the first access past the
        // limit, hence the 1001 in its summary; the other entries make only a few.
        o.maxAccessesPerCall = 1000;
        const RunResult run = RunFirmware(p, c.entry, o);
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_EQ(run.boots.size(), c.boots);
        EXPECT_EQ(SummaryLine(run, c.maxBoots), c.summary);
        EXPECT_EQ(ExitStatus(run), c.status);
    }
    // The error register keeps the previous pair in its low half.
    const RunResult halted = RunFirmware(p, &Halts);
    EXPECT_EQ(halted.boots[0].error, 0xE102E000u);
    EXPECT_EQ(halted.boots[0].trace.end, CallEnd::Halted);
}

TEST(Firmware, FillsTheBlockAfreshForEveryBoot) {
    PlatformDescription p = Board();
    // A value other than zero, so that a block that was merely cleared, without the inputs being
    // copied in again, would fail the check below.
    p.inputs.altRouteLayout = 1;
    g_seen.clear();
    const RunResult run = RunFirmware(p, &SpoilsTheBlock);
    ASSERT_EQ(run.boots.size(), 2u);
    for (const HostBlock& seen : g_seen) {
        EXPECT_EQ(seen.altRouteLayout, 1);
        EXPECT_EQ(seen.nodeOptions[0].portOptions[0].speedSets[0].group2.middle,
                  p.inputs.nodeOptions[0].portOptions[0].speedSets[0].group2.middle);
        EXPECT_EQ(seen.linkContext.nodes[0].present, 0);
        EXPECT_EQ(seen.resultFlags, 0u);
        EXPECT_EQ(seen.resetType, 0);
        EXPECT_EQ(seen.nextSpeedCode, 0);
        EXPECT_EQ(seen.linkSpeedCode, 0);
        EXPECT_EQ(seen.mmcfgBase, p.mmcfgBase);
    }
    // The outputs as the call left them are what the boot reports.
    EXPECT_EQ(run.boots[0].resultFlags, 0x80000000u);
    EXPECT_EQ(run.boots[0].linkSpeedCode, 0x33);
}

TEST(Firmware, RecordsTheRegistersACallChanged) {
    const PlatformDescription p = Board();
    FirmwareOptions o;
    o.recordChanges = true;
    const RunResult run = RunFirmware(p, &WritesRegisters, o);
    const std::vector<RegisterChange>& c = run.boots[0].changes;
    // The entry makes four register writes and a post. The rewrite of the same value and the write
    // to the absent function leave no entry; the post does, through the status register. It was
    // written last but comes first here.
    ASSERT_EQ(c.size(), 3u);  // by address: hub 0 (bus 0) first, then socket 0
    EXPECT_EQ(RegisterName(p, c[0].function, c[0].reg), "hub0.d20f1+09c (00:14.1+09c)");  // the status register
    EXPECT_EQ(RegisterName(p, c[1].function, c[1].reg), "hub0.d20f2+1c0 (00:14.2+1c0)");
    EXPECT_EQ(c[1].before, 0u);
    EXPECT_EQ(c[1].after, 3u);
    EXPECT_EQ(RegisterName(p, c[2].function, c[2].reg), "socket0.port1.block0+06c (3f:02.5+06c)");
    EXPECT_EQ(c[2].after, 0x00400000u);
}

// A run into the result of an earlier one (as a sweep's thread does, board
// after board) must report exactly what a run afresh reports: nothing of the
// earlier boots (their accesses, progress, changes, outcome, extra boots)
// may show through.
void ExpectSameRun(const RunResult& got, const RunResult& want) {
    EXPECT_EQ(got.outcome, want.outcome);
    // Fatal, so that the loop below cannot index past the shorter list. It leaves only this
    // helper: the calling test goes on to its next step.
    ASSERT_EQ(got.boots.size(), want.boots.size());
    for (size_t b = 0; b < want.boots.size(); ++b) {
        SCOPED_TRACE("boot " + std::to_string(b + 1));
        const BootRecord& g = got.boots[b];
        const BootRecord& w = want.boots[b];
        EXPECT_EQ(g.number, w.number);
        EXPECT_EQ(g.trace.hostAddress, w.trace.hostAddress);
        EXPECT_EQ(g.trace.hostIn, w.trace.hostIn);
        EXPECT_EQ(g.trace.hostOut, w.trace.hostOut);
        EXPECT_EQ(g.trace.accesses, w.trace.accesses);
        EXPECT_EQ(g.trace.end, w.trace.end);
        EXPECT_EQ(g.trace.stamps, w.trace.stamps);
        EXPECT_EQ(g.trace.unrecorded, w.trace.unrecorded);
        EXPECT_EQ(g.progress, w.progress);
        EXPECT_EQ(g.status, w.status);
        EXPECT_EQ(g.error, w.error);
        EXPECT_EQ(g.resultFlags, w.resultFlags);
        EXPECT_EQ(g.resetType, w.resetType);
        EXPECT_EQ(g.nextSpeedCode, w.nextSpeedCode);
        EXPECT_EQ(g.linkSpeedCode, w.linkSpeedCode);
        ASSERT_EQ(g.changes.size(), w.changes.size());
        for (size_t i = 0; i < w.changes.size(); ++i) {
            EXPECT_EQ(FunctionIndex(g.changes[i].function), FunctionIndex(w.changes[i].function));
            EXPECT_EQ(g.changes[i].reg, w.changes[i].reg);
            EXPECT_EQ(g.changes[i].before, w.changes[i].before);
            EXPECT_EQ(g.changes[i].after, w.changes[i].after);
        }
    }
}

TEST(Firmware, ARunIntoAnEarlierResultIsTheRunAfresh) {
    const PlatformDescription p = Board("[registers]\n\"00:14.1+0a0\" = 0xE0001234\n");
    struct Step {
        EntryFunction entry;
        int maxBoots;
        bool recordChanges;
    };
    // Longer runs then shorter ones, with and without the changes, ending
    // each way a run ends.
    const Step steps[] = {{&AlwaysReset, 5, true},           {&SpeedThenSettingsThenDone, 8, false},
                          {&WritesRegisters, 8, true},       {&Halts, 8, false},
                          {&AlwaysReset, 2, false},          {&StopsBeforeRouting, 8, true},
                          {&NeverEnds, 8, false},            {&DoneWithoutSpeed, 8, false}};
    // Both live across all the steps, so each run starts from whatever the one before left in the
    // machine and in the result.
    Machine reused;
    RunResult into;
    for (const Step& s : steps) {
        FirmwareOptions o;
        o.maxBoots = s.maxBoots;
        o.recordChanges = s.recordChanges;
        o.maxAccessesPerCall = 1000;
        RunFirmware(p, reused, s.entry, o, into);
        // The reference run uses the overload that takes neither a machine nor a result, with the
        // same options, so any difference comes from the reuse.
        ExpectSameRun(into, RunFirmware(p, s.entry, o));
    }
}

TEST(Report, NamesFlagsExitsAndBoots) {
    // Eight bits give seven words, since bits 1 and 2 together make reset-requested. In 0x1002
    // below, bit 1 stands without bit 2 and is printed by number, as is bit 12, which has no name.
    EXPECT_EQ(ResultFlagWords(0x2F7), (std::vector<std::string>{"complete", "reset-requested", "all-links-at-speed",
                                                                 "hub-allocation", "link-features", "port-parameters",
                                                                 "bit22-setting"}));
    EXPECT_EQ(ResultFlagWords(0x1002), (std::vector<std::string>{"bit1", "bit12"}));
    EXPECT_EQ(FatalMeaning(0xE3, 4), "hub 1 has no port whose peer is on hub 0's bus");

    const PlatformDescription p = Board();
    FirmwareOptions o;
    o.recordChanges = true;
    const RunResult run = RunFirmware(p, &SpeedThenSettingsThenDone, o);
    ReportOptions report;
    report.registers = true;
    const std::string text = TextReport(p, run, report);
    for (const char* line : {"boot 1\n", "  progress       a5 link-param-checks\n",
                             "  exit           0xe8 (status byte 2): reset needed after the link parameter phase "
                             "(speed change)\n",
                             "  resultFlags    0x00000106 reset-requested speed-change\n",
                             "  resetType      2 (platform reset with the new link speed)\n",
                             "  nextSpeedCode  3 (ratio 24)\n", "  status         0xa5e80000 (link parameter checks and speed selection; reset needed after the link "
                             "parameter phase (speed change))\n",
                             "  accesses       4\n", "    hub0.d20f2+1c0 (00:14.2+1c0)  00000000 -> 00000003\n",
                             "  exit           0xea: all phases done\n", "completed after 3 boots at ratio 24\n"}) {
        // Each line is searched for on its own, so neither the order of the lines nor which boot
        // they belong to is checked here; the JSON checks below cover the boots by index.
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    }

    const nlohmann::json j = JsonReport(p, run, report);
    EXPECT_EQ(j["platform"], "board.toml");
    ASSERT_EQ(j["boots"].size(), 3u);
    EXPECT_EQ(j["boots"][0]["exit"]["code"], "0xe8");
    EXPECT_EQ(j["boots"][0]["exit"]["where"], "status-byte-2");
    EXPECT_EQ(j["boots"][0]["resultFlags"]["value"], "0x00000106");
    EXPECT_EQ(j["boots"][0]["progress"], (std::vector<std::string>{"0xa5"}));
    // Index 1 is the second boot, and its second change: the list goes by address, so the status
    // register at 00:14.1 comes before 00:14.2.
    EXPECT_EQ(j["boots"][1]["registers"][1]["register"], "00:14.2+1c0");
    EXPECT_EQ(j["boots"][1]["registers"][1]["after"], "0x00000003");
    EXPECT_EQ(j["summary"]["outcome"], "completed");
    // The ratio and the boot count are JSON numbers, while codes, flags and register values are
    // hex strings of fixed width.
    EXPECT_EQ(j["summary"]["ratio"], 24);
    EXPECT_EQ(j["summary"]["boots"], 3);
}

}  // namespace
}  // namespace linkinit::sim
