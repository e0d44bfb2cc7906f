// The two readers of users' files under the fuzzer: board descriptions (TOML)
// and register traces. Every refusal must be an InputError; anything else
// that escapes, and any sanitizer report, is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace linkinit::fuzz {

struct ReaderResult {
    bool accepted = false;
    std::vector<std::string> problems;  // empty when the reader behaved
};

// Parses the bytes as a board description; an accepted board is also powered
// on in the device model, which must take any board the reader lets through.
ReaderResult RunBoardInput(const uint8_t* data, size_t size);

// Parses the bytes as a trace; an accepted trace is written back out and read
// again, which must give the same calls (the writer and the reader agree).
ReaderResult RunTraceInput(const uint8_t* data, size_t size);

}  // namespace linkinit::fuzz
