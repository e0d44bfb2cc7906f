/*
 * Builds the memory image of a small two-socket board and checks it in three ways: byte by byte
 * against the expected window and parameter block, by the exact refusal message for each input
 * that does not fit, and by running code on it as plain memory. BuildImage turns a parsed platform
 * and a window base into two byte arrays, config and host. RunImage runs one call on such an image
 * and returns its trace, the progress bytes and the memory left behind, which is also compared
 * with the first boot of RunFirmware.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <linkinit/entry.hpp>
#include <linkinit/platform.hpp>

#include "board/description.hpp"
#include "machine/firmware.hpp"
#include "traces/image.hpp"

namespace linkinit::sim {
namespace {

// Sockets on buses 3 and 2: the window is buses 0..3.
constexpr const char* kSmall = R"(
[platform]
socketBusBase = 3
[socket1]
[hub0]
revision = 0x10
[[link]]
ends = ["socket0.port1", "hub0.port0"]
[[link]]
ends = ["socket1.port1", "hub0.port1"]
[[link]]
ends = ["socket0.port0", "socket1.port0"]
[options]
requestedSpeed = 2
)";

// Copies through memcpy because the bytes carry no alignment for a uint32_t. The offset is not
// checked: offset + 4 must stay within the vector.
uint32_t Word(const std::vector<uint8_t>& bytes, uint32_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

TEST(Image, ExportsTheFirstBootAsFlatFiles) {
    const PlatformDescription p = ParsePlatform(kSmall, "small.toml");
    const Image image = BuildImage(p, kDefaultImageBase);
    // The size counts every bus from 0 through 3, so bus 1, which holds nothing, still takes its
    // full share.
    ASSERT_EQ(image.config.size(), 4u * kBusBytes);
    // Present functions hold their registers, little-endian.
    const uint32_t socket0 = ConfigSpace::Offset(Bdf{3, 0, 0}, 0);
    EXPECT_EQ(image.config[socket0], kDefaultVendorId & 0xFF);
    EXPECT_EQ(image.config[socket0 + 1], kDefaultVendorId >> 8);
    EXPECT_EQ(Word(image.config, ConfigSpace::Offset(Bdf{3, 2, 5}, 0x80)), 0x00000001u);  // up, boot speed
    EXPECT_EQ(Word(image.config, ConfigSpace::Offset(Bdf{0, 20, 1}, 0x9C)), 0u);          // status register
    // Every byte of an absent function reads 0xFF, bus 1 included.
    for (const Bdf f : {Bdf{1, 0, 0}, Bdf{3, 1, 0}, Bdf{0, 20, 3}}) {
        const uint32_t at = ConfigSpace::Offset(f, 0);
        // ASSERT rather than EXPECT, so a wrong function stops at its first bad byte instead of
        // reporting thousands.
        for (uint32_t i = 0; i < kFunctionSize; ++i) ASSERT_EQ(image.config[at + i], 0xFF) << i;
    }
    // The block the firmware fills, pointing at the window, progress to port 0xE9.
    ASSERT_EQ(image.host.size(), kHostBlockBytes);
    // The comparison covers the whole block, so apart from the three fields set here any byte that
    // differs from what FillHostBlock gives fails the test.
    HostBlock expected{};
    FillHostBlock(p, expected);
    expected.mmcfgBase = kDefaultImageBase;
    expected.postPortOverride = 1;
    expected.postPort = 0xE9;
    EXPECT_EQ(std::memcmp(image.host.data(), &expected, kHostBlockBytes), 0);
    // Pins the base to raw offset 0. The comparison above would still pass if the field moved
    // inside HostBlock.
    EXPECT_EQ(Word(image.host, 0), kDefaultImageBase);
}

TEST(Image, RefusesPlatformsAndWindowsThatDoNotFit) {
    PlatformDescription p = ParsePlatform(kSmall, "small.toml");
    // At 1 MiB per bus the window is 4 MiB long. From 0x00100000 it ends at 0x00500000 and so
    // covers 0x00200000; from 0xFEC00000 it ends at 0xFF000000 and covers the APIC at 0xFEE00000;
    // from 0xFFF00000 it would end at 0x100300000.
    const std::pair<uint32_t, const char*> windows[] = {
        {0x01080000, "--base: the window base 0x01080000 is not a multiple of 1 MiB"},
        {0x00100000, "--base: the window at 0x00100000 covers the parameter block at 0x00200000"},
        {0xFFF00000, "--base: the window at 0xfff00000 runs past 4 GiB"},
        {0xFEC00000, "--base: the window at 0xfec00000 covers the local APIC"},
    };
    for (const auto& [base, message] : windows) {
        try {
            BuildImage(p, base);
            ADD_FAILURE() << message;
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    // Changed only after the window cases, which need a platform that is acceptable in every other
    // way.
    p.bootSocket = 1;
    try {
        BuildImage(p, kDefaultImageBase);
        ADD_FAILURE() << "boot socket 1 accepted";
    } catch (const InputError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "small.toml: platform.bootSocket: the platform boots socket 1; an image needs socket 0 to boot (the emulated boot "
                  "processor has APIC ID 0)");
    }
}

// Takes the place of the module entry and leaves what it reads in fields of the block, where the
// test finds it after the run.
void TouchesPlainMemory(HostBlock* h) {
    const uint32_t base = h->mmcfgBase;
    const uint32_t absent = base + ConfigSpace::Offset(Bdf{1, 0, 0}, 0x40);
    // The absent function reads 0xFFFFFFFF, so the masked value written back is 0x00FFFFFF.
    LinkInitMmioWrite32(absent, LinkInitMmioRead32(absent) & 0x00FFFFFF);  // sticks, unlike hardware
    LinkInitMmioWrite32(base + 4 * kBusBytes, 0x12345678);                   // past the window: dropped
    h->resultFlags = LinkInitMmioRead32(base + 4 * kBusBytes);
    h->nextSpeedCode = static_cast<uint8_t>(LinkInitMmioRead32(0xFEE00020));
    // Of 0xFEE00900 >> 8 = 0xFEE009 the cast keeps the low byte, 0x09: the enable and boot
    // processor bits of the APIC base register.
    h->resetType = static_cast<uint8_t>(LinkInitReadMsr(0x1B) >> 8);
    LinkInitPortWrite8(h->postPort, 0xEA);
}

TEST(Image, RunsOneCallOnPlainMemory) {
    const Image image = BuildImage(ParsePlatform(kSmall, "small.toml"), kDefaultImageBase);
    const ImageRun run = RunImage(image, &TouchesPlainMemory);
    EXPECT_EQ(run.trace.hostAddress, kImageHostAddress);
    EXPECT_EQ(run.progress, (std::vector<uint8_t>{0xEA}));
    EXPECT_EQ(Word(run.after.config, ConfigSpace::Offset(Bdf{1, 0, 0}, 0x40)), 0x00FFFFFFu);
    HostBlock after{};
    std::memcpy(&after, run.after.host.data(), kHostBlockBytes);
    EXPECT_EQ(after.resultFlags, 0xFFFFFFFFu);
    EXPECT_EQ(after.nextSpeedCode, 0);     // APIC ID register 0
    EXPECT_EQ(after.resetType, 0x09);      // 0xFEE00900 >> 8
    // The write past the window must not have made it grow.
    EXPECT_EQ(run.after.config.size(), image.config.size());
}

TEST(Image, TheModuleSeesThePlainImageAsTheFirstSimulatedBoot) {
    const PlatformDescription p = ParsePlatform(kSmall, "small.toml");
    const ImageRun image = RunImage(BuildImage(p, kDefaultImageBase), &LinkInitEntry);
    const RunResult sim = RunFirmware(p, &LinkInitEntry);
    // Guards the boots[0] accesses below. RunFirmware can go through several boots while an image
    // runs one call, so only the first boot is comparable.
    ASSERT_FALSE(sim.boots.empty());
    EXPECT_EQ(image.trace.end, CallEnd::Returned);
    EXPECT_EQ(image.progress, sim.boots[0].progress);
    EXPECT_EQ(image.trace.accesses.size(), sim.boots[0].trace.accesses.size());
    HostBlock after{};
    std::memcpy(&after, image.after.host.data(), kHostBlockBytes);
    EXPECT_EQ(after.resultFlags, sim.boots[0].resultFlags);
    EXPECT_EQ(after.resetType, sim.boots[0].resetType);
}

}  // namespace
}  // namespace linkinit::sim
