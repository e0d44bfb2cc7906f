// The tuning search of revision-0x13 hubs as a call made it: for each link
// end it searched, the field values it stepped through (bits 23:16 of the
// end's field register, from 0xf0 down by 0x10) and the value it left, from
// the call's writes alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/description.hpp"
#include "traces/trace.hpp"

namespace linkinit::sim {

struct TuningSearch {
    LinkEnd end;            // the link end whose field was stepped
    Bdf function;           // its block 0
    uint32_t reg = 0;       // its field register (0x9c on a socket, 0x85c on a hub)
    int steps = 0;          // values stepped through (1 to 16)
    bool chosen = false;    // no step met the stop state: the value was chosen from the recorded steps
    uint8_t value = 0;      // the value the search left in the field
};

std::vector<TuningSearch> TuningSearches(const PlatformDescription& p, const CallTrace& call);

// "socket0.port1 0xb0 (stop state at step 5 of 16)", "socket1.port1 0x72 (chosen after 16 steps)".
std::string TuningText(const TuningSearch& s);
nlohmann::json TuningJson(const PlatformDescription& p, const TuningSearch& s);

}  // namespace linkinit::sim
