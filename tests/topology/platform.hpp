// Small platforms for the topology tests: nodes as discovery leaves them and
// the registers a port reads while it is scanned.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "test_platform.hpp"
#include "topology/topology.hpp"

namespace linkinit::testing {

inline constexpr uint16_t kVendor = 0x1D17;  // any answer but 0 and 0xFFFF

// Hub 0's status and error registers, device 20 function 1 of bus 0.
inline constexpr Bdf kStatusFunction{0, 20, 1};
inline constexpr uint32_t kErrorRegister = 0xA0;

class TopologyTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        SetStatusRegisterPresent();
        // Buses and nodeIds as AssignNodeBuses leaves them with a hub 1 range.
        for (int n : {kSocket0, kSocket1, kHub1}) {
            Node(n).bus = kNodeBus[n];
            Node(n).nodeId = static_cast<uint8_t>(n == kHub1 ? 1 : n);
        }
    }

    // The nodes discovery found, with their port records set up.
    void Present(std::initializer_list<int> nodes, uint8_t singleSocketMode = 0) {
        for (int n : nodes) AddNode(n, 0x13);
        ctx->singleSocketMode = singleSocketMode;
        InitPorts();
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

    uint32_t ErrorRegister() const { return machine.config.Get32(kStatusFunction, kErrorRegister); }
    uint8_t LastPortCode() const { return machine.portLog.empty() ? 0 : machine.portLog.back().second; }
};

}  // namespace linkinit::testing
