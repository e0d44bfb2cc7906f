// What a fatal stop names: the node, port or link the module's own records
// point at, the same from a simulated run and from a trace recorded on a
// board (the capture of the QEMU board test), where the status and error
// registers read the same for every socket.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include <linkinit/entry.hpp>

#include "analysis/stop.hpp"
#include "board/description.hpp"
#include "machine/firmware.hpp"
#include "traces/replay.hpp"

namespace linkinit::sim {
namespace {

const std::string kSource = LINKINIT_SOURCE_DIR;

std::string Example(const std::string& name) { return kSource + "/examples/" + name + ".toml"; }

// The two-socket, one-hub board of the examples, with `extra` after it.
const char* const kTwoSockets =
    "[socket0]\n[socket1]\n[hub0]\n"
    "[[link]]\nends = [\"socket0.port1\", \"hub0.port0\"]\n"
    "[[link]]\nends = [\"socket1.port1\", \"hub0.port1\"]\n"
    "[[link]]\nends = [\"socket0.port0\", \"socket1.port0\"]\n";

struct Case {
    const char* what;
    std::string board;  // a file, or TOML text
    uint32_t error;     // the error register after the stop
    const char* found;  // StopText with the board
};

PlatformDescription Board(const Case& c) {
    return c.board.find('\n') == std::string::npos ? LoadPlatformFile(c.board) : ParsePlatform(c.board, "board.toml");
}

TEST(StopCause, EachFatalStopNamesWhatTheRecordsShow) {
    const Case cases[] = {
        {"socket 0's link to socket 1 down", Example("link-down"), 0xE1020000,
         "socket0.port0: link not up (on the board: link[2] to socket1.port0 (up = false))"},
        {"a hub's link to the other hub down",
         "[platform]\nhub1Bus = 0x20\n[socket0]\n[socket1]\n[hub0]\n[hub1]\n"
         "[[link]]\nends = [\"socket0.port1\", \"hub0.port0\"]\n"
         "[[link]]\nends = [\"socket1.port1\", \"hub1.port1\"]\n"
         "[[link]]\nends = [\"socket0.port0\", \"socket1.port0\"]\n"
         "[[link]]\nends = [\"hub0.port1\", \"hub1.port0\"]\nup = false\n",
         0xE1030000, "hub0.port1: link not up (on the board: link[3] to hub1.port0 (up = false))"},
        {"no socket answers, hub 0 reports one", Example("hub-reports-absent-socket"), 0xE0000000,
         "socket0 (bus 0x3f) and socket1 (bus 0x3e) do not answer, yet hub0 reports a link to a socket (device 20 "
         "function 2 register 0xd4)"},
        {"the hub port facing socket 0 holds no identifier",
         "[socket0]\n[hub0]\n[[link]]\nends = [\"socket0.port1\", \"hub0.port0\"]\n"
         "[registers]\n\"00:10.0+0d4\" = 0\n\"00:10.0+0d8\" = 0\n",
         0xE1050000,
         "hub0.port0 (facing socket0) holds no identifier byte: the socket's identity did not reach the hub (on the "
         "board: link[0] to socket0.port1)"},
        {"a hub port names no present socket",
         "[platform]\nhub1Bus = 0x20\n[socket0]\n[hub0]\n[hub1]\n"
         "[[link]]\nends = [\"socket0.port1\", \"hub0.port0\"]\n"
         "[[link]]\nends = [\"hub0.port1\", \"hub1.port0\"]\n"
         "[registers]\n\"20:0d.1+840\" = 1\n",  // hub 1's port 1 reports a link with no socket behind it
         0xE1040000,
         "hub1.port1 names socket identifier 0x07, which no present socket has (socket0 0x00) (on the board: "
         "hub1.port1: no link on the board)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlatformDescription p = Board(c);
        const RunResult run = RunFirmware(p, &linkinit::LinkInitEntry);
        ASSERT_EQ(run.outcome, RunOutcome::Halted);
        EXPECT_EQ(run.boots.back().error, c.error);
        const StopFinding f = FindStopCause(run.boots.back().trace);
        EXPECT_EQ(StopText(f, &p), c.found);
    }
}

// Socket 0's and socket 1's link down leave the same registers; the block
// after the call tells them apart.
TEST(StopCause, TheSocketTheRegistersCannotName) {
    const struct {
        const char* link;  // the link that does not come up
        const char* found;
    } cases[] = {
        {"socket0.port1", "socket0.port1: link not up (on the board: link[0] to hub0.port0 (up = false))"},
        {"socket1.port1", "socket1.port1: link not up (on the board: link[1] to hub0.port1 (up = false))"},
    };
    uint32_t status = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        std::string board = kTwoSockets;
        const std::string at = std::string("ends = [\"") + c.link + "\"";
        board.insert(board.find('\n', board.find(at)) + 1, "up = false\n");
        const PlatformDescription p = ParsePlatform(board, "board.toml");
        const RunResult run = RunFirmware(p, &linkinit::LinkInitEntry);
        ASSERT_EQ(run.outcome, RunOutcome::Halted);
        if (status) {
            EXPECT_EQ(run.boots.back().status, status) << "the status register differs after all";
        }
        status = run.boots.back().status;
        EXPECT_EQ(run.boots.back().error, 0xE1020000u);
        EXPECT_EQ(StopText(FindStopCause(run.boots.back().trace), &p), c.found);
    }
}

// A capture from the board under QEMU: its block lay at another address
// (0x00200000) and the window elsewhere, so every pointer in the records
// differs from a simulated run's; the finding does not.
TEST(StopCause, ABoardCaptureSaysWhatTheSimulatedRunSays) {
    const std::vector<TraceCall> board = LoadTraceFile(kSource + "/tests/traces/board/link-down-qemu.trace");
    ASSERT_EQ(board.size(), 1u);
    const PlatformDescription p = LoadPlatformFile(Example("link-down"));
    const RunResult run = RunFirmware(p, &linkinit::LinkInitEntry);
    ASSERT_NE(board[0].hostAddress, run.boots[0].trace.hostAddress);
    const StopFinding fromBoard = FindStopCause(AsCallTrace(board[0]));
    EXPECT_EQ(StopText(fromBoard, nullptr), "socket0.port0: link not up");
    EXPECT_EQ(StopText(fromBoard, &p), StopText(FindStopCause(run.boots[0].trace), &p));
}

// Hub 1 with no port linked to hub 0 cannot be made on a board that passes
// the scans; the records are written by hand.
TEST(StopCause, RecordsWrittenByHand) {
    constexpr uint32_t kAt = 0x00200000;
    HostBlock h{};
    LinkContext& ctx = h.linkContext;
    const uint32_t context = kAt + offsetof(HostBlock, linkContext);
    auto port = [&](int n, int i) {
        return context + static_cast<uint32_t>(offsetof(LinkContext, nodes) + n * sizeof(NodeRecord) +
                                               offsetof(NodeRecord, ports) + i * sizeof(PortRecord));
    };
    for (int n : {kSocket0, kHub0, kHub1}) {
        ctx.nodes[n].present = 1;
        ctx.nodes[n].portCount = 2;
    }
    ctx.nodes[kHub1].ports[0].peer = port(kSocket0, 1);
    std::vector<uint8_t> block(sizeof h);
    std::memcpy(block.data(), &h, sizeof h);
    const StopFinding f = FindStopCause(block, kAt, kFatalLinkSettings, kFatalMinorNoHubToHubPort);
    EXPECT_EQ(f.text, "no port of hub1 is linked to hub0 (hub1.port0 peer socket0.port1, hub1.port1 no peer)");
    // A block cut short, and a code the finder does not know, tell nothing.
    block.resize(100);
    EXPECT_EQ(FindStopCause(block, kAt, kFatalLinkSettings, kFatalMinorNoHubToHubPort).text, "");
    EXPECT_EQ(FindStopCause(std::vector<uint8_t>(sizeof h), kAt, 0x42, 0).text, "");
}

}  // namespace
}  // namespace linkinit::sim
