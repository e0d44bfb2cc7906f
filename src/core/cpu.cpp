#include "core/access.hpp"
#include "core/regs/local_apic.hpp"

#include <linkinit/platform.hpp>

namespace linkinit {
namespace {

// Expanded in RunningSocket, the module's one use. ReadLocalApicId is the
// tests' entry to the same code; the module calls RunningSocket.
[[gnu::always_inline]] inline uint32_t LocalApicId() {
    const uint64_t raw = LinkInitReadMsr(local_apic::kMsrApicBase);
    const uint32_t low = static_cast<uint32_t>(raw);
    const uint32_t high = static_cast<uint32_t>(raw >> 32);
    const uint64_t value = ShiftLeft64(high, 0, 32) | low;
    // The ID register reads as zero while the APIC is globally disabled.
    if ((value & local_apic::kGlobalEnable) == 0) {
        LinkInitWriteMsr(local_apic::kMsrApicBase, value | local_apic::kGlobalEnable);
    }
    // The high half is ignored: the APIC must sit below 4 GiB.
    const uint32_t base = low & local_apic::kBaseMask;
    return LinkInitMmioRead32(base + local_apic::kIdRegister);
}

}  // namespace

uint32_t ReadLocalApicId() { return LocalApicId(); }

// Bit 4 of the xAPIC ID (register bit 28): socket 1's processors have it set.
uint8_t RunningSocket() { return static_cast<uint8_t>((LocalApicId() >> local_apic::kSocketBit) & 1); }

uint8_t SocketBus(uint8_t socket, uint8_t socketBusBase) {
    return static_cast<uint8_t>((socketBusBase - socket) & 0xFF);
}

void WritePort8(uint16_t port, uint8_t value) { LinkInitPortWrite8(port, value); }

}  // namespace linkinit
