// Reading register traces back and replaying them against the module: every
// read is answered from the trace, every access is compared with the next
// record, and the ending and the block left behind are compared at the end.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/input.hpp"
#include "machine/call.hpp"
#include "traces/trace.hpp"

namespace linkinit::sim {

struct TraceRecord {
    Access access;
    int line = 0;
};

struct TraceCall {
    int number = 0;
    int line = 0;  // of "call N"
    uint32_t hostAddress = 0;
    std::vector<uint8_t> hostIn;
    std::vector<uint8_t> hostOut;
    std::vector<TraceRecord> records;
    CallEnd end = CallEnd::Returned;  // Unended for "end none"
    int endLine = 0;
    int hostOutLine = 0;    // 0 for a call that did not end (no host-out)
    uint32_t unrecorded = 0;  // "unrecorded N": accesses made after the last record, not recorded
    int unrecordedLine = 0;
    bool Incomplete() const { return unrecorded != 0 || end == CallEnd::Unended; }
    uint32_t mmcfgBase() const;
};

// The call as the simulator records one (the accesses without their lines).
CallTrace AsCallTrace(const TraceCall& c);

std::vector<TraceCall> ParseTrace(const std::string& text, const std::string& file);
std::vector<TraceCall> LoadTraceFile(const std::string& path);

struct CallVerdict {
    int call = 0;
    bool passed = false;
    // The trace holds only part of the call (accesses not recorded, or a call
    // that did not end) and every access it holds matched: the replay went as
    // far as the trace goes. Not passed, not failed.
    bool incomplete = false;
    std::string message;     // the first difference: "FILE:LINE: call N: expected ..., made ..."
    std::string incompleteness;  // for an incomplete trace of the call, what is missing: "FILE:LINE: call N: incomplete: ..."
};

struct ReplayResult {
    std::vector<CallVerdict> calls;
    int passed = 0;
    int failed = 0;
    int incomplete = 0;               // calls that matched as far as their incomplete trace goes
    std::string SummaryLine() const;  // "N passed, N failed", then ", N incomplete" when there are any
};

// Replays every call; a call stops at its first difference.
ReplayResult Replay(const std::vector<TraceCall>& calls, const std::string& file, EntryFunction entry);

}  // namespace linkinit::sim
