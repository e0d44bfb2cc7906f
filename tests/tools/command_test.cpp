// The linkinit-sim command as a script sees it: the exit status of every
// kind of ending, where each message goes, and that --json always gives one
// whole document. Each case runs the built binary through the shell.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "run_tool.hpp"

namespace {

namespace fs = std::filesystem;

using linkinit::tooltest::Result;
using linkinit::tooltest::Slurp;

// Gives each test a directory of its own for input files and captured output. The process ID and
// test name in its path keep tests that run at the same time apart.
class Command : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("linkinit-command-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    // Runs after a failed ASSERT too, so the directory goes away whatever the outcome.
    void TearDown() override { fs::remove_all(dir_); }

    // `args` is shell text after the binary: redirections and pipes allowed;
    // the working directory is the source tree.
    Result Run(const std::string& args) const {
        // T is set in a command of its own, joined by &&, because the shell expands $T in the
        // arguments before an assignment placed in front of the same command would take effect.
        // The single quotes keep a directory with spaces in one piece. Each Run of a test uses the
        // same two output files, so compare through the returned Result, not through the files.
        return linkinit::tooltest::RunTool(args, "T='" + dir_.string() + "' &&", (dir_ / "out").string(), (dir_ / "err").string());
    }
    // Runs with standard output to `target` (for /dev/full).
    Result RunTo(const std::string& args, const std::string& target) const {
        // No prefix sets T here, so args cannot refer to the test directory.
        return linkinit::tooltest::RunTool(args, "", target, (dir_ / "err").string(), false);
    }
    void Write(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a command reads it. Binary mode keeps the bytes as given.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    fs::path dir_;
};

struct Case {
    const char* args;
    int status;
    const char* out;  // a piece standard output must hold ("" for none)
    const char* err;  // the same for standard error
};

// An empty piece is found at position 0 of any text, so "" asks nothing of that stream. A test
// that needs a stream to be silent has to compare it itself, as the bad input test does. Each
// failure prints the captured text, since the status alone seldom explains it.
void Check(const Result& r, const Case& c) {
    EXPECT_EQ(r.status, c.status) << "stdout:\n" << r.out << "\nstderr:\n" << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << "stdout:\n" << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << "stderr:\n" << r.err;
}

TEST_F(Command, EveryEndingHasItsOwnStatus) {
    // Status 1 stands for a fatal halt and for a failed replay, 2 for too few boots to converge, 3
    // for a stop that an option asked for, and 6 for a run that completes without a known ratio.
    // Bad input (5) and failed writes (7) have tests of their own.
    const Case cases[] = {
        {"run", 0, "completed after 2 boots at ratio 24", ""},
        {"run examples/link-down.toml", 1, "halted on boot 1 with fatal code 0xe1/2", ""},
        {"run examples/speed-change.toml --max-boots 1", 2, "did not converge", ""},
        {"run --set stopBeforeRouting=true", 3, "at exit 0xec: stopped after the link settings stage", ""},
        {"run --set linkParamEnable=0", 6, "completed after 2 boots at an unknown ratio", ""},
        {"replay tests/traces/link-down.trace", 0, "1 passed, 0 failed", ""},
        {"replay $T/changed.trace", 1, "0 passed, 1 failed", ""},
        {"options", 0, "requestedSpeed", ""},
        {"--version", 0, "linkinit-sim ", ""},
    };
    Write("changed.trace", "");  // filled below from a recorded trace
    // Changes the progress code a1 to a7, a value the module does not write at that point, so the
    // replay must fail. The path is built from the source directory because this command does not
    // go through Run and its working directory. The anchors keep sed to whole records. It also
    // exits 0 when nothing matches; the case would then show up as a replay that passes.
    ASSERT_EQ(std::system(("sed 's/^out8 0080 a1$/out8 0080 a7/' '" LINKINIT_SOURCE_DIR
                           "/tests/traces/link-down.trace' > '" + (dir_ / "changed.trace").string() + "'")
                              .c_str()),
              0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Check(Run(c.args), c);
    }
}

TEST_F(Command, BadInputOfEveryKindExitsFiveWithTheCommandName) {
    Write("bad.toml", "[platform]\nbootSockett = 1\n");
    // The value is valid by itself and clashes only with socket 0, which the file leaves at its
    // default, so the error comes from comparing the two sockets.
    Write("contradictory.toml", "[socket1]\nlinkId = 0\n");
    Write("bad.trace", "linkinit-trace 1\ncall 2\n");
    // Left empty, so run-image finds a directory but no config.bin in it.
    fs::create_directories(dir_ / "image");
    // /dev/zero never ends, so those two cases finish only if reading stops at the limit: 1 MiB
    // for a board file, 64 MiB for a trace. The long --base value does not fit in 64 bits and must
    // be refused, not wrapped to a small address. Misspelled names come back with the nearest
    // known one.
    const Case cases[] = {
        // The command line.
        {"", 5, "", "linkinit-sim: a subcommand is required"},
        {"frobnicate", 5, "", "linkinit-sim: unknown subcommand \"frobnicate\"; the subcommands are run, replay"},
        {"replya x", 5, "", "unknown subcommand \"replya\" (did you mean \"replay\"?)"},
        {"run --bogus", 5, "", "linkinit-sim: run: unknown option --bogus"},
        {"run --max-boots 0", 5, "", "linkinit-sim: run: --max-boots: \"0\": expected a whole number from 1 to 1000"},
        {"run a.toml b.toml", 5, "", "linkinit-sim: run: unexpected argument \"b.toml\""},
        {"replay", 5, "", "linkinit-sim: replay: TRACE is required (see 'linkinit-sim help replay')"},
        {"help frobnicate", 5, "", "linkinit-sim: unknown subcommand \"frobnicate\""},
        // Options.
        {"run --set requestedSpeed", 5, "", "linkinit-sim: --set: requestedSpeed: expected NAME=VALUE"},
        {"run --set requestedSped=1", 5, "", "unknown option (did you mean \"requestedSpeed\"?)"},
        {"run --set linkParamEnable=256", 5, "", "--set: linkParamEnable: value 256 out of range (0..255)"},
        // Board files.
        {"run $T/bad.toml", 5, "", "bad.toml:2: platform.bootSockett: unknown key (did you mean \"bootSocket\"?)"},
        {"run $T/contradictory.toml", 5, "", "socket1.linkId: socket0 and socket1 both have link identifier 0"},
        {"run $T/none.toml", 5, "", "none.toml: cannot open the file: No such file or directory"},
        {"run $T", 5, "", ": is a directory, not a file"},
        {"run /dev/zero", 5, "", "/dev/zero: longer than 1024 KiB, far larger than any real one; refused"},
        // Traces and images.
        {"replay $T/bad.trace", 5, "", "bad.trace:2: expected \"call 1\""},
        {"replay /dev/zero", 5, "", "/dev/zero: longer than 65536 KiB, far larger than any real one; refused"},
        {"export-image examples/two-sockets-one-hub.toml -o $T/x --base 0x100000000000000000000", 5, "",
         "linkinit-sim: --base: \"0x100000000000000000000\": expected an address up to 0xffffffff"},
        {"export-image examples/two-sockets-one-hub.toml -o $T/x --base 12ab", 5, "", "--base: \"12ab\""},
        {"run-image $T/image -o $T/after", 5, "", "image: not an image directory (no config.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Run(c.args);
        Check(r, c);
        // A script that reads standard output must get nothing when the input is bad; the "" in
        // the table does not check that.
        EXPECT_EQ(r.out, "");
    }
}

// --set takes one assignment each time, wherever it stands: it never takes
// the board file as a second assignment.
TEST_F(Command, SetStandsBeforeOrAfterTheBoardAndRepeats) {
    // All three must give the same run. In the third, requestedSpeed is set to 3 and then to 1,
    // and ratio 18 shows that the later value wins.
    for (const char* args : {"run --set requestedSpeed=1 examples/speed-change.toml --set linkParamEnable=1",
                             "run examples/speed-change.toml --set requestedSpeed=1 --set linkParamEnable=1",
                             "run --set requestedSpeed=3 --set requestedSpeed=1 examples/speed-change.toml"}) {
        SCOPED_TRACE(args);
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Shows that the path was taken as the board, also where it directly follows a --set
        // assignment.
        EXPECT_NE(r.out.find("platform examples/speed-change.toml"), std::string::npos);
        EXPECT_NE(r.out.find("completed after 2 boots at ratio 18"), std::string::npos) << r.out;
    }
}

TEST_F(Command, StandardInputStandsForAFileAsDash) {
    // The shell opens the files relative to the source tree. The report names the platform
    // "standard input", not the dash.
    Check(Run("run - < examples/link-down.toml"), {"", 1, "platform standard input", ""});
    Check(Run("replay - < tests/traces/link-down.trace"), {"", 0, "1 passed, 0 failed", ""});
}

TEST_F(Command, FailedWritesExitSeven) {
    // /dev/full opens normally and fails each write with "No space left on device". Short output
    // can stay in a buffer until the last flush, so the command has to check that flush to notice.
    const Result full = RunTo("run", "/dev/full");
    EXPECT_EQ(full.status, 7);
    EXPECT_EQ(full.err, "linkinit-sim: cannot write to standard output: No space left on device\n");
    // Here the file cannot even be created, as its directory does not exist. Opening and writing
    // failures share one status.
    Check(Run("run --trace /nonexistent/dir/t.trace"), {"", 7, "", "linkinit-sim: cannot write /nonexistent/dir/t.trace"});
    // Plain listings and help texts are held to the same rule as reports.
    EXPECT_EQ(RunTo("options --names", "/dev/full").status, 7);
    EXPECT_EQ(RunTo("help run", "/dev/full").status, 7);
}

TEST_F(Command, WarningsNameTheKeyAndTheRunGoesOn) {
    // Status 1 comes from the fatal halt that the run reaches later; the warning alone neither
    // stops it nor turns it into bad input. The warning goes to standard error and leaves the
    // report intact.
    Check(Run("run examples/hub-reports-absent-socket.toml"),
          {"", 1, "fatal 0xe0",
           "linkinit-sim: warning: examples/hub-reports-absent-socket.toml:11: socket0.present: the platform boots "
           "from socket0, which is absent"});
}

// Under --json standard output is one whole document, for a report and for
// an error alike, with the status in it.
TEST_F(Command, JsonIsAlwaysOneDocument) {
    Write("bad.toml", "[hub0]\nfrequency = 9\n");
    const struct {
        const char* args;
        // The cases cover a good run, an error in a file, an error on the command line, a halt and
        // a run without a link speed.
        int status;
    } cases[] = {{"run --json", 0}, {"run --json $T/bad.toml", 5}, {"run --json --max-boots x", 5},
                 {"run --json examples/link-down.toml", 1}, {"run --json --set linkParamEnable=0", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Text after the document makes the parser throw too, so a stray message on standard
        // output fails the case.
        const nlohmann::json j = nlohmann::json::parse(r.out);  // throws on a partial document
        // The document repeats the exit status of the process, so a reader of the JSON alone can
        // tell how the run ended.
        EXPECT_EQ(j["exitStatus"], c.status);
        if (c.status == 5) {
            EXPECT_TRUE(j["error"].contains("message"));
            EXPECT_EQ(j["error"]["kind"], "input");
        }
    }
    // Line, key and message are separate fields, so the message does not repeat the file position
    // that the plain text puts in front of it.
    const nlohmann::json bad = nlohmann::json::parse(Run("run --json $T/bad.toml").out);
    EXPECT_EQ(bad["error"]["line"], 2);
    EXPECT_EQ(bad["error"]["key"], "hub0.frequency");
    EXPECT_EQ(bad["error"]["message"], "value 9 out of range (0..3)");

    // Hex strings for codes and register contents, numbers for counts.
    const nlohmann::json run = nlohmann::json::parse(Run("run --json --registers").out);
    // Index 1 is the second boot, the one in which this run completes.
    const nlohmann::json& boot = run["boots"][1];
    EXPECT_EQ(boot["exit"]["code"], "0xea");
    EXPECT_EQ(boot["progress"][0], "0xa0");
    // rfind with position 0 tests only the start of the string, so this means "begins with 0x".
    EXPECT_TRUE(boot["status"].get<std::string>().rfind("0x", 0) == 0);
    // Ten characters are "0x" and eight digits: the value is padded to its full 32 bits.
    EXPECT_EQ(boot["resultFlags"]["value"].get<std::string>().size(), 10u);
    EXPECT_TRUE(boot["accesses"].is_number_unsigned());
    EXPECT_TRUE(boot["registers"][0]["after"].is_string());
    // The same ratio that the plain report of this run prints.
    EXPECT_EQ(run["summary"]["ratio"], 24);
}

// A board path that is not UTF-8 reaches the JSON document replaced, not as
// an abort in the JSON writer.
TEST_F(Command, JsonTakesAPathThatIsNotUtf8) {
    // The byte 0xFF never occurs in UTF-8. In the literal, the dot ends the hex escape; a hex
    // digit after it would be taken into the escape.
    fs::copy_file(LINKINIT_SOURCE_DIR "/examples/two-sockets-one-hub.toml", dir_ / "b\xff.toml");
    const Result r = Run("run --json $T/b\xff.toml");
    EXPECT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. The rest of the name must
    // come through unchanged.
    EXPECT_NE(j["platform"].get<std::string>().find("b\xef\xbf\xbd.toml"), std::string::npos);
}

TEST_F(Command, HelpListsStatusesPlaceholdersAndExamples) {
    const Result top = Run("--help");
    EXPECT_EQ(top.status, 0);
    for (const char* piece : {"Exit status:", "  5  bad input", "  6  run: completed, but no link speed", "options",
                              "help"}) {
        EXPECT_NE(top.out.find(piece), std::string::npos) << piece;
    }
    // Both spellings must print the same text, for the whole command here and for each subcommand
    // below.
    EXPECT_EQ(Run("help").out, top.out);
    for (const char* sub : {"run", "replay", "export-image", "run-image", "options", "help"}) {
        SCOPED_TRACE(sub);
        const Result r = Run(std::string("help ") + sub);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Example"), std::string::npos);
        EXPECT_NE(r.out.find("Exit status"), std::string::npos);
        EXPECT_EQ(Run(std::string(sub) + " --help").out, r.out);
    }
    const std::string run = Run("help run").out;
    for (const char* placeholder : {"PLATFORM FILE", "--set NAME=VALUE", "--max-boots N", "--trace FILE"}) {
        // The usage text must name the values as well as the options, so a user sees what each one
        // takes.
        EXPECT_NE(run.find(placeholder), std::string::npos) << placeholder;
    }
}

TEST_F(Command, OptionsListDefaultsAndRanges) {
    const Result r = Run("options");
    EXPECT_EQ(r.status, 0);
    // The newline and the space pin each name to a whole first column; without them a longer name
    // that starts with postPort would do as well.
    for (const char* row : {"\nrequestedSpeed ", "\nstopBeforeSpeed ", "\npostPort ",
                            "\nsocket0.port0.speedSets.2.group1.upper "}) {
        EXPECT_NE(r.out.find(row), std::string::npos) << row;
    }
    // A default, a range and what it does on the line of each name; in hex
    // where firmware engineers read hex (the port), in decimal otherwise.
    const auto line = [&r](const std::string& name) {
        // An absent name gives npos, and at + 1 then wraps to 0, so the helper returns the heading
        // line and the comparison below fails.
        const size_t at = r.out.find("\n" + name + " ");
        return r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    };
    // Only as many words as are listed get compared, so a row pins its default and range and as
    // much of its description as it cares about.
    for (const auto& [name, fields] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"postPort", {"postPort", "0x80", "0..0xffff", "I/O", "port", "of", "the", "progress"}},
             {"linkParamEnable", {"linkParamEnable", "1", "0..255", "nonzero", "lets"}},
             {"hub1.port0.speedSets.1.indirectValue", {"hub1.port0.speedSets.1.indirectValue", "0x0c", "0..0xffffffff"}}}) {
        std::istringstream words(line(name));
        std::vector<std::string> got(fields.size());
        // A line that runs out of words leaves the remaining entries empty, which the comparison
        // then reports.
        for (std::string& w : got) words >> w;
        EXPECT_EQ(got, fields) << line(name);
    }
    // Every option says what it does.
    std::istringstream rows(r.out);
    std::string row;
    std::getline(rows, row);  // the heading
    // Stops at the first blank line, so text after the table is not read as options.
    while (std::getline(rows, row) && !row.empty()) {
        std::istringstream words(row);
        std::string name, value, range, first;
        // The fourth word is the first of the description. This relies on default and range being
        // one word each; if there is no description, first stays empty.
        words >> name >> value >> range >> first;
        EXPECT_FALSE(first.empty()) << row;
    }
    const std::string names = Run("options --names").out;
    // With --names a line holds the name and nothing else, hence the newline on both sides.
    EXPECT_NE(names.find("\nports.featureAEnable\n"), std::string::npos);
}

}  // namespace
