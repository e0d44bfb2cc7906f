// Configuration space of 256 buses x 32 devices x 8 functions, 4 KiB each.
// Registers are kept as little-endian 32-bit words; 8- and 16-bit accesses
// read and write their byte lanes. A function that was never created is not
// present: it reads all ones and drops writes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace linkinit::sim {

struct Bdf {
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;
};

inline constexpr uint32_t kFunctionSize = 0x1000;
inline constexpr uint32_t kWindowSize = 256u * 0x100000u;

constexpr uint32_t FunctionIndex(Bdf f) {
    return (static_cast<uint32_t>(f.bus) << 8) | ((f.device & 0x1Fu) << 3) | (f.function & 7u);
}

struct Function {
    std::array<uint32_t, kFunctionSize / 4> words{};
};

class ConfigSpace {
public:
    ConfigSpace();
    ConfigSpace(const ConfigSpace& other);
    ConfigSpace& operator=(const ConfigSpace& other);
    ConfigSpace(ConfigSpace&&) noexcept = default;
    ConfigSpace& operator=(ConfigSpace&&) noexcept = default;

    // Creates the function (present, registers zero) if needed.
    Function& Create(Bdf f);
    bool Present(Bdf f) const { return functions_[FunctionIndex(f)] != nullptr; }
    void Remove(Bdf f) { functions_[FunctionIndex(f)].reset(); }

    // Access by offset inside the 256 MiB window (bus << 20 | dev << 15 | fn << 12 | reg).
    uint32_t Read(uint32_t offset, int width) const;
    void Write(uint32_t offset, int width, uint32_t value);

    // Convenience for building platforms and checking results.
    uint32_t Get32(Bdf f, uint32_t reg) const { return Read(Offset(f, reg), 4); }
    void Set32(Bdf f, uint32_t reg, uint32_t value) { Create(f), Write(Offset(f, reg), 4, value); }
    uint64_t Get64(Bdf f, uint32_t reg) const {
        return Get32(f, reg) | (static_cast<uint64_t>(Get32(f, reg + 4)) << 32);
    }
    void Set64(Bdf f, uint32_t reg, uint64_t value) {
        Set32(f, reg, static_cast<uint32_t>(value));
        Set32(f, reg + 4, static_cast<uint32_t>(value >> 32));
    }

    static constexpr uint32_t Offset(Bdf f, uint32_t reg) {
        return (static_cast<uint32_t>(f.bus) << 20) | ((f.device & 0x1Fu) << 15) | ((f.function & 7u) << 12) |
               (reg & 0xFFFu);
    }

    // Every present function, in bus/device/function order.
    std::vector<Bdf> PresentFunctions() const;
    const Function* Find(Bdf f) const { return functions_[FunctionIndex(f)].get(); }

private:
    std::vector<std::unique_ptr<Function>> functions_;
};

}  // namespace linkinit::sim
