/*
 * Checks which values ProgramRouteTables leaves in the hubs' configuration registers and in what
 * order it gets there. A test builds sockets and hubs with the fixture helpers, calls InitPorts,
 * seeds the registers whose old bits matter and then calls the function through Run. One test
 * compares final register values over combinations of mode, options and revision; the others
 * compare the logged reads and writes as text. Registers that are not seeded start at a fixed test
 * pattern, which makes lost bits visible.
 */
#include "routing_fixture.hpp"

namespace linkinit::testing {
namespace {

constexpr uint32_t kRoute4c = 0x4C;
constexpr uint32_t kRouteTable = 0x80;
constexpr uint32_t kRoute8c = 0x8C;
constexpr uint32_t kHub1Ac = 0xAC;

class RouteTablesTest : public RoutingTest {
protected:
    Bdf RouteFn(int h) { return HubFn(h, 16, 1); }
    // Entry k is a 6-bit field above the 16 low bits: E0 sits in bits 21:16 and E7 in bits 63:58.
    // E2 takes bits 33:28 and so straddles the two 32-bit halves in which the table is accessed,
    // which is why it is extracted from the joined 64-bit value.
    static int Entry(uint64_t table, int k) { return static_cast<int>((table >> (16 + 6 * k)) & 0x3F); }
};

TEST_F(RouteTablesTest, LayoutsByModeOptionsAndRevision) {
    struct Case {
        const char* name;
        uint8_t singleSocket;
        int8_t id0, id1;  // -1: socket absent
        int boot;
        uint8_t revision0, revision1;  // revision1 0: hub 1 absent
        uint8_t altRouteLayout, hubE0Option;
        // E0 to E7, the same for both hubs when there are two. With two sockets and boot socket 0,
        // the other socket is named in E1 and E2 by the default layout, in E2 by the alternative
        // one and in E4 by the hubE0Option one. With boot socket 1 these become E0, E4 and E4.
        int entries[8];
        // Tells apart layouts whose entries agree: with boot socket 1 the alternative and the
        // hubE0Option layouts both give 3, 3, 3, 3, 2, 3, 3, 3, but the first leaves 0x1 here and
        // the second 0x25.
        uint32_t lowBits;  // bits 15:0 of the table
        // The start value has bits 24:22 set and bit 0 clear. Identifier 0x2D ends in binary 101,
        // so 7 << 22 becomes 5 << 22, or 0x01400000; the other cases just gain bit 0.
        uint32_t reg4c;    // hub 0 register 0x4C, starting from 0x01C00000
        int firstMajor;
        uint8_t altAfter;
        // Equals altAfter in every case: where two sockets with two hubs clear the option, the
        // write is dropped too.
        bool writes8c;
    };
    // In the last case 0x40 is cut to 0 and 0x7E to 0x3E. Uncut, the extra bit of 0x40 in E0 would
    // land on bit 22, the lowest of E1, and turn its 0x3E into 0x3F.
    const Case cases[] = {
        {.name = "one socket (socket 1 only), revision 0x13: 3 bits of the id into 0x4C",
         .singleSocket = 1, .id0 = -1, .id1 = 0x2D, .boot = 1, .revision0 = 0x13, .revision1 = 0,
         .altRouteLayout = 0, .hubE0Option = 0,
         .entries = {0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x2D}, .lowBits = 0x1, .reg4c = 0x01400000,
         .firstMajor = 1, .altAfter = 0, .writes8c = false},
        {.name = "one socket, revision 0x0F: 0x4C bit 0 only",
         .singleSocket = 1, .id0 = 6, .id1 = -1, .boot = 0, .revision0 = 0x0F, .revision1 = 0,
         .altRouteLayout = 0, .hubE0Option = 0,
         .entries = {6, 6, 6, 6, 6, 6, 6, 6}, .lowBits = 0x1, .reg4c = 0x01C00001,
         .firstMajor = 1, .altAfter = 0, .writes8c = false},
        {.name = "one socket, two hubs: altRouteLayout kept and 0x8C written",
         .singleSocket = 1, .id0 = 3, .id1 = -1, .boot = 0, .revision0 = 0x13, .revision1 = 0x13,
         .altRouteLayout = 1, .hubE0Option = 0,
         .entries = {3, 3, 3, 3, 3, 3, 3, 3}, .lowBits = 0x1, .reg4c = 0x01C00001,
         .firstMajor = 2, .altAfter = 1, .writes8c = true},
        {.name = "two sockets, two hubs: altRouteLayout cleared before the layout choice",
         .singleSocket = 0, .id0 = 1, .id1 = 2, .boot = 0, .revision0 = 0x0F, .revision1 = 0x0F,
         .altRouteLayout = 1, .hubE0Option = 0,
         .entries = {1, 2, 2, 1, 1, 1, 1, 1}, .lowBits = 0x1, .reg4c = 0x01C00001,
         .firstMajor = 2, .altAfter = 0, .writes8c = false},
        {.name = "alternative layout on a hub below revision 0x10",
         .singleSocket = 0, .id0 = 0, .id1 = 1, .boot = 0, .revision0 = 0x0F, .revision1 = 0,
         .altRouteLayout = 1, .hubE0Option = 0,
         .entries = {0, 0, 1, 0, 0, 0, 0, 0}, .lowBits = 0x1, .reg4c = 0x01C00001,
         .firstMajor = 2, .altAfter = 1, .writes8c = true},
        {.name = "alternative layout, boot socket 1",
         .singleSocket = 0, .id0 = 2, .id1 = 3, .boot = 1, .revision0 = 0x0F, .revision1 = 0,
         .altRouteLayout = 1, .hubE0Option = 1,
         .entries = {3, 3, 3, 3, 2, 3, 3, 3}, .lowBits = 0x1, .reg4c = 0x01C00001,
         .firstMajor = 2, .altAfter = 1, .writes8c = true},
        {.name = "revision 0x10 takes the next layout, 0x8C still written",
         .singleSocket = 0, .id0 = 2, .id1 = 3, .boot = 1, .revision0 = 0x10, .revision1 = 0,
         .altRouteLayout = 1, .hubE0Option = 1,
         .entries = {3, 3, 3, 3, 2, 3, 3, 3}, .lowBits = 0x25, .reg4c = 0x01C00001,
         .firstMajor = 2, .altAfter = 1, .writes8c = true},
        {.name = "hubE0Option, boot socket 1: E4 names the other socket",
         .singleSocket = 0, .id0 = 2, .id1 = 3, .boot = 1, .revision0 = 0x13, .revision1 = 0,
         .altRouteLayout = 0, .hubE0Option = 1,
         .entries = {3, 3, 3, 3, 2, 3, 3, 3}, .lowBits = 0x25, .reg4c = 0x01C00001,
         .firstMajor = 2, .altAfter = 0, .writes8c = false},
        {.name = "hubE0Option, boot socket 0",
         .singleSocket = 0, .id0 = 2, .id1 = 3, .boot = 0, .revision0 = 0x13, .revision1 = 0,
         .altRouteLayout = 0, .hubE0Option = 1,
         .entries = {2, 2, 2, 2, 3, 2, 2, 2}, .lowBits = 0x25, .reg4c = 0x01C00001,
         .firstMajor = 2, .altAfter = 0, .writes8c = false},
        {.name = "default, boot socket 0",
         .singleSocket = 0, .id0 = 1, .id1 = 2, .boot = 0, .revision0 = 0x13, .revision1 = 0,
         .altRouteLayout = 0, .hubE0Option = 0,
         .entries = {1, 2, 2, 1, 1, 1, 1, 1}, .lowBits = 0x1, .reg4c = 0x01C00001,
         .firstMajor = 2, .altAfter = 0, .writes8c = false},
        {.name = "default, boot socket 1, entries across the 32-bit halves",
         .singleSocket = 0, .id0 = 0x2A, .id1 = 0x15, .boot = 1, .revision0 = 0x14, .revision1 = 0,
         .altRouteLayout = 0, .hubE0Option = 0,
         .entries = {0x2A, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15}, .lowBits = 0x1, .reg4c = 0x01C00001,
         .firstMajor = 2, .altAfter = 0, .writes8c = false},
        {.name = "identifiers of 64 and more keep their low 6 bits, no spill into the next entry",
         .singleSocket = 0, .id0 = 0x40, .id1 = 0x7E, .boot = 0, .revision0 = 0x13, .revision1 = 0,
         .altRouteLayout = 0, .hubE0Option = 0,
         .entries = {0, 0x3E, 0x3E, 0, 0, 0, 0, 0}, .lowBits = 0x1, .reg4c = 0x01C00001,
         .firstMajor = 2, .altAfter = 0, .writes8c = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        ctx->singleSocketMode = c.singleSocket;
        if (c.id0 >= 0) AddSocket(0, static_cast<uint8_t>(c.id0), c.boot == 0);
        if (c.id1 >= 0) AddSocket(1, static_cast<uint8_t>(c.id1), c.boot == 1);
        AddHub(0, c.revision0);
        if (c.revision1) AddHub(1, c.revision1);
        InitPorts();
        host->altRouteLayout = c.altRouteLayout;
        host->hubE0Option = c.hubE0Option;
        const int hubs = c.revision1 ? 2 : 1;
        for (int h = 0; h < hubs; ++h) {
            machine.config.Set32(RouteFn(h), kRoute4c, 0x01C00000);
            machine.config.Set64(RouteFn(h), kRouteTable, 0);  // the entries are ORed into an empty table
        }

        ASSERT_EQ(Run([&] { ProgramRouteTables(*ctx); }), sim::CallEnd::Returned);

        for (int h = 0; h < hubs; ++h) {
            const uint64_t table = machine.config.Get64(RouteFn(h), kRouteTable);
            for (int k = 0; k < 8; ++k) EXPECT_EQ(Entry(table, k), c.entries[k]) << "hub " << h << " E" << k;
            EXPECT_EQ(table & 0xFFFF, c.lowBits) << "hub " << h;
            // Where no write is expected, the register must still hold its starting pattern, so a
            // stray write of a different value fails the case.
            EXPECT_EQ(machine.config.Get32(RouteFn(h), kRoute8c), c.writes8c ? 0x8Bu : TestPattern(RouteFn(h), kRoute8c))
                << "hub " << h;
        }
        EXPECT_EQ(machine.config.Get32(RouteFn(0), kRoute4c), c.reg4c);
        EXPECT_EQ(host->altRouteLayout, c.altAfter);
        EXPECT_EQ(StatusMajors(), (std::vector<int>{c.firstMajor, 3, 4, 5, 6, 7, 8}));
    }
}

TEST_F(RouteTablesTest, OneSocketOneHubRegisterSequence) {
    ctx->singleSocketMode = 1;
    AddSocket(0, 0x2D, true);
    AddHub(0, 0x13);
    InitPorts();
    machine.config.Set32(RouteFn(0), kRoute4c, 0x81C00001);
    // Status updates replace bits 23:16 with the major; the seeded 0xAC in the top byte must
    // survive them.
    machine.config.Set32(Bdf{0, 20, 1}, 0x9C, 0xAC000000);

    Run([&] { ProgramRouteTables(*ctx); });

    // Status updates are included, which fixes where the majors fall: 1 before the 0x4C updates, 8
    // after the table. Eight entries of 0x2D plus bit 0 make 0xB6DB6DB6DB6D0001; ORed over
    // e1965a3c, its low half gives fbff5a3d and its high half f7df7fbe.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "r32 00:14.1+09c ac000000", "w32 00:14.1+09c ac010000",
                           // bits 24:22 := 5, then bit 0 cleared: two read-modify-writes
                           "r32 00:10.1+04c 81c00001", "w32 00:10.1+04c 81400001",
                           "r32 00:10.1+04c 81400001", "w32 00:10.1+04c 81400000",
                           "r32 00:14.1+09c ac010000", "w32 00:14.1+09c ac030000",
                           "r32 00:14.1+09c ac030000", "w32 00:14.1+09c ac040000",
                           "r32 00:14.1+09c ac040000", "w32 00:14.1+09c ac050000",
                           "r32 00:14.1+09c ac050000", "w32 00:14.1+09c ac060000",
                           "r32 00:14.1+09c ac060000", "w32 00:14.1+09c ac070000",
                           "r32 00:10.1+080 e1965a3c", "r32 00:10.1+084 e1965a3c",
                           "w32 00:10.1+080 fbff5a3d", "w32 00:10.1+084 f7df7fbe",
                           "r32 00:14.1+09c ac070000", "w32 00:14.1+09c ac080000"}));
}

TEST_F(RouteTablesTest, TwoHubsRegisterSequence) {
    // One socket with both hubs: every hub-wide step runs on both, 0x8C is a
    // plain write.
    ctx->singleSocketMode = 1;
    AddSocket(0, 1, true);
    AddHub(0, 0x13);
    AddHub(1, 0x13);
    InitPorts();
    host->altRouteLayout = 1;
    machine.config.Set32(RouteFn(1), kHub1Ac, 0xFFFFFFFE);
    // Bit 63 is the top of E7 and bit 15 lies below the entries. Identifier 1 in eight entries
    // gives 0x0410410410410001, so the halves become 10418001 and 84104104 with both seeded bits
    // kept.
    machine.config.Set64(RouteFn(1), kRouteTable, 0x8000000000008000ull);  // entries are ORed in

    Run([&] { ProgramRouteTables(*ctx); });

    // A step finishes hub 0 and then hub 1 before the next step begins; 0xAC is touched on hub 1
    // alone. Hub 1's pattern already has bit 0 set, so its 0x4C is written back unchanged, yet the
    // write is still expected.
    EXPECT_EQ(WithoutStatus(), (std::vector<std::string>{
                                   "r32 00:10.1+04c e1965a3c", "w32 00:10.1+04c e1965a3d",
                                   "r32 80:10.1+04c 1e69a5c3", "w32 80:10.1+04c 1e69a5c3",
                                   "r32 80:10.1+0ac fffffffe", "w32 80:10.1+0ac ffffc0ff",
                                   "r32 00:10.1+080 e1965a3c", "r32 00:10.1+084 e1965a3c",
                                   "w32 00:10.1+080 f1d75a3d", "w32 00:10.1+084 e5965b3c",
                                   "r32 80:10.1+080 00008000", "r32 80:10.1+084 80000000",
                                   "w32 80:10.1+080 10418001", "w32 80:10.1+084 84104104",
                                   "w32 00:10.1+08c 0000008b", "w32 80:10.1+08c 0000008b"}));
    EXPECT_EQ(StatusMajors(), (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(RouteTablesTest, RouteBlockRegistersFollowHubPort0Block2) {
    // 0x4C and 0x8C are reached through the record's block 2; 0x80 and 0xAC
    // are fixed at device 16 function 1.
    AddSocket(0, 0, true);
    AddSocket(1, 1);
    AddHub(0, 0x0F);
    InitPorts();
    // Device 17 is 0x11 in the log, so accesses through the record show as 11.2 while the table
    // stays at 10.1.
    Hub(0).ports[0].devices[2] = 17;
    Hub(0).ports[0].functions[2] = 2;
    host->altRouteLayout = 1;
    machine.config.Set32(Bdf{0, 17, 2}, 0x4C, 0xFFFFFFFE);  // every bit but 0

    Run([&] { ProgramRouteTables(*ctx); });

    // With boot socket 0 the alternative layout puts identifier 1 into E2, at bit 28. With bit 0
    // that is 10000001, which turns e1965a3c into f1965a3d; the high half gains no bits but is
    // written all the same.
    EXPECT_EQ(WithoutStatus(), (std::vector<std::string>{
                                   "r32 00:11.2+04c fffffffe", "w32 00:11.2+04c ffffffff",
                                   "r32 00:10.1+080 e1965a3c", "r32 00:10.1+084 e1965a3c",
                                   "w32 00:10.1+080 f1965a3d", "w32 00:10.1+084 e1965a3c",
                                   "w32 00:11.2+08c 0000008b"}));
}

}  // namespace
}  // namespace linkinit::testing
