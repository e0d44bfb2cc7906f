// What the sweep room's files share among themselves (not for its users).
#pragma once

#include <cstdint>
#include <string>

#include "sweep/sweep.hpp"

namespace linkinit::sim::sweep_internal {

// A board file as records and reports name it: "" is the built-in board.
inline std::string BoardName(const std::string& board) { return board.empty() ? "built-in" : board; }

// splitmix64: the sample a seed and an index pick, and a boot's signature.
uint64_t Mix(uint64_t x);

// Why a loop goes round (analysis/loop.hpp's ExplainLoop) as one line of text.
std::string LoopCause(const LoopExplanation& e);

}  // namespace linkinit::sim::sweep_internal
