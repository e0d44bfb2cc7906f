// What the module found when it stopped: the node, port or link behind a
// fatal code, read from the module's own records in the block after the
// call (present, trained, peer, identifiers). The status and error
// registers name the check that failed, not where: socket 0's and socket 1's
// link down leave the same values. The block is in every trace, so a call
// replayed from a board capture says the same as a simulated run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/description.hpp"
#include "traces/trace.hpp"

namespace linkinit::sim {

struct StopFinding {
    uint8_t code = 0;   // the fatal code and minor the finding is for
    uint8_t minor = 0;
    std::string text;   // "socket0.port0: link not up"; empty when the block tells nothing
    std::vector<LinkEnd> ports;  // the ports it names (the board's links of these are looked up)
};

// The fatal code and minor of a call that halted: its last write of hub 0's
// error register (00:14.1+0a0); false when it made none.
bool FatalCodeOfCall(const CallTrace& call, uint8_t& code, uint8_t& minor);

// From the block after the call (`hostOut`, the block at `hostAddress`).
StopFinding FindStopCause(const std::vector<uint8_t>& hostOut, uint32_t hostAddress, uint8_t code, uint8_t minor);
StopFinding FindStopCause(const CallTrace& call);  // code and minor from the call's error register write

// Where the ports lie on a described board: "link[2] to socket1.port0",
// "no link on the board", one per port.
std::vector<std::string> StopOnBoard(const PlatformDescription& p, const StopFinding& f);

// "socket0.port0: link not up (link[2] to socket1.port0)", or "" when
// nothing was found; the board part only with a board.
std::string StopText(const StopFinding& f, const PlatformDescription* board);
// {"text", "ports": ["socket0.port0"], "board": ["link[2] to socket1.port0"]}
nlohmann::json StopJson(const StopFinding& f, const PlatformDescription* board);

}  // namespace linkinit::sim
