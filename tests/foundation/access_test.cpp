/*
 * Checks the lowest layer that touches the hardware, and the small arithmetic and memory helpers
 * beside it. The fixture tests set up registers in a simulated machine, run code inside Run, then
 * compare the text trace from Lines with the exact accesses expected, so order, width, address and
 * value all count. The plain tests at the end need no machine and compare results with worked
 * values or a byte-by-byte model.
 */
#include "core/access.hpp"
#include "fixture.hpp"

namespace linkinit::testing {
namespace {

class AccessTest : public SimTest {};

TEST_F(AccessTest, ConfigAddressMasksEachArgumentToItsField) {
    struct Case {
        uint8_t bus, device, function;
        uint32_t reg;
        const char* line;
    };
    const Case cases[] = {
        {0x00, 20, 1, 0x9C, "r32 00:14.1+09c ffffffff"},
        {0x7F, 2, 5, 0x1A4, "r32 7f:02.5+1a4 ffffffff"},
        {0x01, 32 + 3, 8 + 2, 0x1000 + 0x44, "r32 01:03.2+044 ffffffff"},  // high bits dropped
        {0xFF, 0xFF, 0xFF, 0xFFFFFFFF, "r32 ff:1f.7+fff ffffffff"},
    };
    // Nothing sets these registers beforehand, so the trace shows all ones. In the third case
    // device 35 keeps its low 5 bits (3), function 10 its low 3 (2) and register 0x1044 its low 12
    // (0x044).
    for (const Case& c : cases) {
        Run([&] { Read32(ConfigFunction(*ctx, c.bus, c.device, c.function), c.reg); });
        ASSERT_EQ(Lines(), std::vector<std::string>{c.line});
    }
    // A device step is 0x8000 and a function step 0x1000; a bus step, checked below, is 0x100000.
    EXPECT_EQ(ConfigMemoryAddress(*ctx, MakeConfigAddress(kConfigSize32, 0, 16, 1, 0x58)),
              machine.mmcfgBase + 16 * 0x8000 + 0x1000 + 0x58);
    // The size code never reaches the address.
    EXPECT_EQ(MakeConfigAddress(kConfigSize16, 1, 0, 0, 0) >> 28, kConfigSize16);
    EXPECT_EQ(ConfigMemoryAddress(*ctx, MakeConfigAddress(kConfigSize16, 1, 0, 0, 0)), machine.mmcfgBase + 0x100000);
}

TEST_F(AccessTest, EachAccessorMakesExactlyOneAccessOfItsWidth) {
    const Bdf f{3, 4, 5};
    machine.config.Set32(f, 0x40, 0x11223344);
    uint32_t r8 = 0, r16 = 0, r32 = 0;
    Run([&] {
        r8 = Read8(ConfigFunction(*ctx, 3, 4, 5), 0x41);
        r16 = Read16(ConfigFunction(*ctx, 3, 4, 5), 0x42);
        r32 = Read32(ConfigFunction(*ctx, 3, 4, 5), 0x40);
        Write8(ConfigFunction(*ctx, 3, 4, 5), 0x40, 0x1FF);  // low 8 bits only
        Write16(ConfigFunction(*ctx, 3, 4, 5), 0x42, 0x12345);
        Write32(ConfigFunction(*ctx, 3, 4, 5), 0x44, 0xCAFEF00D);
    });
    // Registers are little-endian: in 0x11223344 the byte at 0x41 is 0x33 and the upper half at
    // 0x42 is 0x1122.
    EXPECT_EQ(r8, 0x33u);
    EXPECT_EQ(r16, 0x1122u);
    EXPECT_EQ(r32, 0x11223344u);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "r8 03:04.5+041 33", "r16 03:04.5+042 1122", "r32 03:04.5+040 11223344",
                           "w8 03:04.5+040 ff", "w16 03:04.5+042 2345", "w32 03:04.5+044 cafef00d"}));
    // The byte write turns 0x11223344 into 0x112233FF, then the 16-bit write replaces the upper
    // half with 0x2345; the write to 0x44 leaves this register alone.
    EXPECT_EQ(machine.config.Get32(f, 0x40), 0x234533FFu);
}

TEST_F(AccessTest, SixtyFourBitAccessesAreTwoHalvesLowFirst) {
    const Bdf f{0, 16, 1};
    machine.config.Set64(f, 0x58, 0x8877665544332211ull);
    uint64_t v = 0;
    Run([&] {
        v = Read64(ConfigFunction(*ctx, 0, 16, 1), 0x58);
        // The value is passed as two halves, low first; the distinct patterns would expose a swap.
        Write64(ConfigFunction(*ctx, 0, 16, 1), 0x80, 0xAAAAAAAA, 0x55555555);
    });
    EXPECT_EQ(v, 0x8877665544332211ull);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"r32 00:10.1+058 44332211", "r32 00:10.1+05c 88776655",
                                                 "w32 00:10.1+080 aaaaaaaa", "w32 00:10.1+084 55555555"}));
}

TEST_F(AccessTest, UnknownSizeCodeAccessesNothing) {
    // The pattern must survive the call: a read with an unknown size code leaves the destination
    // as it was, so a caller cannot count on it being filled.
    uint32_t destination = 0x5A5A5A5A;
    Run([&] {
        ReadConfigAt(*ctx, MakeConfigAddress(3, 0, 20, 1, 0x9C), &destination);
        WriteConfigAt(*ctx, MakeConfigAddress(8, 0, 20, 1, 0x9C), 1);
        WriteConfigAt(*ctx, MakeConfigAddress(0, 0, 20, 1, 0x9C), 1);
    });
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(destination, 0x5A5A5A5Au);
}

TEST_F(AccessTest, LocalApicIdEnablesTheApicOnlyWhenBit11IsClear) {
    machine.apicIdRegister = 0x10000000;
    machine.msrs[0x1B] = 0x00000000FEE00100ull;  // disabled
    // Starts at a value neither run expects, so a result that was never assigned shows up.
    uint8_t socket = 9;
    Run([&] { socket = RunningSocket(); });
    EXPECT_EQ(socket, 1);
    // Setting bit 11 (0x800) turns 0x100 into 0x900, and this must happen before the identifier
    // register is read.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"rdmsr 0000001b 00000000fee00100",
                                                 "wrmsr 0000001b 00000000fee00900", "mr32 fee00020 10000000"}));

    machine.apicIdRegister = 0x0F000000;
    // The MSR keeps the value written by the first run, so bit 11 is now set and no second write
    // may appear.
    Run([&] { socket = RunningSocket(); });
    EXPECT_EQ(socket, 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"rdmsr 0000001b 00000000fee00900", "mr32 fee00020 0f000000"}));
}

TEST_F(AccessTest, ApicBaseHighHalfIsIgnored) {
    machine.msrs[0x1B] = 0x00000001FEC00900ull;
    Run([&] { ReadLocalApicId(); });
    EXPECT_EQ(Lines().back(), "mr32 fec00020 00000000");
}

TEST(ProcessorServices, SocketBusWrapsWithinEightBits) {
    // The bus is the base minus the socket index, so 0x00 - 1 wraps to 0xFF.
    EXPECT_EQ(SocketBus(1, 0x00), 0xFF);
    EXPECT_EQ(SocketBus(0, 0x7F), 0x7F);
    EXPECT_EQ(SocketBus(1, 0x7F), 0x7E);
}

TEST(ProcessorServices, ShiftLeft64) {
    struct Case {
        uint32_t low, high, count;
        uint64_t expected;
    };
    // In the third case the input is 0x180000001: bits 32, 31 and 0 move to 63, 62 and 31. Counts
    // of 64 and more must give 0, which the built-in shift does not guarantee.
    const Case cases[] = {
        {0x80000001, 0, 0, 0x80000001ull},
        {0x80000001, 0, 1, 0x100000002ull},
        {0x80000001, 0x1, 31, 0xC000000080000000ull},
        {0x12345678, 0xFFFFFFFF, 32, 0x1234567800000000ull},
        {0x1, 0, 63, 0x8000000000000000ull},
        {0xFFFFFFFF, 0xFFFFFFFF, 64, 0},  // everything shifted out
        {0xFFFFFFFF, 0xFFFFFFFF, 200, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ShiftLeft64(c.low, c.high, c.count), c.expected) << c.count;
}

TEST(ProcessorServices, MaskBit64IsTheShiftOfOneWithoutA64BitShift) {
    // 0x80000020 and 96 both leave 32 in their low six bits, so code that merely masks the count
    // would set a bit where 0 is due.
    for (uint32_t n : {0u, 1u, 5u, 31u, 32u, 33u, 47u, 63u, 64u, 65u, 95u, 96u, 200u, 0x80000020u, 0xFFFFFFFFu}) {
        EXPECT_EQ(MaskBit64(n), ShiftLeft64(1, 0, n)) << n;
    }
    EXPECT_EQ(MaskBit64(37), uint64_t{1} << 37);
}

TEST(ProcessorServices, FillMemoryByUnit) {
    // Every unit at every alignment, with counts that leave a partial double
    // word and a partial unit at the end: the bytes in [start, start + count
    // rounded down to the unit) take the unit's value in little-endian order,
    // no byte around them changes.
    struct Case {
        uint8_t unit;
        uint32_t value, count;
    };
    const Case cases[] = {
        {4, 0x11223344, 8}, {4, 0x11223344, 11}, {4, 0x11223344, 3}, {2, 0x5566ABCD, 6},
        {2, 0xABCD, 7},     {2, 0xABCD, 13},     {1, 0x1FF, 11},     {1, 0, 619},
        {1, 0xA5, 1},       {4, 0xDEADBEEF, 0},
    };
    for (const Case& c : cases) {
        for (uint32_t start = 0; start < 4; ++start) {
            uint8_t buffer[640];
            std::memset(buffer, 0xEE, sizeof buffer);
            FillMemory(buffer + start, c.value, c.count, c.unit);
            // Integer division drops the partial unit: 11 bytes in units of 4 fill 8, and 3 bytes
            // fill none.
            const uint32_t filled = c.count / c.unit * c.unit;
            for (uint32_t i = 0; i < sizeof buffer; ++i) {
                // This wraps for bytes before start, which is harmless because i >= start is
                // tested first below.
                const uint32_t k = i - start;
                const uint8_t expected = i >= start && k < filled ? static_cast<uint8_t>(c.value >> (8 * (k % c.unit))) : 0xEE;
                ASSERT_EQ(buffer[i], expected) << "unit " << int(c.unit) << " count " << c.count << " start " << start << " byte " << i;
            }
        }
    }
    uint8_t buffer[12];
    std::memset(buffer, 0xEE, sizeof buffer);
    for (uint8_t unit : {0, 3, 8}) FillMemory(buffer, 0, sizeof buffer, unit);  // not a unit: nothing is stored
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xEE);
}

}  // namespace
}  // namespace linkinit::testing
