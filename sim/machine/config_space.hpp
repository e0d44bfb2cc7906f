// Configuration space of 256 buses x 32 devices x 8 functions, 4 KiB each.
// Registers are kept as little-endian 32-bit words; 8- and 16-bit accesses
// read and write their byte lanes. A function that was never created is not
// present: it reads all ones and drops writes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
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

inline constexpr uint32_t kLineShift = 6;  // 64-byte lines

// What an access of `width` bytes reads where nothing answers.
constexpr uint32_t AllOnes(int width) { return width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFF; }

struct Function {
    std::array<uint32_t, kFunctionSize / 4> words{};
    // Lines that may be nonzero, so that reusing the storage zeroes only those.
    uint64_t dirtyLines = 0;
};

class ConfigSpace {
public:
    ConfigSpace();
    ConfigSpace(const ConfigSpace& other);
    ConfigSpace& operator=(const ConfigSpace& other);
    ConfigSpace(ConfigSpace&&) noexcept = default;
    ConfigSpace& operator=(ConfigSpace&&) noexcept = default;

    // What the registers of a function hold when it is created: zero, unless
    // a test sets a pattern so that a read-modify-write with a wrong clear
    // mask changes a bit it should keep. Copied with the space.
    uint32_t (*initialValue)(Bdf f, uint32_t reg) = nullptr;

    // Creates the function (present, registers as initialValue gives them) if needed.
    Function& Create(Bdf f);
    bool Present(Bdf f) const { return Find(f) != nullptr; }
    void Remove(Bdf f);
    // Removes every function; their storage is kept for the next Create.
    void Clear();

    // The bytes of an access of 1, 2 or 4 bytes at `offset` inside the window,
    // or null when the function is not present or the access runs past its
    // end. The write form marks the lines it touches. Inline: every simulated
    // access comes through here, nearly always with a constant width.
    const uint8_t* RegisterBytes(uint32_t offset, int width) const {
        const Function* fn = FindAt(offset);
        const uint32_t reg = offset & 0xFFF;
        if (!fn || !IsFastWidth(width) || reg + static_cast<uint32_t>(width) > kFunctionSize) return nullptr;
        return reinterpret_cast<const uint8_t*>(fn->words.data()) + reg;
    }
    uint8_t* RegisterBytesForWrite(uint32_t offset, int width) {
        Function* fn = FindAt(offset);
        const uint32_t reg = offset & 0xFFF;
        if (!fn || !IsFastWidth(width) || reg + static_cast<uint32_t>(width) > kFunctionSize) return nullptr;
        const uint32_t last = reg + static_cast<uint32_t>(width) - 1;
        fn->dirtyLines |= (1ull << (reg >> kLineShift)) | (1ull << (last >> kLineShift));
        return reinterpret_cast<uint8_t*>(fn->words.data()) + reg;
    }
    static uint32_t LoadBytes(const uint8_t* bytes, int width) {
        if (width == 4) {
            uint32_t v;
            std::memcpy(&v, bytes, 4);
            return v;
        }
        if (width == 2) {
            uint16_t v;
            std::memcpy(&v, bytes, 2);
            return v;
        }
        return *bytes;
    }
    static void StoreBytes(uint8_t* bytes, int width, uint32_t value) {
        if (width == 4) {
            std::memcpy(bytes, &value, 4);
        } else if (width == 2) {
            const uint16_t v = static_cast<uint16_t>(value);
            std::memcpy(bytes, &v, 2);
        } else {
            *bytes = static_cast<uint8_t>(value);
        }
    }

    // Access by offset inside the 256 MiB window (bus << 20 | dev << 15 | fn << 12 | reg).
    // An absent function reads all ones and drops writes; an access running past
    // the end of a function reaches only what is inside.
    uint32_t Read(uint32_t offset, int width) const {
        if (const uint8_t* bytes = RegisterBytes(offset, width)) return LoadBytes(bytes, width);
        return ReadSlow(FindAt(offset), offset & 0xFFF, width);
    }
    void Write(uint32_t offset, int width, uint32_t value) {
        if (uint8_t* bytes = RegisterBytesForWrite(offset, width)) return StoreBytes(bytes, width, value);
        WriteSlow(FindAt(offset), offset & 0xFFF, width, value);
    }

    // Convenience for building platforms and checking results.
    uint32_t Get32(Bdf f, uint32_t reg) const { return Read(Offset(f, reg), 4); }
    void Set32(Bdf f, uint32_t reg, uint32_t value) { Slot(f), Write(Offset(f, reg), 4, value); }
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
    // The function an offset inside the window falls in.
    static constexpr Bdf FunctionAt(uint32_t offset) {
        return Bdf{static_cast<uint8_t>(offset >> 20), static_cast<uint8_t>((offset >> 15) & 0x1F),
                   static_cast<uint8_t>((offset >> 12) & 7)};
    }

    // Every present function, in bus/device/function order.
    std::vector<Bdf> PresentFunctions() const;
    const Function* Find(Bdf f) const { return FindAt(Offset(f, 0)); }

private:
    // Two levels, so that an empty space is small and cheap to build: a bus
    // table exists only for buses that have a function.
    struct Bus {
        std::array<std::unique_ptr<Function>, 256> functions;
        // Which functions are present, so that clearing and listing visit only those.
        std::array<uint64_t, 4> occupied{};
        void Mark(uint32_t i, bool on) {
            const uint64_t bit = 1ull << (i & 63);
            occupied[i >> 6] = on ? occupied[i >> 6] | bit : occupied[i >> 6] & ~bit;
        }
    };
    const Function* FindAt(uint32_t offset) const {
        const Bus* bus = buses_[(offset >> 20) & 0xFF].get();
        return bus ? bus->functions[(offset >> 12) & 0xFF].get() : nullptr;
    }
    Function* FindAt(uint32_t offset) {
        Bus* bus = buses_[(offset >> 20) & 0xFF].get();
        return bus ? bus->functions[(offset >> 12) & 0xFF].get() : nullptr;
    }

    static constexpr bool IsFastWidth(int width) { return width == 4 || width == 2 || width == 1; }
    Function& Slot(Bdf f);  // Create without handing out the words
    static uint32_t ReadSlow(const Function* fn, uint32_t reg, int width);
    static void WriteSlow(Function* fn, uint32_t reg, int width, uint32_t value);

    std::array<std::unique_ptr<Bus>, 256> buses_;
    std::vector<std::unique_ptr<Function>> spare_;  // storage of removed functions
};

}  // namespace linkinit::sim
