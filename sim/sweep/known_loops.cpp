// What a cause is at root, without what depends on the board; and the known
// reset loops as the README prints them.
#include "sweep/sweep.hpp"

#include "format/hex.hpp"

namespace linkinit::sim {

std::string RootCauseOf(const ConfigResult& r) {
    switch (r.cls) {
        case ConfigClass::Completed:
            return r.ratio ? "" : "completed-no-speed";
        case ConfigClass::Stopped:
            return "stopped-" + HexDigits(r.exitCode, 2);
        case ConfigClass::Fatal:
            return "fatal-" + HexDigits(r.exitCode, 2) + "-" + std::to_string(r.fatalMinor);
        case ConfigClass::Aborted:
            return "aborted";
        case ConfigClass::Invalid:
            return "invalid-board";
        case ConfigClass::NotConverged:
            break;
    }
    std::string out = "loop";
    if (!r.loop || r.loop->period == 0) {
        out += "-no-repeat";
    } else {
        for (const std::string& e : r.loop->exits) {
            // "0xe8: ..." -> "e8"
            const std::string code = e.compare(0, 2, "0x") == 0 ? e.substr(2, 2) : "none";
            out += "-" + code;
        }
    }
    if (r.loop) {
        for (const std::string& f : r.loop->flags) out += "-" + f;
        if (!r.loop->slowLinks.empty()) out += "-slow-links";
        if (!r.loop->flipping.empty()) out += "-flipping";
        if (r.loop->slowLinks.empty() && r.loop->flipping.empty() && r.loop->reprogrammed.empty()) out += "-unchanged";
    }
    return out;
}

std::string KnownLoopsMarkdown() {
    std::string out = "| known loop | how it shows | why | when | what ends it |\n|---|---|---|---|---|\n";
    for (const KnownLoop& k : KnownLoops()) {
        out += std::string("| `") + k.id + "` | " + k.loop + " | " + k.cause + " | " + k.when + " | " + k.ends + " |\n";
    }
    return out;
}

}  // namespace linkinit::sim
