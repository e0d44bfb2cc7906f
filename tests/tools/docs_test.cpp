// The manual page and the bash completion that the build writes from the
// help text, and the install step that puts them beside the command.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "run_tool.hpp"

namespace {

namespace fs = std::filesystem;

// These are files of the build tree, not the source tree, so the targets that generate them must
// have been built before these tests run.
const fs::path kDocs = fs::path(LINKINIT_BINARY_DIR) / "tools";

using linkinit::tooltest::Slurp;

// Standard output of a shell command.
std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    // A shell that cannot start gives an empty string, which no caller mistakes for an answer:
    // each completion expected below ends in a newline.
    if (!p) return out;
    char buf[4096];
    // The count from fread bounds each append, so the buffer needs no terminator; zero means end
    // of output or a read error.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(Docs, ManualPageHasEverySubcommandAndStatus) {
    const std::string page = Slurp(kDocs / "linkinit-sim.1");
    ASSERT_FALSE(page.empty());
    // The pieces are raw roff, where a hyphen is written \-. The newline after ".SS run" matters:
    // without it, the heading of run-image would satisfy the search too.
    for (const char* piece : {".TH LINKINIT\\-SIM 1", ".SS run\n", ".SS replay\n", ".SS export\\-image\n",
                              ".SS run\\-image\n", ".SS options\n", ".SS help\n", "\\fB\\-\\-set NAME=VALUE",
                              ".SH EXIT STATUS", "\\fB5\\fR\nbad input", "\\fB8\\fR\ninternal error"}) {
        EXPECT_NE(page.find(piece), std::string::npos) << piece;
    }
}

// Completions as bash computes them for the words typed so far.
std::string Complete(const std::string& words) {
    const std::string script = (kDocs / "linkinit-sim.bash").string();
    // The single quotes keep the outer shell from expanding the arrays, so `words` must hold no
    // single quote. COMP_CWORD is the last index: "run --ma" makes three words with the tool, so
    // index 2 is completed.
    return Shell("bash -c 'source " + script + " && COMP_WORDS=(" LINKINIT_SIM " " + words +
                 ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _linkinit_sim; echo \"${COMPREPLY[*]}\"'");
}

TEST(Docs, CompletionKnowsSubcommandsFlagsAndOptionNames) {
    EXPECT_EQ(Complete("ru"), "run run-image\n");
    EXPECT_EQ(Complete("run --ma"), "--max-boots\n");
    EXPECT_EQ(Complete("run --set requestedSp"), "requestedSpeed=\n");
    EXPECT_EQ(Complete("help exp"), "export-image\n");
    EXPECT_EQ(Complete("replay " LINKINIT_SOURCE_DIR "/tests/traces/link-do"),
              LINKINIT_SOURCE_DIR "/tests/traces/link-down.trace\n");
}

TEST(Docs, CompletionKnowsBoardValuesAfterSetAndVary) {
    EXPECT_EQ(Complete("run --set hub0.revis"), "hub0.revision10Settings= hub0.revision=\n");
    EXPECT_EQ(Complete("sweep --vary requestedSp"), "requestedSpeed=\n");
    EXPECT_EQ(Complete("sweep --vary hub1.freq"), "hub1.frequency=\n");
    // The links of the board on the command line.
    EXPECT_EQ(Complete("run " LINKINIT_SOURCE_DIR "/examples/link-down.toml --set link[2].u"), "link[2].up=\n");
    // Here link[2] exists and link[3] does not. An empty COMPREPLY still echoes a newline, so "\n"
    // means no completion.
    EXPECT_EQ(Complete("run " LINKINIT_SOURCE_DIR "/examples/link-down.toml --set link[3].u"), "\n");
    EXPECT_EQ(Complete("sweep --board " LINKINIT_SOURCE_DIR "/examples/link-down.toml --vary link[0].atS"),
              "link[0].atSpeed=\n");
}

TEST(Docs, InstallPutsThemBesideTheCommand) {
    // The process id keeps test processes running at the same time out of each other's prefix.
    const fs::path prefix = fs::temp_directory_path() / ("linkinit-install-" + std::to_string(::getpid()));
    const int status = std::system(("cmake --install '" LINKINIT_BINARY_DIR "' --prefix '" + prefix.string() +
                                    "' >/dev/null")
                                       .c_str());
    // The checks from here on are EXPECT, not ASSERT, so a failure still reaches the removal of
    // the prefix.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(prefix / "bin/linkinit-sim"));
    EXPECT_EQ(Slurp(prefix / "share/man/man1/linkinit-sim.1"), Slurp(kDocs / "linkinit-sim.1"));
    EXPECT_EQ(Slurp(prefix / "share/bash-completion/completions/linkinit-sim"), Slurp(kDocs / "linkinit-sim.bash"));
    fs::remove_all(prefix);
}

}  // namespace
