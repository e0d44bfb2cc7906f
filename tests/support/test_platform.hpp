// The platform builder every module test starts from: nodes on their usual
// buses, port records as InitPortRecords sets them up, register functions
// created (their registers seeded, see fixture.hpp), links paired the way
// topology validation leaves them, and views of the recorded accesses.
//
// Buses: socket 0 on 0x7F, socket 1 on 0x7E, hub 0 on 0, hub 1 on 0x80.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "fixture.hpp"

namespace linkinit::testing {

inline constexpr uint8_t kSocket0Bus = 0x7F;
inline constexpr uint8_t kSocket1Bus = 0x7E;
inline constexpr uint8_t kHub1Bus = 0x80;
inline constexpr uint8_t kSocketBus[2] = {kSocket0Bus, kSocket1Bus};
inline constexpr uint8_t kNodeBus[kNodeCount] = {kSocket0Bus, kSocket1Bus, 0x00, kHub1Bus};

class PlatformTest : public SimTest {
protected:
    NodeRecord& Node(int n) { return ctx->nodes[n]; }
    NodeRecord& Socket(int s) { return ctx->nodes[kSocket0 + s]; }
    NodeRecord& Hub(int h) { return ctx->nodes[kHub0 + h]; }
    PortRecord& Port(int n, int p) { return ctx->nodes[n].ports[p]; }
    PortRecord& SocketPort(int s, int p) { return Socket(s).ports[p]; }
    PortRecord& HubPort(int h, int p) { return Hub(h).ports[p]; }
    PortOptions& Options(int n, int p) { return host->nodeOptions[n].portOptions[p]; }

    // The function of one register block of a port.
    static Bdf Block(const PortRecord& port, int block = 0) {
        return Bdf{port.bus, port.devices[block], port.functions[block]};
    }
    Bdf Block(int n, int p, int block) { return Block(Port(n, p), block); }

    // Marks node n present on its usual bus, with the node ID discovery gives
    // it (socket s: s, hub h: h) and `revision`.
    NodeRecord& AddNode(int n, uint8_t revision = 0) {
        NodeRecord& node = Node(n);
        node.present = 1;
        node.bus = kNodeBus[n];
        node.nodeId = static_cast<uint8_t>(n >= kHub0 ? n - kHub0 : n);
        node.revisionId = revision;
        return node;
    }

    // The port records of the present nodes (no register access).
    void InitPorts() { InitPortRecords(*ctx); }

    // Creates every register block function of the present nodes' ports, and
    // the functions in `extra` (device, function) on each present node's bus.
    void CreatePortBlocks(std::initializer_list<std::pair<uint8_t, uint8_t>> extra = {}) {
        for (const NodeRecord& node : ctx->nodes) {
            if (!node.present) continue;
            for (const PortRecord& port : node.ports) {
                for (int k = 0; k < kBlockCount; ++k) {
                    if (port.devices[k] != kNoBlock) machine.config.Create(Block(port, k));
                }
            }
            for (const auto& [device, function] : extra) machine.config.Create(Bdf{node.bus, device, function});
        }
    }

    // Both ends trained and paired; peerIsHub as validation sets it (the far
    // end is a hub).
    void Link(PortRecord& a, PortRecord& b) {
        a.trained = b.trained = 1;
        a.peer = ToAddress(&b);
        b.peer = ToAddress(&a);
        a.peerIsHub = IsHub(b);
        b.peerIsHub = IsHub(a);
    }
    void Link(int na, int pa, int nb, int pb) { Link(Port(na, pa), Port(nb, pb)); }
    // A trained port with no other end, as single-socket mode can leave one.
    static void Unlink(PortRecord& a) {
        if (a.peer != 0) PeerOf(a)->peer = 0;
        a.peer = 0;
    }

    // A new machine and parameter block for the next case of a table.
    void Fresh() {
        machine = sim::Machine();
        SetUp();
    }
    // A new machine and an empty link context, keeping the options the test
    // put in the block.
    void FreshBoard() {
        machine = sim::Machine();
        machine.config.initialValue = &TestPattern;
        std::memset(ctx, 0, sizeof(LinkContext));
        LinkRecords();
    }

    // The hub 0 status register values written, in order.
    std::vector<uint32_t> StatusWrites() const {
        std::vector<uint32_t> out;
        for (const std::string& line : Matching("w32 00:14.1+09c ")) {
            out.push_back(static_cast<uint32_t>(std::stoul(line.substr(16), nullptr, 16)));
        }
        return out;
    }
    // Byte 2 (the major step) of every status write, in order.
    std::vector<int> StatusMajors() const {
        std::vector<int> out;
        for (uint32_t v : StatusWrites()) out.push_back(static_cast<int>((v >> 16) & 0xFF));
        return out;
    }
    // The same with consecutive repeats folded.
    std::vector<int> StatusMajorsFolded() const {
        std::vector<int> out;
        for (int major : StatusMajors()) {
            if (out.empty() || out.back() != major) out.push_back(major);
        }
        return out;
    }

    // Every recorded line except the status register's own accesses.
    std::vector<std::string> WithoutStatus() const {
        std::vector<std::string> out;
        for (const std::string& l : Lines()) {
            if (l.find(" 00:14.1+09c ") == std::string::npos) out.push_back(l);
        }
        return out;
    }
    // Recorded lines that contain `part` (for example "00:10.1+04c").
    std::vector<std::string> Containing(const std::string& part) const {
        std::vector<std::string> out;
        for (const std::string& l : Lines()) {
            if (l.find(part) != std::string::npos) out.push_back(l);
        }
        return out;
    }

private:
    bool IsHub(const PortRecord& port) const {
        return NodeOf(port) >= &ctx->nodes[kHub0];
    }
};

}  // namespace linkinit::testing
