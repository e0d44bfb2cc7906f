/*
 * Routes each memory access by address: the configuration window first, then the 4 KiB APIC page,
 * and anything else counts as stray. MSRs live in a map that also decides where the APIC page
 * lies, and port writes are only logged.
 */
#include "machine.hpp"

namespace linkinit::sim {

Machine::Machine() { msrs[kMsrApicBase] = kDefaultApicBase; }

uint32_t Machine::ApicBase() const {
    auto it = msrs.find(kMsrApicBase);
    // The low 12 bits of the MSR are not address bits, so they are masked off.
    return it == msrs.end() ? 0 : static_cast<uint32_t>(it->second) & 0xFFFFF000u;
}

uint32_t Machine::Load(uint32_t address, int width) {
    if (InWindow(address)) return config.Read(address - mmcfgBase, width);
    // The unsigned subtraction wraps for addresses below the base, so one comparison checks both
    // ends of the page.
    if (address - ApicBase() < 0x1000) {
        return address - ApicBase() == kApicIdOffset ? apicIdRegister : 0;
    }
    ++strayAccesses;
    return width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFF;
}

void Machine::Store(uint32_t address, int width, uint32_t value) {
    if (InWindow(address)) {
        const uint32_t offset = address - mmcfgBase;
        config.Write(offset, width, value);
        if (onConfigWrite) {
            const Bdf f{static_cast<uint8_t>(offset >> 20), static_cast<uint8_t>((offset >> 15) & 0x1F),
                        static_cast<uint8_t>((offset >> 12) & 7)};
            // Called after the write, so the hook already finds the new value in config.
            onConfigWrite(*this, ConfigWrite{f, offset & 0xFFF, width, value});
        }
        return;
    }
    if (address - ApicBase() < 0x1000) return;  // the ID register is not written by the module
    ++strayAccesses;
}

uint64_t Machine::ReadMsr(uint32_t msr) {
    auto it = msrs.find(msr);
    return it == msrs.end() ? 0 : it->second;
}

void Machine::WriteMsr(uint32_t msr, uint64_t value) { msrs[msr] = value; }

void Machine::PortOut(uint16_t port, uint8_t value) { portLog.emplace_back(port, value); }

}  // namespace linkinit::sim
