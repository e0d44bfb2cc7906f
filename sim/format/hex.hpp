// Hex text for the host tools: lowercase digits, zero-padded to a width.
// Every report, message and record the tools write spells numbers this way,
// so that a code reads the same ("0xe9") wherever it appears.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace linkinit::sim {

// "2a" for (0x2a, 1), "0000002a" for (0x2a, 8); wider values keep all digits.
inline std::string HexDigits(uint64_t value, int digits = 1) {
    char b[16];
    const size_t n = static_cast<size_t>(std::to_chars(b, b + sizeof b, value, 16).ptr - b);
    std::string out(digits > static_cast<int>(n) ? static_cast<size_t>(digits) - n : 0, '0');
    return out.append(b, n);
}

// The same after "0x": "0xe9" for (0xe9, 2).
inline std::string Hex(uint64_t value, int digits = 1) { return "0x" + HexDigits(value, digits); }

// Two digits per byte, in order, with no prefix: "0a1b2c".
inline std::string HexBytes(const std::vector<uint8_t>& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) out += HexDigits(b, 2);
    return out;
}

}  // namespace linkinit::sim
