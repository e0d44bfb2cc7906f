/*
 * Decodes register values in two ways: typed as text by a user, and as recorded in traces of the
 * module's runs. The text cases go through DecodeValue, which picks the kind and the value, or
 * throws InputError for malformed input. The trace case skips the text step and passes each
 * recorded write to DecodeStatus or DecodeError by the register it hit.
 */
#include <gtest/gtest.h>

#include <set>

#include "analysis/decode.hpp"
#include "board/input.hpp"
#include "machine/config_space.hpp"
#include "traces/replay.hpp"

namespace linkinit::sim {
namespace {

const std::string kTraces = std::string(LINKINIT_SOURCE_DIR) + "/tests/traces/";

// Flattens the fields into one string to search. The closing bar lets an expectation pin the end
// of a meaning, and a field without a name shows as "role=:meaning|".
std::string Meanings(const Decoded& d) {
    std::string out;
    for (const DecodedField& f : d.fields) out += f.role + "=" + f.name + ":" + f.meaning + "|";
    return out;
}

TEST(Decode, ValuesAsADebugCardOrAPciToolShowsThem) {
    struct Case {
        const char* input;
        DecodeKind kind;
        uint32_t value;
        // False is still a successful decode: 42 is well formed and yields a kind and value,
        // whereas malformed text throws.
        bool known;
        // Both expectations are substrings, and an empty one is found at position 0, so it checks
        // nothing.
        const char* summaryHas;
        const char* fieldsHave;
    };
    // Bare input is sorted by length and content: e1 is a progress code, e1020000 an error value,
    // a4011800 a status. A prefix such as 9c= or a0= names the register instead.
    const Case cases[] = {
        {"a4", DecodeKind::Progress, 0xA4, true, "topology validation", "progress=validation:"},
        {"0xEA", DecodeKind::Progress, 0xEA, true, "all phases done", "progress=exit-done:"},
        {"post=e8", DecodeKind::Progress, 0xE8, true, "never on the port", ""},
        {"e1", DecodeKind::Progress, 0xE1, true, "fatal stop 0xe1", "if minor=socket-link-down:"},
        {"42", DecodeKind::Progress, 0x42, false, "unknown progress code 0x42", ""},
        // The status register: phase, step, sub-step, detail.
        {"a4011800", DecodeKind::Status, 0xA4011800, true, "scanning the sockets' ports; port scan ends",
         "sub-step=:port scan ends|"},
        {"0xa4031210", DecodeKind::Status, 0xA4031210, true, "the port's link is not up",
         "detail=:the port's link is not up|"},
        {"a5e80000", DecodeKind::Status, 0xA5E80000, true, "speed change", "step=exit-reset-after-speed:"},
        {"9c=a7000003", DecodeKind::Status, 0xA7000003, true, "port being programmed: 0", ""},
        {"status=ad100000", DecodeKind::Status, 0xAD100000, true, "port overrides", ""},
        {"ea000000", DecodeKind::Status, 0xEA000000, true, "all phases done", ""},
        {"ea000100", DecodeKind::Status, 0xEA000100, false, "", "not left by the module under an exit code"},
        {"a2630000", DecodeKind::Status, 0xA2630000, false, "", "step=:not a value the module leaves here"},
        {"ffffffff", DecodeKind::Status, 0xFFFFFFFF, false, "no function answered", ""},
        // The error register: the latest pair and the one before it.
        {"e1020000", DecodeKind::Error, 0xE1020000, true, "fatal 0xe1/2: a present socket", "code=socket-link-down:"},
        {"a0=e104e000", DecodeKind::Error, 0xE104E000, true, "the stop before: 0xe0/0",
         "previous code=socket-silent:"},
        {"00000000", DecodeKind::Error, 0, true, "no fatal stop recorded", ""},
        {"error=e1090000", DecodeKind::Error, 0xE1090000, false, "unknown fatal code 0xe1/9", ""},
        {"e3040000", DecodeKind::Error, 0xE3040000, true, "hub 1 has no port whose peer is on hub 0's bus", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Decoded d = DecodeValue(c.input);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.value, c.value);
        EXPECT_EQ(d.known, c.known);
        EXPECT_NE(d.summary.find(c.summaryHas), std::string::npos) << d.summary;
        EXPECT_NE(Meanings(d).find(c.fieldsHave), std::string::npos) << Meanings(d);
    }
    // What to check on the board comes with a fatal stop.
    EXPECT_FALSE(DecodeValue("e1020000").check.empty());
}

// Covers no digits, non-hex text, nine digits, three digits for a one-byte code, an unknown prefix
// and an embedded space.
TEST(Decode, RefusesWhatIsNotAValue) {
    for (const char* bad : {"", "0x", "xyz", "a40118001", "post=1a4", "status=", "pci=a4011800", "a4 01"}) {
        EXPECT_THROW(DecodeValue(bad), InputError) << bad;
    }
}

// Every value the module writes into the status or error register on the
// example boards decodes without an unknown byte: the code table covers
// what a board can show.
TEST(Decode, EveryStatusTheModuleWritesIsKnown) {
    const uint32_t status = ConfigSpace::Offset(Bdf{0, 20, 1}, 0x9C);
    const uint32_t error = ConfigSpace::Offset(Bdf{0, 20, 1}, 0xA0);
    // Shared by all the traces, so a status value is checked only where it first appears, and a
    // failure names that trace alone.
    std::set<uint32_t> seen;
    for (const char* name : {"two-sockets-one-hub", "two-hubs-two-sockets", "one-socket-two-hubs", "one-socket-one-hub",
                             "hub-single-socket", "speed-change", "revision13-tuning", "link-down",
                             "hub-reports-absent-socket"}) {
        for (const TraceCall& c : LoadTraceFile(kTraces + name + ".trace")) {
            for (const TraceRecord& r : c.records) {
                if (r.access.op != Op::Write) continue;
                // Traces may use different window bases, so registers are matched by offset; only
                // a write starting exactly at the register counts.
                const uint32_t offset = r.access.address - c.mmcfgBase();
                const uint32_t v = static_cast<uint32_t>(r.access.value);
                if (offset == status && seen.insert(v).second) {
                    EXPECT_TRUE(DecodeStatus(v).known) << name << " line " << r.line << ": " << Meanings(DecodeStatus(v));
                } else if (offset == error) {
                    EXPECT_TRUE(DecodeError(v).known) << name << " line " << r.line;
                }
            }
        }
    }
    // Guards against an empty pass: if the offset matched no writes, the loop would check nothing
    // and still succeed. Error writes are not counted here.
    EXPECT_GT(seen.size(), 100u);
}

}  // namespace
}  // namespace linkinit::sim
