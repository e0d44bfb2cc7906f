#include "platform.hpp"

namespace linkinit::testing {
namespace {

using Lines_ = std::vector<std::string>;

// What the hub port facing each socket captured: bits 12:8 of register 0xCC
// and the identifier bytes of register 0xD4.
constexpr uint32_t kCcSocket0 = 0x0100, kD4Socket0 = 0x00000100;  // id 0x0A
constexpr uint32_t kCcSocket1 = 0x0200, kD4Socket1 = 0x01000000;  // id 0x10
constexpr uint8_t kIdSocket0 = 0x0A, kIdSocket1 = 0x10;

class ValidationTest : public TopologyTest {
protected:
    void SetUp() override {
        TopologyTest::SetUp();
        machine.config.Set32(kStatusFunction, 0x9C, 0xA4000000);  // as posted before validation
    }

    // One hub. Socket 0's port 0 and socket 1's port 1 face it; the sockets'
    // other ports link to each other. Without socket 1: single-socket mode.
    void OneHub(bool withSocket1) {
        if (withSocket1) {
            Present({kSocket0, kSocket1, kHub0});
        } else {
            Present({kSocket0, kHub0}, 1);
        }
        HubToHubPort(kHub0, 1);
        SocketLinkUp(kSocket0, 0, true);
        HubLinkUp(kHub0, 0, kCcSocket0, kD4Socket0);
        if (!withSocket1) return;
        SocketLinkUp(kSocket0, 1, false);
        SocketLinkUp(kSocket1, 0, false);
        SocketLinkUp(kSocket1, 1, true);
        HubLinkUp(kHub0, 1, kCcSocket1, kD4Socket1);
    }

    // Two hubs. Hub 0's port 1 and hub 1's port 0 link the hubs; hub 0's
    // port 0 faces socket 0's port 1, hub 1's port 1 socket 1's port 0.
    void TwoHubs(bool withSocket1) {
        if (withSocket1) {
            Present({kSocket0, kSocket1, kHub0, kHub1});
        } else {
            Present({kSocket0, kHub0, kHub1}, 1);
        }
        HubToHubPort(kHub0, 1);
        HubToHubPort(kHub1, 0);
        HubLinkUp(kHub0, 1);
        HubLinkUp(kHub1, 0);
        HubLinkUp(kHub0, 0, kCcSocket0, kD4Socket0);
        SocketLinkUp(kSocket0, 1, true);
        if (!withSocket1) return;
        HubLinkUp(kHub1, 1, kCcSocket1, kD4Socket1);
        SocketLinkUp(kSocket0, 0, false);
        SocketLinkUp(kSocket1, 0, true);
        SocketLinkUp(kSocket1, 1, false);
    }

    // One register of a port's block, changed after the platform is built.
    struct Change {
        int node, port, block;
        uint32_t reg, value;
    };
    void Apply(const std::vector<Change>& changes) {
        for (const Change& c : changes) machine.config.Set32(Block(c.node, c.port, c.block), c.reg, c.value);
    }

    sim::CallEnd Validate() {
        return Run([&] { ValidateTopology(*ctx); });
    }
};

TEST_F(ValidationTest, OneHubTwoSockets) {
    OneHub(true);
    ASSERT_EQ(Validate(), sim::CallEnd::Returned);
    EXPECT_EQ(StatusMajorsFolded(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Status(), 0xA4060000u);
    for (int n : {kSocket0, kSocket1, kHub0}) {
        for (int p = 0; p < 2; ++p) EXPECT_EQ(Port(n, p).trained, 1) << n << p;
    }
    EXPECT_EQ(Node(kSocket0).linkNodeId, kIdSocket0);
    EXPECT_EQ(Node(kSocket1).linkNodeId, kIdSocket1);
    ExpectLinked(Port(kSocket0, 0), Port(kHub0, 0));
    ExpectLinked(Port(kSocket1, 1), Port(kHub0, 1));
    ExpectLinked(Port(kSocket0, 1), Port(kSocket1, 0));
    EXPECT_EQ(Port(kHub0, 1).peerIsHub, 1);  // a lone hub's strap port is marked too
    EXPECT_EQ(Port(kHub0, 0).peerIsHub, 0);
    // One hub: the strap is read once, after the scan, then the unused read.
    EXPECT_EQ(Matching("r32 00:14.0+09c").size(), 1u);
    EXPECT_EQ(Matching("r32 00:10.1+04c"), Lines_{"r32 00:10.1+04c ffffffff"});
    ExpectPeersInPairs();
}

TEST_F(ValidationTest, OneHubSingleSocket) {
    OneHub(false);
    ASSERT_EQ(Validate(), sim::CallEnd::Returned);
    EXPECT_EQ(Port(kSocket0, 1).trained, 0);
    EXPECT_EQ(Port(kHub0, 1).trained, 0);
    EXPECT_EQ(Node(kSocket0).linkNodeId, kIdSocket0);
    ExpectLinked(Port(kSocket0, 0), Port(kHub0, 0));
    EXPECT_EQ(Port(kSocket0, 1).peer, 0u);
    EXPECT_EQ(Port(kHub0, 1).peer, 0u);
    EXPECT_EQ(Status(), 0xA4060000u);
}

TEST_F(ValidationTest, TwoHubsTwoSocketsAndTheOrderOfTheHubReads) {
    TwoHubs(true);
    machine.config.Set32(Bdf{0, 16, 1}, 0x4C, 0x4C4C4C4C);
    ASSERT_EQ(Validate(), sim::CallEnd::Returned);
    EXPECT_EQ(Node(kSocket0).linkNodeId, kIdSocket0);
    EXPECT_EQ(Node(kSocket1).linkNodeId, kIdSocket1);
    EXPECT_EQ(Port(kHub0, 1).peerIsHub, 1);
    EXPECT_EQ(Port(kHub0, 0).peerIsHub, 0);
    EXPECT_EQ(Port(kHub1, 0).peerIsHub, 1);
    EXPECT_EQ(Port(kHub1, 1).peerIsHub, 0);
    ExpectLinked(Port(kHub0, 1), Port(kHub1, 0));
    ExpectLinked(Port(kHub0, 0), Port(kSocket0, 1));
    ExpectLinked(Port(kHub1, 1), Port(kSocket1, 0));
    ExpectLinked(Port(kSocket0, 0), Port(kSocket1, 1));
    ExpectPeersInPairs();

    // The steps, the straps (after each hub's scan and again for pairing) and
    // the unused reads of port 0's block 3.
    Lines_ steps;
    for (const std::string& l : Lines()) {
        const bool step = l.rfind("w32 00:14.1+09c ", 0) == 0 && l.substr(l.size() - 4) == "0000";
        const bool hubRead = l.find(":14.0+09c") != std::string::npos || l.find(":10.1+04c") != std::string::npos;
        const bool scanStart = l.rfind("w32 00:14.1+09c ", 0) == 0 && l.substr(l.size() - 4) == "1000";
        if (step || hubRead || scanStart) steps.push_back(l);
    }
    EXPECT_EQ(steps, (Lines_{
                         "w32 00:14.1+09c a4010000", "w32 00:14.1+09c a4011000",  // socket 0 scan
                         "w32 00:14.1+09c a4011000",                              // socket 1 scan
                         "w32 00:14.1+09c a4020000", "w32 00:14.1+09c a4030000",
                         "w32 00:14.1+09c a4031000", "r32 00:14.0+09c 10000000",  // hub 0
                         "w32 00:14.1+09c a4031000", "r32 80:14.0+09c 00000000",  // hub 1
                         "w32 00:14.1+09c a4040000", "w32 00:14.1+09c a4050000",
                         "r32 00:10.1+04c 4c4c4c4c", "r32 80:10.1+04c ffffffff",
                         "r32 00:14.0+09c 10000000", "r32 80:14.0+09c 00000000",  // pairing
                         "w32 00:14.1+09c a4060000",
                     }));
}

TEST_F(ValidationTest, TwoHubsSingleSocket) {
    TwoHubs(false);
    ASSERT_EQ(Validate(), sim::CallEnd::Returned);
    EXPECT_EQ(Node(kSocket0).linkNodeId, kIdSocket0);
    ExpectLinked(Port(kHub0, 1), Port(kHub1, 0));
    ExpectLinked(Port(kHub0, 0), Port(kSocket0, 1));
    EXPECT_EQ(Port(kHub1, 1).trained, 0);
    EXPECT_EQ(Port(kHub1, 1).peer, 0u);
    EXPECT_EQ(Port(kSocket0, 0).peer, 0u);  // no socket link in single-socket mode
}

// Discovery through validation with hub 0 reporting single-socket operation:
// its port 1 is marked trained for socket 1, whose own links are down.
TEST_F(ValidationTest, HubReportedSingleSocket) {
    for (int s = 0; s < 2; ++s) machine.config.Set32(Bdf{kSocketBus[s], 0, 0}, 0x00, kVendor);
    machine.config.Set32(Bdf{0, 20, 2}, 0xD4, 0x01000C00);
    ctx->nodes[kHub1].bus = 0;
    ASSERT_EQ(Run([&] {
                  DiscoverNodes(*ctx);
                  InitPortRecords(*ctx);
              }),
              sim::CallEnd::Returned);
    ASSERT_EQ(ctx->singleSocketMode, 1);
    HubToHubPort(kHub0, 1);
    SocketLinkUp(kSocket0, 0, true);
    HubLinkUp(kHub0, 0, kCcSocket0, kD4Socket0);
    HubLinkUp(kHub0, 1, kCcSocket1, kD4Socket1);
    machine.config.Set32(kStatusFunction, 0x9C, 0xA4000000);
    ASSERT_EQ(Validate(), sim::CallEnd::Returned);
    EXPECT_EQ(Node(kSocket0).linkNodeId, kIdSocket0);
    EXPECT_EQ(Node(kSocket1).linkNodeId, kIdSocket1);
    ExpectLinked(Port(kSocket0, 0), Port(kHub0, 0));
    EXPECT_EQ(Port(kHub0, 1).trained, 1);
    EXPECT_EQ(Port(kHub0, 1).peer, 0u);  // its socket end is down: not a link
    EXPECT_EQ(Port(kSocket0, 1).peer, 0u);
    EXPECT_EQ(Port(kSocket1, 0).trained + Port(kSocket1, 1).trained, 0);
    ExpectPeersInPairs();
}

TEST_F(ValidationTest, FatalStopsKeepTheFailingStep) {
    struct Case {
        const char* name;
        bool twoHubs, withSocket1;
        std::vector<Change> changes;
        uint8_t minor;
        uint32_t status;
    };
    const Case cases[] = {
        // The scan finishes the node before it stops: byte 1 shows 0x18.
        {.name = "socket link down", .twoHubs = false, .withSocket1 = true,
         .changes = {{kSocket1, 0, 0, 0x80, 0}}, .minor = 2, .status = 0xA4011810},
        {.name = "hub link down", .twoHubs = false, .withSocket1 = true,
         .changes = {{kHub0, 1, 0, 0x840, 0}}, .minor = 3, .status = 0xA4031810},
        {.name = "no identifier byte", .twoHubs = false, .withSocket1 = true,
         .changes = {{kHub0, 1, 1, 0xD4, 0}}, .minor = 5, .status = 0xA4050000},
        // Single socket, and hub 1's socket port is up with a foreign identifier.
        {.name = "no socket has the identifier", .twoHubs = true, .withSocket1 = false,
         .changes = {{kHub1, 1, 0, 0x000, kVendor}, {kHub1, 1, 0, 0x840, 1}, {kHub1, 1, 1, 0xD4, 0x80}},
         .minor = 4, .status = 0xA4050000},
        {.name = "socket has no hub-facing port", .twoHubs = true, .withSocket1 = true,
         .changes = {{kSocket0, 1, 1, 0x50, 0}}, .minor = 4, .status = 0xA4050000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int n = 0; n < kNodeCount; ++n) Node(n).present = 0;
        for (int n = 0; n < kNodeCount; ++n) {
            for (PortRecord& p : Node(n).ports) p.trained = p.peerIsHub = 0, p.peer = 0;
        }
        for (const Bdf& f : machine.config.PresentFunctions()) {
            if (f.bus != 0 || f.device != 20 || f.function != 1) machine.config.Remove(f);
        }
        machine.config.Set32(kStatusFunction, 0x9C, 0xA4000000);
        machine.config.Set32(kStatusFunction, kErrorRegister, 0);
        if (c.twoHubs) {
            TwoHubs(c.withSocket1);
        } else {
            OneHub(c.withSocket1);
        }
        Apply(c.changes);
        ASSERT_EQ(Validate(), sim::CallEnd::Halted);
        EXPECT_EQ(ErrorRegister(), 0xE1000000u | static_cast<uint32_t>(c.minor) << 16);
        EXPECT_EQ(LastPortCode(), 0xE1);
        EXPECT_EQ(Status(), c.status);
    }
}

// Pairings that would leave a one-sided peer or take over a linked port are
// not made; nothing follows a missing port.
TEST_F(ValidationTest, PeersStayInPairs) {
    struct Link {
        int node, port;
    };
    struct Case {
        const char* name;
        bool twoHubs, withSocket1;
        std::vector<Change> changes;
        std::vector<std::pair<Link, Link>> links;
        std::vector<Link> unlinked;
    };
    const Case cases[] = {
        {.name = "two hubs name the same socket", .twoHubs = true, .withSocket1 = true,
         .changes = {{kHub1, 1, 1, 0xCC, kCcSocket0}, {kHub1, 1, 1, 0xD4, kD4Socket0}},
         .links = {{{kHub0, 0}, {kSocket0, 1}}, {{kHub0, 1}, {kHub1, 0}}, {{kSocket0, 0}, {kSocket1, 1}}},
         .unlinked = {{kHub1, 1}, {kSocket1, 0}}},
        {.name = "two hubs, a socket with no port that avoids the hubs", .twoHubs = true, .withSocket1 = true,
         .changes = {{kSocket1, 1, 1, 0x50, 0x80000000}},
         .links = {{{kHub0, 0}, {kSocket0, 1}}, {{kHub1, 1}, {kSocket1, 0}}},
         .unlinked = {{kSocket0, 0}, {kSocket1, 1}}},
        {.name = "one hub, both socket ports face it", .twoHubs = false, .withSocket1 = false,
         .changes = {{kSocket0, 1, 0, 0x000, kVendor}, {kSocket0, 1, 0, 0x80, 1}, {kSocket0, 1, 1, 0x50, 0x80000000}},
         .links = {{{kSocket0, 0}, {kHub0, 0}}},
         .unlinked = {{kSocket0, 1}, {kHub0, 1}}},
        {.name = "one hub, a socket with no port facing it", .twoHubs = false, .withSocket1 = true,
         .changes = {{kSocket0, 0, 1, 0x50, 0}},
         .links = {{{kSocket0, 0}, {kSocket1, 0}}, {{kSocket1, 1}, {kHub0, 1}}},
         .unlinked = {{kSocket0, 1}, {kHub0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int n = 0; n < kNodeCount; ++n) {
            Node(n).present = 0;
            for (PortRecord& p : Node(n).ports) p.trained = p.peerIsHub = 0, p.peer = 0;
        }
        if (c.twoHubs) {
            TwoHubs(c.withSocket1);
        } else {
            OneHub(c.withSocket1);
        }
        Apply(c.changes);
        ASSERT_EQ(Validate(), sim::CallEnd::Returned);
        for (const auto& [a, b] : c.links) ExpectLinked(Port(a.node, a.port), Port(b.node, b.port));
        for (const Link& l : c.unlinked) EXPECT_EQ(Port(l.node, l.port).peer, 0u) << l.node << l.port;
        ExpectPeersInPairs();
    }
}

TEST_F(ValidationTest, OneHubPairingSkipsAnAbsentOtherSocket) {
    // Not single-socket mode, yet socket 1 is absent: socket 0's port that
    // does not face the hub has nothing to link to.
    Present({kSocket0, kHub0});
    Port(kSocket0, 0).trained = 1;
    Port(kSocket0, 0).peerIsHub = 1;
    Port(kSocket0, 1).trained = 1;
    PairPortsOneHub(*ctx);
    ExpectLinked(Port(kSocket0, 0), Port(kHub0, 0));
    EXPECT_EQ(Port(kSocket0, 1).peer, 0u);
    EXPECT_EQ(Port(kSocket1, 0).peer, 0u);
    EXPECT_EQ(Port(kSocket1, 1).peer, 0u);
}

}  // namespace
}  // namespace linkinit::testing
