// Platforms for the link settings tests: nodes on their usual buses with the
// register functions of the stage, and links paired the way topology
// validation leaves them.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "linksettings/linksettings.hpp"
#include "registers.hpp"
#include "test_platform.hpp"

namespace linkinit::testing {

class LinkSettingsTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        SetStatusRegisterPresent();
    }

    // Marks nodes present with their register functions, then sets up the
    // port records (no register access). Socket 0 boots.
    void Nodes(std::initializer_list<int> nodes, uint8_t hub0Revision = 0x0F, uint8_t hub1Revision = 0x0F) {
        for (int n : nodes) {
            if (n == kSocket0 || n == kSocket1) {
                NodeRecord& node = AddNode(n);
                node.isBootSocket = n == kSocket0;
                for (uint8_t fn : {0, 1, 4, 5}) machine.config.Create(Bdf{node.bus, 2, fn});
                machine.config.Create(Bdf{node.bus, 3, 0});
            } else {
                const NodeRecord& node = AddNode(n, n == kHub0 ? hub0Revision : hub1Revision);
                for (uint8_t fn : {0, 1, 3, 7}) machine.config.Create(Bdf{node.bus, 13, fn});
                machine.config.Create(Bdf{node.bus, 14, 0});
                machine.config.Create(Bdf{node.bus, 16, 0});
                machine.config.Create(Bdf{node.bus, 16, 1});
                machine.config.Create(Bdf{node.bus, 17, 0});
            }
        }
        InitPorts();
    }

    // Two sockets and hub 0: S0.0-S1.0, S0.1-H0.0, S1.1-H0.1.
    void TwoSocketsOneHub(uint8_t hub0Revision = 0x0F) {
        Nodes({kSocket0, kSocket1, kHub0}, hub0Revision);
        Link(kSocket0, 0, kSocket1, 0);
        Link(kSocket0, 1, kHub0, 0);
        Link(kSocket1, 1, kHub0, 1);
    }

    // Two sockets and two hubs: S0.0-S1.0, S0.1-H0.0, S1.1-H1.0, H0.1-H1.1.
    void TwoSocketsTwoHubs(uint8_t hub0Revision = 0x0F, uint8_t hub1Revision = 0x0F) {
        Nodes({kSocket0, kSocket1, kHub0, kHub1}, hub0Revision, hub1Revision);
        Link(kSocket0, 0, kSocket1, 0);
        Link(kSocket0, 1, kHub0, 0);
        Link(kSocket1, 1, kHub1, 0);
        Link(kHub0, 1, kHub1, 1);
    }

    // Every register whose value differs from `before`, leaving out the hub 0
    // status register.
    std::vector<std::string> ChangedSince(const sim::ConfigSpace& before) const {
        return ChangedRegisters(before, machine.config, {{Bdf{0, 20, 1}, 0x9C}});
    }
};

}  // namespace linkinit::testing
