// Why a configuration that does not converge goes round, as the one line of
// its cause; the explanation itself comes from analysis/loop.hpp.
#include <set>

#include "analysis/report.hpp"
#include "format/hex.hpp"
#include "sweep/internal.hpp"

namespace linkinit::sim::sweep_internal {
namespace {

std::string JoinFirst(const std::vector<std::string>& items, size_t most) {
    std::string out;
    for (size_t i = 0; i < items.size() && i < most; ++i) out += (i ? ", " : "") + items[i];
    if (items.size() > most) out += " and " + std::to_string(items.size() - most) + " more";
    return out;
}

}  // namespace

uint64_t Mix(uint64_t x) {  // splitmix64
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::string LoopCause(const LoopExplanation& e) {
    std::string out;
    if (e.period == 1) {
        out = "exit " + e.exits.back() + ", every boot";
    } else if (e.period > 1) {
        out = "a loop of " + std::to_string(e.period) + " boots (exits " + JoinFirst(e.exits, 8) + ")";
    } else {
        out = "no repeating boots within the limit (last exits " + JoinFirst(e.exits, 8) + ")";
    }
    out += "; reset asked for " + (e.flags.empty() ? std::string("no named outcome bit") : JoinFirst(e.flags, 8));
    std::set<int> speeds;
    for (size_t b = 0; b < e.resetTypes.size(); ++b) {
        if (e.resetTypes[b] == kResetSpeedChange) speeds.insert(e.nextSpeedCodes[b]);
    }
    for (int code : speeds) out += ", speed code " + std::to_string(code);
    if (!e.flipping.empty()) {
        out += "; end-of-boot values differ between the boots of the loop: " + JoinFirst(e.flipping, 4);
    }
    if (!e.reprogrammed.empty()) out += "; reprogrammed every boot: " + JoinFirst(e.reprogrammed, 4);
    if (!e.slowLinks.empty()) out += "; never at operating speed: " + JoinFirst(e.slowLinks, 4);
    if (e.flipping.empty() && e.reprogrammed.empty() && e.slowLinks.empty()) {
        out += "; every boot finds the registers and links as the one before left them (the options alone ask for "
               "the reset)";
    }
    return out;
}

}  // namespace linkinit::sim::sweep_internal
