// libFuzzer target: plausible platforms booted through the reset cycle.
#include <cstdio>
#include <cstdlib>

#include "platform.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const linkinit::fuzz::PlatformResult r = linkinit::fuzz::RunPlatformInput(data, size);
    if (r.problems.empty()) return 0;
    for (const std::string& p : r.problems) std::fprintf(stderr, "invariant: %s\n", p.c_str());
    std::abort();
}
