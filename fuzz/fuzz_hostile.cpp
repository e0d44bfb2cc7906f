// libFuzzer target: the module against hostile hardware and options.
#include <cstdio>
#include <cstdlib>

#include "hostile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const linkinit::fuzz::CallResult r = linkinit::fuzz::RunHostileInput(data, size);
    if (r.problems.empty()) return 0;
    for (const std::string& p : r.problems) std::fprintf(stderr, "invariant: %s\n", p.c_str());
    std::abort();
}
