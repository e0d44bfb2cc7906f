#include <gtest/gtest.h>

#include "board/description.hpp"
#include "machine/firmware.hpp"
#include "machine/model.hpp"

namespace linkinit::sim {
namespace {

// Two sockets (0x3f, 0x3e), two hubs (0, 0x20), every kind of link.
constexpr const char* kBoard = R"(
[platform]
socketBusBase = 0x3F
hub1Bus = 0x20
bootSocket = 1
[socket0]
revision = 1
linkId = 0x1A
[socket1]
linkId = 0x05
[hub0]
revision = 0x13
frequency = 2
[hub1]
frequency = 2
[[link]]
ends = ["socket0.port1", "hub0.port0"]
featureB = false
ratioMin = 18
ratioMax = 22
tuning = { window = [0x80, 0x90], outside = 0x30 }
[[link]]
ends = ["socket1.port1", "hub1.port1"]
atSpeed = true
[[link]]
ends = ["socket0.port0", "socket1.port0"]
featureA = [true, false]
[[link]]
ends = ["hub0.port1", "hub1.port0"]
[registers]
"00:14.2+0d4" = 0x80000000
)";

class Model : public ::testing::Test {
protected:
    PlatformDescription p = ParsePlatform(kBoard, "board.toml");
    Machine m;
    void SetUp() override { PowerOn(p, m); }
    uint32_t Get(uint8_t bus, uint8_t dev, uint8_t fn, uint32_t reg) const {
        return m.config.Get32(Bdf{bus, dev, fn}, reg);
    }
    uint32_t Read(uint8_t bus, uint8_t dev, uint8_t fn, uint32_t reg, int width) const {
        return m.config.Read(ConfigSpace::Offset(Bdf{bus, dev, fn}, reg), width);
    }
};

TEST_F(Model, BuildsTheRegistersDiscoveryReads) {
    // Identity: vendor ID in every function of a present node, the revision byte.
    EXPECT_EQ(Read(0x3F, 0, 0, 0x00, 2), kDefaultVendorId);
    EXPECT_EQ(Read(0x3F, 0, 0, 0x08, 1), 1u);
    EXPECT_EQ(Read(0x3F, 2, 5, 0x00, 2), kDefaultVendorId);
    EXPECT_EQ(Read(0x00, 20, 0, 0x08, 1), 0x13u);
    EXPECT_EQ(Read(0x20, 13, 1, 0x00, 2), kDefaultVendorId);
    // Absent functions read all ones.
    EXPECT_EQ(Read(0x3D, 0, 0, 0x00, 2), 0xFFFFu);
    EXPECT_EQ(Read(0x00, 21, 0, 0x00, 4), 0xFFFFFFFFu);
    // Hub 0: second hub (bit 25), hub-to-hub port 1 (bit 28); hub 1: port 0.
    EXPECT_EQ(Get(0x00, 20, 0, 0x9C), 0x12000000u);
    EXPECT_EQ(Get(0x20, 20, 0, 0x9C), 0x00000000u);
    EXPECT_EQ(Read(0x00, 20, 0, 0x160, 1), 0x20u);
    EXPECT_EQ(Read(0x00, 20, 0, 0x161, 1), 0x20u);
    EXPECT_EQ(Get(0x00, 20, 2, 0xD0) & 3, 2u);
    EXPECT_EQ(Get(0x00, 20, 2, 0xD4), 0x80000000u);  // raw registers win
    // The status function exists and starts at zero.
    EXPECT_EQ(Get(0x00, 20, 1, 0x9C), 0u);
}

TEST_F(Model, BuildsEachLinkEnd) {
    // socket0.port1 (block 0 02.5, block 1 02.4): up, boot speed, revision 1 inverts bit 26.
    EXPECT_EQ(Get(0x3F, 2, 5, 0x80), 0x04000001u);
    EXPECT_EQ(Get(0x3F, 2, 5, 0x50), 0x16120000u | 12);  // max 22, min 18, boot ratio 12
    EXPECT_EQ(Get(0x3F, 2, 5, 0x68), 0x4000u);           // feature A only
    EXPECT_EQ(Get(0x3F, 2, 4, 0x50), 0x80000000u);       // the peer is a hub
    // hub0.port0 facing socket 0 (identifier 0x1A): 0xCC bits 12:8 = 3, byte 2 of 0xD4 nonzero.
    EXPECT_EQ(Get(0x00, 13, 0, 0x840), 0x00000001u);
    EXPECT_EQ(Get(0x00, 13, 0, 0x828), 0x4000u);
    EXPECT_EQ(Get(0x00, 16, 0, 0xCC), 0x00000300u);
    EXPECT_EQ(Get(0x00, 16, 0, 0xD4), 0x00000100u);
    EXPECT_EQ(Get(0x00, 16, 0, 0xD8), 0x00000000u);
    // hub1.port1 facing socket 1 (identifier 5): index 5 is byte 1 of 0xD8.
    EXPECT_EQ(Get(0x20, 17, 0, 0xCC), 0u);
    EXPECT_EQ(Get(0x20, 17, 0, 0xD4), 0u);
    EXPECT_EQ(Get(0x20, 17, 0, 0xD8), 0x00010000u);
    // socket1.port1 at speed from power-on: bit 26, ratio 24, target ratio given earlier.
    EXPECT_EQ(Get(0x3E, 2, 5, 0x80), 0x04000001u);
    EXPECT_EQ(Get(0x3E, 2, 5, 0x50) & 0x7F, 24u);
    EXPECT_EQ(Get(0x3E, 2, 5, 0x54), 24u);
    EXPECT_EQ(Get(0x20, 13, 1, 0x840), 0x04000001u);
    // The socket-to-socket link: capability per end, no hub peer bit.
    EXPECT_EQ(Get(0x3F, 2, 1, 0x68), 0x5000u);
    EXPECT_EQ(Get(0x3E, 2, 1, 0x68), 0x1000u);
    EXPECT_EQ(Get(0x3F, 2, 0, 0x50), 0u);
    // The hub-to-hub link carries no socket identifier.
    EXPECT_EQ(Get(0x00, 17, 0, 0xD4), 0u);
    // A socket port with nothing behind it would read "not up"; here every port has a link.
    EXPECT_EQ(CurrentLinkState(p, m, p.links[0]).up, true);
}

TEST_F(Model, TheStateByteFollowsTheTuningFieldJustWritten) {
    const uint32_t field = m.mmcfgBase + ConfigSpace::Offset(Bdf{0x3F, 2, 5}, 0x9C);
    const struct {
        uint32_t value;
        uint8_t state;
    } steps[] = {{0x00F00000, 0x30}, {0x00900000, 0x40}, {0x00800000, 0x40}, {0xFF70FFFF, 0x30}};
    EXPECT_EQ(Get(0x00, 13, 0, 0x860) >> 24, 0x30u);  // power-on field 0
    for (const auto& s : steps) {
        m.Store(field, 4, s.value);
        EXPECT_EQ(Get(0x00, 13, 0, 0x860) >> 24, s.state) << std::hex << s.value;
    }
    // A byte write to bits 23:16 counts; one to another byte does not.
    m.Store(field + 2, 1, 0x85);
    EXPECT_EQ(Get(0x00, 13, 0, 0x860) >> 24, 0x40u);
    m.Store(field + 3, 1, 0x00);
    EXPECT_EQ(Get(0x00, 13, 0, 0x860) >> 24, 0x40u);
    // The other bits of 0x860 are the module's.
    m.config.Set32(Bdf{0, 13, 0}, 0x860, 0x40ABCDEF);
    m.Store(field, 4, 0);
    EXPECT_EQ(Get(0x00, 13, 0, 0x860), 0x30ABCDEFu);
}

TEST_F(Model, AResetBringsLinksGivenTheHubRatioToSpeed) {
    // The module gave socket0.port1 the hub's ratio (24) but the sockets' link 22.
    m.config.Set32(Bdf{0x3F, 2, 5}, 0x54, 24);
    m.config.Set32(Bdf{0x3F, 2, 1}, 0x54, 24);
    m.config.Set32(Bdf{0x3E, 2, 1}, 0x54, 22);
    m.config.Set32(Bdf{0x00, 13, 0}, 0xA00, 0x1234);  // something the module wrote
    m.msrs[kMsrApicBase] = 0;
    ResetPlatform(p, m, kResetLinkParameters);
    LinkState s = CurrentLinkState(p, m, p.links[0]);
    EXPECT_TRUE(s.atSpeed);
    EXPECT_EQ(s.ratio, 24);
    EXPECT_EQ(Get(0x3F, 2, 5, 0x80), 0x00000001u);  // revision 1: at speed reads bit 26 clear
    EXPECT_EQ(Get(0x3F, 2, 5, 0x50), 0x16120000u | 24);
    EXPECT_EQ(Get(0x00, 13, 0, 0x840), 0x04000001u);
    s = CurrentLinkState(p, m, p.links[2]);
    EXPECT_FALSE(s.atSpeed);
    EXPECT_EQ(s.ratio, 12);
    EXPECT_TRUE(CurrentLinkState(p, m, p.links[3]).atSpeed);  // hubs agree after a type 1 reset
    EXPECT_EQ(Get(0x00, 13, 0, 0xA00), 0x1234u);
    EXPECT_EQ(m.msrs[kMsrApicBase], kPowerOnApicBase);

    // A speed change: the firmware moves the hubs to field 1 (ratio 22); no
    // socket end was given 22 on the hub links, so they fall back to boot speed.
    ApplyNextSpeedCode(p, m, 2);
    EXPECT_EQ(HubFrequencyField(p, m, kHub0), 1);
    EXPECT_EQ(HubFrequencyField(p, m, kHub1), 1);
    ResetPlatform(p, m, kResetSpeedChange);
    EXPECT_FALSE(CurrentLinkState(p, m, p.links[0]).atSpeed);
    EXPECT_FALSE(CurrentLinkState(p, m, p.links[1]).atSpeed);
    EXPECT_FALSE(CurrentLinkState(p, m, p.links[3]).atSpeed);  // not after a speed change
    // A code with no field leaves the hubs alone.
    ApplyNextSpeedCode(p, m, 0xFF);
    EXPECT_EQ(HubFrequencyField(p, m, kHub0), 1);
}

TEST(ModelNames, FunctionsAreNamedByNodePortAndBlock) {
    const PlatformDescription p = ParsePlatform(kBoard, "board.toml");
    const struct {
        Bdf f;
        const char* name;
    } cases[] = {
        {{0x3F, 2, 5}, "socket0.port1.block0"}, {{0x3E, 2, 0}, "socket1.port0.block1"},
        {{0x3F, 0, 0}, "socket0.block3"},       {{0x3F, 3, 0}, "socket0.d3f0"},
        {{0x20, 17, 0}, "hub1.port1.block1"},   {{0x00, 16, 1}, "hub0.blocks2-3"},
        {{0x00, 17, 1}, "hub0.block4"},         {{0x00, 20, 2}, "hub0.d20f2"},
        {{0x55, 0, 0}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FunctionName(p, c.f), c.name);
}

}  // namespace
}  // namespace linkinit::sim

namespace linkinit::sim {
namespace {

TEST(ConfigSpaceStorage, ReusedFunctionsReadZeroAndAbsentOnesReadAllOnes) {
    ConfigSpace c;
    const Bdf a{1, 2, 3}, b{200, 31, 7};
    c.Set32(a, 0xFFC, 0xDEADBEEF);
    c.Write(ConfigSpace::Offset(a, 0x3E), 4, 0x11223344);  // crosses a 64-byte line
    c.Create(b).words[5] = 0x55;                             // written directly, not through Write
    EXPECT_EQ(c.PresentFunctions().size(), 2u);
    c.Clear();
    EXPECT_FALSE(c.Present(a));
    EXPECT_EQ(c.Read(ConfigSpace::Offset(a, 0xFFC), 4), 0xFFFFFFFFu);
    EXPECT_EQ(c.Read(ConfigSpace::Offset(a, 0x3E), 2), 0xFFFFu);
    // The storage comes back zeroed, whichever function takes it.
    c.Create(Bdf{9, 0, 0});
    c.Create(Bdf{9, 0, 1});
    for (const Bdf f : {Bdf{9, 0, 0}, Bdf{9, 0, 1}}) {
        for (uint32_t reg = 0; reg < kFunctionSize; reg += 4) ASSERT_EQ(c.Get32(f, reg), 0u) << reg;
    }
    // An access running past the end of a function sees only its own bytes.
    c.Set32(Bdf{9, 0, 0}, 0xFFC, 0xAABBCCDD);
    EXPECT_EQ(c.Read(ConfigSpace::Offset(Bdf{9, 0, 0}, 0xFFE), 4), 0xAABBu);
    c.Write(ConfigSpace::Offset(Bdf{9, 0, 0}, 0xFFF), 4, 0x12345678);
    EXPECT_EQ(c.Get32(Bdf{9, 0, 0}, 0xFFC), 0x78BBCCDDu);
    EXPECT_EQ(c.Get32(Bdf{9, 0, 1}, 0x000), 0u);
}

}  // namespace
}  // namespace linkinit::sim
