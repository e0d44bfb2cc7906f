// LinkInitPlatformCheck (include/linkinit/linkinit.h) on every example board
// and on q35's description: it says 1 where the module has hubs and sockets
// to bring up, 0 where the call would stop in node discovery, and it only
// reads, through the module's own primitives. The firmware tests
// (firmware/seabios, firmware/edk2) ask it again on QEMU's real q35.
#include <gtest/gtest.h>

#include <linkinit/linkinit.h>

#include "board/description.hpp"
#include "machine/call.hpp"
#include "machine/machine.hpp"
#include "machine/model.hpp"

namespace linkinit::sim {
namespace {

struct Case {
    const char* example;
    int expected;
};

// No socket answers on the two boards that say 0: the module stops there
// with fatal code 0xE0 (board/examples_test.cpp).
const Case kCases[] = {
    {"two-sockets-one-hub", 1}, {"speed-change", 1},       {"two-hubs-two-sockets", 1},
    {"one-socket-one-hub", 1},  {"one-socket-two-hubs", 1}, {"hub-single-socket", 1},
    {"revision13-tuning", 1},   {"link-down", 1},           {"hub-reports-absent-socket", 0},
    {"q35", 0},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.example; }

int CheckOn(const PlatformDescription& p, CallTrace& trace) {
    Machine machine;
    PowerOn(p, machine);
    LinkInitHostBlock block{};
    block.mmcfgBase = p.mmcfgBase;
    block.socketBusBase = p.socketBusBase;
    int answer = -1;
    EXPECT_EQ(RunWithHardware(machine, trace, [&] { answer = LinkInitPlatformCheck(&block); }), CallEnd::Returned);
    return answer;
}

class PlatformCheck : public ::testing::TestWithParam<Case> {};

TEST_P(PlatformCheck, AnswersWithReadsOnly) {
    const Case& c = GetParam();
    const PlatformDescription p =
        LoadPlatformFile(std::string(LINKINIT_SOURCE_DIR) + "/examples/" + c.example + ".toml");
    CallTrace trace;
    EXPECT_EQ(CheckOn(p, trace), c.expected);
    ASSERT_FALSE(trace.accesses.empty());
    EXPECT_LE(trace.accesses.size(), 3u);
    for (const Access& a : trace.accesses) {
        EXPECT_EQ(a.op, Op::Read);
        EXPECT_EQ(a.width, 2);
    }
    // Hub 0's vendor ID first.
    EXPECT_EQ(trace.accesses[0].address, p.mmcfgBase + (20u << 15));
}

INSTANTIATE_TEST_SUITE_P(Examples, PlatformCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n = info.param.example;
                             for (char& ch : n) {
                                 if (ch == '-') ch = '_';
                             }
                             return n;
                         });

// Socket 1 alone answering is enough; a socket vendor ID of 0 is no answer,
// and a hub 0 that does not answer ends the check before any socket is read.
TEST(PlatformCheckDetail, SocketsAndHub) {
    PlatformDescription p = LoadPlatformFile(std::string(LINKINIT_SOURCE_DIR) + "/examples/two-sockets-one-hub.toml");
    CallTrace trace;
    p.nodes[0].present = false;
    EXPECT_EQ(CheckOn(p, trace), 1);
    EXPECT_EQ(trace.accesses.size(), 3u);
    p.nodes[1].vendorId = 0;
    trace = {};
    EXPECT_EQ(CheckOn(p, trace), 0);
    p = LoadPlatformFile(std::string(LINKINIT_SOURCE_DIR) + "/examples/two-sockets-one-hub.toml");
    p.nodes[2].present = false;
    trace = {};
    EXPECT_EQ(CheckOn(p, trace), 0);
    EXPECT_EQ(trace.accesses.size(), 1u);
}

}  // namespace
}  // namespace linkinit::sim
