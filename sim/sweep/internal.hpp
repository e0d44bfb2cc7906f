// What the sweep room's files share among themselves (not for its users).
#pragma once

#include <cstdint>
#include <string>

#include "sweep/sweep.hpp"

namespace linkinit::sim::sweep_internal {

// splitmix64: the sample a seed and an index pick, and a boot's signature.
uint64_t Mix(uint64_t x);

// The end-of-boot registers of a run that did not converge, and why its
// loop goes round; and that as one line of text.
LoopExplanation ExplainLoop(const PlatformDescription& p, const Sweep& sweep, SweepWorker& worker, EntryFunction entry,
                            uint32_t hostAddress);
std::string LoopCause(const LoopExplanation& e);

}  // namespace linkinit::sim::sweep_internal
