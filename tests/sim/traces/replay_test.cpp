/*
 * Records calls of a small sample function on a simulated machine, turns them into trace text and
 * replays that text against the same function. The text passes through FormatTrace, ParseTrace and
 * Replay; Replay answers reads from the records and compares what the function does with the next
 * record. Since the sample's later accesses depend on its earlier reads, a changed read record
 * surfaces as a wrong write further down. Other tests edit single lines of a good trace, or give
 * the parser malformed text, and compare the whole message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include <linkinit/platform.hpp>

#include "machine/call.hpp"
#include "machine/machine.hpp"
#include "traces/replay.hpp"

namespace linkinit::sim {
namespace {

// Goes through the base in the block, so the sample follows the window wherever the machine puts
// it.
uint32_t Cfg(const HostBlock* h, uint8_t bus, uint8_t dev, uint8_t fn, uint32_t reg) {
    return h->mmcfgBase + ConfigSpace::Offset(Bdf{bus, dev, fn}, reg);
}

// A stand-in entry whose accesses depend on what it reads.
void Sample(HostBlock* h) {
    const uint64_t apic = LinkInitReadMsr(0x1B);
    // Bit 11 is the APIC enable bit. It is already set in the recorded value 0xfee00900, so this
    // write is skipped and the traces hold no record for it.
    if (!(apic & 0x800)) LinkInitWriteMsr(0x1B, apic | 0x800);
    // Masking off the low 12 bits gives the APIC page: 0xFEE00900 becomes 0xFEE00000, and + 0x20
    // is the APIC ID register.
    const uint32_t id = LinkInitMmioRead32(static_cast<uint32_t>(apic & 0xFFFFF000) + 0x20);
    LinkInitPortWrite8(0x80, 0xA0);
    const uint8_t rev = LinkInitMmioRead8(Cfg(h, 0, 20, 0, 0x08));
    // Ties a written value to a read one: revision 0x12 writes 0x0013, and a trace that answers
    // 0x20 makes it write 0x0021.
    LinkInitMmioWrite16(Cfg(h, 0, 20, 2, 0x1C2), static_cast<uint16_t>(rev + 1));
    // The APIC ID sits in the top byte, so 0x10000000 is written as 0x10.
    LinkInitMmioWrite32(Cfg(h, 0x3F, 2, 5, 0x54), id >> 24);
    // Makes the block left behind depend on a read as well, which gives host-out something to
    // differ in.
    h->resultFlags = rev;
    // Halts last, so a halted call holds the same accesses as one that returns and differs only in
    // its ending.
    if (rev == 0x99) LinkInitHalt();
}

// Makes one call for each revision, each on a new machine, so that no register state passes from
// one call to the next.
std::vector<CallTrace> Record(std::initializer_list<uint8_t> revisions) {
    std::vector<CallTrace> calls;
    for (uint8_t rev : revisions) {
        Machine m;
        // The revision ID is the low byte of register 0x08, which is the byte Sample reads.
        m.config.Set32(Bdf{0, 20, 0}, 0x08, rev);
        m.config.Create(Bdf{0, 20, 2});
        m.apicIdRegister = 0x10000000;
        HostBlock* h = HostBlockAt();
        // The block sits at a fixed address that all the calls share, so it must be cleared of
        // what the previous call left.
        std::memset(h, 0, sizeof(HostBlock));
        h->mmcfgBase = m.mmcfgBase;
        calls.emplace_back();
        // The reference to calls.back() is used only within this pass; the next emplace_back may
        // move the elements.
        CallModule(m, h, calls.back(), &Sample);
    }
    return calls;
}

// Drops the newlines and yields no empty last entry for a final newline, so Join restores a text
// that ends in one exactly.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// The file name is given to the parser and to the replay, as both put it at the front of their
// messages.
ReplayResult ReplayText(const std::string& text) { return Replay(ParseTrace(text, "t.trace"), "t.trace", &Sample); }

TEST(Replay, RecordedCallsReplayAndRoundTrip) {
    // Revision 0x12 gives a call that returns, 0x99 one that halts.
    const std::vector<CallTrace> calls = Record({0x12, 0x99});
    const std::string text = FormatTrace(calls);
    EXPECT_EQ(SplitLines(text)[0], "linkinit-trace 1");
    const std::vector<TraceCall> parsed = ParseTrace(text, "t.trace");
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].hostAddress, kDefaultHostAddress);
    EXPECT_EQ(parsed[1].end, CallEnd::Halted);
    ASSERT_EQ(parsed[0].records.size(), calls[0].accesses.size());
    for (size_t i = 0; i < parsed[0].records.size(); ++i) EXPECT_EQ(parsed[0].records[i].access, calls[0].accesses[i]);
    const ReplayResult r = ReplayText(text);
    EXPECT_EQ(r.SummaryLine(), "2 passed, 0 failed");

    // Comments and blank lines are not records.
    std::vector<std::string> lines = SplitLines(text);
    lines.insert(lines.begin() + 1, "");
    lines.insert(lines.begin() + 2, "# recorded on the bench");
    lines[5] += "   # the APIC base";
    EXPECT_EQ(ReplayText(Join(lines)).SummaryLine(), "2 passed, 0 failed");
}

TEST(Replay, ReportsTheFirstDifferenceOfEachCall) {
    // The cases edit only call 1. Call 2, recorded with revision 0x13, must still pass, which
    // shows that a difference ends one call and not the replay.
    const std::vector<std::string> base = SplitLines(FormatTrace(Record({0x12, 0x13})));
    // Call 1: lines 2 call, 3 host-address, 4 host-in, 5 rdmsr, 6 mr32, 7 out8,
    // 8 r8, 9 w16, 10 w32, 11 end, 12 host-out.
    ASSERT_EQ(base[4], "rdmsr 0000001b 00000000fee00900");
    ASSERT_EQ(base[7], "r8 00:14.0+008 12");
    ASSERT_EQ(base[8], "w16 00:14.2+1c2 0013");
    struct Case {
        const char* what;
        std::function<void(std::vector<std::string>&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"a written value", [](auto& l) { l[9] = "w32 3f:02.5+054 00000011"; },
         "t.trace:10: call 1: expected \"w32 3f:02.5+054 00000011\", made \"w32 3f:02.5+054 00000010\""},
        {"a read answered from the trace",
         [](auto& l) { l[7] = "r8 00:14.0+008 20"; },
         "t.trace:9: call 1: expected \"w16 00:14.2+1c2 0013\", made \"w16 00:14.2+1c2 0021\""},
        {"a different register", [](auto& l) { l[7] = "r8 00:14.0+009 12"; },
         "t.trace:8: call 1: expected \"r8 00:14.0+009 12\", made \"r8 00:14.0+008\""},
        {"a read where the module writes", [](auto& l) { l[8] = "r16 00:14.2+1c2 0013"; },
         "t.trace:9: call 1: expected \"r16 00:14.2+1c2 0013\", made \"w16 00:14.2+1c2 0013\""},
        {"a missing record", [](auto& l) { l.erase(l.begin() + 9); },
         "t.trace:10: call 1: expected \"end return\", made \"w32 3f:02.5+054 00000010\""},
        {"an extra record", [](auto& l) { l.insert(l.begin() + 10, "out8 0080 ea"); },
         "t.trace:11: call 1: expected \"out8 0080 ea\", the call ended (\"end return\")"},
        {"the ending", [](auto& l) { l[10] = "end halt"; },
         "t.trace:11: call 1: expected \"end halt\", the call ended with \"end return\""},
        {"the block left behind",
         [](auto& l) { l[11].replace(9 + 2 * 0x582, 2, "77"); },
         "t.trace:12: call 1: host-out differs at +0x582 (resultFlags): expected 77, made 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy each time, so edits do not add up from case to case.
        std::vector<std::string> lines = base;
        c.change(lines);
        const ReplayResult r = ReplayText(Join(lines));
        ASSERT_EQ(r.calls.size(), 2u);
        EXPECT_FALSE(r.calls[0].passed);
        EXPECT_EQ(r.calls[0].message, c.message);
        EXPECT_TRUE(r.calls[1].passed) << r.calls[1].message;
        EXPECT_EQ(r.SummaryLine(), "1 passed, 1 failed");
    }
}

TEST(Replay, BadTraceFilesNameTheLine) {
    // Two digits for each byte of the block; the 2842 digits in a message below stand for 1421
    // bytes.
    const std::string hostIn = "host-in " + std::string(2 * kHostBlockBytes, '0');
    const std::string head = "linkinit-trace 1\ncall 1\nhost-address 10000000\n" + hostIn + "\n";
    // A message carries a line number unless the file has no line to name. A call left incomplete
    // is reported at the last line read. Ranges count as well as digits: device 20 is hexadecimal
    // and exceeds the highest device, 1f, and 4294967296 is one more than 32 bits hold.
    const std::pair<std::string, const char*> cases[] = {
        {"", "t.trace: the file holds no \"linkinit-trace 1\" header"},
        {"# nothing\nlinkinit-trace 2\n", "t.trace:2: unsupported trace version 2 (this reads version 1)"},
        {"call 1\n", "t.trace:1: expected the header \"linkinit-trace 1\""},
        {"linkinit-trace 1\n", "t.trace:1: the trace holds no call"},
        {"linkinit-trace 1\nr32 00:14.1+09c 00000000\n", "t.trace:2: \"r32\" outside a call"},
        {"linkinit-trace 1\ncall 2\n", "t.trace:2: expected \"call 1\""},
        {"linkinit-trace 1\ncall 1\nhost-in 00\n", "t.trace:3: unexpected host-in (expected host-address)"},
        {"linkinit-trace 1\ncall 1\nhost-address 1000\n",
         "t.trace:3: expected \"host-address AAAAAAAA\" (8 hex digits)"},
        {"linkinit-trace 1\ncall 1\nhost-address 10000000\nhost-in 00\n",
         "t.trace:4: expected \"host-in HEX\" with 2842 hex digits"},
        {head + "r32 00:14.1+09c 0000\n",
         "t.trace:5: expected \"r32 BB:DD.F+RRR\" and 8 hex digits of value"},
        {head + "w8 00:20.1+09c 00\n", "t.trace:5: expected \"w8 BB:DD.F+RRR\" and 2 hex digits of value"},
        {head + "r64 00:14.1+09c 00\n", "t.trace:5: unknown record \"r64\""},
        {head + "mw32 fee00020\n", "t.trace:5: expected \"mw32 ADDRESS VALUE\""},
        {head + "rdmsr 1b 0\n", "t.trace:5: expected \"rdmsr MMMMMMMM VVVVVVVVVVVVVVVV\""},
        {head + "out8 80 a0\n", "t.trace:5: expected \"out8 PPPP VV\""},
        {head + "end maybe\n", "t.trace:5: expected \"end return\", \"end halt\" or \"end none\""},
        {head + "end return\ncall 2\n", "t.trace:6: call begins before the previous one is complete (expected host-out)"},
        {head + "out8 0080 a0\n", "t.trace:5: the last call is not complete (expected an access record or end)"},
        // What a capture lacks: "unrecorded N" right before the end, no block after "end none".
        {head + "unrecorded 0\nend return\n", "t.trace:5: expected \"unrecorded N\", N from 1 to 4294967295 in decimal"},
        {head + "unrecorded -3\nend return\n", "t.trace:5: expected \"unrecorded N\", N from 1 to 4294967295 in decimal"},
        {head + "unrecorded 4294967296\nend none\n", "t.trace:5: expected \"unrecorded N\", N from 1 to 4294967295 in decimal"},
        {head + "unrecorded 5\nout8 0080 a0\n", "t.trace:6: unexpected \"out8\" (expected end after unrecorded)"},
        {head + "unrecorded 5\n", "t.trace:5: the last call is not complete (expected end after unrecorded)"},
        {head + "end none\nhost-out 00\n", "t.trace:6: \"host-out\" outside a call"},
    };
    for (const auto& [text, message] : cases) {
        // Cut short to keep the long run of host-in digits out of the failure output.
        SCOPED_TRACE(text.substr(0, 60));
        try {
            ParseTrace(text, "t.trace");
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

}  // namespace
}  // namespace linkinit::sim
