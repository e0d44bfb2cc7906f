// Plausible platforms: the fuzz input decides a topology, the nodes, the
// links and the caller's options; the simulator's device model builds the
// board from that description and the calling firmware boots it through its
// reset cycle, so the module reaches its deep phases. Every call of the
// cycle is checked against the same invariants as the hostile target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/description.hpp"
#include "invariants.hpp"
#include "machine/firmware.hpp"

namespace linkinit::fuzz {

inline constexpr int kMaxBoots = 6;

// The board an input stands for (any input makes one).
sim::PlatformDescription PlatformFromInput(const uint8_t* data, size_t size);

struct PlatformResult {
    sim::PlatformDescription platform;
    sim::RunResult run;
    std::vector<CallSummary> summaries;  // one per boot
    std::vector<std::string> problems;   // "boot N: ..."
};

PlatformResult RunPlatformInput(const uint8_t* data, size_t size);

}  // namespace linkinit::fuzz
