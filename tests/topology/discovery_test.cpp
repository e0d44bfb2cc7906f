/*
 * Runs DiscoverNodes on a simulated machine whose registers the tests fill in, then checks the
 * ordered access log, the node and port records, the single-socket flag and the posted status. The
 * fixture seeds the status register and hub 0, helpers make sockets and hub 1 answer, and Run
 * makes the call whose log is compared. Looping tests share one machine across their cases, so
 * they undo what the case before left.
 */
#include "platform.hpp"

namespace linkinit::testing {
namespace {

using Lines_ = std::vector<std::string>;

constexpr Bdf kHub0Identity{0, 20, 0};
constexpr Bdf kHub0SocketLinks{0, 20, 2};

class DiscoveryTest : public TopologyTest {
protected:
    // The base SetUp runs first because it fills in the buses and nodeIds that discovery starts
    // from. Revision 0x13 is what the expected logs show in their first line.
    void SetUp() override {
        TopologyTest::SetUp();
        machine.config.Set32(kStatusFunction, 0x9C, 0xA2000000);  // as posted before discovery
        machine.config.Set32(kHub0Identity, 0x08, 0x13);
        // The boot socket comes marked present from bus assignment.
        Node(kSocket0).present = 1;
        Node(kSocket0).isBootSocket = 1;
    }

    // 0xFFFF leaves the function absent (it reads all ones).
    void Socket(int s, uint16_t vendor, uint8_t revision = 0) {
        // Returning early leaves the machine as it is: a function set up by an earlier call stays
        // and keeps answering, so loops that reuse a socket remove its function first.
        if (vendor == 0xFFFF) return;
        machine.config.Set32(Bdf{kSocketBus[s], 0, 0}, 0x00, vendor);
        machine.config.Set32(Bdf{kSocketBus[s], 0, 0}, 0x08, revision);
    }
    // Places the function on kHub1Bus whatever Node(kHub1).bus holds, so a test can have a hub
    // that would answer on a bus the record does not name.
    void Hub1(uint16_t vendor, uint8_t revision = 0) {
        if (vendor == 0xFFFF) return;
        machine.config.Set32(Bdf{kHub1Bus, 20, 0}, 0x00, vendor);
        machine.config.Set32(Bdf{kHub1Bus, 20, 0}, 0x08, revision);
    }
    // Accesses before the first status access.
    Lines_ ReadsBeforeStatus() const {
        Lines_ out;
        for (const std::string& l : Lines()) {
            // The prefix leaves out the value, so the cut falls at the first status read whatever
            // it returns.
            if (l.rfind("r32 00:14.1+09c", 0) == 0) break;
            out.push_back(l);
        }
        return out;
    }
};

TEST_F(DiscoveryTest, TwoHubsTwoSocketsReadInOrder) {
    machine.config.Set32(kHub0Identity, 0x9C, 0x02000000);
    Hub1(kVendor, 0x10);
    Socket(0, kVendor, 0x05);
    Socket(1, kVendor, 0x06);
    machine.config.Set32(kHub0SocketLinks, 0xD4, 0);
    ASSERT_EQ(Run([&] { DiscoverNodes(*ctx); }), sim::CallEnd::Returned);
    // A status update is a read followed by a write that changes just byte 2, here from 00 to 01,
    // then to 06 and 07. Hub 0 gets no vendor read, while the other three nodes have their vendor
    // checked before the revision.
    EXPECT_EQ(Lines(), (Lines_{
                           "r8 00:14.0+008 13",
                           "r32 00:14.0+09c 02000000",
                           "r16 80:14.0+000 1d17",
                           "r8 80:14.0+008 10",
                           "r32 00:14.1+09c a2000000",
                           "w32 00:14.1+09c a2010000",
                           "r16 7f:00.0+000 1d17",
                           "r8 7f:00.0+008 05",
                           "r16 7e:00.0+000 1d17",
                           "r8 7e:00.0+008 06",
                           "r32 00:14.2+0d4 00000000",
                           "r32 00:14.1+09c a2010000",
                           "w32 00:14.1+09c a2060000",
                           "r32 00:14.1+09c a2060000",
                           "w32 00:14.1+09c a2070000",
                       }));
    for (int n = 0; n < kNodeCount; ++n) EXPECT_EQ(Node(n).present, 1) << n;
    EXPECT_EQ(Node(kHub0).revisionId, 0x13);
    EXPECT_EQ(Node(kHub1).revisionId, 0x10);
    EXPECT_EQ(Node(kSocket0).revisionId, 0x05);
    EXPECT_EQ(Node(kSocket1).revisionId, 0x06);
    EXPECT_EQ(ctx->singleSocketMode, 0);
}

// Hub 1 needs a bus, then the strap bit, then an answer; each condition is
// tested only when the one before holds.
TEST_F(DiscoveryTest, SecondHubConditionsStopAtTheFirstThatFails) {
    struct Case {
        const char* name;
        uint8_t bus;
        uint32_t strap;
        uint16_t vendor;
        Lines_ reads;
        uint8_t present;
    };
    // The strap is bit 25; 0xFDFFFFFF sets every other bit, so testing a wrong one would show as
    // an extra read. The last row fixes that vendor 0 counts as an answer from hub 1, whereas for
    // a socket it means absent.
    const Case cases[] = {
        {.name = "no bus range", .bus = 0, .strap = 0x02000000, .vendor = kVendor,
         .reads = {"r8 00:14.0+008 13"}, .present = 0},
        {.name = "strap clear", .bus = kHub1Bus, .strap = 0xFDFFFFFF, .vendor = kVendor,
         .reads = {"r8 00:14.0+008 13", "r32 00:14.0+09c fdffffff"}, .present = 0},
        {.name = "no answer", .bus = kHub1Bus, .strap = 0x02000000, .vendor = 0xFFFF,
         .reads = {"r8 00:14.0+008 13", "r32 00:14.0+09c 02000000", "r16 80:14.0+000 ffff"}, .present = 0},
        {.name = "vendor 0 answers", .bus = kHub1Bus, .strap = 0x02000000, .vendor = 0x0000,
         .reads = {"r8 00:14.0+008 13", "r32 00:14.0+09c 02000000", "r16 80:14.0+000 0000", "r8 80:14.0+008 21"},
         .present = 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hub1 adds nothing for 0xFFFF, so without this the "no answer" case would still find the
        // function left by the strap case.
        machine.config.Remove(Bdf{kHub1Bus, 20, 0});
        machine.config.Set32(kHub0Identity, 0x9C, c.strap);
        Hub1(c.vendor, 0x21);
        // The new record drops the old bus, so the bus has to be assigned after this reset.
        Node(kHub1) = NodeRecord{};
        LinkRecords();
        Node(kHub1).bus = c.bus;
        Socket(0, kVendor);
        Run([&] { DiscoverNodes(*ctx); });
        EXPECT_EQ(ReadsBeforeStatus(), c.reads);
        EXPECT_EQ(Node(kHub1).present, c.present);
        EXPECT_EQ(Node(kHub0).present, 1);
    }
}

TEST_F(DiscoveryTest, SocketCountOrHubReportDecidesSingleSocketMode) {
    struct Case {
        const char* name;
        uint16_t vendors[2];
        uint32_t links;  // hub 0 device 20 function 2 register 0xD4
        uint8_t present[2];
        uint8_t single;
        uint8_t hubPortTrained[2];
        // Successive values of status byte 2, repeats merged. One socket gives 1, 2, 7; a hub
        // report of single-socket operation gives 1, 3, 5, 7; neither gives 1, 6, 7.
        std::vector<int> codes;
    };
    // In links, bit 24 reports single-socket operation, bit 11 a link on hub port 0 and bit 10 one
    // on port 1, so 0x01000800 marks port 0 alone. Without bit 24 the link bits are ignored, as in
    // 0x00000C00 with two sockets. With one socket, 0x01000C00 marks nothing either.
    const Case cases[] = {
        {.name = "boot socket alone", .vendors = {kVendor, 0xFFFF}, .links = 0x01000C00, .present = {1, 0}, .single = 1,
         .hubPortTrained = {0, 0}, .codes = {1, 2, 7}},
        {.name = "socket 1 alone", .vendors = {0xFFFF, kVendor}, .links = 0x01000C00, .present = {0, 1}, .single = 1,
         .hubPortTrained = {0, 0}, .codes = {1, 2, 7}},
        {.name = "vendor 0 is absent", .vendors = {0x0000, kVendor}, .links = 0, .present = {0, 1}, .single = 1,
         .hubPortTrained = {0, 0}, .codes = {1, 2, 7}},
        {.name = "two sockets", .vendors = {kVendor, kVendor}, .links = 0x00000C00, .present = {1, 1}, .single = 0,
         .hubPortTrained = {0, 0}, .codes = {1, 6, 7}},
        {.name = "hub reports both links", .vendors = {kVendor, kVendor}, .links = 0x01000C00, .present = {1, 1}, .single = 1,
         .hubPortTrained = {1, 1}, .codes = {1, 3, 5, 7}},
        {.name = "hub reports socket 0 link", .vendors = {kVendor, kVendor}, .links = 0x01000800, .present = {1, 1}, .single = 1,
         .hubPortTrained = {1, 0}, .codes = {1, 3, 5, 7}},
        {.name = "hub reports socket 1 link", .vendors = {kVendor, kVendor}, .links = 0x01000400, .present = {1, 1}, .single = 1,
         .hubPortTrained = {0, 1}, .codes = {1, 3, 5, 7}},
        {.name = "no socket", .vendors = {0xFFFF, 0xFFFF}, .links = 0, .present = {0, 0}, .single = 0,
         .hubPortTrained = {0, 0}, .codes = {1, 6, 7}},
        {.name = "no socket, hub single", .vendors = {0xFFFF, 0xFFFF}, .links = 0x01000000, .present = {0, 0}, .single = 1,
         .hubPortTrained = {0, 0}, .codes = {1, 3, 5, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int s = 0; s < 2; ++s) {
            machine.config.Remove(Bdf{kSocketBus[s], 0, 0});
            Socket(s, c.vendors[s], static_cast<uint8_t>(0x40 + s));
        }
        machine.config.Set32(kHub0SocketLinks, 0xD4, c.links);
        machine.config.Set32(kStatusFunction, 0x9C, 0xA2000000);
        // Marks and mode from the case before could otherwise pass for results of this one: after
        // both ports were marked, the next case expects port 1 unmarked.
        Port(kHub0, 0).trained = Port(kHub0, 1).trained = 0;
        ctx->singleSocketMode = 0;
        ASSERT_EQ(Run([&] { DiscoverNodes(*ctx); }), sim::CallEnd::Returned);
        for (int s = 0; s < 2; ++s) {
            // Discovery has to clear the mark as well as set it: the boot socket starts out
            // present, yet must end at 0 when its function does not answer.
            EXPECT_EQ(Node(s).present, c.present[s]) << s;
            if (c.present[s]) {
                EXPECT_EQ(Node(s).revisionId, 0x40 + s);
            }
            EXPECT_EQ(Port(kHub0, s).trained, c.hubPortTrained[s]) << s;
        }
        EXPECT_EQ(ctx->singleSocketMode, c.single);
        EXPECT_EQ(StatusMajorsFolded(), c.codes);
        EXPECT_EQ(Status(), 0xA2070000u);
        // With one socket the hub's report is not read.
        const bool oneSocket = (c.present[0] + c.present[1]) == 1;
        EXPECT_EQ(Matching("r32 00:14.2+0d4").size(), oneSocket ? 0u : 1u);
    }
}

TEST_F(DiscoveryTest, HubReportOfAMissingSocketStops) {
    struct Case {
        const char* name;
        uint16_t vendors[2];
        uint32_t links;
    };
    // A single socket never reaches the report, so only "no socket" can stop.
    const Case cases[] = {
        {"port 0 link, no socket", {0xFFFF, 0xFFFF}, 0x01000800},
        {"port 1 link, no socket", {0xFFFF, 0xFFFF}, 0x01000400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int s = 0; s < 2; ++s) Socket(s, c.vendors[s]);
        machine.config.Set32(kHub0SocketLinks, 0xD4, c.links);
        machine.config.Set32(kStatusFunction, 0x9C, 0xA2000000);
        // A stop pushes the old error down: upper half E104 moves to the lower half, the new code
        // E000 takes its place and the former low half 1234 is dropped, giving 0xE000E104.
        machine.config.Set32(kStatusFunction, kErrorRegister, 0xE1041234);
        ASSERT_EQ(Run([&] { DiscoverNodes(*ctx); }), sim::CallEnd::Halted);
        EXPECT_EQ(ErrorRegister(), 0xE000E104u);
        EXPECT_EQ(LastPortCode(), 0xE0);
        EXPECT_EQ(Status(), 0xA2030000u);  // still at the hub-report step
        EXPECT_EQ(Port(kHub0, 0).trained, 0);
        EXPECT_EQ(Port(kHub0, 1).trained, 0);
    }
}

}  // namespace
}  // namespace linkinit::testing
