/*
 * Checks which registers ApplyRevision10HubSettings writes, and in what order, by comparing the
 * logged accesses with literal lines. A hub qualifies by its revision and its own option byte;
 * each test sets both, marks ports trained by hand and then calls the function. HubRegisterWrites
 * supplies the per-hub block, which sits between the two rounds of per-port accesses.
 */
#include "links_fixture.hpp"

namespace linkinit::testing {
namespace {

using Lines_t = std::vector<std::string>;

class Revision10Test : public LinkSettingsTest {};

// The order of the rows matters, 0x134 before 0x130 included, because callers compare whole
// sequences. `bus` is the two hex digits that the log prints, such as "00" or "80".
Lines_t HubRegisterWrites(const std::string& bus) {
    Lines_t out;
    const char* rows[] = {
        ":0d.3+280 00000000", ":0d.0+280 00000000", ":0e.0+280 00000000", ":0d.7+1d4 00000003",
        ":0d.7+110 00008000", ":0d.7+118 00008000", ":0d.7+194 00800000", ":0d.7+19c 00800000",
        ":0d.7+134 0000002f", ":0d.7+130 0000002f", ":0d.7+128 00003233", ":0d.7+140 0000007f",
        ":0d.7+144 00000077",
    };
    for (const char* r : rows) out.push_back("w32 " + bus + r);
    return out;
}

TEST_F(Revision10Test, QualifyingHubWithOnlyPortOneTrained) {
    Nodes({kHub0}, 0x10);
    host->nodeOptions[kHub0].revision10Settings = 1;
    Port(kHub0, 1).trained = 1;
    machine.config.Set32(Block(kHub0, 1, 0), 0xD58, 0x00003F55);
    Run([&] { ApplyRevision10HubSettings(*ctx); });
    Lines_t expected = {"w32 00:0d.1+be4 0000000c", "w32 00:0d.1+be0 001c0000", "w32 00:0d.1+f00 00000000"};
    for (const std::string& l : HubRegisterWrites("00")) expected.push_back(l);
    // Only bits 15:8 of 0xD58 change, from 0x3F to 0xC1. Register 0x84 is written first with 0x0C
    // and last with 0x04, so bit 3 is set only while the other bytes are written.
    for (const char* l : {"r32 00:0d.1+d58 00003f55", "w32 00:0d.1+d58 0000c155", "w8 00:11.0+084 0c",
                          "w16 00:11.0+082 0080", "w8 00:11.0+081 0f", "w16 00:11.0+08e 802f", "w8 00:11.0+085 20",
                          "w8 00:11.0+084 04"}) {
        expected.push_back(l);
    }
    EXPECT_EQ(Lines(), expected);
}

TEST_F(Revision10Test, EachHubUsesItsOwnOptionByte) {
    Nodes({kHub0, kHub1}, 0x10, 0x10);
    host->nodeOptions[kHub1].revision10Settings = 1;  // hub 0's byte stays 0
    for (int h : {kHub0, kHub1}) Port(h, 0).trained = Port(h, 1).trained = 1;
    Run([&] { ApplyRevision10HubSettings(*ctx); });
    EXPECT_EQ(Matching("w32 00:"), Lines_t{});
    EXPECT_EQ(Matching("w32 80:0d.0+be0"), Lines_t{"w32 80:0d.0+be0 00000018"});
    EXPECT_EQ(Matching("w32 80:0d.1+be0"), Lines_t{"w32 80:0d.1+be0 001c0000"});
    EXPECT_EQ(Matching("w32 80:0d.0+d58"), Lines_t{"w32 80:0d.0+d58 e196c03c"});
    EXPECT_EQ(Matching("w32 80:0d.1+d58"), Lines_t{"w32 80:0d.1+d58 1e69c1c3"});
    // Port 0's per-port writes come before port 1's, and both before the hub's.
    const Lines_t lines = Lines();
    EXPECT_EQ(lines[0], "w32 80:0d.0+be4 0000000c");
    EXPECT_EQ(lines[3], "w32 80:0d.1+be4 0000000c");
    EXPECT_EQ(Lines_t(lines.begin() + 6, lines.begin() + 19), HubRegisterWrites("80"));
    // Three early writes and eight later accesses per port plus thirteen hub writes make 35 lines,
    // so a single access to hub 0 would also fail here.
    EXPECT_EQ(lines.size(), 6u + 13u + 2 * 8u);
}

TEST_F(Revision10Test, OnlyExactlyRevision0x10WithTheOptionQualifies) {
    struct Case {
        uint8_t revision, setting;
    };
    // One revision on either side with the option on, then the right revision with it off. Port 0
    // is trained, so a missing port cannot explain the empty log.
    const Case cases[] = {{0x11, 1}, {0x0F, 1}, {0x10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revision);
        Fresh();
        Nodes({kHub0}, c.revision);
        host->nodeOptions[kHub0].revision10Settings = c.setting;
        Port(kHub0, 0).trained = 1;
        Run([&] { ApplyRevision10HubSettings(*ctx); });
        EXPECT_EQ(Lines(), Lines_t{});
    }
}

TEST_F(Revision10Test, QualifyingHubWithoutTrainedPortsGetsOnlyItsHubRegisters) {
    Nodes({kHub0}, 0x10);
    host->nodeOptions[kHub0].revision10Settings = 1;
    Run([&] { ApplyRevision10HubSettings(*ctx); });
    EXPECT_EQ(Lines(), HubRegisterWrites("00"));
}

}  // namespace
}  // namespace linkinit::testing
