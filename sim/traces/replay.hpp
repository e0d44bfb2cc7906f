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
    CallEnd end = CallEnd::Returned;
    int endLine = 0;
    int hostOutLine = 0;
    uint32_t mmcfgBase() const;
};

// The call as the simulator records one (the accesses without their lines).
CallTrace AsCallTrace(const TraceCall& c);

std::vector<TraceCall> ParseTrace(const std::string& text, const std::string& file);
std::vector<TraceCall> LoadTraceFile(const std::string& path);

struct CallVerdict {
    int call = 0;
    bool passed = false;
    std::string message;  // the first difference: "FILE:LINE: call N: expected ..., made ..."
};

struct ReplayResult {
    std::vector<CallVerdict> calls;
    int passed = 0;
    int failed = 0;
    std::string SummaryLine() const;  // "N passed, N failed"
};

// Replays every call; a call stops at its first difference.
ReplayResult Replay(const std::vector<TraceCall>& calls, const std::string& file, EntryFunction entry);

}  // namespace linkinit::sim
