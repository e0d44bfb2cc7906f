/*
 * Holds the machine's less frequent paths: accesses outside the configuration window,
 * model-specific registers, port output and the call to the write hook.
 */
#include "machine/machine.hpp"

namespace linkinit::sim {

Machine::Machine() { msrs[kMsrApicBase] = kPowerOnApicBase; }

uint32_t Machine::ApicBase() const {
    auto it = msrs.find(kMsrApicBase);
    return it == msrs.end() ? 0 : ApicPageOf(it->second);
}

uint32_t Machine::LoadOutsideWindow(uint32_t address, int width) {
    // An address below the page wraps to a huge unsigned offset, so one comparison checks both
    // bounds: with base 0xFEE00000, 0xFEDFFFFF gives 0xFFFFFFFF.
    const uint32_t apicOffset = address - ApicBase();
    if (apicOffset < kApicPageBytes) return apicOffset == kApicIdOffset ? apicIdRegister : 0;
    ++strayAccesses;
    return AllOnes(width);
}

void Machine::StoreOutsideWindow(uint32_t address) {
    if (address - ApicBase() < kApicPageBytes) return;  // the ID register is not written by the module
    ++strayAccesses;
}

void Machine::NotifyConfigWrite(uint32_t offset, int width, uint32_t value) {
    onConfigWrite(*this, ConfigWrite{ConfigSpace::FunctionAt(offset), offset & 0xFFF, width, value});
}

uint64_t Machine::ReadMsr(uint32_t msr) {
    auto it = msrs.find(msr);
    // A register never set reads as zero, and find avoids inserting it.
    return it == msrs.end() ? 0 : it->second;
}

void Machine::WriteMsr(uint32_t msr, uint64_t value) { msrs[msr] = value; }

void Machine::PortOut(uint16_t port, uint8_t value) { portLog.emplace_back(port, value); }

}  // namespace linkinit::sim
