// Small platforms for the topology tests: nodes as discovery leaves them and
// the registers a port reads while it is scanned.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "fixture.hpp"
#include "topology/topology.hpp"

namespace linkinit::testing {

inline constexpr uint8_t kSocketBus[2] = {0x7F, 0x7E};
inline constexpr uint8_t kHub1Bus = 0x80;
inline constexpr uint16_t kVendor = 0x1D17;  // any answer but 0 and 0xFFFF

// Hub 0's status and error registers, device 20 function 1 of bus 0.
inline constexpr Bdf kStatusFunction{0, 20, 1};
inline constexpr uint32_t kErrorRegister = 0xA0;

class TopologyTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        SetStatusRegisterPresent();
        // Buses and nodeIds as AssignNodeBuses leaves them with a hub 1 range.
        for (uint8_t s = 0; s < 2; ++s) {
            ctx->nodes[s].bus = kSocketBus[s];
            ctx->nodes[s].nodeId = s;
        }
        ctx->nodes[kHub1].bus = kHub1Bus;
        ctx->nodes[kHub1].nodeId = 1;
    }

    NodeRecord& Node(int n) { return ctx->nodes[n]; }
    PortRecord& Port(int n, int p) { return ctx->nodes[n].ports[p]; }

    // The nodes discovery found, with their port records set up.
    void Present(std::initializer_list<int> nodes, uint8_t singleSocketMode = 0) {
        for (int n : nodes) {
            Node(n).present = 1;
            Node(n).revisionId = 0x13;
        }
        ctx->singleSocketMode = singleSocketMode;
        InitPortRecords(*ctx);
    }

    Bdf Block(int n, int p, int block) {
        const PortRecord& port = Port(n, p);
        return Bdf{port.bus, port.devices[block], port.functions[block]};
    }

    // A socket port whose link is up; bit 31 of block-1 register 0x50 says
    // whether the far end is a hub.
    void SocketLinkUp(int s, int p, bool facesHub, uint32_t ratios = 0x18121212, bool speedBit = false) {
        machine.config.Set32(Block(s, p, 0), 0x00, kVendor);
        machine.config.Set32(Block(s, p, 0), 0x80, 1u | (speedBit ? 1u << 26 : 0));
        machine.config.Set32(Block(s, p, 0), 0x50, ratios);
        machine.config.Set32(Block(s, p, 1), 0x50, facesHub ? 0x80000000u : 0);
    }

    // A hub port whose link is up, with what the far end reported in block-1
    // registers 0xCC, 0xD4 and 0xD8.
    void HubLinkUp(int h, int p, uint32_t cc = 0, uint32_t d4 = 0, uint32_t d8 = 0) {
        machine.config.Set32(Block(h, p, 0), 0x00, kVendor);
        machine.config.Set32(Block(h, p, 0), 0x840, 1);
        machine.config.Set32(Block(h, p, 1), 0xCC, cc);
        machine.config.Set32(Block(h, p, 1), 0xD4, d4);
        machine.config.Set32(Block(h, p, 1), 0xD8, d8);
    }

    // Bit 28 of the hub's device 20 function 0 register 0x9C names its
    // hub-to-hub port.
    void HubToHubPort(int h, int k) {
        machine.config.Set32(Bdf{Node(h).bus, 20, 0}, 0x9C, static_cast<uint32_t>(k) << 28);
    }

    void ExpectLinked(PortRecord& a, PortRecord& b) {
        EXPECT_EQ(a.peer, ToAddress(&b));
        EXPECT_EQ(b.peer, ToAddress(&a));
    }

    // Every peer points back: no one-sided links.
    void ExpectPeersInPairs() {
        for (NodeRecord& node : ctx->nodes) {
            for (PortRecord& port : node.ports) {
                if (port.peer == 0) continue;
                EXPECT_EQ(PeerOf(port)->peer, ToAddress(&port))
                    << "node " << (&node - ctx->nodes) << " port " << int(port.portIndex);
            }
        }
    }

    // The status values written, in order.
    std::vector<uint32_t> StatusWrites() const {
        std::vector<uint32_t> out;
        for (const std::string& line : Matching("w32 00:14.1+09c ")) {
            out.push_back(static_cast<uint32_t>(std::stoul(line.substr(16), nullptr, 16)));
        }
        return out;
    }

    // Byte 2 (major) of the status values written, repeats folded.
    std::vector<int> MajorCodes() const {
        std::vector<int> out;
        for (uint32_t v : StatusWrites()) {
            const int major = static_cast<int>((v >> 16) & 0xFF);
            if (out.empty() || out.back() != major) out.push_back(major);
        }
        return out;
    }

    uint32_t ErrorRegister() const { return machine.config.Get32(kStatusFunction, kErrorRegister); }
    uint8_t LastPortCode() const { return machine.portLog.empty() ? 0 : machine.portLog.back().second; }
};

}  // namespace linkinit::testing
