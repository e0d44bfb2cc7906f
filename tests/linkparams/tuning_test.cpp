/*
 * Runs the link tuning on a simulated board and compares the configuration reads and writes it
 * makes. The search under test steps a field on a link's near end and watches the far end, so the
 * fixture hooks configuration writes and updates the far registers from a table before the code
 * reads them back. A test builds the platform and its links, then installs the far-end tables,
 * then runs the tuning and checks the log or the sweep table. Tests that loop over cases start
 * each one with a fresh board and no tables from the case before.
 */
#include <cstring>
#include <map>

#include "platform.hpp"

namespace linkinit::testing {
namespace {

// What the far hub port reports for a field value.
struct Report {
    // Has no default, so each report has to name a state, while the two registers default to 0:
    // {0x40} means state 0x40 with both registers clear.
    uint8_t state;
    uint32_t a10 = 0;
    uint32_t a14 = 0;
};

class TuningTest : public LinkParamsTest {
protected:
    // The far end of a link follows the field last written into `reg` of the
    // near end: its state byte (0x860 bits 31:24) and registers 0xA10, 0xA14.
    // Values without a report read state 0x20.
    struct FarModel {
        Bdf near;
        uint32_t reg;
        Bdf far;
        std::map<uint8_t, Report> reports;
    };
    std::vector<FarModel> models;

    // Call it after the platform and links exist, since both ports are turned into addresses here.
    // An entry such as {0xB0, {0x50}} makes a write of 0x00B00000 to the near register set the far
    // 0x860 to 0x50ABCDEF.
    void Follow(const PortRecord& near, uint32_t reg, const PortRecord& far, std::map<uint8_t, Report> reports) {
        models.push_back({Block(near), reg, Block(far), std::move(reports)});
        machine.onConfigWrite = [this](sim::Machine& m, const sim::ConfigWrite& w) {
            for (const FarModel& model : models) {
                if (w.function.bus != model.near.bus || w.function.device != model.near.device ||
                    w.function.function != model.near.function || w.reg != model.reg) {
                    continue;
                }
                const uint8_t field = static_cast<uint8_t>(w.value >> 16);
                const auto it = model.reports.find(field);
                const Report r = it == model.reports.end() ? Report{0x20} : it->second;
                // The nonzero low bits make a reader that forgets to shift the state down see a
                // wrong value. These stores go straight to the register contents and do not show
                // up in the log.
                m.config.Set32(model.far, 0x860, (uint32_t{r.state} << 24) | 0x00ABCDEF);
                m.config.Set32(model.far, 0xA10, r.a10);
                m.config.Set32(model.far, 0xA14, r.a14);
            }
        };
    }
    static std::map<uint8_t, Report> StopFirst() { return {{0xF0, {0x40}}}; }

    // The field values written into a register, in order.
    std::vector<int> FieldWrites(const std::string& prefix) const {
        std::vector<int> out;
        for (const std::string& l : Matching(prefix)) {
            // The value starts at column 16 of a log line: in "w32 7f:02.1+09c 1ef0a5c3" the
            // operation, address and register take the first 16 characters, and 0x1EF0A5C3 gives
            // field 0xF0.
            out.push_back(static_cast<int>((std::stoul(l.substr(16), nullptr, 16) >> 16) & 0xFF));
        }
        return out;
    }
    // The next case: a new board and no far-end models.
    void NextCase() {
        FreshBoard();
        models.clear();
    }
};

TEST_F(TuningTest, RunsOnlyWhenEveryPresentHubIsRevision13) {
    struct Case {
        const char* name;
        bool hub1;
        uint8_t rev0, rev1;
        bool runs;
    };
    // Revision 0x12 on either present hub keeps the whole tuning silent. The rows without hub 1
    // give it revision 0, and the run with hub 0 at 0x13 still goes ahead, so an absent hub does
    // not count.
    const Case cases[] = {
        {"one hub of revision 0x12", false, 0x12, 0, false},
        {"revisions 0x13 and 0x12", true, 0x13, 0x12, false},
        {"revisions 0x12 and 0x13", true, 0x12, 0x13, false},
        {"one hub of revision 0x13", false, 0x13, 0, true},
        {"two hubs of revision 0x13", true, 0x13, 0x13, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        Platform(true, c.hub1, c.rev0);
        ctx->nodes[kHub1].revisionId = c.rev1;
        UsualLinks();
        Run([&] { ApplyHubRevision13Tuning(*ctx); });
        EXPECT_EQ(!Lines().empty(), c.runs);
    }
}

TEST_F(TuningTest, FullSequenceOnOneHub) {
    Platform(true, false);
    UsualLinks();
    Follow(Port(kSocket0, 0), 0x9C, Port(kHub0, 0), StopFirst());
    Follow(Port(kSocket1, 0), 0x9C, Port(kHub0, 1), StopFirst());
    // Bit 5 is set in both registers but bit 0 in only one, so the log shows that just bit 5 is
    // cleared first (0x21 to 0x01, 0x20 to 0x00) and set again at the end.
    machine.config.Set32(Bdf{0, 20, 2}, 0x204, 0x21);
    machine.config.Set32(Bdf{0, 20, 2}, 0x284, 0x20);

    Run([&] { ApplyHubRevision13Tuning(*ctx); });

    // Registers the test leaves alone hold 0x1E69A5C3 or its complement 0xE1965A3C, so the two
    // links show a bit both being set and being set already: bit 3 of 0x6C turns C3 into CB on
    // socket 0 and leaves 3C on socket 1. At the end 0x180000 is ORed into 0x50, giving 0xE19E5A3C
    // and 0x1E79A5C3.
    EXPECT_EQ(WithoutStatus(), (std::vector<std::string>{
        "r32 00:14.2+204 00000021", "w32 00:14.2+204 00000001",
        "r32 00:14.2+284 00000020", "w32 00:14.2+284 00000000",
        // socket 0 port 0 against hub 0 port 0
        "r32 7f:02.1+06c 1e69a5c3", "w32 7f:02.1+06c 1e69a5cb",
        "r32 7f:02.1+09c 1e69a5c3", "w32 7f:02.1+09c 1ef0a5c3",
        "r32 00:0d.0+82c 1e69a5c3", "w32 00:0d.0+82c 1e69a5c3",
        "r32 00:0d.0+82c 1e69a5c3", "w32 00:0d.0+82c 1e69a5c3",  // the boot socket's hub end
        "r32 00:0d.0+860 40abcdef", "r32 00:0d.0+a10 00000000", "r32 00:0d.0+a14 00000000",
        // socket 1 port 0 against hub 0 port 1
        "r32 7e:02.1+06c e1965a3c", "w32 7e:02.1+06c e1965a3c",
        "r32 7e:02.1+09c e1965a3c", "w32 7e:02.1+09c e1f05a3c",
        "r32 00:0d.1+82c e1965a3c", "w32 00:0d.1+82c e1965a3d",
        "r32 00:0d.0+82c 1e69a5c3", "w32 00:0d.0+82c 1e69a5c3",
        "r32 00:0d.1+860 40abcdef", "r32 00:0d.1+a10 00000000", "r32 00:0d.1+a14 00000000",
        // restore
        "w32 00:14.2+200 00000108", "r32 00:14.2+204 00000001", "w32 00:14.2+204 00000021",
        "w32 00:14.2+280 00000108", "r32 00:14.2+284 00000000", "w32 00:14.2+284 00000020",
        "r32 7f:02.0+050 e1965a3c", "w32 7f:02.0+050 e19e5a3c",
        "r32 7e:02.0+050 1e69a5c3", "w32 7e:02.0+050 1e79a5c3",
    }));
}

TEST_F(TuningTest, SocketToHubSearch) {
    struct Case {
        const char* name;
        std::map<uint8_t, Report> reports;
        int steps;       // field values written by the sweep
        int chosen;      // written after the sweep, -1 none
    };
    // The sweep goes from 0xF0 down to 0x00 in steps of 0x10 and ends early on state 0x40, with no
    // further write. After a full sweep, the earliest step in these rows that reported 0x50 or
    // 0x30 wins and an offset is added: 2 for 0x50, or 4 if 0xA10 or 0xA14 was nonzero; 5 for
    // 0x30, or 3 if nonzero. So 0x50 at 0xB0 gives 0xB2, although 0x60 came earlier at 0xD0.
    const Case cases[] = {
        {"stop on the first step", {{0xF0, {0x40, 0x11, 0x22}}}, 1, -1},
        {"stop later keeps that value", {{0xB0, {0x50}}, {0x30, {0x40}}}, 13, -1},
        {"first candidate: high state, quiet", {{0xD0, {0x60}}, {0xB0, {0x50}}, {0x90, {0x30, 1}}}, 16, 0xB2},
        {"low state, active", {{0x00, {0x30, 1, 0}}}, 16, 0x03},
        {"high state, active", {{0x70, {0x50, 0, 5}}, {0x60, {0x50}}}, 16, 0x74},
        {"low state, quiet", {{0xA0, {0x30}}}, 16, 0xA5},
        {"nothing matches", {}, 16, 0x41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        Platform(false, false);
        Link(Port(kSocket0, 0), Port(kHub0, 0));
        Follow(Port(kSocket0, 0), 0x9C, Port(kHub0, 0), c.reports);
        // The swept field starts at 0 while bits on both sides of it are set, so an overwrite of
        // the neighbours would show in the mask check below.
        machine.config.Set32(Block(Port(kSocket0, 0)), 0x9C, 0xAA00BBCC);

        Run([&] { TuneSocketToHubLinks(*ctx); });

        std::vector<int> expected;
        for (int j = 0; j < c.steps; ++j) expected.push_back(0xF0 - 0x10 * j);
        if (c.chosen >= 0) expected.push_back(c.chosen);
        EXPECT_EQ(FieldWrites("w32 7f:02.1+09c "), expected);
        const uint32_t field = machine.config.Get32(Block(Port(kSocket0, 0)), 0x9C);
        EXPECT_EQ(field & 0xFF00FFFF, 0xAA00BBCCu) << "other bits kept";
        // Each step and the final write are applied on the hub end (and again
        // as the boot socket's hub-facing end).
        EXPECT_EQ(Matching("w32 00:0d.0+82c").size(), 2u * expected.size());
        // One entry per step taken.
        for (int j = 0; j < kSweepSteps; ++j) {
            EXPECT_EQ(SweepTable[j].value, j < c.steps ? 0xF0 - 0x10 * j : 0) << j;
        }
        // The stopping step stores its far readings here, unlike in the hub-to-hub search, which
        // leaves them 0.
        if (c.steps == 1) {
            EXPECT_EQ(SweepTable[0].peerState, 0x40);
            EXPECT_EQ(SweepTable[0].peerA10, 0x11u);
            EXPECT_EQ(SweepTable[0].peerA14, 0x22u);
        }
    }
}

TEST_F(TuningTest, HubToHubSearchBracketsBits22And31) {
    struct Case {
        const char* name;
        bool bit22Hub0;
        bool bit22Hub1;
    };
    const Case cases[] = {{"bit 22 set on one end", true, false}, {"bit 22 clear on both ends", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        Platform(true, true);
        UsualLinks();
        const PortRecord& a = Port(kHub0, 1);
        const PortRecord& b = Port(kHub1, 1);
        Follow(a, 0x85C, b, StopFirst());
        Follow(b, 0x85C, a, StopFirst());
        machine.config.Set32(Block(a), 0x82C, c.bit22Hub0 ? 0x00400000 : 0);
        // Bit 22 on one end is enough to have it cleared before the search and set on both ends
        // afterwards, so hub 1 ends at 0x00400009 though it began at 0.
        machine.config.Set32(Block(b), 0x82C, c.bit22Hub1 ? 0x00400000 : 0);
        // One end starts with bit 31 set, so its log shows the hold being written even when
        // nothing changes. The hold ends with the bit clear, not with its earlier value.
        machine.config.Set32(Block(a), 0xFFC, 0x80000000);

        Run([&] { TuneHubToHubLinks(*ctx); });

        std::vector<std::string> expected = {
            "r32 00:0d.1+ffc 80000000", "w32 00:0d.1+ffc 80000000",  // hold on, from hub 0
            "r32 80:0d.1+ffc 1e69a5c3", "w32 80:0d.1+ffc 9e69a5c3",
            "r32 80:0d.1+ffc 9e69a5c3", "w32 80:0d.1+ffc 9e69a5c3",  // and from hub 1
            "r32 00:0d.1+ffc 80000000", "w32 00:0d.1+ffc 80000000",
        };
        if (c.bit22Hub0) {
            expected.insert(expected.end(), {
                "r32 00:0d.1+82c 00400000", "w32 00:0d.1+82c 00000000",  // bit 22 cleared
                "r32 80:0d.1+82c 00000000",
                "r32 00:0d.1+82c 00000000", "w32 00:0d.1+82c 00000001",
                "r32 00:0d.0+82c 1e69a5c3", "w32 00:0d.0+82c 1e69a5c3",
            });
        } else {
            expected.insert(expected.end(), {"r32 00:0d.1+82c 00000000", "r32 80:0d.1+82c 00000000"});
        }
        // Clearing bit 22 also leaves bit 0 set on hub 0's end, and that carries through: 0x1,
        // then 0x9 once bit 3 is added, against 0x0 and 0x8 when there was no bit 22 to clear.
        const std::string bit0Hub0 = c.bit22Hub0 ? "00000001" : "00000000";
        const std::string armedHub0 = c.bit22Hub0 ? "00000009" : "00000008";
        expected.insert(expected.end(), {
            // from hub 0: stepped on its own end, applied on its own end
            "r32 00:0d.1+82c " + bit0Hub0, "w32 00:0d.1+82c " + armedHub0,
            "r32 00:0d.1+85c e1965a3c", "w32 00:0d.1+85c e1f05a3c",
            "r32 00:0d.1+82c " + armedHub0, "w32 00:0d.1+82c 00000009",
            "r32 00:0d.0+82c 1e69a5c3", "w32 00:0d.0+82c 1e69a5c3",
            "r32 80:0d.1+860 40abcdef",  // stop: 0xA10 and 0xA14 are not read
            // from hub 1
            "r32 80:0d.1+82c 00000000", "w32 80:0d.1+82c 00000008",
            "r32 80:0d.1+85c 1e69a5c3", "w32 80:0d.1+85c 1ef0a5c3",
            "r32 80:0d.1+82c 00000008", "w32 80:0d.1+82c 00000009",
            "r32 00:0d.0+82c 1e69a5c3", "w32 00:0d.0+82c 1e69a5c3",
            "r32 00:0d.1+860 40abcdef",
        });
        if (c.bit22Hub0) {
            expected.insert(expected.end(), {
                "r32 00:0d.1+82c 00000009", "w32 00:0d.1+82c 00400009",  // set on both ends
                "r32 80:0d.1+82c 00000009", "w32 80:0d.1+82c 00400009",
                "r32 00:0d.1+82c 00400009", "w32 00:0d.1+82c 00400009",
                "r32 00:0d.0+82c 1e69a5c3", "w32 00:0d.0+82c 1e69a5c3",
            });
        }
        expected.insert(expected.end(), {
            "r32 00:0d.1+ffc 80000000", "w32 00:0d.1+ffc 00000000",  // hold off
            "r32 80:0d.1+ffc 9e69a5c3", "w32 80:0d.1+ffc 1e69a5c3",
            "r32 80:0d.1+ffc 1e69a5c3", "w32 80:0d.1+ffc 1e69a5c3",
            "r32 00:0d.1+ffc 00000000", "w32 00:0d.1+ffc 00000000",
        });
        EXPECT_EQ(WithoutStatus(), expected);
        EXPECT_EQ(SweepTable[0].value, 0xF0);
        EXPECT_EQ(SweepTable[0].peerState, 0) << "nothing stored for the stopping step";
    }
}

TEST_F(TuningTest, SetHubPortBit0AndTheBootSocket) {
    struct Case {
        const char* name;
        bool single;
        int boot;
        std::vector<std::string> writes;
    };
    // Bit 0 is already set in 0x1E69A5C3 and the write still goes out. With boot socket 0 the
    // given port is also that socket's hub end, hence the same write twice; with boot socket 1 the
    // second write goes to hub 0 port 1, where 0x3C becomes 0x3D.
    const Case cases[] = {
        {"single-socket mode: only the given port", true, kSocket0, {"w32 00:0d.0+82c 1e69a5c3"}},
        {"boot socket 0", false, kSocket0, {"w32 00:0d.0+82c 1e69a5c3", "w32 00:0d.0+82c 1e69a5c3"}},
        {"boot socket 1", false, kSocket1, {"w32 00:0d.0+82c 1e69a5c3", "w32 00:0d.1+82c e1965a3d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        Platform(true, false);
        UsualLinks();
        ctx->nodes[kSocket0].isBootSocket = c.boot == kSocket0;
        ctx->nodes[kSocket1].isBootSocket = c.boot == kSocket1;
        ctx->singleSocketMode = c.single;
        Run([&] { SetHubPortBit0(Port(kHub0, 0)); });
        EXPECT_EQ(Writes(), c.writes);
    }
}

TEST_F(TuningTest, PortsWithoutPeersAreNoLinks) {
    // Single-socket mode with two hubs: socket 0's port 1 and hub 1's port 0
    // are trained without a far end.
    Platform(false, true);
    ctx->singleSocketMode = 1;
    Link(Port(kSocket0, 0), Port(kHub0, 0));
    Link(Port(kHub0, 1), Port(kHub1, 1));
    Port(kSocket0, 1).trained = 1;
    Port(kHub1, 0).trained = 1;
    Follow(Port(kSocket0, 0), 0x9C, Port(kHub0, 0), StopFirst());
    Follow(Port(kHub0, 1), 0x85C, Port(kHub1, 1), StopFirst());
    Follow(Port(kHub1, 1), 0x85C, Port(kHub0, 1), StopFirst());

    // Checks that the run comes back at all before looking at the log, since a log cut short could
    // also satisfy the emptiness checks.
    ASSERT_EQ(Run([&] { ApplyHubRevision13Tuning(*ctx); }), sim::CallEnd::Returned);

    EXPECT_TRUE(Matching("r32 7f:02.5").empty());
    EXPECT_TRUE(Matching("r32 80:0d.0+ffc").empty());
    EXPECT_TRUE(Matching("r32 80:0d.0+85c").empty());
    EXPECT_EQ(FieldWrites("w32 7f:02.1+09c "), std::vector<int>{0xF0});
    EXPECT_EQ(FieldWrites("w32 00:0d.1+85c "), std::vector<int>{0xF0});
    EXPECT_EQ(FieldWrites("w32 80:0d.1+85c "), std::vector<int>{0xF0});
    // The hubs' per-port controls are restored for every trained port.
    EXPECT_EQ(Matching("w32 80:14.2+200 00000108").size(), 1u);
    EXPECT_EQ(Matching("w32 80:14.2+280 00000108").size(), 1u);
}

}  // namespace
}  // namespace linkinit::testing
