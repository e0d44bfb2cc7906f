/*
 * Checks how the link context is filled in before link work starts: record back pointers and
 * signatures, bus numbers, the published context address and the block defaults of each port. A
 * test prepares the context, the host block or the simulated machine, runs one function inside
 * Run, then compares both the records and the recorded access lines. Lines() reports the accesses
 * of the latest Run, so the lists also prove that nothing else was touched. The functions share
 * the context's node array, in which sockets come before hubs.
 */
#include "core/blocks.hpp"
#include "core/context.hpp"
#include "fixture.hpp"

namespace linkinit::testing {
namespace {

class ContextTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        SetStatusRegisterPresent();
    }
};

TEST_F(ContextTest, InitLinkContextLinksRecordsThenMarksStartThenSigns) {
    // Starting from zeroed memory proves that InitLinkContext itself writes the back pointers and
    // signatures, since no value from the fixture can survive.
    std::memset(ctx, 0, sizeof(LinkContext));
    host->tuningVariant = 2;
    Run([&] { InitLinkContext(*ctx, *host); });
    // One access is expected in total: the start marker is written whole, with bit 24 set and no
    // read before it.
    EXPECT_EQ(Lines(), std::vector<std::string>{"w32 00:14.1+0a8 01000000"});
    EXPECT_EQ(ctx->host, ToAddress(host));
    EXPECT_EQ(ctx->mmcfgBase, machine.mmcfgBase);
    EXPECT_EQ(ctx->tuningVariant, 2);
    for (NodeRecord& node : ctx->nodes) {
        EXPECT_EQ(node.signature, kNodeSignature);
        EXPECT_EQ(ContextOf(node), ctx);
        for (PortRecord& port : node.ports) {
            EXPECT_EQ(port.signature, kPortSignature);
            EXPECT_EQ(NodeOf(port), &node);
        }
    }
}

TEST_F(ContextTest, NodeKindComesFromTheRecordsPlace) {
    std::memset(ctx, 0, sizeof(LinkContext));
    Run([&] { InitLinkContext(*ctx, *host); });
    for (int n = 0; n < kNodeCount; ++n) {
        // Kind depends on the index alone: the records below kHub0 are sockets and the rest are
        // hubs, even though the context was zeroed and no node is marked present.
        const bool socket = n < kHub0;
        const NodeRecord& node = ctx->nodes[n];
        EXPECT_EQ(NodeIsSocket(node), socket) << n;
        EXPECT_EQ(NodeIsHub(node), !socket) << n;
        for (const PortRecord& port : node.ports) EXPECT_EQ(PortIsOnSocket(port), socket) << n;
        // The far end of a link: port 1 of node 0 faces port 0 of node n.
        PortRecord& near = ctx->nodes[0].ports[1];
        // The peer is stored as a 32-bit address of a port record, and the peer helpers must find
        // the owning node from it. At n = 0 the owner is node 0 itself.
        near.peer = ToAddress(&node.ports[0]);
        EXPECT_EQ(PeerNode(near), &node) << n;
        EXPECT_EQ(PeerOnSocket(near), socket) << n;
        EXPECT_EQ(PeerOnHub(near), !socket) << n;
    }
    PortRecord& alone = ctx->nodes[0].ports[1];
    // A zero peer means no link, so both kind tests must answer false instead of following it.
    alone.peer = 0;
    EXPECT_EQ(PeerNode(alone), nullptr);
    EXPECT_FALSE(PeerOnSocket(alone));
    EXPECT_FALSE(PeerOnHub(alone));
}

TEST_F(ContextTest, StartMarkerUsesTheCopiedWindowBase) {
    std::memset(ctx, 0, sizeof(LinkContext));
    // The host block and the simulated machine must agree on the window base, or the write would
    // miss the simulated configuration space.
    host->mmcfgBase = 0xB0000000;
    machine.mmcfgBase = 0xB0000000;
    Run([&] { InitLinkContext(*ctx, *host); });
    ASSERT_EQ(trace.accesses.size(), 1u);
    // Bus 0 adds nothing, device 20 adds 20 * 0x8000 = 0xA0000 and function 1 adds 0x1000, so the
    // marker lands at 0xB00A10A8.
    EXPECT_EQ(trace.accesses[0].address, 0xB0000000u + 20 * 0x8000 + 0x1000 + 0xA8);
}

TEST_F(ContextTest, AssignNodeBuses) {
    struct Case {
        uint8_t socketBusBase;
        uint32_t apicId;
        uint8_t first, last;
        uint8_t socket1Bus;
        int boot;
        uint8_t hub1Bus;
    };
    // Socket 1 gets the bus just below socket 0 in 8-bit arithmetic, so base 0x00 gives 0xFF. Hub
    // 1 gets the first bus of the range when first <= last, even for the one-bus range 0x80 to
    // 0x80, and stays at bus 0 when the range is empty, as with 0x80 to 0x7F. Bit 28 of the APIC
    // ID register picks the boot socket; 0x0F000000 leaves it clear, so socket 0 boots.
    const Case cases[] = {
        {0x00, 0x00000000, 0x80, 0x7F, 0xFF, 0, 0},     // bus wraps; no second hub
        {0x7F, 0x10000000, 0x80, 0x80, 0x7E, 1, 0x80},  // APIC ID bit 4: socket 1 boots
        {0x40, 0x0F000000, 0x20, 0x3F, 0x3F, 0, 0x20},
    };
    for (const Case& c : cases) {
        // The fixture is rebuilt for each case so that present and boot marks from the previous
        // one cannot satisfy the checks.
        SetUp();
        host->socketBusBase = c.socketBusBase;
        machine.apicIdRegister = c.apicId;
        machine.config.Create(Bdf{0, 20, 0});
        machine.config.Write(sim::ConfigSpace::Offset(Bdf{0, 20, 0}, 0x160), 1, c.first);
        machine.config.Write(sim::ConfigSpace::Offset(Bdf{0, 20, 0}, 0x161), 1, c.last);
        Run([&] { AssignNodeBuses(*ctx); });
        EXPECT_EQ(ctx->nodes[0].bus, c.socketBusBase);
        EXPECT_EQ(ctx->nodes[1].bus, c.socket1Bus);
        EXPECT_EQ(ctx->nodes[1].nodeId, 1);
        EXPECT_EQ(ctx->nodes[c.boot].present, 1);
        EXPECT_EQ(ctx->nodes[c.boot].isBootSocket, 1);
        EXPECT_EQ(ctx->nodes[1 - c.boot].present, 0);
        EXPECT_EQ(ctx->nodes[1 - c.boot].isBootSocket, 0);
        EXPECT_EQ(ctx->nodes[kHub0].bus, 0);
        EXPECT_EQ(ctx->nodes[kHub1].bus, c.hub1Bus);
        EXPECT_EQ(ctx->nodes[kHub1].nodeId, c.hub1Bus ? 1 : 0);
        EXPECT_EQ(ctx->nodes[kHub1].present, 0);  // left for discovery
        const auto lines = Lines();
        ASSERT_EQ(lines.size(), 4u);  // rdmsr, APIC ID, then the bus range
        EXPECT_EQ(lines[2].substr(0, 15), "r8 00:14.0+160 ");
        EXPECT_EQ(lines[3].substr(0, 15), "r8 00:14.0+161 ");
    }
}

TEST_F(ContextTest, PublishContextAddressWritesBothSocketsPresentOrNot) {
    ctx->nodes[0].bus = 0x7F;
    // Node 1 has a bus but is not marked present here, and it must still be written.
    ctx->nodes[1].bus = 0x7E;
    ctx->nodes[0].present = 1;
    Run([&] { PublishContextAddress(*ctx); });
    char address[9];
    // Eight hex digits and the terminator fill the nine bytes exactly, in the format of the access
    // lines.
    std::snprintf(address, sizeof address, "%08x", ToAddress(ctx));
    const std::string a = address;
    EXPECT_EQ(Lines(), (std::vector<std::string>{"w32 7f:02.0+080 " + a, "w32 7f:02.4+080 " + a,
                                                 "w32 7e:02.0+080 " + a, "w32 7e:02.4+080 " + a}));
}

TEST_F(ContextTest, InitPortRecordsSetsTheBlockDefaultsOfPresentNodesOnly) {
    ctx->nodes[kSocket0].present = 1;
    ctx->nodes[kSocket0].bus = 0x7F;
    ctx->nodes[kHub0].present = 1;
    ctx->nodes[kHub1].bus = 0x80;  // not present
    Run([&] { InitPortRecords(*ctx); });
    // The defaults are worked out in memory, with no register access.
    EXPECT_TRUE(Lines().empty());

    struct Expected {
        int node, port;
        uint8_t devices[5], functions[5];
    };
    // The five slots are the port's blocks as device and function pairs. For sockets, slots 2 and
    // 4 hold 0xFF and slot 3 holds 0. For hubs, the two ports differ in slots 0 and 1 and share
    // the other three.
    const Expected rows[] = {
        {kSocket0, 0, {2, 2, 0xFF, 0, 0xFF}, {1, 0, 0xFF, 0, 0xFF}},
        {kSocket0, 1, {2, 2, 0xFF, 0, 0xFF}, {5, 4, 0xFF, 0, 0xFF}},
        {kHub0, 0, {13, 16, 16, 16, 17}, {0, 0, 1, 1, 1}},
        {kHub0, 1, {13, 17, 16, 16, 17}, {1, 0, 1, 1, 1}},
    };
    for (const Expected& e : rows) {
        const PortRecord& port = ctx->nodes[e.node].ports[e.port];
        EXPECT_EQ(port.bus, ctx->nodes[e.node].bus);
        EXPECT_EQ(port.portIndex, e.port);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(port.devices[k], e.devices[k]) << e.node << "." << e.port << " block " << k;
            EXPECT_EQ(port.functions[k], e.functions[k]) << e.node << "." << e.port << " block " << k;
        }
    }
    EXPECT_EQ(ctx->nodes[kSocket0].portCount, 2);
    EXPECT_EQ(ctx->nodes[kHub0].portCount, 2);
    EXPECT_EQ(ctx->nodes[kSocket1].portCount, 0);
    EXPECT_EQ(ctx->nodes[kHub1].portCount, 0);
    // Hub 1 has a nonzero bus, yet its record stays zero: presence decides, not the bus number.
    EXPECT_EQ(ctx->nodes[kHub1].ports[0].devices[0], 0);
}

}  // namespace
}  // namespace linkinit::testing
