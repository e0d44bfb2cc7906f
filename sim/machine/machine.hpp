// The simulated platform as the processor sees it: the configuration window,
// the model-specific registers, the local APIC page and the I/O ports.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "machine/config_space.hpp"
#include "machine/hardware.hpp"

namespace linkinit::sim {

inline constexpr uint32_t kDefaultMmcfgBase = 0xE0000000;
inline constexpr uint32_t kMsrApicBase = 0x1B;
inline constexpr uint64_t kPowerOnApicBase = 0xFEE00900;  // base 0xFEE00000, enabled, boot processor
inline constexpr uint32_t kApicIdOffset = 0x20;
inline constexpr uint32_t kApicPageBytes = 0x1000;

// The address of the local APIC page an IA32_APIC_BASE value selects.
constexpr uint32_t ApicPageOf(uint64_t apicBaseMsr) {
    return static_cast<uint32_t>(apicBaseMsr) & ~(kApicPageBytes - 1);
}

struct ConfigWrite {
    Bdf function;
    uint32_t reg;
    int width;
    uint32_t value;
};

class Machine : public Hardware {
public:
    Machine();

    uint32_t mmcfgBase = kDefaultMmcfgBase;
    ConfigSpace config;
    std::map<uint32_t, uint64_t> msrs;
    uint32_t apicIdRegister = 0;  // the local APIC ID register (ID in bits 31:24)
    std::vector<std::pair<uint16_t, uint8_t>> portLog;
    // Called after every configuration write has been stored; a device model
    // uses it to make registers act on writes.
    std::function<void(Machine&, const ConfigWrite&)> onConfigWrite;
    // Loads and stores that hit neither the window nor the APIC page.
    uint64_t strayAccesses = 0;

    // Inline: the window is where nearly every access goes, and the backend
    // calls these directly (no virtual dispatch) when the hardware is a Machine.
    uint32_t Load(uint32_t address, int width) override {
        const uint32_t offset = address - mmcfgBase;
        if (offset < kWindowSize) return config.Read(offset, width);
        return LoadOutsideWindow(address, width);
    }
    void Store(uint32_t address, int width, uint32_t value) override {
        const uint32_t offset = address - mmcfgBase;
        if (offset < kWindowSize) {
            config.Write(offset, width, value);
            AfterConfigWrite(offset, width, value);
            return;
        }
        StoreOutsideWindow(address);
    }
    uint64_t ReadMsr(uint32_t msr) override;
    void WriteMsr(uint32_t msr, uint64_t value) override;
    void PortOut(uint16_t port, uint8_t value) override;

    bool InWindow(uint32_t address) const { return address - mmcfgBase < kWindowSize; }
    uint32_t ApicBase() const;

    // What follows a configuration write that has been stored (at `offset`
    // inside the window): the hook, when one is set.
    void AfterConfigWrite(uint32_t offset, int width, uint32_t value) {
        if (onConfigWrite) NotifyConfigWrite(offset, width, value);
    }

private:
    uint32_t LoadOutsideWindow(uint32_t address, int width);
    void StoreOutsideWindow(uint32_t address);
    void NotifyConfigWrite(uint32_t offset, int width, uint32_t value);
};

}  // namespace linkinit::sim
