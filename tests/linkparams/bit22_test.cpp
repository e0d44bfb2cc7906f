/*
 * Runs two register programming steps, ApplyPortBit22Options and ProgramSocketLinkPairs, on a
 * simulated machine and compares the recorded accesses with expected lines, values and order
 * included. A test first sets options in the host block and seeds registers, then calls Run, whose
 * trace the helpers such as Lines, Writes and Matching filter. Each Run starts a new trace, but
 * the host block, context and machine last through a test, so a case must set again whatever an
 * earlier one may have changed.
 */
#include "platform.hpp"

namespace linkinit::testing {
namespace {

class Bit22Test : public LinkParamsTest {
protected:
    // The base SetUp must come first, since the rest works on the platform state it prepares. The
    // tests then use two trained ports on each of socket 0, socket 1 and hub 0.
    void SetUp() override {
        LinkParamsTest::SetUp();
        Platform(true, false);
        UsualLinks();
        host->linkParamEnable = 1;
    }
    // Seeds bit 22 of a port's mode register, which is at 0x82C on hubs and 0x6C on sockets. The
    // whole dword is replaced, so the other bits are zero and the expected writes are exactly
    // 00400000 or 00000000.
    void ModeBit22(int node, int p, bool set) {
        const uint32_t reg = node >= kHub0 ? 0x82C : 0x6C;
        machine.config.Set32(Block(Port(node, p)), reg, set ? 0x00400000 : 0);
    }
    void Pairs(int socket, uint8_t enA, uint8_t portA, uint8_t enB, uint8_t portB) {
        NodeOptions& o = host->nodeOptions[socket];
        o.pairAEnable = enA;
        o.pairAPort = portA;
        o.pairBEnable = enB;
        o.pairBPort = portB;
    }
};

TEST_F(Bit22Test, ModeBit22FollowsTheOptions) {
    struct Case {
        const char* name;
        uint8_t linkParamEnable;
        int differing;  // index into the six trained ports, -1 none
        std::vector<std::string> writes;
    };
    // Port 0 of the list wants the bit and starts clear, so 00400000 is written. Port 4, hub 0's
    // first, does not want it (4 % 3 is 1) and starts set, so zero is written.
    const Case cases[] = {
        {"all ports match", 1, -1, {}},
        {"the first port is set", 1, 0, {"w32 7f:02.1+06c 00400000"}},
        {"a hub port is cleared", 1, 4, {"w32 00:0d.0+82c 00000000"}},
        {"disabled", 0, 0, {}},
    };
    const int nodes[6] = {kSocket0, kSocket0, kSocket1, kSocket1, kHub0, kHub0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->linkParamEnable = c.linkParamEnable;
        // The host block is shared by the cases, so a result left by the previous one would hide
        // or fake a change.
        host->resultFlags = 0;
        host->resetType = 0;
        for (int k = 0; k < 6; ++k) {
            const bool want = k % 3 == 0;  // ports 0 and 3 of the list
            Options(nodes[k], k % 2).bit22Enable = want;
            ModeBit22(nodes[k], k % 2, k == c.differing ? !want : want);
        }
        Run([&] { ApplyPortBit22Options(*ctx); });
        EXPECT_EQ(Writes(), c.writes);
        // A single differing port is enough to request the reset; with no write, both the flags
        // and the reset type stay zero.
        EXPECT_EQ(host->resultFlags, c.writes.empty() ? 0u : 0x206u);
        EXPECT_EQ(host->resetType, c.writes.empty() ? 0 : 1);
        if (c.linkParamEnable == 0) {
            EXPECT_TRUE(Lines().empty());
            continue;
        }
        // One read of every trained port's mode register, sockets then hubs.
        EXPECT_EQ(Matching("r32").size(), 6u);
        // The first 15 characters cover operation, address and register but not the value, which
        // depends on the case. The last line is a read because no case makes the sixth port
        // differ.
        EXPECT_EQ(Lines().front().substr(0, 15), "r32 7f:02.1+06c");
        EXPECT_EQ(Lines().back().substr(0, 15), "r32 00:0d.1+82c");

        // A second run finds everything in line.
        host->resultFlags = 0;
        Run([&] { ApplyPortBit22Options(*ctx); });
        EXPECT_TRUE(Writes().empty());
        EXPECT_EQ(host->resultFlags, 0u);
    }
}

TEST_F(Bit22Test, LinkPairSequenceCopiesTheLargerField) {
    ctx->nodes[kSocket1].present = 0;  // its records still back socket 0's link
    Pairs(kSocket0, 1, 0, 1, 1);
    Options(kSocket0, 0).bit22Enable = 1;
    const Bdf pairs{kSocket0Bus, 0, 0};
    machine.config.Set32(pairs, 0xD0, 0x3);
    // All ones here show which bits the step replaces: the result ffd0e700 has bits 16 to 21 and
    // 10 to 13 rewritten and the low byte cleared, with the rest kept.
    machine.config.Set32(pairs, 0xF4, 0xFFFFFFFF);
    machine.config.Set32(pairs, 0xE0, 0x00400000);
    machine.config.Set32(pairs, 0xF0, 0xFFBFFF7F);  // every bit but 22 and 7
    machine.config.Set32(Block(Port(kSocket0, 0)), 0xA4, 0x00200000);  // own field 0x20
    machine.config.Set32(Block(Port(kHub0, 0)), 0x864, 0x00142400);     // hub far: 0x50, middle 9
    machine.config.Set32(Block(Port(kSocket0, 1)), 0xA4, 0x00050000);   // own field 0x05
    machine.config.Set32(Block(Port(kSocket1, 1)), 0xA4, 0x003F0C00);   // socket far: 0x3F, middle 3
    machine.config.Set32(Bdf{0, 20, 1}, 0x9C, 0xA8000000);

    Run([&] { ProgramSocketLinkPairs(*ctx); });

    // For pair A, 0x50 beats the socket's own 0x20 and only then is cut to six bits, giving 0x10;
    // cutting first would have made 0x20 the larger. For pair B, 0x3F beats 0x05. Both take the
    // middle value, 9 and 3, from the far register's bits 10 to 13. In the status register, byte 2
    // is 1 while the step runs and 2 once it ends.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "r32 00:14.1+09c a8000000", "w32 00:14.1+09c a8010000",
                           "r32 00:14.1+09c a8010000", "w32 00:14.1+09c a8010000",  // socket 0
                           "r32 00:14.1+09c a8010000", "w32 00:14.1+09c a8010001",  // pair A
                           "r32 7f:00.0+0d0 00000003", "w32 7f:00.0+0d0 00000003",  // port 0
                           "r32 7f:02.1+0a4 00200000",
                           "r32 00:0d.0+864 00142400",
                           "r32 7f:00.0+0f4 ffffffff", "w32 7f:00.0+0f4 ffd0e700",  // 0x50 cut to 0x10
                           "r32 7f:00.0+0f0 ffbfff7f", "w32 7f:00.0+0f0 ffffffff",
                           "r32 00:14.1+09c a8010001", "w32 00:14.1+09c a8010003",  // pair B
                           "r32 7f:00.0+0d0 00000003", "w32 7f:00.0+0d0 00000007",  // port 1
                           "r32 7f:02.5+0a4 00050000",
                           "r32 7e:02.5+0a4 003f0c00",
                           "r32 7f:00.0+0e4 1e69a5c3", "w32 7f:00.0+0e4 1e7f8d00",
                           "r32 7f:00.0+0e0 00400000", "w32 7f:00.0+0e0 00400080",  // bit 22 kept
                           "r32 00:14.1+09c a8010003", "w32 00:14.1+09c a8020000",
                       }));
}

TEST_F(Bit22Test, PairSelectBitsWithoutLinkSettings) {
    host->linkParamEnable = 2;  // register 0xD0 only
    struct Case {
        const char* name;
        uint8_t enA, portA, enB, portB;
        uint32_t initial;
        std::vector<std::string> writes;
    };
    // In register 0xD0, bit 1 enables pair A and bit 3 is its port; bits 0 and 2 do the same for
    // pair B. Pair A is written first. From 0x3, pair A on port 1 sets bit 3 for 0xB, then
    // disabling pair B clears bit 0 for 0xA. A disabled pair loses only its enable bit.
    const Case cases[] = {
        {.name = "pair A on port 1, pair B disabled", .enA = 1, .portA = 1, .enB = 0, .portB = 1, .initial = 0x3,
         .writes = {"w32 7f:00.0+0d0 0000000b", "w32 7f:00.0+0d0 0000000a"}},
        {.name = "both pairs on port 0", .enA = 1, .portA = 0, .enB = 1, .portB = 0, .initial = 0xF,
         .writes = {"w32 7f:00.0+0d0 00000007", "w32 7f:00.0+0d0 00000003"}},
        {.name = "both disabled keep their port bits", .enA = 0, .portA = 1, .enB = 0, .portB = 0, .initial = 0xF,
         .writes = {"w32 7f:00.0+0d0 0000000d", "w32 7f:00.0+0d0 0000000c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pairs(kSocket0, c.enA, c.portA, c.enB, c.portB);
        Pairs(kSocket1, 0, 0, 0, 0);
        machine.config.Set32(Bdf{kSocket0Bus, 0, 0}, 0xD0, c.initial);
        machine.config.Set32(Bdf{0, 20, 1}, 0x9C, 0xA8000000);
        Run([&] { ProgramSocketLinkPairs(*ctx); });
        EXPECT_EQ(Matching("w32 7f:00.0"), c.writes);
        // Socket 1 has both pairs disabled and still gets its two writes, one per pair.
        EXPECT_EQ(Matching("w32 7e:00.0").size(), 2u);
        for (const std::string& l : Lines()) {
            EXPECT_TRUE(l.find("+0d0 ") != std::string::npos || l.find("00:14.1+09c") != std::string::npos) << l;
        }
        EXPECT_EQ(Status(), 0xA8020000u);
    }
}

TEST_F(Bit22Test, PairWithoutAPortOrWithoutALink) {
    // Pair A names no port (above 1); pair B names a port with no link.
    Pairs(kSocket0, 1, 2, 1, 1);
    // With neither training nor a peer there is no far field to compare, so no 0xE4 access is
    // expected, yet port 1's option still sets bit 22 in 0xE0.
    Port(kSocket0, 1).trained = 0;
    Port(kSocket0, 1).peer = 0;
    Options(kSocket0, 1).bit22Enable = 1;
    Options(kSocket0, 0).bit22Enable = 1;  // not pair A's: it names no port
    ctx->nodes[kSocket1].present = 0;
    // The pair controls from every bit but the two the step sets (22 and 7).
    machine.config.Set32(Bdf{kSocket0Bus, 0, 0}, 0xF0, 0xFFBFFF7F);
    machine.config.Set32(Bdf{kSocket0Bus, 0, 0}, 0xE0, 0xFFBFFF7F);
    Run([&] { ProgramSocketLinkPairs(*ctx); });
    // Port value 2 still sets pair A's port bit, turning the low digit 3 into b, but no port
    // option applies, so 0xF0 gains bit 7 alone. Pair B's port 1 then adds bit 2, giving f.
    EXPECT_EQ(WithoutStatus(), (std::vector<std::string>{
                                   "r32 7f:00.0+0d0 1e69a5c3", "w32 7f:00.0+0d0 1e69a5cb",
                                   "r32 7f:00.0+0f0 ffbfff7f", "w32 7f:00.0+0f0 ffbfffff",
                                   "r32 7f:00.0+0d0 1e69a5cb", "w32 7f:00.0+0d0 1e69a5cf",
                                   "r32 7f:00.0+0e0 ffbfff7f", "w32 7f:00.0+0e0 ffffffff",
                               }));
}

}  // namespace
}  // namespace linkinit::testing
