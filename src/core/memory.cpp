#include "core/access.hpp"

namespace linkinit {

void FillMemory(void* destination, uint32_t value, uint32_t count, uint8_t unit) {
    // volatile keeps the compiler from turning the loop into a library call.
    switch (unit) {
        case 4: {
            auto* p = static_cast<volatile uint32_t*>(destination);
            for (uint32_t i = 0; i < count / 4; ++i) p[i] = value;
            break;
        }
        case 2: {
            auto* p = static_cast<volatile uint16_t*>(destination);
            for (uint32_t i = 0; i < count / 2; ++i) p[i] = static_cast<uint16_t>(value);
            break;
        }
        case 1: {
            auto* p = static_cast<volatile uint8_t*>(destination);
            for (uint32_t i = 0; i < count; ++i) p[i] = static_cast<uint8_t>(value);
            break;
        }
        default:
            break;
    }
}

uint64_t ShiftLeft64(uint32_t low, uint32_t high, uint32_t count) {
    if (count >= 64) return 0;
    const uint64_t value = (static_cast<uint64_t>(high) << 32) | low;
    return value << count;
}

}  // namespace linkinit
