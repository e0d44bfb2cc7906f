// A small platform for the link parameter tests: sockets on buses 0x7F and
// 0x7E, hub 0 on bus 0, hub 1 on bus 0x80, every register block of a present
// node created (reading 0), links joined through their peers.
#pragma once

#include <functional>
#include <map>

#include "core/context.hpp"
#include "fixture.hpp"
#include "linkparams/linkparams.hpp"

namespace linkinit::testing {

inline constexpr uint8_t kSocket0Bus = 0x7F;
inline constexpr uint8_t kSocket1Bus = 0x7E;
inline constexpr uint8_t kHub1Bus = 0x80;

class LinkParamsTest : public SimTest {
protected:
    // Marks nodes present with their buses and revisions, sets up the port
    // records and creates the configuration functions the module touches.
    void Platform(bool socket1, bool hub1, uint8_t hubRevision = 0x13, uint8_t socketRevision = 5) {
        Node(kSocket0, kSocket0Bus, 0, socketRevision);
        ctx->nodes[kSocket0].isBootSocket = 1;
        if (socket1) Node(kSocket1, kSocket1Bus, 1, socketRevision);
        Node(kHub0, 0, 0, hubRevision);
        if (hub1) Node(kHub1, kHub1Bus, 1, hubRevision);
        else ctx->nodes[kHub1].bus = 0;
        InitPortRecords(*ctx);
        for (const NodeRecord& node : ctx->nodes) {
            if (!node.present) continue;
            for (const PortRecord& port : node.ports) {
                for (int k = 0; k < kBlockCount; ++k) {
                    if (port.devices[k] != kNoBlock) machine.config.Create(Bdf{port.bus, port.devices[k], port.functions[k]});
                }
            }
            machine.config.Create(Bdf{node.bus, 20, 2});
        }
        SetStatusRegisterPresent();
    }

    // The usual links: socket s port 0 to a hub (hub 0, or hub s with two
    // hubs), the sockets' ports 1 to each other, the hubs' ports 1 to each
    // other when both are present.
    void UsualLinks() {
        const bool hub1 = ctx->nodes[kHub1].present;
        SocketToHub(Port(kSocket0, 0), Port(kHub0, 0));
        if (ctx->nodes[kSocket1].present) {
            SocketToHub(Port(kSocket1, 0), hub1 ? Port(kHub1, 0) : Port(kHub0, 1));
            Link(Port(kSocket0, 1), Port(kSocket1, 1));
        }
        if (hub1) {
            Link(Port(kHub0, 1), Port(kHub1, 1));
            Port(kHub0, 1).peerIsHub = 1;
            Port(kHub1, 1).peerIsHub = 1;
        }
    }

    void Link(PortRecord& a, PortRecord& b) {
        a.trained = b.trained = 1;
        a.peer = ToAddress(&b);
        b.peer = ToAddress(&a);
    }
    void SocketToHub(PortRecord& socketPort, PortRecord& hubPort) {
        Link(socketPort, hubPort);
        socketPort.peerIsHub = 1;
    }

    PortRecord& Port(int node, int p) { return ctx->nodes[node].ports[p]; }
    static Bdf Block(const PortRecord& port, int block = 0) {
        return Bdf{port.bus, port.devices[block], port.functions[block]};
    }
    PortOptions& Options(int node, int p) { return host->nodeOptions[node].portOptions[p]; }

    // Byte 2 of every status register write, consecutive repeats dropped.
    std::vector<int> StatusMajors() const {
        std::vector<int> out;
        for (const std::string& l : Matching("w32 00:14.1+09c ")) {
            const int major = static_cast<int>((std::stoul(l.substr(16), nullptr, 16) >> 16) & 0xFF);
            if (out.empty() || out.back() != major) out.push_back(major);
        }
        return out;
    }
    // The progress codes written to the port.
    std::vector<std::string> Progress() const { return Matching("out8 "); }

    // Lines that are not status register accesses.
    std::vector<std::string> WithoutStatus() const {
        std::vector<std::string> out;
        for (const std::string& l : Lines()) {
            if (l.find("00:14.1+09c") == std::string::npos) out.push_back(l);
        }
        return out;
    }

private:
    void Node(int n, uint8_t bus, uint8_t nodeId, uint8_t revision) {
        NodeRecord& node = ctx->nodes[n];
        node.present = 1;
        node.bus = bus;
        node.nodeId = nodeId;
        node.revisionId = revision;
    }
};

}  // namespace linkinit::testing
