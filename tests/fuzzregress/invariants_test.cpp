// The invariant checker must catch what it claims to: a sound recorded call
// passes, and each kind of fault put into it is reported.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <linkinit/entry.hpp>

#include "invariants.hpp"
#include "machine/call.hpp"
#include "machine/machine.hpp"
#include "placement.hpp"

namespace linkinit::fuzz {
namespace {

using sim::Access;
using sim::CallTrace;
using sim::Op;

// HaltedCall passes this base to the entry and the other helpers rebuild register addresses from
// it, so both must use the same value. An address below it, such as the kMmcfg - 4 used by a
// fault, lies outside the window.
constexpr uint32_t kMmcfg = 0xE0000000;

// A call on a machine with no hardware at all: discovery finds hub 0's
// single-socket report all ones and stops with 0xE0.
CallTrace HaltedCall() {
    sim::Machine machine;
    HostBlock* host = FencedHostBlock();
    // Zeroing the whole block first makes each option and bus number start from a known value; the
    // base must therefore be set after it.
    std::memset(host, 0, sizeof(HostBlock));
    host->mmcfgBase = kMmcfg;
    CallTrace t;
    sim::CallEntry(machine, host, t);
    return t;
}

// A call that runs to the end, made from the halted one: its accesses up to
// the fatal stop, then the progress codes of the remaining phases and the
// completion exit, and the completion's outcome in the block.
CallTrace CompletedCall() {
    // Window offsets hold the device in bits 19:15, the function in bits 14:12 and the register
    // below: 0xA10A0 is 00:14.1 register 0xA0, and 0xA109C is register 0x9C of the same function.
    constexpr uint32_t kErrorRegister = kMmcfg + 0xA10A0;
    constexpr uint32_t kStatusRegister = kMmcfg + 0xA109C;
    CallTrace t = HaltedCall();
    t.end = sim::CallEnd::Returned;
    // Searches from the back, so it stops at the last read of the error register. The halted call
    // must contain such a read, or the loop empties the trace and the pop after it has nothing to
    // remove.
    while (!t.accesses.empty() && !(t.accesses.back().op == Op::Read && t.accesses.back().address == kErrorRegister)) {
        t.accesses.pop_back();
    }
    t.accesses.pop_back();
    // The order is the one the checker accepts, with 0xA6 ahead of 0xA5. Each code goes out twice,
    // to port 0x80 and in the status register's top byte: 0xA3 gives 0xA3000000.
    for (uint8_t code : {0xA3, 0xA4, 0xA6, 0xA5, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA}) {
        t.accesses.push_back(Access{Op::PortOut, 1, 0x80, code});
        t.accesses.push_back(Access{Op::Write, 4, kStatusRegister, uint32_t{code} << 24});
    }
    t.hostOut[offsetof(HostBlock, resultFlags)] = 0x01;
    t.hostOut[offsetof(HostBlock, linkSpeedCode)] = 255;
    return t;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// An empty joined string means no problems. This is the baseline for the fault cases: the
// unaltered calls report nothing, so a reported line comes from the fault.
TEST(Invariants, SoundCallsPass) {
    CallSummary s;
    EXPECT_EQ(Joined(CheckCall(HaltedCall(), &s)), "");
    EXPECT_EQ(ExitName(s), "fatal 0xe0/0");
    EXPECT_EQ(Joined(CheckCall(CompletedCall(), &s)), "");
    EXPECT_EQ(ExitName(s), "0xea");
}

struct Fault {
    // Also becomes the test's name, so it must stay unique once punctuation and spaces turn into
    // underscores.
    const char* name;
    bool halted;  // put into the halted call, else into the completed one
    std::function<void(CallTrace&)> apply;
    const char* reported;  // part of the line the checker must give
};

void SetOut(CallTrace& t, size_t offset, const void* value, size_t size) {
    std::memcpy(t.hostOut.data() + offset, value, size);
}

// Adds the node offset straight to linkContext, so it relies on the node records standing first in
// the context.
uint32_t PortAddress(const CallTrace& t, int node, int port) {
    return t.hostAddress + static_cast<uint32_t>(offsetof(HostBlock, linkContext) + node * sizeof(NodeRecord) +
                                                 offsetof(NodeRecord, ports) + port * sizeof(PortRecord));
}

// Changes one end of a link only; the far port keeps its old peer, which is what makes a pair
// inconsistent.
void SetPeer(CallTrace& t, int node, int port, uint32_t peer) {
    const size_t at = offsetof(HostBlock, linkContext) + node * sizeof(NodeRecord) + offsetof(NodeRecord, ports) +
                      port * sizeof(PortRecord) + offsetof(PortRecord, peer);
    SetOut(t, at, &peer, 4);
}

// Returns a reference into the trace, so a fault edits the recorded access in place. Without a
// matching write it falls back to the first access, so the trace must not be empty.
Access& FirstWrite(CallTrace& t) {
    for (Access& a : t.accesses) {
        if (a.op == Op::Write && a.address != kMmcfg + 0xA10A8) return a;
    }
    return t.accesses.front();
}

const Fault kFaults[] = {
    {"write outside the window", false, [](CallTrace& t) { FirstWrite(t).address = kMmcfg - 4; },
     "outside the configuration window"},
    {"unaligned access", false, [](CallTrace& t) { FirstWrite(t).address += 2; }, "unaligned"},
    {"option byte changed", false, [](CallTrace& t) { t.hostOut[offsetof(HostBlock, splitProfile)] ^= 1; },
     "byte +0x00c changed"},
    {"unused byte changed", false, [](CallTrace& t) { t.hostOut[offsetof(HostBlock, reserved587)] = 1; },
     "byte +0x587 changed"},
    {"altRouteLayout set", false, [](CallTrace& t) { t.hostOut[offsetof(HostBlock, altRouteLayout)] = 1; },
     "byte +0x009 changed"},
    {"tuning set changed under no target", false,
     [](CallTrace& t) {
         t.hostOut[offsetof(HostBlock, nodeOptions) + offsetof(PortOptions, speedSets) +
                   offsetof(SpeedParameterSet, group2) + offsetof(ParameterGroup, middle)] = 2;
     },
     "group2 changed but not to its forced form"},
    {"peer not paired", false, [](CallTrace& t) { SetPeer(t, kSocket0, 0, PortAddress(t, kHub0, 1)); },
     "whose peer is elsewhere"},
    {"peer outside the records", false, [](CallTrace& t) { SetPeer(t, kHub0, 0, t.hostAddress + 4); },
     "is no port record"},
    {"peer is itself", false,
     [](CallTrace& t) { SetPeer(t, kHub0, 1, PortAddress(t, kHub0, 1)); }, "peer is itself"},
    {"result flags cleared", false,
     [](CallTrace& t) { t.hostIn[offsetof(HostBlock, resultFlags) + 1] = 0x02; }, "resultFlags lost bits"},
    {"completion without its flag", false, [](CallTrace& t) { t.hostOut[offsetof(HostBlock, resultFlags)] = 0; },
     "does not match the outcome"},
    {"link speed code out of range", false,
     [](CallTrace& t) { t.hostOut[offsetof(HostBlock, linkSpeedCode)] = 7; }, "linkSpeedCode 7"},
    {"progress codes swapped", false,
     [](CallTrace& t) {
         std::vector<Access*> out;
         for (Access& a : t.accesses) {
             if (a.op == Op::PortOut) out.push_back(&a);
         }
         // Swaps the third and fourth port codes but leaves their status register writes alone.
         // CompletedCall appends eleven port writes, so these indices exist.
         std::swap(out[2]->value, out[3]->value);
     },
     "progress codes out of order"},
    {"progress on another port", false,
     [](CallTrace& t) {
         for (Access& a : t.accesses) {
             if (a.op == Op::PortOut) a.address = 0x84;
         }
     },
     "out8 to port 0084"},
    {"other machine-specific register", false,
     [](CallTrace& t) {
         // CompletedCall adds no such reads, so this fault relies on one made before the halted
         // call's fatal stop.
         for (Access& a : t.accesses) {
             if (a.op == Op::ReadMsr) a.address = 0x1C;
         }
     },
     "rdmsr 0000001c"},
    {"no start marker", false, [](CallTrace& t) { t.accesses.erase(t.accesses.begin()); }, "start marker"},
    {"context pointer lost", false,
     [](CallTrace& t) {
         const uint32_t zero = 0;
         SetOut(t, offsetof(HostBlock, linkContext) + offsetof(NodeRecord, context), &zero, 4);
     },
     "node 0: context pointer"},
    {"run away", false, [](CallTrace& t) { t.end = sim::CallEnd::Aborted; }, "the call did not end"},
    {"returned without exit", false, [](CallTrace& t) { t.accesses.pop_back(); }, "not the last progress code"},
    {"fatal code not listed", true,
     [](CallTrace& t) {
         // Picked by position from the end, so a change in the accesses a fatal stop makes moves
         // it. Only bits 23:16 are replaced: 0xE0000000 would become 0xE0090000.
         Access& w = t.accesses[t.accesses.size() - 2];
         w.value = (w.value & 0xFF00FFFF) | (9u << 16);
     },
     "fatal code e0/9 is not one of the listed"},
    {"halt without a code", true, [](CallTrace& t) { t.accesses.pop_back(); }, "halted without recording"},
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class InvariantFaults : public ::testing::TestWithParam<Fault> {};

// Each case builds its own trace, so faults never add up. A match on part of one line is enough,
// and other problems may be reported beside it.
TEST_P(InvariantFaults, AreReported) {
    CallTrace t = GetParam().halted ? HaltedCall() : CompletedCall();
    GetParam().apply(t);
    const std::string problems = Joined(CheckCall(t));
    EXPECT_NE(problems.find(GetParam().reported), std::string::npos) << problems;
}

INSTANTIATE_TEST_SUITE_P(Table, InvariantFaults, ::testing::ValuesIn(kFaults), [](const auto& info) {
    std::string s = info.param.name;
    for (char& c : s) {
        // Test names may not contain spaces or punctuation: "peer is itself" becomes
        // "peer_is_itself". The cast keeps a negative char out of isalnum, where it would be
        // undefined.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return s;
});

}  // namespace
}  // namespace linkinit::fuzz
