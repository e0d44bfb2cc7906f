// A run on a time line, as a Chrome trace-event JSON file (what the Perfetto
// UI and chrome://tracing open).
//
// Each call of the entry is one track. The slices on it nest the way the hub 0
// status register (00:14.1+09c) nests the module's reporting: the call, then
// the phase (byte 3, the progress code), the step (byte 2), the sub-step
// (byte 1) and the detail (byte 0). Every 32-bit write of that register moves
// the path: the levels from the first one that changed down are closed and
// the new ones opened. A slice is named by its byte in hex and what the
// code table says it means there ("0x10 a hub: port overrides"), and the
// end event that closes it carries the same name (viewers such as
// speedscope match ends to begins by name). A fatal stop is an instant
// event at the error register write; accesses not recorded and a call that
// did not end (captures) are instants where the recording stops. The resets between calls are slices on a track of their
// own, so the calls stand one after the other on one time axis.
//
// The writer takes the time of every access from its input (TimedCall), so
// the same writer serves a simulated run timed by a cost model or by access
// counts, and a hardware capture with measured time stamps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/cost.hpp"
#include "machine/firmware.hpp"
#include "traces/trace.hpp"

namespace linkinit::sim {

// One call on the time line: the accesses it made and when each began.
struct TimedCall {
    std::string name;  // the track: "boot 1"
    uint32_t mmcfgBase = 0;
    std::vector<Access> accesses;
    std::vector<double> startNs;  // when each access began, in ns from the start of the time line
    double endNs = 0;             // when the call ended (its last access done)
    CallEnd end = CallEnd::Returned;  // Unended: marked "the call did not end"
    uint32_t unrecorded = 0;          // accesses made after the last one, not recorded: marked at the end
    uint8_t resetType = 0;  // the reset performed after the call; 0 for none
    double resetNs = 0;     // how long it took; the next call starts after it
};

// How long an access and a reset take.
struct AccessClock {
    std::function<double(const Access&, uint32_t mmcfgBase)> accessNs;
    std::function<double(uint8_t resetType)> resetNs;
};

// One microsecond per access and resets of no length: the time axis counts
// accesses.
AccessClock AccessCountClock();

// The boot-time cost model: each access and reset as long as the model
// estimates it on a board.
AccessClock CostClock(const CostModel& model);

// The boots of a run, one after the other, each followed by the reset it
// asked for (except the last boot, after which the run performed none).
std::vector<TimedCall> TimeRun(const RunResult& run, const AccessClock& clock);

// The Chrome trace-event document ({"traceEvents": [...]}).
nlohmann::json ChromeTrace(const std::vector<TimedCall>& calls, const std::string& title);

}  // namespace linkinit::sim
