/*
 * Exercises the choice of the link speed and the phase around it. A test sets the port limits, the
 * hubs' speed fields and the request in the host block, runs the selection or the whole phase, and
 * judges it by status and progress codes, ratio writes and result fields. Hub fields 0, 1 and 2
 * stand for speed codes 1, 2 and 3, which mean ratios 18, 22 and 24. A choice equal to the hubs'
 * speed is programmed into the trained socket ports; a different one is stored as the next speed
 * code and reported with reset type 2.
 */
#include "platform.hpp"

namespace linkinit::testing {
namespace {

class SpeedTest : public LinkParamsTest {
protected:
    // Two sockets; hub 0, and hub 1 when `hub1`. All four socket ports are
    // trained and support ratios 18..24 unless a case says otherwise.
    void SetUpPlatform(bool hub1) {
        Platform(true, hub1);
        UsualLinks();
        for (int s = kSocket0; s <= kSocket1; ++s) {
            for (PortRecord& port : ctx->nodes[s].ports) {
                port.ratioMin = 18;
                port.ratioMax = 24;
            }
        }
    }
    // The field is bits 1:0 of 0D0, so f0 and f1 must be 0 to 3. The other bits are all set, which
    // catches a reader that forgets the mask: field 2 is stored as FFFFFFFE.
    void HubFields(int f0, int f1) {
        machine.config.Set32(Bdf{0, 20, 2}, 0xD0, 0xFFFFFFFC | f0);
        if (ctx->nodes[kHub1].present) machine.config.Set32(Bdf{kHub1Bus, 20, 2}, 0xD0, 0xFFFFFFFC | f1);
    }
    // Values written to the socket ports' target ratio register.
    std::vector<std::string> RatioWrites() const {
        std::vector<std::string> out;
        for (const std::string& l : Writes()) {
            if (l.find("+054 ") != std::string::npos) out.push_back(l);
        }
        return out;
    }
};

// Limits applied on top of the 18 to 24 from SetUpPlatform. One port with a lower maximum holds
// back the whole board. A maximum of 20 matches none of the ratios 18, 22 and 24, so AllMax20 has
// no common speed even though 18 is within range.
enum class Ports { Full, OneMax18, OneMax22, AllMax20, Untrained };

// Major 2 means that the hubs disagree, 3 that they give one speed. From 3 the path goes to 7 when
// the socket ports have a common speed and to 4 when they have none. The last major tells whether
// the choice equals the hubs' speed: 8 or 5 if so, 9 or 6 if not. Cases ending in 2, 6 or 9 leave
// target 0, a next speed code and reset type 2.
TEST_F(SpeedTest, SelectLinkSpeedDecisionTable) {
    struct Case {
        const char* name;
        uint8_t request;
        bool hub1;
        int f0, f1;
        Ports ports;
        uint8_t assume, hubRevision;
        std::vector<int> majors;  // status byte 2, in order
        uint8_t target, next, resetType;
        int ratio;  // written to every trained socket port's 0x54; -1 none
    };
    // Differs from each next speed code in the table, so a field that was left alone can be told
    // from one that was written.
    constexpr uint8_t kUntouched = 0xEE;
    // Two fallbacks traced: request 2 needs ratio 22, but one port stops at 18, so code 1 is
    // taken; hub field 0 is code 1 too, and ratio 0x12 is programmed at once. Keeping the current
    // speed with hub field 2 means code 3, ratio 24; a port that ends at 22 lowers it to code 2,
    // which differs from the hubs and becomes the next speed.
    const Case cases[] = {
        {.name = "request met by both hubs", .request = 3, .hub1 = true, .f0 = 2, .f1 = 2, .ports = Ports::Full,
         .assume = 0, .hubRevision = 0x13, .majors = {1, 3, 7, 8}, .target = 3, .next = kUntouched, .resetType = 0,
         .ratio = 0x18},
        {.name = "request differs from both hubs", .request = 3, .hub1 = true, .f0 = 0, .f1 = 0,
         .ports = Ports::Full, .assume = 0, .hubRevision = 0x13, .majors = {1, 3, 7, 9}, .target = 0, .next = 3,
         .resetType = 2, .ratio = -1},
        {.name = "hubs disagree, automatic takes the slower", .request = 0, .hub1 = true, .f0 = 2, .f1 = 0,
         .ports = Ports::Full, .assume = 0, .hubRevision = 0x13, .majors = {1, 2}, .target = 0, .next = 1,
         .resetType = 2, .ratio = -1},
        {.name = "hubs disagree, keep current takes the slower", .request = 0x20, .hub1 = true, .f0 = 2, .f1 = 1,
         .ports = Ports::Full, .assume = 0, .hubRevision = 0x13, .majors = {1, 2}, .target = 0, .next = 2,
         .resetType = 2, .ratio = -1},
        {.name = "hubs disagree, a request stands", .request = 3, .hub1 = true, .f0 = 0, .f1 = 1,
         .ports = Ports::Full, .assume = 0, .hubRevision = 0x13, .majors = {1, 2}, .target = 0, .next = 3,
         .resetType = 2, .ratio = -1},
        {.name = "unsupported request falls back to the fastest", .request = 2, .hub1 = false, .f0 = 0, .f1 = 0,
         .ports = Ports::OneMax18, .assume = 0, .hubRevision = 0x13, .majors = {1, 3, 7, 8}, .target = 1,
         .next = kUntouched, .resetType = 0, .ratio = 0x12},
        {.name = "keep current", .request = 0x20, .hub1 = false, .f0 = 1, .f1 = 0, .ports = Ports::Full,
         .assume = 0, .hubRevision = 0x13, .majors = {1, 3, 7, 8}, .target = 2, .next = kUntouched, .resetType = 0,
         .ratio = 0x16},
        {.name = "keep current beyond a port falls back", .request = 0x20, .hub1 = false, .f0 = 2, .f1 = 0,
         .ports = Ports::OneMax22, .assume = 0, .hubRevision = 0x13, .majors = {1, 3, 7, 9}, .target = 0, .next = 2,
         .resetType = 2, .ratio = -1},
        {.name = "automatic equals the hubs", .request = 0, .hub1 = false, .f0 = 2, .f1 = 0, .ports = Ports::Full,
         .assume = 0, .hubRevision = 0x13, .majors = {1, 3, 7, 8}, .target = 3, .next = kUntouched, .resetType = 0,
         .ratio = 0x18},
        {.name = "unknown request value is automatic", .request = 0x07, .hub1 = false, .f0 = 0, .f1 = 0,
         .ports = Ports::Full, .assume = 0, .hubRevision = 0x13, .majors = {1, 3, 7, 9}, .target = 0, .next = 3,
         .resetType = 2, .ratio = -1},
        {.name = "hub field 3 is no speed", .request = 0, .hub1 = false, .f0 = 3, .f1 = 0, .ports = Ports::Full,
         .assume = 0, .hubRevision = 0x13, .majors = {1, 3, 7, 9}, .target = 0, .next = 3, .resetType = 2,
         .ratio = -1},
        {.name = "no trained socket port keeps the hubs' speed", .request = 0, .hub1 = false, .f0 = 1, .f1 = 0,
         .ports = Ports::Untrained, .assume = 0, .hubRevision = 0x13, .majors = {1, 3, 4, 5}, .target = 2,
         .next = kUntouched, .resetType = 0, .ratio = -1},
        {.name = "no common limit, request equals the hubs", .request = 2, .hub1 = false, .f0 = 1, .f1 = 0,
         .ports = Ports::AllMax20, .assume = 0, .hubRevision = 0x13, .majors = {1, 3, 4, 5}, .target = 2,
         .next = kUntouched, .resetType = 0, .ratio = 0x16},
        {.name = "no common limit, request differs", .request = 3, .hub1 = false, .f0 = 1, .f1 = 0,
         .ports = Ports::AllMax20, .assume = 0, .hubRevision = 0x13, .majors = {1, 3, 4, 6}, .target = 0, .next = 3,
         .resetType = 2, .ratio = -1},
        {.name = "no common limit, hub field 3 programs ratio 0", .request = 0, .hub1 = false, .f0 = 3, .f1 = 0,
         .ports = Ports::AllMax20, .assume = 0, .hubRevision = 0x13, .majors = {1, 3, 4, 5}, .target = 0,
         .next = kUntouched, .resetType = 0, .ratio = 0x00},
        {.name = "assumed speed on an old hub", .request = 2, .hub1 = false, .f0 = 0, .f1 = 0, .ports = Ports::Full,
         .assume = 1, .hubRevision = 0x0F, .majors = {1, 3, 7, 8}, .target = 2, .next = kUntouched, .resetType = 0,
         .ratio = 0x16},
        {.name = "assumed speed ignored from revision 0x10", .request = 2, .hub1 = false, .f0 = 0, .f1 = 0,
         .ports = Ports::Full, .assume = 1, .hubRevision = 0x10, .majors = {1, 3, 7, 9}, .target = 0, .next = 2,
         .resetType = 2, .ratio = -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshBoard();
        SetUpPlatform(c.hub1);
        HubFields(c.f0, c.f1);
        // Changed after the board is built, so that the set-up is the same for all cases. Below
        // 0x10 the assume flag makes the request count as the hubs' speed without reading 0D0,
        // which is why request 2 matches although the field says code 1.
        ctx->nodes[kHub0].revisionId = c.hubRevision;
        host->requestedSpeed = c.request;
        host->assumeRequestedSpeed = c.assume;
        host->nextSpeedCode = kUntouched;
        host->resultFlags = 0;
        host->resetType = 0;
        switch (c.ports) {
            case Ports::Full: break;
            case Ports::OneMax18: Port(kSocket1, 1).ratioMax = 18; break;
            case Ports::OneMax22: Port(kSocket0, 1).ratioMax = 22; break;
            case Ports::AllMax20:
                for (int s = kSocket0; s <= kSocket1; ++s)
                    for (PortRecord& p : ctx->nodes[s].ports) p.ratioMax = 20;
                break;
            case Ports::Untrained:
                for (int s = kSocket0; s <= kSocket1; ++s)
                    for (PortRecord& p : ctx->nodes[s].ports) p.trained = 0;
                break;
        }
        // Major and detail start at 0, so the detail of 1 checked after a ratio write has to come
        // from the run itself.
        machine.config.Set32(Bdf{0, 20, 1}, 0x9C, 0xA5000000);

        Run([&] { SelectLinkSpeed(*ctx); });

        EXPECT_EQ(StatusMajorsFolded(), c.majors);
        EXPECT_EQ(ctx->targetSpeedCode, c.target);
        EXPECT_EQ(host->nextSpeedCode, c.next);
        EXPECT_EQ(host->resetType, c.resetType);
        EXPECT_EQ(host->resultFlags, c.resetType ? 0x106u : 0u);
        // The selection reads hub 0's field exactly once, or not at all when the speed is assumed.
        EXPECT_EQ(Matching("r32 00:14.2+0d0").size(), c.assume && c.hubRevision < 0x10 ? 0u : 1u);
        std::vector<std::string> ratios;
        // Ratio 0 is a real expectation, from hub field 3 with code 0, so the check accepts 0 and
        // treats only negative values as none.
        if (c.ratio >= 0 && c.ports != Ports::Untrained) {
            char buf[40];
            // Functions 1 and 5 are ports 0 and 1, on bus 7F for socket 0 and 7E for socket 1. The
            // list thus fixes the order too: socket by socket, port 0 first.
            for (const char* f : {"7f:02.1", "7f:02.5", "7e:02.1", "7e:02.5"}) {
                std::snprintf(buf, sizeof buf, "w32 %s+054 %08x", f, c.ratio);
                ratios.push_back(buf);
            }
            EXPECT_EQ(Status() & 0xFF, 1u) << "ratio detail";
        }
        // The list stays empty when no ratio is expected, so a stray write in a case that defers
        // the speed change fails as well.
        EXPECT_EQ(RatioWrites(), ratios);
    }
}

// Request 6 returns before any register access, unlike the unknown value 7, which counts as
// automatic. The hubs are made to disagree because that would otherwise end in reset type 2.
TEST_F(SpeedTest, RequestSixDoesNothingAtAll) {
    SetUpPlatform(true);
    HubFields(0, 1);
    host->requestedSpeed = 6;
    Run([&] { SelectLinkSpeed(*ctx); });
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(ctx->targetSpeedCode, 0);
    EXPECT_EQ(host->resetType, 0);
}

TEST_F(SpeedTest, SocketLimits) {
    SetUpPlatform(false);
    // The slowest trained port decides; untrained and absent ports do not.
    Port(kSocket1, 1).ratioMax = 22;
    // This port now allows 20 to 22 and the others 18 to 24, so the common maximum is 22, code 2.
    // Ratio 24 is above this port's range, and 0x20 is refused because it is not one of the speed
    // codes.
    Port(kSocket1, 1).ratioMin = 20;
    EXPECT_EQ(FastestCommonSpeed(*ctx), 2);
    EXPECT_FALSE(AllSocketPortsSupport(*ctx, 1));  // 18 below one port's minimum
    EXPECT_TRUE(AllSocketPortsSupport(*ctx, 2));   // the bounds themselves are allowed
    EXPECT_FALSE(AllSocketPortsSupport(*ctx, 3));
    EXPECT_FALSE(AllSocketPortsSupport(*ctx, 0x20));
    // Without the narrow port the range is 18 to 24 again, hence code 3 and support for code 1.
    Port(kSocket1, 1).trained = 0;
    EXPECT_EQ(FastestCommonSpeed(*ctx), 3);
    EXPECT_TRUE(AllSocketPortsSupport(*ctx, 1));
    for (int s = kSocket0; s <= kSocket1; ++s)
        for (PortRecord& p : ctx->nodes[s].ports) p.trained = 0;
    // With no port to ask, the result is 0xFF rather than a speed code, and the support check is
    // false instead of trivially true. In the decision table this is the path through major 4.
    EXPECT_EQ(FastestCommonSpeed(*ctx), 0xFF);
    EXPECT_FALSE(AllSocketPortsSupport(*ctx, 2));  // no trained socket port
}

TEST_F(SpeedTest, ReadHubSpeedReportsBothFields) {
    SetUpPlatform(true);
    HubFields(2, 1);
    // A two-bit field cannot hold 9, so an output that was not assigned would be noticed.
    uint8_t f0 = 9, f1 = 9;
    // Disagreeing fields return 0xFF, but both outputs are still filled, from which the slower hub
    // can be told.
    Run([&] { EXPECT_EQ(ReadHubSpeed(*ctx, f0, f1), 0xFF); });
    EXPECT_EQ(f0, 2);
    EXPECT_EQ(f1, 1);
    ctx->nodes[kHub1].present = 0;  // an absent hub counts as field 0 and is not read
    // Field 2 next to the absent hub's 0 is not a disagreement: the result is code 3, from hub 0
    // alone.
    Run([&] { EXPECT_EQ(ReadHubSpeed(*ctx, f0, f1), 3); });
    EXPECT_EQ(f1, 0);
    EXPECT_EQ(Lines(), std::vector<std::string>{"r32 00:14.2+0d0 fffffffe"});
    EXPECT_EQ(SpeedCodeFromHubField(0), 1);
    // Field 3 has no speed and maps to 0, not to a fourth code.
    EXPECT_EQ(SpeedCodeFromHubField(3), 0);
}

// ---- the phase -------------------------------------------------------------

TEST_F(SpeedTest, DisabledPhaseOnlySetsHubLinkControls) {
    SetUpPlatform(true);
    // Leaves 200 out of the lines for bus 80, while 1C0 and 1EC, which are set per hub, still
    // appear.
    Port(kHub1, 0).trained = 0;  // skipped in the per-port step
    // Bit 8 is there to be preserved: 100 has to become 103.
    machine.config.Set32(Bdf{0, 20, 2}, 0x1C0, 0x100);
    // Hub 0's link controls from every bit but the ones the phase sets.
    machine.config.Set32(Bdf{0, 20, 2}, 0x200, 0xFFFFFFFE);
    machine.config.Set32(Bdf{0, 20, 2}, 0x280, 0xFFFFFFFE);
    machine.config.Set32(Bdf{0, 20, 2}, 0x1EC, 0xFFFFFFFC);
    Run([&] { RunLinkParameterPhase(*ctx); });
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "r32 00:14.2+200 fffffffe", "w32 00:14.2+200 ffffffff",
                           "r32 00:14.2+280 fffffffe", "w32 00:14.2+280 ffffffff",
                           "r32 00:14.2+1c0 00000100", "w32 00:14.2+1c0 00000103",
                           "r32 00:14.2+1ec fffffffc", "w32 00:14.2+1ec ffffffff",
                           "r32 80:14.2+280 e1965a3c", "w32 80:14.2+280 e1965a3d",
                           "r32 80:14.2+1c0 e1965a3c", "w32 80:14.2+1c0 e1965a3f",
                           "r32 80:14.2+1ec e1965a3c", "w32 80:14.2+1ec e1965a3f",
                           "out8 0080 a6", "w32 00:14.1+09c a6000000",
                           "out8 0080 a5", "w32 00:14.1+09c a5000000",
                       }));
    // Together with a trace that has no read of 0D0, this shows that no speed was selected.
    EXPECT_EQ(ctx->targetSpeedCode, 0);
}

TEST_F(SpeedTest, PhasePaths) {
    struct Case {
        const char* name;
        bool atSpeed;
        int hubField;  // request is 3 (field 2)
        uint8_t runFlags;
        std::vector<std::string> progress;
        uint32_t flags;
        uint8_t resetType;
    };
    const std::vector<std::string> shortPath = {"out8 0080 a6", "out8 0080 a5"};
    // Progress code 0xA9 is sent by the port programming itself, so 0xA7 comes before that step
    // and 0xA8 after it.
    const std::vector<std::string> longPath = {"out8 0080 a6", "out8 0080 a5", "out8 0080 a7", "out8 0080 a9",
                                               "out8 0080 a8"};
    // The last case uses hub field 0, which differs from the request, on purpose: with the links
    // at speed no selection runs, so the reset type 2 of a speed change must not appear.
    const Case cases[] = {
        {.name = "long path programs the ports", .atSpeed = false, .hubField = 2, .runFlags = 0,
         .progress = longPath, .flags = 0x286, .resetType = 1},
        {.name = "speed change stops the phase", .atSpeed = false, .hubField = 0, .runFlags = 0,
         .progress = shortPath, .flags = 0x106, .resetType = 2},
        {.name = "stopBeforeSpeed stops after the selection", .atSpeed = false, .hubField = 2,
         .runFlags = kStopBeforeSpeed, .progress = shortPath, .flags = 0, .resetType = 0},
        {.name = "links at speed take the short path", .atSpeed = true, .hubField = 0, .runFlags = 0,
         .progress = shortPath, .flags = 0x216, .resetType = 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshBoard();
        SetUpPlatform(false);
        // Hub 1 is absent here, so the second field has no effect.
        HubFields(c.hubField, 0);
        host->linkParamEnable = 1;
        host->requestedSpeed = 3;
        host->runFlags = c.runFlags;
        host->resultFlags = 0;
        host->resetType = 0;
        // A phase that stops after the selection must not get as far as this option, which is why
        // the stopBeforeSpeed case expects flags 0 and reset type 0.
        Options(kSocket0, 0).bit22Enable = 1;  // differs from the register: outcome 6
        for (NodeRecord& node : ctx->nodes)
            for (PortRecord& p : node.ports) p.atSpeed = c.atSpeed;

        Run([&] { RunLinkParameterPhase(*ctx); });

        EXPECT_EQ(Progress(), c.progress);
        EXPECT_EQ(host->resultFlags, c.flags);
        EXPECT_EQ(host->resetType, c.resetType);
        // The short path never selects a speed; it tunes the revision-0x13 hub.
        EXPECT_EQ(Matching("r32 00:14.2+0d0").size(), c.atSpeed ? 0u : 1u);
        // The write to 204 is part of the tuning on the short path, so it is required there and
        // must be missing from the other cases.
        EXPECT_EQ(Matching("w32 00:14.2+204").empty(), !c.atSpeed);
    }
}

}  // namespace
}  // namespace linkinit::testing
