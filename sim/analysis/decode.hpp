// What the module left on a stopped board, in words: a progress code from
// the debug port, or the hub 0 status (00:14.1+09c) or error (+0a0) register
// as a PCI tool reads it. Every word comes from the module's own code table
// (linkinit/codes.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace linkinit::sim {

enum class DecodeKind : uint8_t { Progress, Status, Error };

// One byte of a value and what it means.
struct DecodedField {
    std::string role;  // "phase", "step", "sub-step", "detail", "code", "minor", ...
    uint8_t value = 0;
    std::string name;     // the code's short name, when it has one
    std::string meaning;  // "" when the byte holds nothing (0 below the last level set)
    bool known = true;    // false: a value the module never leaves there
    std::string check;    // what to look at on the board when the byte holds this value ("" none)
};

struct Decoded {
    std::string input;
    DecodeKind kind = DecodeKind::Progress;
    uint32_t value = 0;
    std::vector<DecodedField> fields;
    std::string summary;           // one line
    std::vector<std::string> check;  // what to look at on the board (also those of the fields)
    bool known = true;               // every field is a value the module leaves
};

// Reads "a4", "0xa4" (a progress code), "a4011800" (a register: the status
// register when byte 3 is a progress or exit code, the error register when it
// is a fatal code or zero), or with the register named: "status=...",
// "9c=...", "error=...", "a0=...", "progress=...", "post=...". Throws
// InputError for text that is not such a value.
Decoded DecodeValue(const std::string& text);

Decoded DecodeProgress(uint8_t code);
Decoded DecodeStatus(uint32_t value);
Decoded DecodeError(uint32_t value);

// The lines of what to check wrapped at `width` columns between words (0: not at all).
std::string DecodedText(const Decoded& d, size_t width = 0);
nlohmann::json DecodedJson(const Decoded& d);

}  // namespace linkinit::sim
