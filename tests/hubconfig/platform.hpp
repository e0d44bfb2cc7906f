// The platform of the hub configuration tests: two sockets and one or two
// hubs, every register function of the phase present.
//
// One hub:  socket 0 port 0 - hub 0 port 0, socket 1 port 0 - hub 0 port 1.
// Two hubs: socket 0 port 0 - hub 0 port 0, socket 1 port 0 - hub 1 port 0,
//           hub 0 port 1 - hub 1 port 1.
// In both the sockets' ports 1 link the two sockets.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "test_platform.hpp"

namespace linkinit::testing {

class HubConfigTest : public PlatformTest {
protected:
    void Build(bool twoHubs, uint8_t hubRevision = 0x13) {
        SetStatusRegisterPresent();
        machine.config.Set32(Bdf{0, 20, 1}, 0x9C, 0xAD000000);
        for (int s = 0; s < 2; ++s) {
            AddNode(kSocket0 + s, 2).linkNodeId = static_cast<uint8_t>(s);
            machine.config.Create(Bdf{kSocketBus[s], 0, 0});
        }
        AddNode(kHub0, hubRevision);
        if (twoHubs) AddNode(kHub1, hubRevision);
        InitPorts();
        for (int h = 0; h < (twoHubs ? 2 : 1); ++h) {
            const uint8_t bus = Hub(h).bus;
            for (const Bdf f : {Bdf{bus, 13, 0}, Bdf{bus, 13, 1}, Bdf{bus, 13, 7}, Bdf{bus, 16, 0}, Bdf{bus, 16, 1},
                                Bdf{bus, 17, 0}, Bdf{bus, 17, 1}, Bdf{bus, 22, 0}}) {
                machine.config.Create(f);
            }
        }
        Link(SocketPort(0, 1), SocketPort(1, 1));
        Link(SocketPort(0, 0), HubPort(0, 0));
        if (twoHubs) {
            Link(SocketPort(1, 0), HubPort(1, 0));
            Link(HubPort(0, 1), HubPort(1, 1));
        } else {
            Link(SocketPort(1, 0), HubPort(0, 1));
        }
    }

    uint32_t Get32(uint8_t bus, uint8_t device, uint8_t function, uint32_t reg) const {
        return machine.config.Get32(Bdf{bus, device, function}, reg);
    }
    void Set32(uint8_t bus, uint8_t device, uint8_t function, uint32_t reg, uint32_t value) {
        machine.config.Set32(Bdf{bus, device, function}, reg, value);
    }

    // The lines after the status write of `code` (byte 2) up to the next
    // status access, for one-hub runs where each code occurs once.
    std::vector<std::string> UnderStatus(int code) const {
        const std::vector<std::string> lines = Lines();
        std::vector<std::string> out;
        char marker[32];
        std::snprintf(marker, sizeof marker, "w32 00:14.1+09c ad%02x0000", code);
        size_t i = 0;
        while (i < lines.size() && lines[i] != marker) ++i;
        for (++i; i < lines.size() && lines[i].find("00:14.1+09c") == std::string::npos; ++i) out.push_back(lines[i]);
        return out;
    }
};

}  // namespace linkinit::testing
