// Why a run that does not converge goes round: the boots that repeat, the
// exits and outcome bits that ask for the reset, the registers that differ
// between the boots of the loop or that every boot reprograms, the links
// never at operating speed; and the known reset loops, each with what ends
// it. `run` and the sweeps explain a loop with these, and the known-loops
// table is kept here only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/description.hpp"
#include "machine/call.hpp"
#include "machine/firmware.hpp"

namespace linkinit::sim {

// The shortest tail of the boots that repeats the boots before it: boots
// `first` .. end (from 0) each did exactly what the boot `period` before it
// did (every access, the outcome, the reset asked for). Period 0: no repeat.
struct BootRepeat {
    int period = 0;
    int first = 0;  // the first boot that repeats an earlier one
};
BootRepeat RepeatingBoots(const RunResult& run);

struct LoopExplanation {
    int period = 0;                         // boots per turn; 0: no repeat within the boots run
    std::vector<std::string> exits;         // the exit of each boot of the turn, in order
    std::vector<std::string> flags;         // outcome bits of the turn that ask for the reset
    std::vector<int> resetTypes;            // the reset each boot of the turn asks for
    std::vector<int> nextSpeedCodes;        // and the speed code it asks for
    std::vector<std::string> flipping;      // registers whose end-of-boot values differ in the turn
    std::vector<std::string> reprogrammed;  // registers that every boot of the turn changes
    std::vector<std::string> slowLinks;     // links up but not at operating speed in the last boot
};

// Runs the board again on `machine` into `run` (its records are reused),
// keeping every register's end-of-boot value, and says why the loop goes
// round.
LoopExplanation ExplainLoop(const PlatformDescription& p, int maxBoots, Machine& machine, RunResult& run,
                            EntryFunction entry, uint32_t hostAddress = kDefaultHostAddress);

// A reset loop the module makes by following its rules with the inputs
// given: every one found on the example boards. What to change to end it is
// worked out for the board at hand (MatchKnownLoop).
struct KnownLoop {
    const char* id;     // "assumed-speed-automatic"
    const char* loop;   // how it shows: the exit, the reset, what the links do
    const char* cause;  // why the module asks for the reset every boot
    const char* when;   // the inputs and board values it takes
    const char* ends;   // what ends it, in general
};
const std::vector<KnownLoop>& KnownLoops();

struct KnownLoopMatch {
    const KnownLoop* row = nullptr;  // null: no known loop
    std::vector<std::string> endIt;  // assignments that end it on this board ("assumeRequestedSpeed=0")
};
KnownLoopMatch MatchKnownLoop(const PlatformDescription& p, const LoopExplanation& e);

// The explanation in words, one line per fact ("exit 0xe8 every boot: ...").
std::vector<std::string> LoopLines(const LoopExplanation& e);
// The explanation's facts as JSON, in the order the sweep records keep them.
nlohmann::ordered_json LoopFactsJson(const LoopExplanation& e);
// The facts, where the loop starts and the match, as the JSON of `run`.
nlohmann::json LoopJson(const LoopExplanation& e, const KnownLoopMatch& match, const BootRepeat& repeat);

}  // namespace linkinit::sim
