// libFuzzer target: the board description loader on arbitrary text.
#include <cstdio>
#include <cstdlib>

#include "readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const linkinit::fuzz::ReaderResult r = linkinit::fuzz::RunBoardInput(data, size);
    if (r.problems.empty()) return 0;
    for (const std::string& p : r.problems) std::fprintf(stderr, "invariant: %s\n", p.c_str());
    std::abort();
}
