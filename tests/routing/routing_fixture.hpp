// A small platform of sockets and hubs for the routing operations: records
// set up as topology validation leaves them, and the hub functions that the
// operations touch created in the configuration space.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "fixture.hpp"
#include "routing/routing.hpp"

namespace linkinit::testing {

inline constexpr uint8_t kHub1Bus = 0x80;
inline constexpr uint8_t kSocket0Bus = 0x7F;
inline constexpr uint8_t kSocket1Bus = 0x7E;

class RoutingTest : public SimTest {
protected:
    // A fresh platform for the next case of a table.
    void Reset() {
        machine.config = sim::ConfigSpace();
        SetUp();
    }

    NodeRecord& Socket(int s) { return ctx->nodes[s]; }
    NodeRecord& Hub(int h) { return ctx->nodes[kHub0 + h]; }

    void AddSocket(int s, uint8_t linkNodeId, bool boot = false) {
        NodeRecord& n = Socket(s);
        n.present = 1;
        n.bus = s == 0 ? kSocket0Bus : kSocket1Bus;
        n.nodeId = static_cast<uint8_t>(s);
        n.linkNodeId = linkNodeId;
        n.isBootSocket = boot ? 1 : 0;
    }

    void AddHub(int h, uint8_t revision) {
        NodeRecord& n = Hub(h);
        n.present = 1;
        n.bus = h == 0 ? 0 : kHub1Bus;
        n.nodeId = static_cast<uint8_t>(h);
        n.revisionId = revision;
        for (uint8_t device : {13, 16, 17, 20}) {
            for (uint8_t function = 0; function < 8; ++function) machine.config.Create(Bdf{n.bus, device, function});
        }
    }

    // After the nodes are added: register blocks and port counts.
    void InitPorts() { InitPortRecords(*ctx); }

    static void Link(PortRecord& a, PortRecord& b) {
        a.trained = b.trained = 1;
        a.peer = ToAddress(&b);
        b.peer = ToAddress(&a);
    }

    // Hub h register on device/function of its bus.
    Bdf HubFn(int h, uint8_t device, uint8_t function) { return Bdf{Hub(h).bus, device, function}; }

    // Status byte 2 of every status register write, in order.
    std::vector<int> MajorCodes() const {
        std::vector<int> out;
        for (const std::string& l : Matching("w32 00:14.1+09c ")) {
            out.push_back(static_cast<int>((std::stoul(l.substr(16), nullptr, 16) >> 16) & 0xFF));
        }
        return out;
    }

    // Every line except the status register's own accesses.
    std::vector<std::string> RegisterLines() const {
        std::vector<std::string> out;
        for (const std::string& l : Lines()) {
            if (l.find(" 00:14.1+09c ") == std::string::npos) out.push_back(l);
        }
        return out;
    }

    static std::string Line(const char* op, uint8_t bus, uint8_t device, uint8_t function, uint32_t reg,
                            uint32_t value) {
        char buffer[64];
        const int digits = op[1] == '8' ? 2 : op[1] == '1' ? 4 : 8;
        std::snprintf(buffer, sizeof buffer, "%s %02x:%02x.%x+%03x %0*x", op, bus, device, function, reg, digits,
                      value);
        return buffer;
    }
};

}  // namespace linkinit::testing
