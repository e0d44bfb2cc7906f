// The platform of the link parameter tests: sockets and hubs on their usual
// buses, every register block of a present node created, links joined
// through their peers.
#pragma once

#include <string>
#include <vector>

#include "linkparams/linkparams.hpp"
#include "test_platform.hpp"

namespace linkinit::testing {

class LinkParamsTest : public PlatformTest {
protected:
    // Marks nodes present with their revisions, sets up the port records and
    // creates the configuration functions the module touches. Socket 0 boots.
    void Platform(bool socket1, bool hub1, uint8_t hubRevision = 0x13, uint8_t socketRevision = 5) {
        AddNode(kSocket0, socketRevision).isBootSocket = 1;
        if (socket1) AddNode(kSocket1, socketRevision);
        AddNode(kHub0, hubRevision);
        if (hub1) AddNode(kHub1, hubRevision);
        else Hub(1).bus = 0;
        InitPorts();
        CreatePortBlocks({{20, 2}});
        SetStatusRegisterPresent();
    }

    // The usual links: socket s port 0 to a hub (hub 0, or hub s with two
    // hubs), the sockets' ports 1 to each other, the hubs' ports 1 to each
    // other when both are present.
    void UsualLinks() {
        const bool hub1 = Hub(1).present;
        Link(SocketPort(0, 0), HubPort(0, 0));
        if (Socket(1).present) {
            Link(SocketPort(1, 0), hub1 ? HubPort(1, 0) : HubPort(0, 1));
            Link(SocketPort(0, 1), SocketPort(1, 1));
        }
        if (hub1) Link(HubPort(0, 1), HubPort(1, 1));
    }

    // The progress codes written to the port.
    std::vector<std::string> Progress() const { return Matching("out8 "); }
};

}  // namespace linkinit::testing
