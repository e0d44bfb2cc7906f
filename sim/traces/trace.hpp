// Register traces: every hardware access of a call of the entry, with the
// parameter block before and after, in the text format "linkinit-trace 1".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace linkinit::sim {

enum class Op : uint8_t {
    Read,      // memory-mapped load (configuration read when inside the window)
    Write,     // memory-mapped store
    ReadMsr,
    WriteMsr,
    PortOut,
};

struct Access {
    Op op;
    uint8_t width;     // 1, 2, 4 for loads and stores; 8 for MSRs; 1 for port output
    uint32_t address;  // physical address, MSR number or I/O port
    uint64_t value;    // value read or written
    bool operator==(const Access&) const = default;
};

enum class CallEnd : uint8_t {
    Returned,  // the entry returned
    Halted,    // fatal stop
    Aborted,   // the simulator stopped the call (access limit, replay mismatch)
    Unended,   // a capture taken while the call ran (a board that hung): it did not end
};

// "return", "halt", "aborted", "none" (the word of "end none").
const char* CallEndName(CallEnd end);

struct CallTrace {
    uint32_t hostAddress = 0;
    std::vector<uint8_t> hostIn;
    std::vector<uint8_t> hostOut;
    std::vector<Access> accesses;
    CallEnd end = CallEnd::Returned;
    // Measured on a board (an imported capture): the time-stamp counter just
    // before each access, one per access; empty when not measured.
    std::vector<uint64_t> stamps;
    // Accesses made after the last one recorded that the recorder could not
    // keep (its buffer was full); the trace is then a prefix of the call.
    uint32_t unrecorded = 0;
    // Some of the call is missing: accesses not recorded, or a call that did
    // not end (no host-out then).
    bool Incomplete() const { return unrecorded != 0 || end == CallEnd::Unended; }
    uint32_t mmcfgBase() const;  // the window of this call, from host-in
};

// The window base a parameter block holds (its first four bytes); 0 for a
// shorter block.
uint32_t MmcfgBaseOf(const std::vector<uint8_t>& hostBlock);

inline constexpr size_t kHostBlockBytes = 0x58D;

// Hex digits as traces write them: the value of one digit (-1 for any other
// character), and exactly `digits` of them.
int HexDigitValue(char c);
bool ParseHex(const std::string& s, size_t digits, uint64_t& out);

// A configuration register as traces write it, "BB:DD.F+RRR": exactly two,
// two, one and three hex digits, device up to 0x1f, function up to 7. False
// for any other text (a sign, a space, a digit short or over).
bool ParseConfigName(const std::string& text, uint8_t& bus, uint8_t& device, uint8_t& function, uint32_t& reg);

// One record line (no newline), decoding configuration accesses against the
// window at mmcfgBase.
std::string FormatAccess(const Access& access, uint32_t mmcfgBase);
// A whole trace file. Measured stamps go after each record as a comment
// ("# tsc +N", ticks since the call's first access), unrecorded accesses as
// "unrecorded N" after the last record, a call that did not end as
// "end none" without host-out.
std::string FormatTrace(const std::vector<CallTrace>& calls);

}  // namespace linkinit::sim
