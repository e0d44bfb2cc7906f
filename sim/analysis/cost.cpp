#include "analysis/cost.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "board/input.hpp"
#include "machine/config_space.hpp"
#include "machine/firmware.hpp"
#include "machine/model.hpp"

namespace linkinit::sim {
namespace {

constexpr const char* kKindNames[kAccessKinds] = {"configRead", "configWrite", "msr", "portWrite", "apicRead"};
constexpr double kNsPerMs = 1e6;
// The largest cost a key takes: one second an access, one hour a reset. A
// boot's sum of millions of accesses and its reset then stays a finite
// number of nanoseconds; 1e308 would make it infinite (null in the JSON).
constexpr double kMaxAccessNs = 1e9;
constexpr double kMaxResetMs = 3.6e6;

}  // namespace

const char* AccessKindName(AccessKind kind) { return kKindNames[static_cast<int>(kind)]; }

AccessKind KindOfAccess(const Access& access, uint32_t mmcfgBase) {
    switch (access.op) {
        case Op::Read:
            return access.address - mmcfgBase < kWindowSize ? AccessKind::ConfigRead : AccessKind::ApicRead;
        case Op::Write:
            return access.address - mmcfgBase < kWindowSize ? AccessKind::ConfigWrite : AccessKind::ApicRead;
        case Op::ReadMsr:
        case Op::WriteMsr:
            return AccessKind::Msr;
        case Op::PortOut:
            break;
    }
    return AccessKind::PortWrite;
}

double AccessCostNs(const CostModel& model, const Access& access, uint32_t mmcfgBase) {
    return model.accessNs[static_cast<int>(KindOfAccess(access, mmcfgBase))];
}

double ResetCostNs(const CostModel& model, uint8_t resetType) {
    if (resetType == kResetNone) return 0;
    return resetType == kResetSpeedChange ? model.resetType2Ns : model.resetType1Ns;
}

std::vector<std::string> CostKeyNames() {
    std::vector<std::string> out;
    for (const char* k : kKindNames) out.push_back(std::string(k) + "Ns");
    out.emplace_back("resetType1Ms");
    out.emplace_back("resetType2Ms");
    return out;
}

double MaxCostValue(std::string_view key) {
    return key == "resetType1Ms" || key == "resetType2Ms" ? kMaxResetMs : kMaxAccessNs;
}

bool SetCostValue(CostModel& model, std::string_view key, double value) {
    if (!std::isfinite(value) || value < 0 || value > MaxCostValue(key)) return false;
    for (int k = 0; k < kAccessKinds; ++k) {
        if (key == std::string(kKindNames[k]) + "Ns") {
            model.accessNs[k] = value;
            return true;
        }
    }
    if (key == "resetType1Ms") {
        model.resetType1Ns = value * kNsPerMs;
    } else if (key == "resetType2Ms") {
        model.resetType2Ns = value * kNsPerMs;
    } else {
        return false;
    }
    return true;
}

double GetCostValue(const CostModel& model, std::string_view key) {
    for (int k = 0; k < kAccessKinds; ++k) {
        if (key == std::string(kKindNames[k]) + "Ns") return model.accessNs[k];
    }
    if (key == "resetType1Ms") return model.resetType1Ns / kNsPerMs;
    if (key == "resetType2Ms") return model.resetType2Ns / kNsPerMs;
    return 0;
}

void ApplyCostValue(CostModel& model, const std::string& file, int line, std::string_view key, double value) {
    const std::string name = "cost." + std::string(key);
    const std::vector<std::string> keys = CostKeyNames();
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
        std::string known;
        for (const std::string& k : keys) known += (known.empty() ? "" : ", ") + k;
        throw InputError(file, line, name, "unknown key (known: " + known + ")");
    }
    if (!SetCostValue(model, key, value)) {
        const bool reset = MaxCostValue(key) == kMaxResetMs;
        throw InputError(file, line, name,
                         reset ? "expected a cost from 0 to 3600000 ms (an hour a reset)"
                               : "expected a cost from 0 to 1000000000 ns (a second an access)");
    }
}

BootCost CostOfBoot(const CostModel& model, const CallTrace& trace, uint8_t resetType) {
    BootCost c;
    const uint32_t base = trace.mmcfgBase();
    for (const Access& a : trace.accesses) ++c.count[static_cast<int>(KindOfAccess(a, base))];
    for (int k = 0; k < kAccessKinds; ++k) {
        c.accessNs[k] = static_cast<double>(c.count[k]) * model.accessNs[k];
        c.accessesNs += c.accessNs[k];
    }
    // A halted or aborted call asks for nothing, whatever the block says.
    c.resetNs = trace.end == CallEnd::Returned ? ResetCostNs(model, resetType) : 0;
    c.totalNs = c.accessesNs + c.resetNs;
    return c;
}

std::vector<PhaseCost> CostByPhase(const CostModel& model, const CallTrace& trace) {
    std::vector<PhaseCost> phases;
    const uint32_t base = trace.mmcfgBase();
    size_t at = 0;
    for (const Access& a : trace.accesses) {
        if (a.op == Op::PortOut || phases.empty()) {
            const uint8_t code = a.op == Op::PortOut ? static_cast<uint8_t>(a.value) : 0;
            at = 0;
            while (at < phases.size() && phases[at].code != code) ++at;
            if (at == phases.size()) phases.push_back(PhaseCost{code, 0, 0});
        }
        ++phases[at].accesses;
        phases[at].ns += AccessCostNs(model, a, base);
    }
    return phases;
}

RunCost CostOfRun(const CostModel& model, const RunResult& run) {
    RunCost r;
    for (const BootRecord& b : run.boots) {
        r.boots.push_back(CostOfBoot(model, b.trace, b.resetType));
        const BootCost& c = r.boots.back();
        for (int k = 0; k < kAccessKinds; ++k) {
            r.total.count[k] += c.count[k];
            r.total.accessNs[k] += c.accessNs[k];
        }
        r.total.accessesNs += c.accessesNs;
        r.total.resetNs += c.resetNs;
        r.total.totalNs += c.totalNs;
    }
    return r;
}

std::string FormatDuration(double ns) {
    struct Unit {
        double scale;
        const char* name;
    };
    static const Unit kUnits[] = {{1e9, "s"}, {1e6, "ms"}, {1e3, "us"}, {1, "ns"}};
    for (const Unit& u : kUnits) {
        if (ns >= u.scale || u.scale == 1) {
            char b[32];
            std::snprintf(b, sizeof b, "%.3g %s", ns / u.scale, u.name);
            return b;
        }
    }
    return "";
}

}  // namespace linkinit::sim
