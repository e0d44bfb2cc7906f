// Comparing two states of the simulated configuration space register by
// register, for tests that promise a run leaves registers alone.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "machine/config_space.hpp"

namespace linkinit::testing {

struct RegisterName {
    sim::Bdf function;
    uint32_t reg;
};

// Every 32-bit register of a function present before or after whose value
// differs, as "bb:dd.f+rrr before after"; a function present on one side only
// reads all ones on the other. The registers in `ignored` are left out.
inline std::vector<std::string> ChangedRegisters(const sim::ConfigSpace& before, const sim::ConfigSpace& after,
                                                 const std::vector<RegisterName>& ignored = {}) {
    std::vector<sim::Bdf> functions = before.PresentFunctions();
    for (const sim::Bdf& f : after.PresentFunctions()) {
        if (!before.Present(f)) functions.push_back(f);
    }
    std::vector<std::string> out;
    for (const sim::Bdf& f : functions) {
        for (uint32_t reg = 0; reg < sim::kFunctionSize; reg += 4) {
            bool skip = false;
            for (const RegisterName& r : ignored) {
                skip = skip || (sim::FunctionIndex(r.function) == sim::FunctionIndex(f) && r.reg == reg);
            }
            const uint32_t was = before.Get32(f, reg);
            const uint32_t now = after.Get32(f, reg);
            if (skip || was == now) continue;
            char line[48];
            std::snprintf(line, sizeof line, "%02x:%02x.%x+%03x %08x %08x", f.bus, f.device, f.function, reg, was,
                          now);
            out.push_back(line);
        }
    }
    return out;
}

}  // namespace linkinit::testing
