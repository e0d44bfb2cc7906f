/*
 * Checks how the end of a phase is reported to the caller and how link state feeds that report.
 * RecordOutcome ORs bits into the host block's resultFlags, sets resetType and linkSpeedCode, and
 * adds the at-speed flag from AllLinksAtSpeed; ResetPending later reads the flags and the reset
 * type back. The tests mark nodes and ports directly in the context, so no simulated hardware
 * access is involved. Because flags accumulate across calls, a test that wants the result of one
 * call clears them first.
 */
#include "core/context.hpp"
#include "core/outcome.hpp"
#include "fixture.hpp"

namespace linkinit::testing {
namespace {

class OutcomeTest : public SimTest {
protected:
    // Marks nodes present with two ports each; `trained`/`atSpeed` per port.
    void Node(int n, bool port0, bool port1, bool speed0 = false, bool speed1 = false) {
        NodeRecord& node = ctx->nodes[n];
        node.present = 1;
        node.portCount = 2;
        node.ports[0].trained = port0;
        node.ports[1].trained = port1;
        node.ports[0].atSpeed = speed0;
        node.ports[1].atSpeed = speed1;
    }
};

TEST_F(OutcomeTest, EachTypeOrsItsBitsAndSetsItsResetType) {
    struct Case {
        OutcomeType type;
        uint32_t flags;
        uint8_t resetType;
    };
    // Types 1 to 6 each have their own flag set and reset type, while 0 and 7 fall outside that
    // range and must leave both fields zero.
    const Case cases[] = {{1, 0x106, 2}, {2, 0x086, 1}, {3, 0x001, 0}, {4, 0x026, 1},
                          {5, 0x046, 1}, {6, 0x206, 1}, {0, 0, 0},     {7, 0, 0}};
    for (const Case& c : cases) {
        // Cleared for each case because RecordOutcome ORs: bits of the previous type would
        // otherwise remain and break the exact comparison.
        host->resultFlags = 0;
        host->resetType = 0;
        RecordOutcome(*ctx, *host, c.type);
        EXPECT_EQ(host->resultFlags, c.flags) << int(c.type);
        EXPECT_EQ(host->resetType, c.resetType) << int(c.type);
    }
}

TEST_F(OutcomeTest, OutcomesAccumulateAndTheLastResetTypeWins) {
    RecordOutcome(*ctx, *host, kOutcomePortParameters);
    RecordOutcome(*ctx, *host, kOutcomeHubAllocation);
    EXPECT_EQ(host->resetType, 1);
    // The two outcomes contribute 0x086 and 0x026, whose union is 0x0A6. The mask leaves out bits
    // that this test does not settle.
    EXPECT_EQ(host->resultFlags & 0x0A6u, 0x0A6u);
    RecordOutcome(*ctx, *host, kOutcomeSpeedChange);
    EXPECT_EQ(host->resetType, 2);
    RecordOutcome(*ctx, *host, kOutcomeLinkFeatures);
    EXPECT_EQ(host->resetType, 1);
    RecordOutcome(*ctx, *host, kOutcomeComplete);  // leaves resetType alone
    EXPECT_EQ(host->resetType, 1);
}

TEST_F(OutcomeTest, ResetPending) {
    struct Case {
        uint32_t flags;
        uint8_t resetType, linkParamEnable;
        bool pending;
    };
    // A reset is pending when resetType is nonzero and a flag asks for it. Bits 0x020, 0x040 and
    // 0x100 suffice alone, while 0x080 counts only with linkParamEnable set. So 0x086 depends on
    // the enable, 0x206 is never enough, and 0x3E6 with reset type 0 is not pending.
    const Case cases[] = {
        {0x086, 1, 0, false}, {0x086, 1, 1, true}, {0x026, 1, 0, true}, {0x046, 1, 0, true},
        {0x106, 2, 0, true},  {0x206, 1, 1, false}, {0x3E6, 0, 1, false}, {0x000, 1, 1, false},
    };
    for (const Case& c : cases) {
        host->resultFlags = c.flags;
        host->resetType = c.resetType;
        host->linkParamEnable = c.linkParamEnable;
        EXPECT_EQ(ResetPending(*host), c.pending) << std::hex << c.flags << " type " << int(c.resetType);
    }
}

TEST_F(OutcomeTest, AllLinksAtSpeedCountsTheEndsOfTheFullTopology) {
    struct Case {
        const char* name;
        int hubs;
        bool socket1;
        uint8_t singleSocketMode;
        int atSpeedEnds;  // how many of the trained ends report at speed
        bool expected;
    };
    // The count must equal the full topology's number of ends: 2 per hub in single-socket mode,
    // otherwise 6 with one hub and 8 with two. It is an exact match, so three ends where two are
    // expected fail. With no hub the answer is false, even though zero ends at speed would match 2
    // * 0. Only mode value 1 means single socket.
    const Case cases[] = {
        {"two sockets one hub, all six", 1, true, 0, 6, true},
        {"two sockets one hub, five", 1, true, 0, 5, false},
        {"two sockets two hubs, all eight", 2, true, 0, 8, true},
        {"two sockets two hubs, seven", 2, true, 0, 7, false},
        {"single socket one hub, two", 1, false, 1, 2, true},
        {"single socket one hub, three", 1, false, 1, 3, false},
        {"single socket two hubs, four", 2, false, 1, 4, true},
        {"single socket two hubs, six", 2, false, 1, 6, false},
        {"no hub, single socket, none at speed", 0, false, 1, 0, false},
        {"no hub, two sockets, all four", 0, true, 0, 4, false},
        {"mode 2 is not single socket: six ends", 1, true, 2, 6, true},
        {"mode 2 is not single socket: two ends", 1, false, 2, 2, false},
    };
    for (const Case& c : cases) {
        // Nodes left from the previous case would add ends to the count, so all are removed before
        // this topology is built.
        for (NodeRecord& n : ctx->nodes) n.present = 0, n.portCount = 0;
        Node(kSocket0, true, true);
        if (c.socket1) Node(kSocket1, true, true);
        if (c.hubs >= 1) Node(kHub0, true, true);
        if (c.hubs == 2) Node(kHub1, true, true);
        ctx->singleSocketMode = c.singleSocketMode;
        // Hands out the at-speed marks in node order until the case's number is used up; the
        // remaining ends are trained but slow.
        int left = c.atSpeedEnds;
        for (NodeRecord& n : ctx->nodes) {
            for (int p = 0; p < n.portCount; ++p) {
                n.ports[p].atSpeed = left > 0;
                if (left > 0) --left;
            }
        }
        EXPECT_EQ(AllLinksAtSpeed(*ctx), c.expected) << c.name;
        host->resultFlags = 0;
        // RecordOutcome must carry the same answer into the flags, which are cleared first so that
        // an earlier case's bit cannot stay set.
        RecordOutcome(*ctx, *host, kOutcomeHubAllocation);
        EXPECT_EQ((host->resultFlags & kResultAllAtSpeed) != 0, c.expected) << c.name;
    }
}

TEST_F(OutcomeTest, UntrainedAndAbsentPortsDoNotCount) {
    // One hub in single-socket mode needs exactly two ends, here port 0 of each node. Counting the
    // untrained port would make three and turn the result false.
    Node(kSocket0, true, false, true, true);  // port 1 at speed but not trained
    Node(kHub0, true, false, true, false);
    ctx->singleSocketMode = 1;
    EXPECT_TRUE(AllLinksAtSpeed(*ctx));
    ctx->nodes[kSocket1].ports[0].trained = 1;  // absent node
    ctx->nodes[kSocket1].ports[0].atSpeed = 1;
    EXPECT_TRUE(AllLinksAtSpeed(*ctx));
}

TEST_F(OutcomeTest, LinkSpeedCodeComesFromTheFirstTrainedSocketPortOnly) {
    Node(kSocket0, false, true);
    Node(kSocket1, true, true);
    ctx->nodes[kSocket0].ports[0].ratioCurrent = 24;  // untrained: ignored
    ctx->nodes[kSocket0].ports[1].ratioCurrent = 20;
    ctx->nodes[kSocket1].ports[0].ratioCurrent = 24;
    // Ratio 20 has no code, and the search still stops at this port: going on to socket 1, whose
    // ratio is 24, would have given 3.
    EXPECT_EQ(DetermineLinkSpeedCode(*ctx), 255);
    const uint8_t ratios[] = {18, 22, 24, 0};
    const uint8_t codes[] = {1, 2, 3, 255};
    for (int i = 0; i < 4; ++i) {
        ctx->nodes[kSocket0].ports[1].ratioCurrent = ratios[i];
        EXPECT_EQ(DetermineLinkSpeedCode(*ctx), codes[i]);
    }
    // The loop left ratio 0 in place, so the recorded code is 255 as well.
    RecordOutcome(*ctx, *host, kOutcomeComplete);
    EXPECT_EQ(host->linkSpeedCode, 255);
    // The trained marks stay set, so 255 here shows that absent sockets are skipped.
    ctx->nodes[kSocket0].present = 0;
    ctx->nodes[kSocket1].present = 0;
    EXPECT_EQ(DetermineLinkSpeedCode(*ctx), 255);
}

TEST_F(OutcomeTest, HubPredicatesCountHubsOnly) {
    Node(kSocket0, true, true);
    Node(kSocket1, true, true);
    EXPECT_EQ(CountPresentHubs(*ctx), 0);
    // The hub's ports are untrained: presence alone makes it count.
    Node(kHub1, false, false);
    EXPECT_EQ(CountPresentHubs(*ctx), 1);
    EXPECT_FALSE(BothHubsPresent(*ctx));
    Node(kHub0, false, false);
    EXPECT_EQ(CountPresentHubs(*ctx), 2);
    EXPECT_TRUE(BothHubsPresent(*ctx));
}

}  // namespace
}  // namespace linkinit::testing
