// Hostile hardware: every register read is answered with the next bytes of
// the fuzz input, whatever was written before, and the caller's options are
// any bytes at all.
//
// Input layout (reads from the front, the block from the back, so that short
// inputs and inserted bytes keep both meaningful):
//   from the front    the value of every read, in the order the module makes
//                     them, little-endian, as many bytes as the read is wide
//                     (8 for the machine-specific register); once the bytes
//                     run out every read returns all ones, as absent hardware
//                     does
//   the last 0x317    the parameter block from +0x000 up to the context
//   bytes             (inputs, options and the unused bytes); a shorter input
//                     is all of it, the bytes it lacks are zero
// The context the block embeds holds garbage when the call begins, and the
// outputs are zero, as the caller supplies them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "invariants.hpp"
#include "traces/trace.hpp"

namespace linkinit::fuzz {

inline constexpr size_t kHostileHeaderBytes = 0x317;

struct CallResult {
    sim::CallTrace trace;
    CallSummary summary;
    std::vector<std::string> problems;
};

CallResult RunHostileInput(const uint8_t* data, size_t size);

// The input that makes the module repeat a recorded call: its block's inputs
// and the values its reads returned. Seeds the hostile corpus from
// plausible platforms.
std::vector<uint8_t> HostileInputFromCall(const sim::CallTrace& call);

}  // namespace linkinit::fuzz
