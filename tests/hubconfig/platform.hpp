// A small platform for the hub configuration tests: two sockets and one or
// two hubs, every register function of the phase present (registers zero).
//
// One hub:  socket 0 port 0 - hub 0 port 0, socket 1 port 0 - hub 0 port 1.
// Two hubs: socket 0 port 0 - hub 0 port 0, socket 1 port 0 - hub 1 port 0,
//           hub 0 port 1 - hub 1 port 1.
// In both the sockets' ports 1 link the two sockets.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "fixture.hpp"

namespace linkinit::testing {

inline constexpr uint8_t kSocketBuses[2] = {0x7F, 0x7E};
inline constexpr uint8_t kHub1Bus = 0x80;

class HubConfigTest : public SimTest {
protected:
    NodeRecord& Node(int n) { return ctx->nodes[n]; }
    NodeRecord& Hub(int h) { return ctx->nodes[kHub0 + h]; }
    PortRecord& HubPort(int h, int p) { return Hub(h).ports[p]; }
    PortRecord& SocketPort(int s, int p) { return ctx->nodes[s].ports[p]; }

    static void Link(PortRecord& a, PortRecord& b) {
        a.peer = ToAddress(&b);
        b.peer = ToAddress(&a);
        a.trained = b.trained = 1;
    }
    // A trained port with no other end, as single-socket mode can leave one.
    static void Unlink(PortRecord& a) {
        if (a.peer != 0) PeerOf(a)->peer = 0;
        a.peer = 0;
    }

    // A new, empty machine and block, for one case of a table.
    void Fresh() {
        machine.config = sim::ConfigSpace();
        SetUp();
    }

    void Build(bool twoHubs, uint8_t hubRevision = 0x13) {
        SetStatusRegisterPresent();
        machine.config.Set32(Bdf{0, 20, 1}, 0x9C, 0xAD000000);
        for (int s = 0; s < 2; ++s) {
            Node(s).present = 1;
            Node(s).bus = kSocketBuses[s];
            Node(s).revisionId = 2;
            Node(s).linkNodeId = static_cast<uint8_t>(s);
            machine.config.Create(Bdf{kSocketBuses[s], 0, 0});
        }
        Hub(0).present = 1;
        Hub(0).bus = 0;
        Hub(0).revisionId = hubRevision;
        if (twoHubs) {
            Hub(1).present = 1;
            Hub(1).bus = kHub1Bus;
            Hub(1).nodeId = 1;
            Hub(1).revisionId = hubRevision;
        }
        InitPortRecords(*ctx);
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
            HubPort(0, 1).peerIsHub = HubPort(1, 1).peerIsHub = 1;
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

    // Byte 2 of every status register write, in order.
    std::vector<int> StatusCodes() const {
        std::vector<int> codes;
        for (const std::string& l : Matching("w32 00:14.1+09c ")) codes.push_back(std::stoi(l.substr(18, 2), nullptr, 16));
        return codes;
    }

    // Recorded lines that contain `part` (for example "00:10.1+04c").
    std::vector<std::string> Containing(const std::string& part) const {
        std::vector<std::string> out;
        for (const std::string& l : Lines()) {
            if (l.find(part) != std::string::npos) out.push_back(l);
        }
        return out;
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
