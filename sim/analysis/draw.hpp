// A board's topology as a Graphviz picture: the sockets and hubs with their
// revisions and buses, the boot socket, every link with its state and ratio
// at power-on and, after a run, at the run's end, the port each hub faces the
// other hub with; after a run, the nodes are coloured by the run's outcome.
#pragma once

#include <string>

#include "board/description.hpp"
#include "machine/firmware.hpp"
#include "machine/machine.hpp"

namespace linkinit::sim {

// What a run left: its result and the machine at its end.
struct RunEnd {
    const RunResult* run = nullptr;
    const Machine* machine = nullptr;
};

// Graphviz DOT of the board at power-on, and at the end of `after` when given.
std::string TopologyDot(const PlatformDescription& p, const RunEnd* after = nullptr);

// The fill colour of the nodes for a run's outcome.
const char* OutcomeColour(RunOutcome outcome);

// SVG from DOT through Graphviz's `dot` on the PATH. False (and `error` set)
// when dot is missing or fails.
bool DotToSvg(const std::string& dot, std::string& svg, std::string& error);

}  // namespace linkinit::sim
