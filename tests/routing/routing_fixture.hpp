// Sockets and hubs for the routing operations: records set up as topology
// validation leaves them, and every function of the hub devices the
// operations touch.
#pragma once

#include "test_platform.hpp"
#include "routing/routing.hpp"

namespace linkinit::testing {

class RoutingTest : public PlatformTest {
protected:
    void AddSocket(int s, uint8_t linkNodeId, bool boot = false) {
        NodeRecord& n = AddNode(kSocket0 + s);
        n.linkNodeId = linkNodeId;
        n.isBootSocket = boot ? 1 : 0;
    }

    void AddHub(int h, uint8_t revision) {
        const NodeRecord& n = AddNode(kHub0 + h, revision);
        for (uint8_t device : {13, 16, 17, 20}) {
            for (uint8_t function = 0; function < 8; ++function) machine.config.Create(Bdf{n.bus, device, function});
        }
    }

    // Hub h register on device/function of its bus.
    Bdf HubFn(int h, uint8_t device, uint8_t function) { return Bdf{Hub(h).bus, device, function}; }
};

}  // namespace linkinit::testing
