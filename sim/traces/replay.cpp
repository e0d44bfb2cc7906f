/*
 * Reads a text trace into calls and replays each one against the module. Parser checks the order
 * of the lines with a small state machine and turns configuration names into absolute addresses,
 * so that later comparison needs only operation, width, address and value. ReplayCall places the
 * recorded block, runs the module with a TracePlayer as its hardware, and then compares what is
 * left: unused records, the ending and the block after the call. The player answers reads from the
 * records and aborts the call at the first difference, so a verdict reports one difference, by
 * file line and call number.
 */
#include "traces/replay.hpp"

#include <cstring>
#include <fstream>
#include <sstream>

#include "board/options.hpp"
#include "format/hex.hpp"
#include "machine/config_space.hpp"

namespace linkinit::sim {
namespace {

constexpr const char* kHeader = "linkinit-trace";
constexpr int kVersion = 1;

std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

// Needs exactly two digits for each block byte, high digit first: "A5" becomes 0xA5. On a bad
// digit `out` is already resized and partly filled, so callers must not use it after a false
// return.
bool ParseBytes(const std::string& s, std::vector<uint8_t>& out) {
    if (s.size() != 2 * kHostBlockBytes) return false;
    out.resize(kHostBlockBytes);
    for (size_t i = 0; i < kHostBlockBytes; ++i) {
        const int hi = HexDigitValue(s[2 * i]);
        const int lo = HexDigitValue(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

// A decimal count: digits only, no sign, at most 10 of them.
bool ParseCount(const std::string& s, uint64_t& out) {
    // Ten digits reach at most 9999999999, which fits in 64 bits, so the loop cannot overflow. The
    // 32-bit limit is left to the caller: 4294967296 parses here and is refused there.
    if (s.empty() || s.size() > 10) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// Yields an offset within the window, not an address; Record adds the window base.
bool ParseConfigAddress(const std::string& s, uint32_t& offset) {
    Bdf f;
    uint32_t reg = 0;
    if (!ParseConfigName(s, f.bus, f.device, f.function, reg)) return false;
    offset = ConfigSpace::Offset(f, reg);
    return true;
}

class Parser {
public:
    Parser(std::string file) : file_(std::move(file)) {}

    // Works once per Parser, since the calls are moved out at the end. The checks after the loop
    // run from the most basic fault to the most specific, so an empty file is reported as lacking
    // a header rather than a call.
    std::vector<TraceCall> Parse(const std::string& text) {
        std::istringstream in(text);
        std::string raw;
        while (std::getline(in, raw)) {
            // Counted before comments and blank lines are skipped, so that messages give the line
            // number an editor shows.
            ++line_;
            if (const size_t hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
            const std::vector<std::string> t = Tokens(raw);
            if (t.empty()) continue;
            Line(t);
        }
        if (!sawHeader_) Fail("the file holds no \"linkinit-trace 1\" header");
        if (calls_.empty()) Fail("the trace holds no call");
        if (state_ != State::BetweenCalls) Fail("the last call is not complete (" + Missing() + ")");
        return std::move(calls_);
    }

private:
    // A complete call goes through NeedAddress, NeedHostIn, InCall and NeedHostOut, then back to
    // BetweenCalls. An unrecorded line goes from InCall to NeedEnd, after which no more records
    // are accepted; "end none" returns straight to BetweenCalls.
    enum class State { BetweenCalls, NeedAddress, NeedHostIn, InCall, NeedEnd, NeedHostOut };

    [[noreturn]] void Fail(const std::string& message) const { throw InputError(file_, line_, "", message); }

    std::string Missing() const {
        switch (state_) {
            case State::NeedAddress: return "expected host-address";
            case State::NeedHostIn: return "expected host-in";
            case State::InCall: return "expected an access record or end";
            case State::NeedEnd: return "expected end after unrecorded";
            case State::NeedHostOut: return "expected host-out";
            case State::BetweenCalls: break;
        }
        return "";
    }

    // The message is built before the test is made, even when `ok` holds. An argument that reads
    // t[1] therefore needs an earlier Expect on the size of t, as in the header and call checks.
    void Expect(bool ok, const std::string& what) const {
        if (!ok) Fail(what);
    }

    void Line(const std::vector<std::string>& t) {
        const std::string& word = t[0];
        if (!sawHeader_) {
            Expect(word == kHeader, "expected the header \"linkinit-trace 1\"");
            Expect(t.size() == 2, "expected \"linkinit-trace 1\"");
            Expect(t[1] == std::to_string(kVersion), "unsupported trace version " + t[1] + " (this reads version 1)");
            sawHeader_ = true;
            return;
        }
        if (word == "call") {
            Expect(state_ == State::BetweenCalls, "call begins before the previous one is complete (" + Missing() + ")");
            Expect(t.size() == 2, "expected \"call N\"");
            // Calls are numbered from 1 without gaps: after two calls only "call 3" is accepted.
            const int want = static_cast<int>(calls_.size()) + 1;
            Expect(t[1] == std::to_string(want), "expected \"call " + std::to_string(want) + "\"");
            calls_.emplace_back();
            calls_.back().number = want;
            calls_.back().line = line_;
            state_ = State::NeedAddress;
            return;
        }
        if (state_ == State::BetweenCalls) Fail("\"" + word + "\" outside a call");
        // Taken afresh for each line, because emplace_back may move the calls and leave an older
        // reference dangling.
        TraceCall& call = calls_.back();
        if (word == "host-address") {
            Expect(state_ == State::NeedAddress, "unexpected host-address (" + Missing() + ")");
            uint64_t a = 0;
            Expect(t.size() == 2 && ParseHex(t[1], 8, a), "expected \"host-address AAAAAAAA\" (8 hex digits)");
            call.hostAddress = static_cast<uint32_t>(a);
            state_ = State::NeedHostIn;
        } else if (word == "host-in" || word == "host-out") {
            const bool in = word == "host-in";
            Expect(state_ == (in ? State::NeedHostIn : State::NeedHostOut), "unexpected " + word + " (" + Missing() + ")");
            // The size test comes first, so t[1] is read only when it exists. The bytes go
            // straight into the call.
            Expect(t.size() == 2 && ParseBytes(t[1], in ? call.hostIn : call.hostOut),
                   "expected \"" + word + " HEX\" with " + std::to_string(2 * kHostBlockBytes) + " hex digits");
            if (in) {
                state_ = State::InCall;
            } else {
                call.hostOutLine = line_;
                state_ = State::BetweenCalls;
            }
        } else if (word == "end") {
            Expect(state_ == State::InCall || state_ == State::NeedEnd, "unexpected end (" + Missing() + ")");
            Expect(t.size() == 2 && (t[1] == "return" || t[1] == "halt" || t[1] == "none"),
                   "expected \"end return\", \"end halt\" or \"end none\"");
            call.end = t[1] == "return" ? CallEnd::Returned : t[1] == "halt" ? CallEnd::Halted : CallEnd::Unended;
            call.endLine = line_;
            // A call that did not end left no block behind.
            state_ = call.end == CallEnd::Unended ? State::BetweenCalls : State::NeedHostOut;
        } else if (word == "unrecorded") {
            Expect(state_ == State::InCall, "unexpected unrecorded (" + Missing() + ")");
            uint64_t n = 0;
            // Zero is refused because a count of 0 in a call means that nothing is missing.
            Expect(t.size() == 2 && ParseCount(t[1], n) && n > 0 && n <= UINT32_MAX,
                   "expected \"unrecorded N\", N from 1 to 4294967295 in decimal");
            call.unrecorded = static_cast<uint32_t>(n);
            call.unrecordedLine = line_;
            state_ = State::NeedEnd;
        } else {
            Expect(state_ == State::InCall, "unexpected \"" + word + "\" (" + Missing() + ")");
            // InCall is reached only once host-in has been parsed whole, so the base can be read
            // from it here.
            call.records.push_back(TraceRecord{Record(t, MmcfgBaseOf(call.hostIn)), line_});
        }
    }

    // Turns one record line into an Access. The word gives the kind: "mr32" is a plain memory
    // read, with kind "r32", 4 bytes and 8 value digits, while "r32" is the same read addressed by
    // a configuration name. The number of value digits must match the width exactly.
    Access Record(const std::vector<std::string>& t, uint32_t base) const {
        const std::string& w = t[0];
        uint64_t a = 0, v = 0;
        // Gives the width in bytes, or 0 for a suffix that is not a width, which the test for
        // known words relies on.
        auto width = [&](const std::string& suffix) -> int {
            return suffix == "8" ? 1 : suffix == "16" ? 2 : suffix == "32" ? 4 : 0;
        };
        const bool memory = w[0] == 'm';
        const std::string kind = memory ? w.substr(1) : w;
        const bool known = w == "rdmsr" || w == "wrmsr" || w == "out8" ||
                           (kind.size() > 1 && (kind[0] == 'r' || kind[0] == 'w') && width(kind.substr(1)) != 0);
        if (!known) Fail("unknown record \"" + w + "\"");
        Expect(t.size() == 3, "expected \"" + w + " ADDRESS VALUE\"");
        if (w == "rdmsr" || w == "wrmsr") {
            Expect(ParseHex(t[1], 8, a) && ParseHex(t[2], 16, v),
                   "expected \"" + w + " MMMMMMMM VVVVVVVVVVVVVVVV\"");
            // The width of 8 must equal what TracePlayer uses for MSR accesses, since SameAccess
            // compares widths too. The same holds for the 1 of out8.
            return Access{w == "rdmsr" ? Op::ReadMsr : Op::WriteMsr, 8, static_cast<uint32_t>(a), v};
        }
        if (w == "out8") {
            Expect(ParseHex(t[1], 4, a) && ParseHex(t[2], 2, v), "expected \"out8 PPPP VV\"");
            return Access{Op::PortOut, 1, static_cast<uint32_t>(a), v};
        }
        const int bytes = width(kind.substr(1));
        const Op op = kind[0] == 'r' ? Op::Read : Op::Write;
        const size_t digits = static_cast<size_t>(2 * bytes);
        if (memory) {
            Expect(ParseHex(t[1], 8, a) && ParseHex(t[2], digits, v),
                   "expected \"" + w + " AAAAAAAA\" and " + std::to_string(digits) + " hex digits of value");
            return Access{op, static_cast<uint8_t>(bytes), static_cast<uint32_t>(a), v};
        }
        uint32_t offset = 0;
        Expect(ParseConfigAddress(t[1], offset) && ParseHex(t[2], digits, v),
               "expected \"" + w + " BB:DD.F+RRR\" and " + std::to_string(digits) + " hex digits of value");
        // Stored as an absolute address, so the player can compare it directly with the address
        // the module uses.
        return Access{op, static_cast<uint8_t>(bytes), base + offset, v};
    }

    std::string file_;
    int line_ = 0;
    bool sawHeader_ = false;
    State state_ = State::BetweenCalls;
    std::vector<TraceCall> calls_;
};

// A made access as a record, with the value only where the module chose it.
std::string Made(const Access& a, uint32_t base) {
    const std::string line = FormatAccess(a, base);
    // Cuts the last word, the value: for a read it would be the placeholder 0 that the player
    // passes in, not something the module did.
    if (a.op == Op::Read || a.op == Op::ReadMsr) return line.substr(0, line.rfind(' '));
    return line;
}

// The parser takes only "return", "halt" and "none" as endings, so an aborted call has to borrow
// one of them.
const char* EndWord(CallEnd end) { return end == CallEnd::Aborted ? "halt" : CallEndName(end); }

bool SameAccess(const Access& expected, const Access& made) {
    // Read values are left out because the module does not choose them; the record supplies the
    // answer.
    const bool compareValue = made.op == Op::Write || made.op == Op::WriteMsr || made.op == Op::PortOut;
    return expected.op == made.op && expected.width == made.width && expected.address == made.address &&
           (!compareValue || expected.value == made.value);
}

// Answers the module from one call of the trace and stops it at the first
// access that differs from the record it should have made.
class TracePlayer : public Hardware {
public:
    // Keeps references to the call and the file name, so both must outlive the player.
    TracePlayer(const TraceCall& call, const std::string& file) : call_(call), file_(file), base_(call.mmcfgBase()) {}

    uint32_t Load(uint32_t address, int width) override {
        return static_cast<uint32_t>(Next(Access{Op::Read, static_cast<uint8_t>(width), address, 0}));
    }
    void Store(uint32_t address, int width, uint32_t value) override {
        Next(Access{Op::Write, static_cast<uint8_t>(width), address, value});
    }
    uint64_t ReadMsr(uint32_t msr) override { return Next(Access{Op::ReadMsr, 8, msr, 0}); }
    void WriteMsr(uint32_t msr, uint64_t value) override { Next(Access{Op::WriteMsr, 8, msr, value}); }
    void PortOut(uint16_t port, uint8_t value) override { Next(Access{Op::PortOut, 1, port, value}); }

    size_t consumed() const { return next_; }
    bool ranOut() const { return ranOut_; }
    const std::string& failure() const { return failure_; }

    std::string Where(int line) const {
        return file_ + ":" + std::to_string(line) + ": call " + std::to_string(call_.number) + ": ";
    }

private:
    // Handles every access of the module: a match uses up one record and returns its value, which
    // stores ignore. AbortCall must not come back here, as the record below may not exist.
    uint64_t Next(const Access& made) {
        if (!Matches(made)) AbortCall();  // no object with a destructor lives in this frame
        return call_.records[next_++].access.value;
    }

    // Kept apart from Next so that the strings built for the message are destroyed on return,
    // before AbortCall leaves the call. The reason stays in ranOut_ or failure_ for ReplayCall to
    // read. next_ does not move on a mismatch, so consumed() counts only accesses that agreed.
    bool Matches(const Access& made) {
        if (next_ >= call_.records.size()) {
            // The trace holds no more of the call: not a difference.
            ranOut_ = call_.Incomplete();
            if (ranOut_) return false;
            // In a complete trace, one access too many is a difference, reported against the end
            // line.
            failure_ = Where(call_.endLine) + "expected \"end " + EndWord(call_.end) + "\", made \"" +
                       Made(made, base_) + "\"";
            return false;
        }
        const TraceRecord& r = call_.records[next_];
        if (SameAccess(r.access, made)) return true;
        failure_ = Where(r.line) + "expected \"" + FormatAccess(r.access, base_) + "\", made \"" + Made(made, base_) +
                   "\"";
        return false;
    }

    const TraceCall& call_;
    const std::string& file_;
    uint32_t base_;
    size_t next_ = 0;
    bool ranOut_ = false;
    std::string failure_;
};

// What an incomplete trace of a call lacks, after whether what it holds agreed.
std::string Incompleteness(const TraceCall& call, const TracePlayer& player, bool agreed) {
    // Points at the unrecorded line if there is one, otherwise at the end line. When both gaps
    // apply, the two explanations are joined with a semicolon.
    std::string out = player.Where(call.unrecorded ? call.unrecordedLine : call.endLine) + "incomplete: ";
    if (agreed) out += "the " + std::to_string(call.records.size()) + " recorded accesses agree; ";
    if (call.unrecorded) {
        out += std::to_string(call.unrecorded) + " accesses were not recorded (the capture buffer was full)";
    }
    if (call.end == CallEnd::Unended) {
        out += std::string(call.unrecorded ? "; " : "") + "the call did not end (the capture was taken while it ran)";
    }
    return out;
}

// Checks run in the order in which a difference could arise, and the first one found returns. A
// verdict ends as passed, as incomplete, or with a message and both flags unset, which Replay
// counts as failed.
CallVerdict ReplayCall(const TraceCall& call, const std::string& file, EntryFunction entry) {
    CallVerdict v;
    v.call = call.number;
    TracePlayer player(call, file);
    HostBlock* host = TryHostBlockAt(call.hostAddress);
    if (!host) {
        v.message = player.Where(call.line) + "cannot place the parameter block at host-address " +
                    HexDigits(call.hostAddress, 8);
        return v;
    }
    // The block must hold the recorded input before CallModule runs, since the module takes its
    // parameters from it.
    std::memcpy(host, call.hostIn.data(), kHostBlockBytes);
    CallTrace made;
    const CallEnd end = CallModule(player, host, made, entry);
    // The module outran an incomplete trace after matching every record, so the call neither
    // passed nor failed.
    if (end == CallEnd::Aborted && player.ranOut()) {
        v.incomplete = true;
        v.incompleteness = Incompleteness(call, player, true);
        return v;
    }
    // The call differs or ended before the gap was reached. The note on what the trace lacks is
    // kept beside the verdict, which the checks below decide.
    if (call.Incomplete()) v.incompleteness = Incompleteness(call, player, false);
    if (end == CallEnd::Aborted) {
        v.message = player.failure();
        return v;
    }
    // The module ended early. consumed() is the index of the first record it did not make, which
    // the message quotes.
    if (player.consumed() < call.records.size()) {
        const TraceRecord& r = call.records[player.consumed()];
        v.message = player.Where(r.line) + "expected \"" + FormatAccess(r.access, call.mmcfgBase()) +
                    "\", the call ended (\"end " + EndWord(end) + "\")";
        return v;
    }
    // Every record agreed, yet the module ended although the trace says that more accesses
    // followed.
    if (call.unrecorded) {
        v.message = player.Where(call.unrecordedLine) + "expected " + std::to_string(call.unrecorded) +
                    " more accesses (made, not recorded), the call ended (\"end " + EndWord(end) + "\")";
        return v;
    }
    // Must come before the blocks are compared: a call with "end none" has an empty hostOut, which
    // the loop below would read out of bounds.
    if (end != call.end) {
        v.message = player.Where(call.endLine) + "expected \"end " + EndWord(call.end) +
                    "\", the call ended with \"end " + EndWord(end) + "\"";
        return v;
    }
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < kHostBlockBytes; ++i) {
        if (made.hostOut[i] != call.hostOut[i]) {
            // Remembers the first differing offset and counts them all. If bytes 0x010 and 0x014
            // differ, the message names 0x010 and adds that 2 bytes differ.
            if (differing++ == 0) first = i;
        }
    }
    if (differing) {
        v.message = player.Where(call.hostOutLine) + "host-out differs at +" + Hex(first, 3) + " (" +
                    DescribeHostOffset(static_cast<uint32_t>(first)) + "): expected " + HexDigits(call.hostOut[first], 2) +
                    ", made " + HexDigits(made.hostOut[first], 2) +
                    (differing > 1 ? " (" + std::to_string(differing) + " bytes differ)" : "");
        return v;
    }
    v.passed = true;
    return v;
}

}  // namespace

uint32_t TraceCall::mmcfgBase() const { return MmcfgBaseOf(hostIn); }

std::vector<TraceCall> ParseTrace(const std::string& text, const std::string& file) {
    return Parser(file).Parse(text);
}

std::vector<TraceCall> LoadTraceFile(const std::string& path) {
    return ParseTrace(ReadInputFile(path, kTraceFileLimit), path == "-" ? "standard input" : path);
}

// Keeps the accesses in order but drops the line numbers and the call number, which a CallTrace
// built here does not carry.
CallTrace AsCallTrace(const TraceCall& c) {
    CallTrace t;
    t.hostAddress = c.hostAddress;
    t.hostIn = c.hostIn;
    t.hostOut = c.hostOut;
    t.end = c.end;
    t.unrecorded = c.unrecorded;
    t.accesses.reserve(c.records.size());
    for (const TraceRecord& r : c.records) t.accesses.push_back(r.access);
    return t;
}

// Incomplete calls are mentioned only when there are some: "3 passed, 1 failed", or "3 passed, 1
// failed, 2 incomplete".
std::string ReplayResult::SummaryLine() const {
    return std::to_string(passed) + " passed, " + std::to_string(failed) + " failed" +
           (incomplete ? ", " + std::to_string(incomplete) + " incomplete" : "");
}

// Replays the calls in file order, each from its own recorded block, and goes on after a failure,
// so the result has one verdict for each call.
ReplayResult Replay(const std::vector<TraceCall>& calls, const std::string& file, EntryFunction entry) {
    ReplayResult result;
    for (const TraceCall& call : calls) {
        result.calls.push_back(ReplayCall(call, file, entry));
        // Exactly one counter goes up for each verdict, so the three add up to the number of
        // calls. The reference is good only until the next push_back.
        const CallVerdict& v = result.calls.back();
        (v.passed ? result.passed : v.incomplete ? result.incomplete : result.failed)++;
    }
    return result;
}

}  // namespace linkinit::sim
