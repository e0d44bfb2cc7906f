// What the module's platform primitives reach when it runs on the host: an
// abstract machine (the simulated platform, or a trace being replayed).
#pragma once

#include <cstdint>

namespace linkinit::sim {

class Hardware {
public:
    virtual ~Hardware() = default;
    // Memory-mapped load/store of 1, 2 or 4 bytes at a 32-bit physical address.
    virtual uint32_t Load(uint32_t address, int width) = 0;
    virtual void Store(uint32_t address, int width, uint32_t value) = 0;
    virtual uint64_t ReadMsr(uint32_t msr) = 0;
    virtual void WriteMsr(uint32_t msr, uint64_t value) = 0;
    virtual void PortOut(uint16_t port, uint8_t value) = 0;
};

}  // namespace linkinit::sim
