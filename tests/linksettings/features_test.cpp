/*
 * Exercises the negotiation of two link features and the hub port steps that run beside it,
 * against a simulated configuration space. The tests place nodes, join ports, set options and
 * preload registers, then run one module function and compare the resulting register values or the
 * exact log of accesses. The order matters: Nodes sets up the port records, so links, options and
 * register values come after it. Most tests are tables of cases, and each case calls Fresh before
 * it builds its platform.
 */
#include <algorithm>

#include "links_fixture.hpp"

namespace linkinit::testing {
namespace {

using Lines_t = std::vector<std::string>;

// Bit 20 alone decides whether feature A counts as on. Bit 21 marks the leading end and means
// nothing without bit 20, which the lone bit 21 case below checks.
constexpr uint32_t kA = 0x100000;     // feature A
constexpr uint32_t kLead = 0x200000;  // feature A, leading end
constexpr uint32_t kB = 0x040000;     // feature B

class FeaturesTest : public LinkSettingsTest {
protected:
    // Runs the negotiation once and passes on its return value, which tells whether it changed a
    // feature on any link.
    bool Negotiate() {
        bool changed = false;
        Run([&] { changed = NegotiateLinkFeatures(*ctx); });
        return changed;
    }
    static bool OnHub(int n) { return n >= kHub0; }
    Bdf Control(int n, int p) { return Block(n, p, 1); }
    // The control register sits in block 1 of a port on both kinds of node, but at a different
    // offset: 0xC4 on a hub and 0x48 on a socket.
    uint32_t ControlRegister(int n) { return OnHub(n) ? 0xC4 : 0x48; }
    void SetCapability(int n, int p, uint32_t bits) {
        // Overwrites the whole dword, with bits landing in 14:12. A value of 5 becomes 0x5000: bit
        // 14 is the capability for feature A and bit 12 the one for feature B, so 4 means A only
        // and 1 means B only.
        machine.config.Set32(Block(n, p, 0), OnHub(n) ? 0x828 : 0x68, bits << 12);
    }
    // Writes to any control or feature B fields register.
    Lines_t FeatureWrites() {
        Lines_t out;
        for (const std::string& l : Writes()) {
            // The plus sign and the trailing space tie each pattern to the register column, so
            // digits in the written value cannot match. 048 and 0d0 are the socket registers, 0c4
            // and 890 their hub counterparts.
            for (const char* reg : {"+048 ", "+0c4 ", "+0d0 ", "+890 "}) {
                if (l.find(reg) != std::string::npos) out.push_back(l);
            }
        }
        return out;
    }
};

enum class Kind { SocketToHub, SocketToSocket, HubToHub };

// One end of a link: what its options allow, what its hardware reports, and its control register
// before and after the negotiation.
struct End {
    uint8_t allowA, allowB;
    uint8_t capability;  // bits 14:12 of the capability register
    uint32_t control, expected;
};

struct LinkCase {
    const char* name;
    Kind kind;
    // Selects which socket carries the boot flag. The leading bit follows it: with boot socket 1
    // the far end is expected to hold bit 21.
    int bootSocket;  // socket-to-socket links
    End a, b;        // socket 0 / socket 0 / hub 0 end, then the far end
    bool changed;
};

// Both ends of one trained link, the far end's options found through its own
// node and port.
TEST_F(FeaturesTest, NegotiationOfOneLink) {
    // A feature comes on only if both ends allow it and both report it; the capabilities do not
    // matter for switching it off. In the third row the socket end starts at 0x340001 and must
    // finish at 1, so bits outside the two features survive. A feature that is already in the
    // wanted state gives no write and no change, as in the last row.
    const LinkCase cases[] = {
        {.name = "socket-hub: both allow and can: socket leads feature A", .kind = Kind::SocketToHub, .bootSocket = 0,
         .a = {1, 1, 5, 0, kA | kLead | kB}, .b = {1, 1, 5, 0, kA | kB}, .changed = true},
        {.name = "socket-hub: hub forbids A, nothing written for A", .kind = Kind::SocketToHub, .bootSocket = 0,
         .a = {1, 0, 5, 0, 0}, .b = {0, 0, 5, 0, 0}, .changed = false},
        {.name = "socket-hub: socket forbids both: both ends off", .kind = Kind::SocketToHub, .bootSocket = 0,
         .a = {0, 0, 5, kA | kLead | kB | 1, 1}, .b = {1, 1, 5, kA | kB | 2, 2}, .changed = true},
        {.name = "socket-hub: a lone bit 21 is not feature A", .kind = Kind::SocketToHub, .bootSocket = 0,
         .a = {0, 1, 5, kLead, kLead}, .b = {1, 0, 5, kLead, kLead}, .changed = false},
        {.name = "socket-hub: hub lacks capability A", .kind = Kind::SocketToHub, .bootSocket = 0,
         .a = {1, 1, 5, 0, kB}, .b = {1, 1, 1, 0, kB}, .changed = true},
        {.name = "socket-hub: socket lacks capability B", .kind = Kind::SocketToHub, .bootSocket = 0,
         .a = {1, 1, 4, 0, kA | kLead}, .b = {1, 1, 5, 0, kA}, .changed = true},
        {.name = "socket-socket, boot socket 0 leads", .kind = Kind::SocketToSocket, .bootSocket = 0,
         .a = {1, 1, 5, 0, kA | kLead | kB}, .b = {1, 1, 5, 0, kA | kB}, .changed = true},
        {.name = "socket-socket, boot socket 1 leads", .kind = Kind::SocketToSocket, .bootSocket = 1,
         .a = {1, 0, 5, 0, kA}, .b = {1, 0, 5, 0, kA | kLead}, .changed = true},
        {.name = "socket-socket: the other socket forbids A and switches it off",
         .kind = Kind::SocketToSocket, .bootSocket = 0,
         .a = {1, 0, 5, kA | kLead, 0}, .b = {0, 0, 5, kA, 0}, .changed = true},
        {.name = "socket-socket: boot socket forbids B, other socket allows it",
         .kind = Kind::SocketToSocket, .bootSocket = 0,
         .a = {0, 0, 5, kB, 0}, .b = {0, 1, 5, kB, 0}, .changed = true},
        {.name = "hub-hub: hub 0 end gets bit 21", .kind = Kind::HubToHub, .bootSocket = 0,
         .a = {1, 1, 5, 0, kA | kLead | kB}, .b = {1, 1, 5, 0, kA | kB}, .changed = true},
        {.name = "hub-hub: one end forbids B: off on both", .kind = Kind::HubToHub, .bootSocket = 0,
         .a = {1, 1, 0, kB, 0}, .b = {1, 0, 0, kB, 0}, .changed = true},
        {.name = "hub-hub: one end forbids B, already off", .kind = Kind::HubToHub, .bootSocket = 0,
         .a = {0, 0, 5, 0, 0}, .b = {0, 1, 5, 0, 0}, .changed = false},
        {.name = "hub-hub: hub 1 forbids A: its visit switches A off", .kind = Kind::HubToHub, .bootSocket = 0,
         .a = {1, 0, 5, kA | kLead, 0}, .b = {0, 0, 5, kA, 0}, .changed = true},
        {.name = "already negotiated", .kind = Kind::SocketToHub, .bootSocket = 0,
         .a = {1, 1, 5, kA | kLead | kB, kA | kLead | kB}, .b = {1, 1, 5, kA | kB, kA | kB}, .changed = false},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        // The default is socket 0 port 1 to hub 0 port 0. The switch below replaces the numbers
        // for the other two kinds of link.
        int na = kSocket0, pa = 1, nb = kHub0, pb = 0;
        switch (c.kind) {
            case Kind::SocketToHub:
                Nodes({kSocket0, kHub0});
                break;
            case Kind::SocketToSocket:
                Nodes({kSocket0, kSocket1, kHub0});
                // Nodes always makes socket 0 the boot socket, so both flags are set here to let a
                // case move the role to socket 1.
                ctx->nodes[kSocket0].isBootSocket = c.bootSocket == 0;
                ctx->nodes[kSocket1].isBootSocket = c.bootSocket == 1;
                nb = kSocket1, pa = pb = 0;
                break;
            case Kind::HubToHub:
                Nodes({kSocket0, kHub0, kHub1});
                na = kHub0, nb = kHub1, pa = pb = 1;
                break;
        }
        Link(na, pa, nb, pb);
        const End* ends[2] = {&c.a, &c.b};
        const int ns[2] = {na, nb}, ps[2] = {pa, pb};
        // Each end gets its own options and registers, so a negotiation that used the near end's
        // options for the far end would fail the cases where the two differ.
        for (int e = 0; e < 2; ++e) {
            Options(ns[e], ps[e]).featureAEnable = ends[e]->allowA;
            Options(ns[e], ps[e]).featureBEnable = ends[e]->allowB;
            SetCapability(ns[e], ps[e], ends[e]->capability);
            machine.config.Set32(Control(ns[e], ps[e]), ControlRegister(ns[e]), ends[e]->control);
        }
        EXPECT_EQ(Negotiate(), c.changed);
        for (int e = 0; e < 2; ++e) {
            EXPECT_EQ(machine.config.Get32(Control(ns[e], ps[e]), ControlRegister(ns[e])), ends[e]->expected)
                << "end " << e;
        }
        // The next call finds the link as negotiated.
        EXPECT_FALSE(Negotiate());
        // The first call may well have written, so this list can be empty only because the log
        // covers the latest Run alone. It checks that a settled link is read but not written
        // again.
        EXPECT_EQ(FeatureWrites(), Lines_t{});
    }
}

TEST_F(FeaturesTest, PassesRunUnderTheirStatusMinorsAndReadBothCapabilities) {
    Nodes({kSocket0, kHub0});
    Link(kSocket0, 1, kHub0, 0);
    // Only feature A is allowed, so pass 2 has to switch feature B off. Registers that the test
    // does not set read 1e69a5c3 here, where bits 20 and 18 are both clear, so that pass reads the
    // two controls and has nothing to write.
    Options(kSocket0, 1).featureAEnable = Options(kHub0, 0).featureAEnable = 1;
    SetCapability(kSocket0, 1, 1);  // own lacks feature A: far is read all the same
    SetCapability(kHub0, 0, 5);
    EXPECT_FALSE(Negotiate());
    // The minor sits in bits 15:8 of the status register, so minor 2 turns 1e69a5c3 into 1e6902c3
    // and keeps the rest. Minors 3 to 5 follow each other directly because this platform has just
    // the one link.
    EXPECT_EQ(Lines(), (Lines_t{
                           "r32 7f:02.5+068 00001000", "r32 00:0d.0+828 00005000",  // pass 1
                           "r32 00:14.1+09c 1e69a5c3", "w32 00:14.1+09c 1e6902c3",  // minor 2
                           "r32 7f:02.4+048 1e69a5c3", "r32 00:10.0+0c4 1e69a5c3",  // pass 2: B off
                           "r32 00:14.1+09c 1e6902c3", "w32 00:14.1+09c 1e6903c3",  // minor 3
                           "r32 00:14.1+09c 1e6903c3", "w32 00:14.1+09c 1e6904c3",  // minor 4
                           "r32 00:14.1+09c 1e6904c3", "w32 00:14.1+09c 1e6905c3",  // minor 5
                       }));

    // Both capable: own end, then far end, each read before it is written.
    SetCapability(kSocket0, 1, 4);
    Run([&] { NegotiateLinkFeatures(*ctx); });
    const Lines_t lines = Lines();
    // The six accesses of pass 1 alone: two capability reads, then a read and a write for each
    // end. Setting bit 20 turns 1e69a5c3 into 1e79a5c3 on both ends. Bit 21 was already set in
    // that start value, and the far end keeps it.
    const Lines_t pass1(lines.begin(), lines.begin() + 6);
    EXPECT_EQ(pass1, (Lines_t{"r32 7f:02.5+068 00004000", "r32 00:0d.0+828 00005000", "r32 7f:02.4+048 1e69a5c3",
                              "w32 7f:02.4+048 1e79a5c3", "r32 00:10.0+0c4 1e69a5c3", "w32 00:10.0+0c4 1e79a5c3"}));
}

// Single-socket mode can leave trained ports without a peer: they are not
// links, but the stage's hub port fields still visit a hub's one.
TEST_F(FeaturesTest, TrainedPortWithoutPeerIsSkippedByTheNegotiation) {
    Nodes({kSocket0, kHub0});
    ctx->singleSocketMode = 1;
    Link(kSocket0, 1, kHub0, 0);
    // Trained but never passed to Link, so these two ports have no peer record.
    Port(kSocket0, 0).trained = 1;
    Port(kHub0, 1).trained = 1;
    for (int n : {kSocket0, kHub0}) {
        // Every port reports both features, so a missing peer is the only thing that can keep the
        // negotiation away from the unpaired ports.
        for (int p = 0; p < 2; ++p) SetCapability(n, p, 5);
    }
    Negotiate();
    EXPECT_EQ(Matching("r32 7f:02.1"), Lines_t{});  // socket port 0, block 0
    EXPECT_EQ(Matching("r32 7f:02.0"), Lines_t{});  // and block 1
    EXPECT_EQ(Containing(" 00:0d.1+"), Lines_t{});  // hub port 1, block 0
    EXPECT_EQ(Containing(" 00:11.0+"), Lines_t{});  // and block 1

    // The whole stage still visits hub port 1, because its port field step goes by the trained
    // flag and not by the peer. The value read is not in place, so the default 000001fa is
    // written.
    Run([&] { ApplyLinkSettings(*ctx); });
    EXPECT_EQ(Containing(" 00:0d.1+d54 "), (Lines_t{"r32 00:0d.1+d54 e1965a3c", "w32 00:0d.1+d54 000001fa"}));
}

TEST_F(FeaturesTest, EnableFeatureBProgramsItsFieldsOnlyWhenAsked) {
    struct Case {
        const char* name;
        int node;
        uint8_t fieldsSet, high, low;
        uint32_t fields, control;
        Lines_t lines;
        bool wrote;
    };
    // The high field is two bits wide at 11:10 and the low field six bits at 5:0. High 2 and low
    // 0x15 over all ones therefore give fffffbd5. Wider options are cut to size: high 6 becomes 2
    // and low 0x55 becomes 0x15, which matches 0x815, so nothing is written. The result is true if
    // either the fields or the control register was written.
    const Case cases[] = {
        {.name = "fields not asked for", .node = kSocket0, .fieldsSet = 0, .high = 2, .low = 0x15, .fields = 0,
         .control = 0, .lines = {"r32 7f:02.0+048 00000000", "w32 7f:02.0+048 00040000"}, .wrote = true},
        {.name = "fields differ: replaced, other bits kept", .node = kSocket0, .fieldsSet = 1, .high = 2,
         .low = 0x15, .fields = 0xFFFFFFFF, .control = kB,
         .lines = {"r32 7f:02.1+0d0 ffffffff", "w32 7f:02.1+0d0 fffffbd5", "r32 7f:02.0+048 00040000"},
         .wrote = true},
        {.name = "fields in place at their sizes", .node = kHub0, .fieldsSet = 1, .high = 6, .low = 0x55,
         .fields = 0x00000815, .control = kB, .lines = {"r32 00:0d.0+890 00000815", "r32 00:10.0+0c4 00040000"},
         .wrote = false},
        {.name = "only the high field differs", .node = kHub0, .fieldsSet = 1, .high = 1, .low = 0x15,
         .fields = 0x00000815, .control = kB,
         .lines = {"r32 00:0d.0+890 00000815", "w32 00:0d.0+890 00000415", "r32 00:10.0+0c4 00040000"},
         .wrote = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Nodes({kSocket0, kHub0});
        machine.config.Set32(Block(c.node, 0, 0), OnHub(c.node) ? 0x890 : 0xD0, c.fields);
        machine.config.Set32(Control(c.node, 0), ControlRegister(c.node), c.control);
        PortOptions options{};
        options.featureBFieldsSet = c.fieldsSet;
        options.featureBHighField = c.high;
        options.featureBLowField = c.low;
        // Starts as the opposite of the expected result, so the check passes only if the call
        // really delivered a value.
        bool wrote = !c.wrote;
        Run([&] { wrote = EnableFeatureB(Port(c.node, 0), options); });
        EXPECT_EQ(wrote, c.wrote);
        EXPECT_EQ(Lines(), c.lines);
    }
}

TEST_F(FeaturesTest, HubPortFieldsAreRewrittenWholeWhenNotInPlace) {
    struct Case {
        const char* name;
        uint8_t override, high, low;
        uint32_t value;
        const char* write;  // nullptr: none
    };
    // The two fields sit at bits 8:6 and 5:3. The default is 7 in both, giving 0x1F8; the override
    // 3 and 5 gives 0xC0 + 0x28 = 0xE8. In place means that value with bit 1 clear, with the upper
    // half ignored. A write adds bit 1 and clears the upper half, hence 1fa and ea. Override
    // values keep their low three bits, so 0xB and 0xD also mean 3 and 5.
    const Case cases[] = {
        {.name = "default in place", .override = 0, .high = 1, .low = 1, .value = 0xFFFF01F8, .write = nullptr},
        {.name = "default, bit 1 set", .override = 0, .high = 0, .low = 0, .value = 0x000001FA,
         .write = "w32 00:0d.0+d54 000001fa"},
        {.name = "default, low field differs", .override = 0, .high = 0, .low = 0, .value = 0xFFFF01F0,
         .write = "w32 00:0d.0+d54 000001fa"},
        {.name = "override", .override = 1, .high = 3, .low = 5, .value = 0x000001F8,
         .write = "w32 00:0d.0+d54 000000ea"},
        {.name = "override taken at 3 bits, in place", .override = 1, .high = 0xB, .low = 0xD, .value = 0x000000E8,
         .write = nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Nodes({kSocket0, kHub0});
        Link(kSocket0, 1, kHub0, 0);
        Options(kHub0, 0).portFieldOverride = c.override;
        Options(kHub0, 0).portFieldHigh = c.high;
        Options(kHub0, 0).portFieldLow = c.low;
        machine.config.Set32(Block(kHub0, 0, 0), 0xD54, c.value);
        Run([&] { ApplyLinkSettings(*ctx); });
        EXPECT_EQ(host->resultFlags & kResultLinkFeatures, 0u);  // never a feature change
        EXPECT_EQ(Matching("w32 00:0d.0+d54"), c.write ? Lines_t{c.write} : Lines_t{});
    }
}

TEST_F(FeaturesTest, HubPortProfile) {
    struct Case {
        const char* name;
        uint8_t revision, off, profile;
        Lines_t lines;
    };
    // Byte 0x81 keeps its high four bits and takes a new low nibble, so a5 becomes af or a2. Byte
    // 0x84 ends in 4, 3 or 0 depending on the profile. Off touches byte 0x84 alone and sets its
    // bit 3, turning e7 into ef. Profile 1 is the only one that writes 0x8e.
    const Case cases[] = {
        {"revision below 0x10", 0x0F, 0, 1, {}},
        {"off", 0x10, 1, 1, {"r8 00:10.0+084 e7", "w8 00:10.0+084 ef"}},
        {"profile 1", 0x10, 0, 1,
         {"w8 00:10.0+080 07", "r8 00:10.0+081 a5", "w8 00:10.0+081 af", "w16 00:10.0+082 0080",
          "w16 00:10.0+08e 1000", "w8 00:10.0+085 20", "r8 00:10.0+084 e7", "w8 00:10.0+084 e4"}},
        {"profile 2", 0x13, 0, 2,
         {"w8 00:10.0+080 07", "r8 00:10.0+081 a5", "w8 00:10.0+081 af", "w16 00:10.0+082 a000",
          "w8 00:10.0+085 20", "r8 00:10.0+084 e7", "w8 00:10.0+084 e3"}},
        {"any other profile", 0x11, 0, 0,
         {"w8 00:10.0+080 07", "r8 00:10.0+081 a5", "w8 00:10.0+081 a2", "w16 00:10.0+082 0200",
          "w8 00:10.0+085 20", "r8 00:10.0+084 e7", "w8 00:10.0+084 e0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Nodes({kHub0}, c.revision);
        // Byte registers lie inside these dwords in little-endian order: 0x0000A500 at 0x80 puts
        // a5 in byte 0x81, and the next line puts e7 in byte 0x84.
        machine.config.Set32(Block(kHub0, 0, 1), 0x80, 0x0000A500);
        machine.config.Set32(Block(kHub0, 0, 1), 0x84, 0x000000E7);
        // Only port 0 is trained, so the step must leave the registers of port 1 out of the log.
        Port(kHub0, 0).trained = 1;
        Options(kHub0, 0).portProfileOff = c.off;
        Options(kHub0, 0).portProfile = c.profile;
        Run([&] { RunHubPortStep(*ctx, HubPortStep::PortProfile); });
        EXPECT_EQ(Lines(), c.lines);
    }
}

// In the link settings stage, under the features step's first minor and
// before the negotiation reads a capability.
TEST_F(FeaturesTest, RevisionThirteenHubsGetTheirPortBitsFirst) {
    // Hub 0 has revision 0x13 and hub 1 has 0x12. Both ports of hub 1 are trained, so its revision
    // is the only reason for the step to pass it by.
    Nodes({kSocket0, kHub0, kHub1}, 0x13, 0x12);
    Link(kHub0, 1, kHub1, 0);
    Port(kHub1, 1).trained = 1;
    machine.config.Set32(Block(kHub0, 1, 0), 0xF8C, 0x00000001);
    Run([&] { ApplyLinkSettings(*ctx); });
    const Lines_t lines = Lines();
    const auto bits = std::find(lines.begin(), lines.end(), "r32 00:0d.1+f8c 00000001");
    ASSERT_NE(bits, lines.end());
    // The next line looks one entry back, which needs the match not to be the first entry of the
    // log.
    ASSERT_GE(bits - lines.begin(), 1);
    EXPECT_EQ(*(bits - 1), "w32 00:14.1+09c 1e020100");  // features, minor 1
    // The step reads the register and sets bits 21 and 19, keeping the rest: 0x00000001 becomes
    // 0x00280001.
    EXPECT_EQ(*(bits + 1), "w32 00:0d.1+f8c 00280001");
    // Finds the first capability read of either kind of node, 828 on a hub or 068 on a socket.
    const auto capability = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("+828 ") != std::string::npos || l.find("+068 ") != std::string::npos;
    });
    EXPECT_LT(bits, capability);
    EXPECT_EQ(Matching("r32 80:0d.0+f8c"), Lines_t{});
    EXPECT_EQ(Matching("r32 80:0d.1+f8c"), Lines_t{});
}

}  // namespace
}  // namespace linkinit::testing
