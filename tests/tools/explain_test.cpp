// The commands that explain a boot (decode, diff, draw, run --timeline), run
// as a user runs them: every documented exit status and error path.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "run_tool.hpp"

namespace {


using linkinit::tooltest::Result;
using linkinit::tooltest::Slurp;

// The process id separates test processes running at once. Within one process the same name gives
// the same path, so a later run overwrites an earlier one's file.
std::string Scratch(const std::string& name) {
    return testing::TempDir() + "explain-" + std::to_string(getpid()) + "-" + name;
}

// Runs linkinit-sim with `args` (shell words) from the source tree; `env`
// goes before the command.
Result Sim(const std::string& args, const std::string& env = "") {
    // Both streams are read back into the Result before this returns, so the next call can reuse
    // the two files. The command changes to the source tree before opening its redirections, which
    // is why rows can name examples/ and tests/ directly.
    return linkinit::tooltest::RunTool(args, env, Scratch("stdout"), Scratch("stderr"));
}

// One command line with what it must give; the two texts are pieces to find, not whole outputs.
struct Case {
    std::string args;
    int status;
    std::string outHas;  // "" for nothing to look for
    std::string errHas;
};

void Check(const Case& c, const std::string& env = "") {
    // The rows share the checks below, so the trace is what names the failing command line.
    SCOPED_TRACE(c.args);
    const Result r = Sim(c.args, env);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // Searching for an empty string succeeds at position 0, so a row with "" passes whatever was
    // printed.
    EXPECT_NE(r.out.find(c.outHas), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
}

TEST(DecodeCommand, ExitStatusesAndErrors) {
    // Status 1 is for a well-formed value the module does not produce, 5 for input that cannot be
    // read. One unknown value is enough: a4 alone ends with 0, but a4 followed by ea000100 ends
    // with 1.
    const Case cases[] = {
        {"decode a4", 0, "topology validation", ""},
        {"decode a4011810 e1020000", 0, "the port's link is not up", ""},
        {"decode 42", 1, "not a progress code the module posts", ""},
        {"decode a4 ea000100", 1, "not left by the module under an exit code", ""},
        {"decode xyz", 5, "", "xyz: expected a hex value"},
        {"decode reg=a4", 5, "", "unknown register"},
        {"decode", 5, "", "value"},
    };
    for (const Case& c : cases) Check(c);
}

TEST(DecodeCommand, JsonDocumentForValuesAndForErrors) {
    const Result ok = Sim("decode --json a4011800 a0=e104e000");
    // A failed run must stop the test here, since the parser throws on text that is not JSON.
    ASSERT_EQ(ok.status, 0);
    const nlohmann::json j = nlohmann::json::parse(ok.out);
    // The size is asserted first because indexing a const JSON array past its end is undefined.
    ASSERT_EQ(j["values"].size(), 2u);
    EXPECT_EQ(j["values"][0]["kind"], "status");
    EXPECT_EQ(j["values"][0]["value"], "0xa4011800");
    EXPECT_EQ(j["values"][1]["kind"], "error");
    EXPECT_EQ(j["values"][1]["fields"][0]["name"], "socket-not-found");
    EXPECT_EQ(j["values"][1]["known"], true);

    // With --json a refused value still yields a document on standard output, and that document
    // repeats the exit status.
    const Result bad = Sim("decode --json 0xzz");
    EXPECT_EQ(bad.status, 5);
    EXPECT_EQ(nlohmann::json::parse(bad.out)["exitStatus"], 5);
}

TEST(DiffCommand, ExitStatusesAndErrors) {
    const std::string a = Scratch("a.trace"), b = Scratch("b.trace"), broken = Scratch("broken.trace");
    // The two traces come from runs that differ only in allocationProfile, so their differences
    // follow from that setting. ASSERT stops the test if either run fails, because the rows below
    // read these files.
    ASSERT_EQ(Sim("run --trace " + a).status, 0);
    ASSERT_EQ(Sim("run --set allocationProfile=2 --trace " + b).status, 0);
    std::ofstream(broken) << "linkinit-trace 1\ncall 1\nhost-address 1\n";
    // Status 0 means the compared calls match, 1 that they differ, and 5 that an argument or a
    // file could not be used. Without --calls the tool pairs calls itself, as A's call 2 with B's
    // call 3; --calls 1:3 forces a pair.
    const Case cases[] = {
        {("diff " + a + " " + a), 0, "the traces are the same", ""},
        {("diff " + a + " " + b), 1, "hub0.port0.block1+0f8  A 11111164, B 11134141", ""},
        {("diff " + a + " tests/traces/speed-change.trace"), 1, "A call 2 ~ B call 3: same (487 accesses)", ""},
        {("diff --calls 1:3 " + a + " tests/traces/speed-change.trace"), 1, "A call 1 ~ B call 3: ", ""},
        {("diff --calls 3:1 " + a + " " + b), 5, "", "--calls: A has no call 3 (it holds 2)"},
        {("diff --calls 1-2 " + a + " " + b), 5, "", "--calls: expected A:B"},
        {("diff --ignore port " + a + " " + b), 5, "", "--ignore: unknown \"port\" (known: progress-port"},
        // Colour like git diff: A's value red, B's green, headings bold.
        {("diff --color=always " + a + " " + b), 1, "\x1b[31mA 11111164\x1b[0m, \x1b[32mB 11134141\x1b[0m", ""},
        {("diff --ignore progress-port,block-address,window tests/traces/board/link-down-qemu.trace "
          "tests/traces/link-down.trace"),
         0, "A call 1 ~ B call 1: same (70 accesses)", ""},
        {("diff " + a + " /nonexistent.trace"), 5, "", "/nonexistent.trace"},
        {("diff " + a + " " + broken), 5, "", ":3:"},
        {("diff " + a), 5, "", "B"},
        {("diff --board examples/no-such.toml " + a + " " + b), 5, "", "no-such.toml"},
    };
    for (const Case& c : cases) Check(c);

    // Differing traces end with 1 in JSON form too, so this status goes with a full document,
    // unlike a failure.
    const Result j = Sim("diff --json " + a + " " + b);
    EXPECT_EQ(j.status, 1);
    const nlohmann::json d = nlohmann::json::parse(j.out);
    EXPECT_EQ(d["same"], false);
    // The first host input that differs is the one set for trace b: allocationProfile=2 is
    // reported as 0x02.
    EXPECT_EQ(d["calls"][0]["hostIn"][0]["field"], "allocationProfile");
    EXPECT_EQ(d["calls"][0]["hostIn"][0]["b"], "0x02");
}

TEST(DrawCommand, ExitStatusesAndErrors) {
    const std::string svg = Scratch("board.svg");
    // A board or option that cannot be used ends with 5, an output that cannot be written with 7.
    const Case cases[] = {
        {"draw examples/two-hubs-two-sockets.toml", 0, "graph topology {", ""},
        {"draw", 0, "socket0 -- hub0", ""},
        {"draw examples/link-down.toml --after-run", 0, "fillcolor=lightcoral", ""},
        {"draw --svg examples/speed-change.toml", 0, "<svg", ""},
        {("draw examples/speed-change.toml --after-run -o " + svg), 0, "", ""},
        {"draw examples/no-such.toml", 5, "", "no-such.toml"},
        {"draw --set noSuchOption=1", 5, "", "noSuchOption"},
        {"draw -o /nonexistent/dir/board.dot", 7, "", "/nonexistent/dir/board.dot"},
    };
    for (const Case& c : cases) Check(c);
    // rfind from position 0 can only match at the start, so this asks whether the file begins with
    // the XML declaration. The row that wrote it has no --svg, so the .svg name alone selected the
    // format. It has to follow the loop, which creates the file.
    EXPECT_EQ(Slurp(svg).rfind("<?xml", 0), 0u);
    // SVG needs Graphviz: without dot on the PATH the output cannot be made.
    Check({"draw --svg", 7, "", "Graphviz is not installed"}, "PATH=/nonexistent");
}

TEST(TimelineCommand, WritesTheFileOrSaysWhyNot) {
    const std::string file = Scratch("timeline.json");
    const Result r = Sim("run examples/speed-change.toml --timeline " + file);
    EXPECT_EQ(r.status, 0);
    const nlohmann::json t = nlohmann::json::parse(Slurp(file));
    // The bound is a floor, not the exact number of events, so small changes in what a boot
    // records do not break the test.
    EXPECT_GT(t["traceEvents"].size(), 100u);
    // An unwritable timeline ends with the same status as an unwritable drawing, and the message
    // names the path.
    Check({"run --timeline /nonexistent/dir/t.json", 7, "", "/nonexistent/dir/t.json"});
}

}  // namespace
