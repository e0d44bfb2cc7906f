// What every call of the entry must satisfy, whatever the registers read and
// whatever the caller's options hold, checked on the recorded call alone
// (the parameter block before and after, and every access in order).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "traces/trace.hpp"

namespace linkinit::fuzz {

// A call that runs away is ended by the simulator after this many accesses.
// The module has no loop bounded by a register value, so any call of it
// stays far below (the longest seen while fuzzing is reported by the tools).
inline constexpr uint64_t kMaxAccessesPerCall = 20000;

// How a call ended, as the progress port and the status register tell it.
struct CallSummary {
    sim::CallEnd end = sim::CallEnd::Returned;
    std::vector<uint8_t> progress;  // every byte written to the progress port
    uint8_t exit = 0;               // 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, or the fatal code; 0 when unknown
    uint8_t fatalMinor = 0;
    uint8_t lastPhase = 0;  // the last progress code below 0xE0
    size_t accesses = 0;
};

// "0xea", "fatal 0xe1/4", "aborted", ...
std::string ExitName(const CallSummary& summary);

// Checks one recorded call; returns a line per violated invariant (empty when
// the call is sound) and fills `summary`.
std::vector<std::string> CheckCall(const sim::CallTrace& call, CallSummary* summary = nullptr);

}  // namespace linkinit::fuzz
