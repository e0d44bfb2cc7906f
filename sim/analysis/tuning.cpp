#include "analysis/tuning.hpp"

#include "analysis/report.hpp"
#include "format/hex.hpp"
#include "machine/model.hpp"

namespace linkinit::sim {
namespace {

constexpr uint32_t kSocketField = 0x9C;
constexpr uint32_t kHubField = 0x85C;
constexpr unsigned kFieldShift = 16;
constexpr uint8_t kFirstValue = 0xF0;
constexpr uint8_t kStep = 0x10;
constexpr int kSteps = 16;


}  // namespace

std::vector<TuningSearch> TuningSearches(const PlatformDescription& p, const CallTrace& call) {
    std::vector<TuningSearch> out;
    const uint32_t base = call.mmcfgBase();
    for (int n = 0; n < kNodeCount; ++n) {
        if (!p.nodes[n].present) continue;
        for (int port = 0; port < kPortsPerNode; ++port) {
            const LinkEnd end{n, port};
            const Bdf b0 = PortBlock(p, end, 0);
            if (b0.device == kNoBlock) continue;
            const uint32_t reg = NodeIsSocketIndex(n) ? kSocketField : kHubField;
            const uint32_t offset = ConfigSpace::Offset(b0, reg);
            // The field values written, in order; a search is a run that
            // starts at 0xf0 and steps down, maybe ended by the chosen value.
            TuningSearch s{end, b0, reg, 0, false, 0};
            bool found = false;
            for (const Access& a : call.accesses) {
                if (a.op != Op::Write || a.width != 4 || a.address - base != offset) continue;
                const uint8_t field = static_cast<uint8_t>(a.value >> kFieldShift);
                if (field == kFirstValue) {
                    s.steps = 1;
                    s.chosen = false;
                    found = true;
                } else if (found && s.steps < kSteps && !s.chosen &&
                           field == static_cast<uint8_t>(kFirstValue - kStep * s.steps)) {
                    ++s.steps;
                } else if (found && s.steps == kSteps && !s.chosen) {
                    s.chosen = true;
                } else {
                    continue;  // not part of a search
                }
                s.value = field;
            }
            if (found) out.push_back(s);
        }
    }
    return out;
}

std::string TuningText(const TuningSearch& s) {
    return EndName(s.end) + " " + Hex(s.value, 2) +
           (s.chosen ? " (no stop state: chosen from the " + std::to_string(s.steps) + " steps)"
                     : " (stop state at step " + std::to_string(s.steps) + ")");
}

nlohmann::json TuningJson(const PlatformDescription& p, const TuningSearch& s) {
    const std::string where = HexDigits(s.function.bus, 2) + ":" + HexDigits(s.function.device, 2) + "." +
                              HexDigits(s.function.function) + "+" + HexDigits(s.reg, 3);
    return {{"end", EndName(s.end)},      {"register", where},      {"name", RegisterName(p, s.function, s.reg)},
            {"value", Hex(s.value, 2)},     {"steps", s.steps},       {"chosen", s.chosen}};
}

}  // namespace linkinit::sim
