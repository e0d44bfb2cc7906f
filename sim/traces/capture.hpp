// Captures recorded on a board by the recording build of the bare-metal
// primitives (include/linkinit/capture.h, docs/capture-format.md), read into
// the simulator's call traces so that replay and the trace tools take them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/timeline.hpp"
#include "board/input.hpp"
#include "traces/trace.hpp"

namespace linkinit::sim {

struct Capture {
    std::string file;      // where it was read from
    CallTrace call;        // host-address, the block before and after, every recorded access, the ending
    bool stamped = false;  // call.stamps holds the time-stamp counter of each access
    uint32_t capacity = 0; // records the buffer had room for
    uint32_t dropped = 0;  // accesses made once the buffer was full (also in call.unrecorded)
    // What the reader doubts or lacks, for the user: the call did not end,
    // the time stamps went backwards (and were dropped).
    std::vector<std::string> warnings;
};

// The capture in `bytes` (the buffer from its header; bytes past the last
// record are ignored, so a dump of the whole buffer reads as well). Throws
// InputError, naming `file`, for anything that is not a whole version-1
// capture. A capture taken while the call ran (state 1) reads as a call that
// did not end (CallEnd::Unended, no block after it), with a warning; time
// stamps that go backwards are dropped, with a warning.
Capture ParseCapture(const std::string& bytes, const std::string& file);
Capture LoadCaptureFile(const std::string& path);  // "-" reads standard input

// Whether every capture has time stamps to time it by.
bool CapturesStamped(const std::vector<Capture>& captures);

// Captures on a time line, one call after the other. With time stamps in
// every capture, each access at its measured time: the counter's ticks since
// the call's first access, at `tscMHz` million ticks a second; a call ends at
// its last access (its length is not measured). Otherwise the access-count
// clock: one microsecond an access. The reset the block asked for after each
// call but the last is shown without a length.
std::vector<TimedCall> TimeCaptures(const std::vector<Capture>& captures, double tscMHz);

// A buffer of a million records with time stamps is 24 MiB.
inline constexpr size_t kCaptureFileLimit = 64u << 20;

}  // namespace linkinit::sim
