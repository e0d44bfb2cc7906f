// The commands say why, as a user runs them: what a fatal stop found (also
// from a trace recorded on a board), a reset loop printed once and
// explained, where the time goes, colour and width on a terminal, and the
// small things a new user meets (names misspelt, a board given for a sweep).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_tool.hpp"

namespace {

using linkinit::tooltest::Result;

std::string Scratch(const std::string& name) {
    return testing::TempDir() + "why-" + std::to_string(getpid()) + "-" + name;
}

// At the width a file gets when COLUMNS does not say otherwise.
Result Sim(const std::string& args, const std::string& env = "COLUMNS=100") {
    return linkinit::tooltest::RunTool(args, env, Scratch("stdout"), Scratch("stderr"));
}

// Standard output of a shell command run from the source tree.
std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen(("cd '" LINKINIT_SOURCE_DIR "' && " + cmd).c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

struct Case {
    std::string args;
    int status;
    std::vector<std::string> outHas;
    std::string errHas;
};

void Check(const Case& c, const std::string& env = "") {
    SCOPED_TRACE(c.args);
    const Result r = Sim(c.args, env);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    for (const std::string& piece : c.outHas) EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
}

const std::string kLoop = "--set assumeRequestedSpeed=1 --set requestedSpeed=0 --set hub0.revision=0x0f";
const std::string kFound = "socket0.port0: link not up (on the board: link[2] to socket1.port0 (up = false))";

TEST(Why, FatalStopsLoopsAndTime) {
    const Case cases[] = {
        {"run examples/link-down.toml", 1, {"  found          " + kFound + "\n"}, ""},
        // The board's capture under QEMU, replayed: the same finding.
        {"replay tests/traces/board/link-down-qemu.trace --board examples/link-down.toml", 0,
         {"call 1: fatal 0xe1/2: a present socket has a port whose link is not up\n  found " + kFound + "\n",
          "1 passed, 0 failed\n"},
         ""},
        {"replay tests/traces/board/link-down-qemu.trace", 0, {"  found socket0.port0: link not up\n"}, ""},
        // A sweep's causes of one fatal code, told apart by what was found.
        {"sweep --board examples/link-down.toml --vary 'link[0].up=0,1'", 0,
         {"fatal 0xe1/2: a present socket has a port whose link is not up; socket0.port0: link not up (on the "
          "board: link[2] to socket1.port0 (up = false))\n",
          "fatal 0xe1/2: a present socket has a port whose link is not up; socket0.port0 and socket0.port1: links "
          "not up (on the board: link[2] to socket1.port0 (up = false); link[0] to hub0.port0 (up = false))\n"},
         ""},
        {"run " + kLoop, 2,
         {"boots 3 to 8 repeat boot 2 (a loop of 1 boot)\n", "why the loop goes round\n",
          "known loop assumed-speed-automatic\n", "--set assumeRequestedSpeed=0"},
         ""},
        {"run examples/revision13-tuning.toml", 0,
         {"  tuning         socket0.port1 0xb0 (stop state at step 5)", "  by phase       start "},
         ""},
        // The status register cannot name the node; decode no longer says it does.
        {"decode a4011810", 0, {"no register names the node or port"}, ""},
    };
    for (const Case& c : cases) Check(c);
    const Result r = Sim("run examples/link-down.toml --json");
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["summary"]["found"]["ports"], nlohmann::json::array({"socket0.port0"}));
    EXPECT_EQ(j["boots"][0]["exit"]["found"]["board"][0], "link[2] to socket1.port0 (up = false)");
    EXPECT_EQ(j["summary"]["fatal"]["minor"], 2);  // the fields that were there stay
    const nlohmann::json loop = nlohmann::json::parse(Sim("run --json " + kLoop).out);
    EXPECT_EQ(loop["loop"]["known"]["id"], "assumed-speed-automatic");
    EXPECT_EQ(loop["boots"][7]["repeats"], 7);
    EXPECT_EQ(loop["summary"]["outcome"], "did-not-converge");
}

TEST(Why, DecodePairsEachCheckWithItsMinor) {
    const Result r = Sim("decode e1");
    EXPECT_EQ(r.status, 0);
    for (const char* pair :
         {"  if minor       0x02  socket-link-down: a present socket has a port whose link is not up\n"
          "                       check: outside single-socket mode; the socket port's link status",
          "  if minor       0x05  no-peer-id: the hub port that faces a socket holds no nonzero identifier byte\n"
          "                       check: the hub port's peer identifier registers"}) {
        EXPECT_NE(r.out.find(pair), std::string::npos) << pair << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("  check          "), std::string::npos) << r.out;  // no list of checks after the minors
    const nlohmann::json j = nlohmann::json::parse(Sim("decode --json e1").out);
    EXPECT_EQ(j["values"][0]["fields"][1]["check"].get<std::string>().rfind("outside single-socket mode", 0), 0u);
    EXPECT_EQ(j["values"][0]["check"].size(), 4u);
}

TEST(Why, NamesMisspeltAndABoardGivenForASweep) {
    const Case cases[] = {
        {"run --set hub0.revison=0x0f", 5, {}, "did you mean \"hub0.revision\"?"},
        {"run examples/link-down.toml --set 'link[2].upp=1'", 5, {}, "did you mean \"link[2].up\"?"},
        {"run --set requestedSpeeed=1", 5, {}, "did you mean \"requestedSpeed\"?"},
        {"sweep --vary requestedSpeeed=0..3", 5, {}, "did you mean \"requestedSpeed\"?"},
        {"sweep --vary hub0.revison=0x0f,0x10", 5, {}, "did you mean \"hub0.revision\"?"},
        {"sweep examples/link-down.toml", 5, {},
         "examples/link-down.toml is a board file, not a sweep file: linkinit-sim sweep --board "
         "examples/link-down.toml --vary NAME=LIST"},
    };
    for (const Case& c : cases) Check(c);
}

// Colour: never on a file unless asked, always when asked (NO_COLOR or
// not), on a terminal unless NO_COLOR; and cause lines wrapped at the width.
TEST(Why, ColourAndWidth) {
    const std::string red = "\x1b[1;31m";
    const struct {
        std::string args, env;
        bool colour;
    } cases[] = {
        {"run examples/link-down.toml", "", false},
        {"run examples/link-down.toml --color=never", "", false},
        {"run examples/link-down.toml --color=always", "", true},
        {"run examples/link-down.toml --color=always", "NO_COLOR=1", true},
        {"run examples/link-down.toml --color=auto", "NO_COLOR=1", false},
        {"replay tests/traces/link-down.trace --color=always", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env + " " + c.args);
        const Result r = Sim(c.args, c.env);
        EXPECT_EQ(r.out.find(red) != std::string::npos, c.colour) << r.out;
    }
    // On a terminal (script gives the command one): colour unless NO_COLOR.
    const std::string run = "script -qec \"'" LINKINIT_SIM "' run examples/link-down.toml\" /dev/null";
    EXPECT_NE(Shell("env -u NO_COLOR " + run).find(red), std::string::npos);
    EXPECT_EQ(Shell("NO_COLOR=1 " + run).find(red), std::string::npos);
    EXPECT_EQ(Sim("run --color=sometimes").status, 5);
    // Wrapped at 60 columns, between words, under the value column.
    const Result narrow = Sim("run examples/link-down.toml", "COLUMNS=60");
    EXPECT_NE(narrow.out.find("  found          socket0.port0: link not up (on the board:\n"
                              "                 link[2] to socket1.port0 (up = false))\n"),
              std::string::npos)
        << narrow.out;
}

}  // namespace
