/*
 * Checks how an allocation split is chosen, written to sockets and hubs, and turned into a limit
 * and a margin. ChooseAllocationSplit fills two tables in memory without register access: three
 * values per socket and one value per hub port. The program functions then write those tables out,
 * the hub ports as 3-bit codes. ProgramHubSplitMargin takes no table; it reads back registers, so
 * it must run after the port codes and the limit are written. Most tests run one operation on
 * chosen register values, and the last runs the whole chain.
 */
#include "hubconfig/hubconfig.hpp"
#include "hubconfig/split.hpp"
#include "platform.hpp"

namespace linkinit::testing {
namespace {

using Lines_ = std::vector<std::string>;

class SplitTest : public HubConfigTest {
protected:
    // The split operations in the order the phase runs them.
    void RunSplit() {
        // Both tables start at zero because ChooseAllocationSplit leaves the entries of absent
        // sockets and untrained ports as they were. The later operations would otherwise work on
        // indeterminate values.
        SocketSplit socketSplit = {};
        HubPortSplit hubPortSplit = {};
        Run([&] {
            ChooseAllocationSplit(*ctx, socketSplit, hubPortSplit);
            ProgramSocketSplit(socketSplit, *ctx);
            ProgramHubPortSplit(*ctx, hubPortSplit);
            ProgramHubSplitLimit(*ctx, hubPortSplit);
            SetDualHubBit(*ctx);
            ProgramHubSplitMargin(*ctx);
        });
    }
};

TEST(SplitCode, EncodesAndDecodesTheFiveValues) {
    // Any value without a code of its own becomes code 0, the code of 16. That includes 56, the
    // value given to a hub-to-hub link, so a round trip through the code would turn 56 into 16.
    const std::pair<int, int> encode[] = {{16, 0}, {24, 1}, {32, 2}, {4, 6}, {8, 7},
                                          {0, 0},  {56, 0}, {12, 0}, {255, 0}};
    for (const auto& [value, code] : encode) EXPECT_EQ(EncodeSplitValue(value), code) << value;
    // Codes 3 to 5 have no value of their own and read as 16. Only the low three bits count: 0x0A
    // is 1010 in binary, its low bits are 2, and the result is 32.
    const std::pair<int, int> decode[] = {{0, 16}, {1, 24}, {2, 32}, {3, 16}, {4, 16},
                                          {5, 16}, {6, 4},  {7, 8},  {0x0A, 32}};
    for (const auto& [code, value] : decode) EXPECT_EQ(DecodeSplitCode(code), value) << code;
}

TEST_F(SplitTest, ProfileAndSingleSocketModeChooseTheSplit) {
    struct Case {
        uint8_t profile, singleSocket, first, second, third;
    };
    // Profiles 1 and 2 decide the split whatever the single socket mode says. For other profiles
    // the mode decides: 32, 0, 32 when it is on and 24, 16, 24 when it is off. Profile 9 shows
    // that a number out of the known range falls into the same branch as 0.
    const Case cases[] = {
        {1, 0, 24, 16, 24}, {1, 1, 24, 16, 24}, {2, 0, 32, 8, 24}, {2, 1, 32, 8, 24},
        {0, 1, 32, 0, 32},  {9, 1, 32, 0, 32},  {0, 0, 24, 16, 24}, {3, 0, 24, 16, 24},
    };
    Build(false);
    for (const Case& c : cases) {
        host->splitProfile = c.profile;
        ctx->singleSocketMode = c.singleSocket;
        SocketSplit socketSplit = {};
        HubPortSplit hubPortSplit = {};
        Run([&] { ChooseAllocationSplit(*ctx, socketSplit, hubPortSplit); });
        EXPECT_TRUE(Lines().empty());
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(socketSplit[s][0], c.first) << int(c.profile);
            EXPECT_EQ(socketSplit[s][1], c.second) << int(c.profile);
            EXPECT_EQ(socketSplit[s][2], c.third) << int(c.profile);
        }
        // On this platform both ports of the only hub face sockets, so each takes the third value
        // and none gets the share of a hub link.
        EXPECT_EQ(hubPortSplit[0][0], c.third);
        EXPECT_EQ(hubPortSplit[0][1], c.third);
    }
}

TEST_F(SplitTest, HubToHubLinkGetsFixedShareAndOnlyTrainedPortsAreFilled) {
    Build(true);
    // Socket 1 is absent and its row stays zero, yet hub 1 port 0 is still expected to get 24. A
    // port's value therefore cannot be copied from the row of the socket behind it.
    Node(kSocket1).present = 0;
    Unlink(HubPort(1, 0));       // trained, no peer: not a hub link
    HubPort(0, 0).trained = 0;   // not filled
    SocketSplit socketSplit = {};
    // The 0xEE filler makes an untouched entry visible; a zero could not be told from a value that
    // was written.
    HubPortSplit hubPortSplit = {{0xEE, 0xEE}, {0xEE, 0xEE}};
    Run([&] { ChooseAllocationSplit(*ctx, socketSplit, hubPortSplit); });
    EXPECT_EQ(socketSplit[0][2], 24);
    EXPECT_EQ(socketSplit[1][0] | socketSplit[1][1] | socketSplit[1][2], 0);  // absent socket
    EXPECT_EQ(hubPortSplit[0][0], 0xEE);
    EXPECT_EQ(hubPortSplit[0][1], 56);
    EXPECT_EQ(hubPortSplit[1][0], 24);
    EXPECT_EQ(hubPortSplit[1][1], 56);
}

TEST_F(SplitTest, SocketSplitRegistersInOrderOnlyFromRevision2) {
    Build(false);
    // At revision 1 the registers 0x40, 0x44 and 0x48 are skipped, but the combined register 0x60
    // is still written.
    Node(kSocket1).revisionId = 1;
    for (int s = 0; s < 2; ++s) {
        for (uint32_t reg : {0x40u, 0x44u, 0x48u, 0x60u}) Set32(kSocketBus[s], 0, 0, reg, 0xAAAAAAAA);
    }
    // Each value replaces the low six bits of its byte and leaves the top two. With a byte of AA,
    // 24 (0x18) gives 98 and 16 (0x10) gives 90.
    const SocketSplit split = {{24, 16, 24}, {24, 16, 24}};
    Run([&] { ProgramSocketSplit(split, *ctx); });
    EXPECT_EQ(Lines(), (Lines_{
                           "r32 7f:00.0+040 aaaaaaaa", "w32 7f:00.0+040 aaaaaa98",  // third
                           "r32 7f:00.0+044 aaaaaaaa", "w32 7f:00.0+044 aaaaaa90",  // second
                           "r32 7f:00.0+048 aaaaaaaa", "w32 7f:00.0+048 aaaaaa98",  // first
                           "r32 7f:00.0+060 aaaaaaaa", "w32 7f:00.0+060 aa989098",
                           "r32 7e:00.0+060 aaaaaaaa", "w32 7e:00.0+060 aa989098",  // revision 1
                       }));
}

TEST_F(SplitTest, SocketSplitFieldsTakeLowSixBitsAndZeroFirstOrThirdKeepsField) {
    struct Case {
        uint8_t first, second, third;
        uint32_t before, reg40, reg44, reg48, reg60;
    };
    // Register 0x60 holds first in byte 2, second in byte 1 and third in byte 0. A zero first or
    // third keeps its field only there: in the second row bytes 2 and 0 stay 15, while 0x40 and
    // 0x48 do take the zero. A zero second is written everywhere, so FF becomes C0 in the first
    // row. In the last row 67 loses bit 6 and is stored as 3, and 0x7F as 3F.
    const Case cases[] = {
        {.first = 32, .second = 0, .third = 32, .before = 0xFFFFFFFF,
         .reg40 = 0xFFFFFFE0, .reg44 = 0xFFFFFFC0, .reg48 = 0xFFFFFFE0, .reg60 = 0xFFE0C0E0},
        {.first = 0, .second = 5, .third = 0, .before = 0x00151515,
         .reg40 = 0x00151500, .reg44 = 0x00151505, .reg48 = 0x00151500, .reg60 = 0x00150515},
        {.first = 64 + 3, .second = 0x7F, .third = 0, .before = 0x00000000,
         .reg40 = 0x00000000, .reg44 = 0x0000003F, .reg48 = 0x00000003, .reg60 = 0x00033F00},
    };
    Build(false);
    Node(kSocket1).present = 0;
    for (const Case& c : cases) {
        for (uint32_t reg : {0x40u, 0x44u, 0x48u, 0x60u}) Set32(0x7F, 0, 0, reg, c.before);
        const SocketSplit split = {{c.first, c.second, c.third}, {}};
        Run([&] { ProgramSocketSplit(split, *ctx); });
        EXPECT_EQ(Get32(0x7F, 0, 0, 0x40), c.reg40);
        EXPECT_EQ(Get32(0x7F, 0, 0, 0x44), c.reg44);
        EXPECT_EQ(Get32(0x7F, 0, 0, 0x48), c.reg48);
        EXPECT_EQ(Get32(0x7F, 0, 0, 0x60), c.reg60);
    }
}

TEST_F(SplitTest, HubPortSplitCodesAndHubLinkTreatment) {
    Build(true);
    Set32(0x00, 16, 1, 0xB0, 0x0000F0F7);
    Set32(0x00, 16, 1, 0xB4, 0x0000F035);
    Set32(kHub1Bus, 16, 1, 0xB0, 0x00000005);
    Set32(kHub1Bus, 16, 1, 0xB4, 0x0000F030);
    // The 56 entries belong to the hub link ports, which get fixed bits instead of a code, so the
    // value itself never shows up in 0xB4.
    const HubPortSplit split = {{24, 56}, {32, 56}};
    Run([&] { ProgramHubPortSplit(*ctx, split); });
    EXPECT_EQ(Lines(), (Lines_{
                           "r32 00:10.1+0b0 0000f0f7", "w32 00:10.1+0b0 000000f7",  // bits 15:12
                           "r32 00:10.1+0b0 000000f7", "w32 00:10.1+0b0 000000f1",  // code of 24
                           // Hub link: one access, bits 16, 3, 1 set; 5:4, 2 and 0 kept.
                           "r32 00:10.1+0b4 0000f035", "w32 00:10.1+0b4 0001003f",
                           "r32 80:10.1+0b0 00000005", "w32 80:10.1+0b0 00000005",
                           "r32 80:10.1+0b0 00000005", "w32 80:10.1+0b0 00000002",  // code of 32
                           "r32 80:10.1+0b4 0000f030", "w32 80:10.1+0b4 0001003a",
                       }));
    // An untrained port is skipped completely, without even the access that clears bits 15:12.
    HubPort(1, 0).trained = 0;
    Run([&] { ProgramHubPortSplit(*ctx, split); });
    EXPECT_TRUE(Containing("80:10.1+0b0").empty());
}

TEST_F(SplitTest, HubSplitLimitFromTheHubPortValues) {
    struct Case {
        const char* name;
        bool twoHubs;
        uint8_t singleSocket, revision;
        HubPortSplit split;
        bool hub0FacesSocket, hub1FacesSocket;
        uint32_t before, after0, after1;
    };
    // Byte 3 is half the chosen value, rounded down, less one: 24 gives 0x0B, 32 gives 0x0F, 56
    // gives 0x1B and 3 gives 0. It is written only with two hubs and up to revision 0x13. Byte 2
    // becomes 0x50 from revision 0x10 on. Normally a hub takes the smallest nonzero value of its
    // own ports. In single socket mode it takes its own socket-facing port, else the other hub's;
    // with neither, the result is 0x7E, the same byte that 255 would give.
    const Case cases[] = {
        {.name = "smallest of 24 and 56", .twoHubs = true, .singleSocket = 0, .revision = 0x13,
         .split = {{24, 56}, {24, 56}}, .hub0FacesSocket = true, .hub1FacesSocket = true, .before = 0,
         .after0 = 0x0B500000, .after1 = 0x0B500000},
        {.name = "revision above 0x13 keeps byte 3", .twoHubs = true, .singleSocket = 0, .revision = 0x14,
         .split = {{24, 56}, {24, 56}}, .hub0FacesSocket = true, .hub1FacesSocket = true, .before = 0x77000000,
         .after0 = 0x77500000, .after1 = 0x77500000},
        {.name = "below 0x10 keeps byte 2", .twoHubs = true, .singleSocket = 0, .revision = 0x0F,
         .split = {{32, 56}, {24, 56}}, .hub0FacesSocket = true, .hub1FacesSocket = true, .before = 0x00AA0000,
         .after0 = 0x0FAA0000, .after1 = 0x0BAA0000},
        {.name = "zero values are skipped", .twoHubs = true, .singleSocket = 0, .revision = 0x13,
         .split = {{0, 56}, {3, 56}}, .hub0FacesSocket = true, .hub1FacesSocket = true, .before = 0,
         .after0 = 0x1B500000, .after1 = 0x00500000},
        {.name = "one hub: byte 3 untouched", .twoHubs = false, .singleSocket = 0, .revision = 0x13,
         .split = {{24, 24}, {}}, .hub0FacesSocket = true, .hub1FacesSocket = true, .before = 0xFF000000,
         .after0 = 0xFF500000, .after1 = 0},
        {.name = "one hub below 0x10: unchanged", .twoHubs = false, .singleSocket = 0, .revision = 0x0F,
         .split = {{24, 24}, {}}, .hub0FacesSocket = true, .hub1FacesSocket = true, .before = 0x12345678,
         .after0 = 0x12345678, .after1 = 0},
        {.name = "single socket: own socket port", .twoHubs = true, .singleSocket = 1, .revision = 0x13,
         .split = {{32, 56}, {24, 56}}, .hub0FacesSocket = true, .hub1FacesSocket = true, .before = 0,
         .after0 = 0x0F500000, .after1 = 0x0B500000},
        {.name = "single socket: other hub's port", .twoHubs = true, .singleSocket = 1, .revision = 0x13,
         .split = {{32, 56}, {24, 56}}, .hub0FacesSocket = true, .hub1FacesSocket = false, .before = 0,
         .after0 = 0x0F500000, .after1 = 0x0F500000},
        {.name = "single socket: no socket port", .twoHubs = true, .singleSocket = 1, .revision = 0x13,
         .split = {{32, 56}, {24, 56}}, .hub0FacesSocket = false, .hub1FacesSocket = false, .before = 0,
         .after0 = 0x7E500000, .after1 = 0x7E500000},
    };
    for (const Case& c : cases) {
        // Hub count, revision and links differ from case to case, so the platform is set up anew;
        // a link cut for one case must not carry over into the next.
        Fresh();
        Build(c.twoHubs, c.revision);
        ctx->singleSocketMode = c.singleSocket;
        // Without a peer the port no longer counts as facing a socket, although it stays trained
        // and keeps its entry in the split table.
        if (!c.hub0FacesSocket) Unlink(HubPort(0, 0));
        if (c.twoHubs && !c.hub1FacesSocket) Unlink(HubPort(1, 0));
        Set32(0x00, 13, 7, 0x408, c.before);
        if (c.twoHubs) Set32(kHub1Bus, 13, 7, 0x408, c.before);
        Run([&] { ProgramHubSplitLimit(*ctx, c.split); });
        EXPECT_EQ(Containing("00:0d.7+408").size(), 2u) << c.name;  // always read and written
        EXPECT_EQ(Get32(0x00, 13, 7, 0x408), c.after0) << c.name;
        if (c.twoHubs) {
            EXPECT_EQ(Get32(kHub1Bus, 13, 7, 0x408), c.after1) << c.name;
        }
    }
}

TEST_F(SplitTest, DualHubBitOnlyWithBothHubs) {
    Build(false);
    Run([&] { SetDualHubBit(*ctx); });
    EXPECT_TRUE(Lines().empty());
    Fresh();
    Build(true);
    // Hub 0 already has bit 30 set in its starting value and is written back unchanged, so hub 1
    // gets a value with the bit clear to show it being set.
    Set32(kHub1Bus, 13, 7, 0x448, 0x00000001);
    Run([&] { SetDualHubBit(*ctx); });
    EXPECT_EQ(Lines(), (Lines_{"r32 00:0d.7+448 e1965a3c", "w32 00:0d.7+448 e1965a3c",
                               "r32 80:0d.7+448 00000001", "w32 80:0d.7+448 40000001"}));
}

TEST_F(SplitTest, MarginWithTwoHubsIsLimitByteLessTwo) {
    struct Case {
        uint32_t limit;
        uint32_t margin;
    };
    // The margin is byte 3 of 0x408 less two, cut to four bits. 0x0B gives 9; 0x1B gives 0x19 and
    // so also 9. Below two the subtraction wraps, so 1 gives 0xF and 0 gives 0xE. Byte 2 plays no
    // part.
    const Case cases[] = {{0x0B500000, 9}, {0x1B500000, 9}, {0x01000000, 0xF}, {0x00500000, 0xE}};
    Build(true);
    for (const Case& c : cases) {
        Set32(0x00, 13, 7, 0x408, c.limit);
        // Hub 1 keeps a constant limit while hub 0's varies, so a margin taken from the wrong hub
        // would show in the rows that do not yield 9.
        Set32(kHub1Bus, 13, 7, 0x408, 0x0B000000);
        Set32(0x00, 22, 0, 0x60, 0xABCDEF05);
        Run([&] { ProgramHubSplitMargin(*ctx); });
        EXPECT_EQ(Get32(0x00, 22, 0, 0x60), 0xABCDEF00 | c.margin) << std::hex << c.limit;
        EXPECT_EQ(Get32(kHub1Bus, 22, 0, 0x60) & 0xF, 9u);
    }
}

TEST_F(SplitTest, MarginWithOneHubFromPortCodesAndReserve) {
    struct Case {
        const char* name;
        uint32_t reserve, code0, code1;
        bool trained0, trained1;
        uint32_t margin;
    };
    // The margin is the smallest decoded value of the trained ports, less three, and at most 15: 8
    // gives 5, and 24 gives 21, cut to 15. With bit 16 of the reserve register set, bits 7:4 and
    // 15:12 are subtracted too, so 0x13020 gives 16 - 3 - 2 - 3 = 8. With 0x15050 and a value of 4
    // the result is -9, which wraps to a large unsigned number and ends at 15, not 0. Without a
    // trained port the margin is 15 as well.
    const Case cases[] = {
        {.name = "24, no reserve: 21 limited", .reserve = 0, .code0 = 1, .code1 = 1,
         .trained0 = true, .trained1 = true, .margin = 15},
        {.name = "smallest of 8 and 24", .reserve = 0, .code0 = 7, .code1 = 1,
         .trained0 = true, .trained1 = true, .margin = 5},
        {.name = "4", .reserve = 0, .code0 = 6, .code1 = 6,
         .trained0 = true, .trained1 = true, .margin = 1},
        {.name = "codes 3..5 read as 16", .reserve = 0, .code0 = 3, .code1 = 5,
         .trained0 = true, .trained1 = true, .margin = 13},
        {.name = "reserve ignored without bit 16", .reserve = 0xF0F0, .code0 = 7, .code1 = 7,
         .trained0 = true, .trained1 = true, .margin = 5},
        {.name = "16 less reserve 2 and 3", .reserve = 0x13020, .code0 = 0, .code1 = 0,
         .trained0 = true, .trained1 = true, .margin = 8},
        {.name = "negative wraps and is limited", .reserve = 0x15050, .code0 = 6, .code1 = 6,
         .trained0 = true, .trained1 = true, .margin = 15},
        {.name = "untrained port not read", .reserve = 0, .code0 = 1, .code1 = 6,
         .trained0 = true, .trained1 = false, .margin = 15},
        {.name = "no trained port", .reserve = 0, .code0 = 6, .code1 = 6,
         .trained0 = false, .trained1 = false, .margin = 15},
    };
    Build(false);
    for (const Case& c : cases) {
        HubPort(0, 0).trained = c.trained0;
        HubPort(0, 1).trained = c.trained1;
        Set32(0x00, 16, 1, 0xB8, c.reserve);
        // All bits above the code are set, so a decode that looked beyond bits 2:0 would give a
        // wrong value.
        Set32(0x00, 16, 1, 0xB0, 0xFFFFFFF8 | c.code0);
        Set32(0x00, 16, 1, 0xB4, 0xFFFFFFF8 | c.code1);
        Set32(0x00, 22, 0, 0x60, 0x000000F0);
        Run([&] { ProgramHubSplitMargin(*ctx); });
        EXPECT_EQ(Get32(0x00, 22, 0, 0x60), 0xF0 | c.margin) << c.name;
        EXPECT_EQ(Containing("00:10.1+0b4").size(), c.trained1 ? 1u : 0u) << c.name;
    }
    // Reserve first, then the ports in order, then the margin.
    HubPort(0, 0).trained = HubPort(0, 1).trained = 1;
    // Bit 16 is set but both reserve fields are zero, so the margin is 8 - 3 = 5. The old value ff
    // in the expected read is what the last table row left behind.
    Set32(0x00, 16, 1, 0xB8, 0x00010000);
    Set32(0x00, 16, 1, 0xB0, 0x00000007);
    Set32(0x00, 16, 1, 0xB4, 0x00000001);
    Run([&] { ProgramHubSplitMargin(*ctx); });
    EXPECT_EQ(Lines(), (Lines_{"r32 00:10.1+0b8 00010000", "r32 00:10.1+0b0 00000007", "r32 00:10.1+0b4 00000001",
                               "r32 00:16.0+060 000000ff", "w32 00:16.0+060 000000f5"}));
}

// The operations feed each other: the margin reads back the port split codes
// and the limit byte that the operations before it wrote.
TEST_F(SplitTest, WholeSplitOnOneAndTwoHubs) {
    struct Case {
        bool twoHubs;
        uint8_t revision;
        uint32_t limit408, margin, dualHub448, port1Code;
    };
    // Registers from their seeded values; 0x448 from every bit but the dual-hub
    // bit 30.
    const Case cases[] = {
        {.twoHubs = true, .revision = 0x13, .limit408 = 0x0B505A3C, .margin = 0x1E69A5C9, .dualHub448 = 0xFFFFFFFF,
         .port1Code = 0xE1970A3E},
        {.twoHubs = true, .revision = 0x0F, .limit408 = 0x0B965A3C, .margin = 0x1E69A5C9, .dualHub448 = 0xFFFFFFFF,
         .port1Code = 0xE1970A3E},
        {.twoHubs = false, .revision = 0x13, .limit408 = 0xE1505A3C, .margin = 0x1E69A5CF, .dualHub448 = 0xBFFFFFFF,
         .port1Code = 0xE1960A39},
    };
    for (const Case& c : cases) {
        Fresh();
        Build(c.twoHubs, c.revision);
        // Bit 30 starts clear so that the two-hub rows can show it being set and the one-hub row
        // can show it left alone.
        Set32(0x00, 13, 7, 0x448, 0xBFFFFFFF);
        RunSplit();
        // With two hubs the smaller of 24 and 56 gives byte 3 as 0x0B, and the margin becomes 0x0B
        // - 2 = 9. At revision 0x0F byte 2 keeps its 0x96. With one hub byte 3 stays E1 and the
        // margin, now taken from the port codes, is 15.
        EXPECT_EQ(Get32(0x00, 13, 7, 0x408), c.limit408);
        EXPECT_EQ(Get32(0x00, 22, 0, 0x60), c.margin);
        EXPECT_EQ(Get32(0x00, 13, 7, 0x448), c.dualHub448);
        EXPECT_EQ(Get32(0x00, 16, 1, 0xB0), 0xE1960A39u);  // socket port: code of 24
        EXPECT_EQ(Get32(0x00, 16, 1, 0xB4), c.port1Code);
        // Socket 1 receives 24, 16, 24 in the low six bits of bytes 2 to 0, which leaves 98, 50
        // and 18 once the top two bits of each byte are kept.
        EXPECT_EQ(Get32(kSocketBus[1], 0, 0, 0x60), 0xE1985018u);
    }
}

}  // namespace
}  // namespace linkinit::testing
