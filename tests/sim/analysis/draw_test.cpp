#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include <linkinit/entry.hpp>

#include "analysis/draw.hpp"
#include "board/description.hpp"
#include "machine/firmware.hpp"

namespace linkinit::sim {
namespace {

const std::string kExamples = std::string(LINKINIT_SOURCE_DIR) + "/examples/";

struct Drawn {
    std::string dot;
    RunOutcome outcome = RunOutcome::Completed;
};

Drawn DrawAfterRun(const std::string& name, const std::string& set = "") {
    PlatformDescription p = LoadPlatformFile(kExamples + name + ".toml");
    if (!set.empty()) ApplyOptionAssignment(p, set);
    Machine machine;
    const RunResult run = RunFirmware(p, machine, &LinkInitEntry);
    const RunEnd end{&run, &machine};
    return {TopologyDot(p, &end), run.outcome};
}

// The edge line of the link between two nodes.
std::string EdgeLine(const std::string& dot, const std::string& a, const std::string& b) {
    const size_t at = dot.find("  " + a + " -- " + b + " [");
    if (at == std::string::npos) return "";
    return dot.substr(at, dot.find('\n', at) - at);
}

size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// Every example: one box per present node, one line per link, and after a
// run the colour of the run's outcome on every box.
TEST(Draw, EveryExampleHasItsNodesLinksAndOutcomeColour) {
    for (const char* name : {"two-sockets-one-hub", "two-hubs-two-sockets", "one-socket-two-hubs", "one-socket-one-hub",
                             "hub-single-socket", "speed-change", "revision13-tuning", "link-down",
                             "hub-reports-absent-socket"}) {
        SCOPED_TRACE(name);
        const PlatformDescription p = LoadPlatformFile(kExamples + std::string(name) + ".toml");
        const Drawn d = DrawAfterRun(name);
        // Sockets always (an absent one dashed), hubs when present.
        for (int n = 0; n < kNodeCount; ++n) {
            const std::string box = std::string(n < 2 ? "socket" : "hub") + std::to_string(n < 2 ? n : n - 2) + " [label=";
            const size_t at = d.dot.find(box);
            ASSERT_EQ(at != std::string::npos, n < 2 || p.nodes[n].present) << box;
            if (at != std::string::npos) {
                EXPECT_EQ(d.dot.substr(at, d.dot.find('\n', at) - at).find("absent") == std::string::npos,
                          p.nodes[n].present)
                    << box;
            }
        }
        EXPECT_EQ(Count(d.dot, " -- ") - Count(d.dot, "[style=invis]"), p.links.size());
        EXPECT_NE(d.dot.find(std::string("fillcolor=") + OutcomeColour(d.outcome)), std::string::npos);
        EXPECT_EQ(Count(d.dot, "boot socket"), 1u);
    }
}

TEST(Draw, OutcomeColoursDiffer) {
    EXPECT_EQ(DrawAfterRun("two-sockets-one-hub").outcome, RunOutcome::Completed);
    EXPECT_EQ(DrawAfterRun("link-down").outcome, RunOutcome::Halted);
    EXPECT_EQ(DrawAfterRun("two-sockets-one-hub", "stopBeforeSpeed=1").outcome, RunOutcome::Stopped);
    const char* colours[] = {OutcomeColour(RunOutcome::Completed), OutcomeColour(RunOutcome::Stopped),
                             OutcomeColour(RunOutcome::Halted), OutcomeColour(RunOutcome::NotConverged),
                             OutcomeColour(RunOutcome::Aborted)};
    for (int i = 0; i < 5; ++i) {
        for (int j = i + 1; j < 5; ++j) EXPECT_STRNE(colours[i], colours[j]);
    }
}

// The speed change: at power-on the links run at boot speed and the hub's
// field says ratio 18; at the end they run at ratio 24 and the field says so.
TEST(Draw, LinksAndHubFieldsAtPowerOnAndAtTheEnd) {
    const Drawn d = DrawAfterRun("speed-change");
    const std::string link = EdgeLine(d.dot, "socket0", "hub0");
    EXPECT_NE(link.find("power-on: boot speed, ratio 12\\nat the end: at speed, ratio 24"), std::string::npos) << link;
    EXPECT_NE(link.find("color=darkgreen"), std::string::npos);
    EXPECT_NE(link.find("taillabel=\"port 1\", headlabel=\"port 0\""), std::string::npos);
    EXPECT_NE(d.dot.find("frequency field 0 (ratio 18)\\nat the end: field 2 (ratio 24)"), std::string::npos) << d.dot;

    // A link that never trains is dashed red; the others stay at boot speed.
    const Drawn down = DrawAfterRun("link-down");
    const std::string dead = EdgeLine(down.dot, "socket0", "socket1");
    EXPECT_NE(dead.find("power-on: down\\nat the end: down"), std::string::npos) << dead;
    EXPECT_NE(dead.find("style=dashed, color=red"), std::string::npos);

    // Without a run: power-on only, no outcome colour.
    const std::string before = TopologyDot(LoadPlatformFile(kExamples + "speed-change.toml"));
    EXPECT_EQ(before.find("at the end"), std::string::npos);
    EXPECT_NE(before.find("fillcolor=white"), std::string::npos);
}

TEST(Draw, TwoHubsShowTheirHubToHubPorts) {
    const Drawn d = DrawAfterRun("two-hubs-two-sockets");
    EXPECT_TRUE(std::regex_search(d.dot, std::regex("hub0 \\[label=\"[^\"]*hub-to-hub port 1\"")));
    EXPECT_TRUE(std::regex_search(d.dot, std::regex("hub1 \\[label=\"[^\"]*hub-to-hub port 0\"")));
    EXPECT_NE(EdgeLine(d.dot, "hub0", "hub1").find("hub to hub"), std::string::npos);
}

// Graphviz draws the DOT (make test installs it); without it the error says
// what is missing.
TEST(Draw, SvgThroughGraphviz) {
    std::string svg, error;
    ASSERT_TRUE(DotToSvg(DrawAfterRun("two-hubs-two-sockets").dot, svg, error)) << error;
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("boot socket"), std::string::npos);

    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    const bool drawn = DotToSvg("graph g {}", svg, error);
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(drawn);
    EXPECT_NE(error.find("Graphviz is not installed"), std::string::npos) << error;
    EXPECT_FALSE(DotToSvg("graph g { this is not dot", svg, error));
    EXPECT_NE(error.find("failed"), std::string::npos) << error;
}

}  // namespace
}  // namespace linkinit::sim
