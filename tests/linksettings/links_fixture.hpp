// Small platforms for the link settings tests: nodes on fixed buses, their
// register blocks present in the simulated configuration space, and links
// paired the way topology validation leaves them.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "fixture.hpp"
#include "linksettings/linksettings.hpp"

namespace linkinit::testing {

inline constexpr uint8_t kSocket0Bus = 0x7F;
inline constexpr uint8_t kSocket1Bus = 0x7E;
inline constexpr uint8_t kHub1Bus = 0x80;

class LinkSettingsTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        SetStatusRegisterPresent();
    }

    // A fresh machine and block, for table cases.
    void Reset() {
        machine.config = sim::ConfigSpace();
        SetUp();
    }

    // Marks nodes present on their usual buses with their register functions,
    // then sets up the port records (no register access). Socket 0 boots.
    void Nodes(std::initializer_list<int> nodes, uint8_t hub0Revision = 0x0F, uint8_t hub1Revision = 0x0F) {
        for (int n : nodes) {
            NodeRecord& node = ctx->nodes[n];
            node.present = 1;
            if (n == kSocket0 || n == kSocket1) {
                node.nodeId = static_cast<uint8_t>(n);
                node.bus = n == kSocket0 ? kSocket0Bus : kSocket1Bus;
                node.isBootSocket = n == kSocket0;
                for (uint8_t fn : {0, 1, 4, 5}) machine.config.Create(Bdf{node.bus, 2, fn});
                machine.config.Create(Bdf{node.bus, 3, 0});
            } else {
                node.nodeId = static_cast<uint8_t>(n - kHub0);
                node.bus = n == kHub0 ? 0 : kHub1Bus;
                node.revisionId = n == kHub0 ? hub0Revision : hub1Revision;
                for (uint8_t fn : {0, 1, 3, 7}) machine.config.Create(Bdf{node.bus, 13, fn});
                machine.config.Create(Bdf{node.bus, 14, 0});
                machine.config.Create(Bdf{node.bus, 16, 0});
                machine.config.Create(Bdf{node.bus, 16, 1});
                machine.config.Create(Bdf{node.bus, 17, 0});
            }
        }
        InitPortRecords(*ctx);
    }

    PortRecord& Port(int n, int p) { return ctx->nodes[n].ports[p]; }
    PortOptions& Options(int n, int p) { return host->nodeOptions[n].portOptions[p]; }
    Bdf Block(int n, int p, int k) {
        const PortRecord& port = Port(n, p);
        return Bdf{port.bus, port.devices[k], port.functions[k]};
    }

    // Both ends trained and paired.
    void Link(int na, int pa, int nb, int pb) {
        PortRecord& a = Port(na, pa);
        PortRecord& b = Port(nb, pb);
        a.trained = b.trained = 1;
        a.peer = ToAddress(&b);
        b.peer = ToAddress(&a);
        a.peerIsHub = nb >= kHub0;
        b.peerIsHub = na >= kHub0;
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

    // Every register (as "bb:dd.f+rrr") whose value differs from `before`,
    // leaving out the hub 0 status register.
    std::vector<std::string> ChangedSince(const sim::ConfigSpace& before) const {
        std::vector<std::string> out;
        for (const Bdf& f : machine.config.PresentFunctions()) {
            const sim::Function* now = machine.config.Find(f);
            const sim::Function* old = before.Find(f);
            for (uint32_t w = 0; w < now->words.size(); ++w) {
                const uint32_t reg = w * 4;
                if (f.bus == 0 && f.device == 20 && f.function == 1 && reg == 0x9C) continue;
                if ((old != nullptr ? old->words[w] : 0) == now->words[w]) continue;
                char name[32];
                std::snprintf(name, sizeof name, "%02x:%02x.%x+%03x", f.bus, f.device, f.function, reg);
                out.push_back(name);
            }
        }
        return out;
    }
};

}  // namespace linkinit::testing
