#include "core/access.hpp"

namespace linkinit {
namespace {

// A double word at any address: x86 stores it in one move whatever the
// alignment (the context sits at an odd offset of the caller's block).
struct __attribute__((packed)) UnalignedWord {
    uint32_t value;
};

}  // namespace

void FillMemory(void* destination, uint32_t value, uint32_t count, uint8_t unit) {
    // The unit's value repeated over a double word: a fill of any unit is
    // then that word again and again and its first bytes at the end, so the
    // bulk goes in double-word stores (the entry zeroes the 619-byte context
    // on every call: in double words it takes a quarter of the stores).
    uint32_t pattern;
    switch (unit) {
        case 4: pattern = value; break;
        case 2: pattern = (value & 0xFFFF) * 0x00010001u; break;
        case 1: pattern = (value & 0xFF) * 0x01010101u; break;
        default: return;
    }
    // volatile keeps the compiler from turning the loops into a library call.
    auto* p = static_cast<volatile uint8_t*>(destination);
    const uint32_t bytes = count & ~(unit - 1u);
    // The loop tests its count at the bottom: four instructions a double word.
    if (uint32_t words = bytes / 4; words != 0) {
        do {
            reinterpret_cast<volatile UnalignedWord*>(p)->value = pattern;
            p += 4;
        } while (--words != 0);
    }
    for (uint32_t tail = bytes % 4; tail != 0; --tail, pattern >>= 8) *p++ = static_cast<uint8_t>(pattern);
}

uint64_t ShiftLeft64(uint32_t low, uint32_t high, uint32_t count) {
    if (count >= 64) return 0;
    const uint64_t value = (static_cast<uint64_t>(high) << 32) | low;
    return value << count;
}

}  // namespace linkinit
