/*
 * Stores configuration space as a flat table with one slot per possible function, where a null
 * slot means the function is absent. Create fills a slot, and Read and Write find it from the
 * upper bits of the window offset, then copy bytes within its 4 KiB. Copies are deep, so two
 * spaces share no registers.
 */
#include "config_space.hpp"

#include <cstring>

namespace linkinit::sim {

ConfigSpace::ConfigSpace() : functions_(256 * 32 * 8) {}

// The slots are unique_ptrs, so each present function is cloned and absent ones stay null.
ConfigSpace::ConfigSpace(const ConfigSpace& other) : functions_(other.functions_.size()) {
    for (size_t i = 0; i < functions_.size(); ++i) {
        if (other.functions_[i]) functions_[i] = std::make_unique<Function>(*other.functions_[i]);
    }
}

ConfigSpace& ConfigSpace::operator=(const ConfigSpace& other) {
    // Builds the full copy first and then moves it in, so a failed allocation leaves this object
    // unchanged.
    if (this != &other) *this = ConfigSpace(other);
    return *this;
}

Function& ConfigSpace::Create(Bdf f) {
    auto& slot = functions_[FunctionIndex(f)];
    if (!slot) slot = std::make_unique<Function>();
    return *slot;
}

uint32_t ConfigSpace::Read(uint32_t offset, int width) const {
    // The offset must be below kWindowSize; the slot index is not checked.
    const Function* fn = functions_[offset >> 12].get();
    if (!fn) return width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFF;
    const uint32_t reg = offset & 0xFFF;
    const auto* bytes = reinterpret_cast<const uint8_t*>(fn->words.data());
    uint32_t value = 0;
    // An access running past the end of the function reads only what is inside.
    const uint32_t n = reg + static_cast<uint32_t>(width) <= kFunctionSize ? static_cast<uint32_t>(width)
                                                                           : kFunctionSize - reg;
    std::memcpy(&value, bytes + reg, n);
    return value;
}

void ConfigSpace::Write(uint32_t offset, int width, uint32_t value) {
    Function* fn = functions_[offset >> 12].get();
    if (!fn) return;
    const uint32_t reg = offset & 0xFFF;
    auto* bytes = reinterpret_cast<uint8_t*>(fn->words.data());
    // A 4-byte write at 0xFFE stores only the two low bytes of value.
    const uint32_t n = reg + static_cast<uint32_t>(width) <= kFunctionSize ? static_cast<uint32_t>(width)
                                                                           : kFunctionSize - reg;
    std::memcpy(bytes + reg, &value, n);
}

std::vector<Bdf> ConfigSpace::PresentFunctions() const {
    std::vector<Bdf> out;
    for (uint32_t i = 0; i < functions_.size(); ++i) {
        if (functions_[i]) {
            // Undoes FunctionIndex: 0x109 becomes bus 1, device 1, function 1.
            out.push_back(Bdf{static_cast<uint8_t>(i >> 8), static_cast<uint8_t>((i >> 3) & 0x1F),
                              static_cast<uint8_t>(i & 7)});
        }
    }
    return out;
}

}  // namespace linkinit::sim
