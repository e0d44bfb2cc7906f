/*
 * Keeps functions in buses that are allocated on first use, with a bitmap of occupied slots beside
 * each bus's slots. Removed functions go to a spare list and are reused, and each function's
 * dirtyLines mask records which lines may be nonzero, so reuse clears only those. Any code that
 * changes registers must therefore mark the lines it touches.
 */
#include "machine/config_space.hpp"

#include <algorithm>
#include <cstring>

namespace linkinit::sim {

ConfigSpace::ConfigSpace() = default;

// Spare functions are not copied. The occupied bits must be copied along with the slots, because
// Clear finds functions through them alone.
ConfigSpace::ConfigSpace(const ConfigSpace& other) : initialValue(other.initialValue) {
    for (size_t b = 0; b < buses_.size(); ++b) {
        if (!other.buses_[b]) continue;
        buses_[b] = std::make_unique<Bus>();
        buses_[b]->occupied = other.buses_[b]->occupied;
        for (size_t f = 0; f < 256; ++f) {
            if (other.buses_[b]->functions[f]) {
                buses_[b]->functions[f] = std::make_unique<Function>(*other.buses_[b]->functions[f]);
            }
        }
    }
}

ConfigSpace& ConfigSpace::operator=(const ConfigSpace& other) {
    if (this != &other) *this = ConfigSpace(other);
    return *this;
}

Function& ConfigSpace::Slot(Bdf f) {
    auto& bus = buses_[f.bus];
    if (!bus) bus = std::make_unique<Bus>();
    // Drops the bus and leaves device * 8 + function, so device 2, function 1 is index 17.
    const uint32_t index = (Offset(f, 0) >> 12) & 0xFF;
    auto& slot = bus->functions[index];
    if (!slot) {
        bus->Mark(index, true);
        if (spare_.empty()) {
            slot = std::make_unique<Function>();
        } else {
            slot = std::move(spare_.back());
            spare_.pop_back();
            auto* bytes = reinterpret_cast<uint8_t*>(slot->words.data());
            // Each pass zeroes the line of the lowest set bit, then d &= d - 1 removes that bit. A
            // line missing from the mask would carry old register values into the new function.
            for (uint64_t d = slot->dirtyLines; d; d &= d - 1) {
                std::memset(bytes + (static_cast<uint32_t>(__builtin_ctzll(d)) << kLineShift), 0, 1u << kLineShift);
            }
            slot->dirtyLines = 0;
        }
        if (initialValue != nullptr) {
            for (uint32_t w = 0; w < slot->words.size(); ++w) slot->words[w] = initialValue(f, w * 4);
            // The fill may have touched any line, so all count as dirty.
            slot->dirtyLines = ~0ull;
        }
    }
    return *slot;
}

Function& ConfigSpace::Create(Bdf f) {
    Function& fn = Slot(f);
    fn.dirtyLines = ~0ull;  // the caller may change the words directly
    return fn;
}

// The function keeps its contents and dirty mask on the spare list until Slot reuses it. Moving
// the pointer out leaves the slot null, which is what makes it absent.
void ConfigSpace::Remove(Bdf f) {
    Bus* bus = buses_[f.bus].get();
    if (!bus) return;
    const uint32_t index = (Offset(f, 0) >> 12) & 0xFF;
    auto& slot = bus->functions[index];
    if (slot) spare_.push_back(std::move(slot));
    bus->Mark(index, false);
}

void ConfigSpace::Clear() {
    for (auto& bus : buses_) {
        if (!bus) continue;
        for (uint32_t word = 0; word < bus->occupied.size(); ++word) {
            // Visits only set bits: bit 5 of word 1 is slot 69. Each set bit must have a function
            // behind it, or a null pointer would reach the spare list and Slot would later
            // dereference it.
            for (uint64_t bits = bus->occupied[word]; bits; bits &= bits - 1) {
                auto& slot = bus->functions[word * 64 + static_cast<uint32_t>(__builtin_ctzll(bits))];
                spare_.push_back(std::move(slot));
            }
            bus->occupied[word] = 0;
        }
    }
}

uint32_t ConfigSpace::ReadSlow(const Function* fn, uint32_t reg, int width) {
    if (!fn) return AllOnes(width);
    const auto* bytes = reinterpret_cast<const uint8_t*>(fn->words.data()) + reg;
    if (reg + static_cast<uint32_t>(width) <= kFunctionSize) {
        if (width == 2) {
            uint16_t v;
            std::memcpy(&v, bytes, 2);
            return v;
        }
        if (width == 1) return *bytes;
    }
    // An access running past the end of the function reads only what is inside.
    uint32_t value = 0;
    // The bytes past the end stay zero in value, unlike the all ones of an absent function.
    std::memcpy(&value, bytes, std::min<uint32_t>(static_cast<uint32_t>(width), kFunctionSize - reg));
    return value;
}

void ConfigSpace::WriteSlow(Function* fn, uint32_t reg, int width, uint32_t value) {
    if (!fn) return;
    // Index of the last byte actually written, cut off at the end of the function.
    const uint32_t last = std::min<uint32_t>(reg + static_cast<uint32_t>(width), kFunctionSize) - 1;
    // An access of up to 4 bytes crosses at most one line boundary, so marking its first and last
    // line covers it.
    fn->dirtyLines |= (1ull << (reg >> kLineShift)) | (1ull << (last >> kLineShift));
    auto* bytes = reinterpret_cast<uint8_t*>(fn->words.data()) + reg;
    std::memcpy(bytes, &value, last - reg + 1);
}

std::vector<Bdf> ConfigSpace::PresentFunctions() const {
    std::vector<Bdf> out;
    for (uint32_t b = 0; b < buses_.size(); ++b) {
        if (!buses_[b]) continue;
        for (uint32_t i = 0; i < 256; ++i) {
            if (buses_[b]->functions[i]) {
                // The slot index splits back into device and function: 26 is device 3, function 2.
                out.push_back(Bdf{static_cast<uint8_t>(b), static_cast<uint8_t>(i >> 3), static_cast<uint8_t>(i & 7)});
            }
        }
    }
    return out;
}

}  // namespace linkinit::sim
