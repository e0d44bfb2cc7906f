// No command loses a user's file, whatever is typed: one table of command
// lines, each run by the shell in a fresh directory holding a board, a
// trace, a capture, an image and two sweep shards. A row gives the command,
// the status it must end with, a piece of its standard error, the files
// that must be byte for byte as they were afterwards and those that must
// not exist. After every row no temporary file of an output is left.
//
// A full disk is a file-size limit (ulimit -f, in 512-byte blocks under
// sh) with SIGXFSZ ignored, so a write fails with EFBIG as on a full file
// system, without root or a small mount.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.hpp"

namespace {

namespace fs = std::filesystem;
using linkinit::tooltest::Slurp;

constexpr const char* kSim = LINKINIT_SIM;

int Shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

void Put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A finished capture of two port writes, with or without time stamps, in
// the capture format's layout, around the parameter block `host`.
std::string Capture(const std::string& host, bool stamped) {
    std::string c;
    auto put = [&c](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) c.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(0x5043494C, 4);          // magic
    put(1, 2);                   // version
    put(2880, 2);                // header bytes
    put(stamped ? 24 : 16, 2);   // record bytes
    put(2, 1);                   // state: the entry returned
    put(stamped ? 1 : 0, 1);     // flags
    put(0x00200000, 4);          // host address
    put(170, 4);                 // capacity
    put(2, 4);                   // count
    put(0, 4);                   // dropped
    put(0, 4);                   // reserved
    c += host + host + std::string(6, '\0');
    for (int i = 0; i < 2; ++i) {
        put(5, 1), put(1, 1), put(0, 2), put(0x80, 4), put(0xA1 + i, 8);
        if (stamped) put(1000 + 100 * i, 8);
    }
    return c;
}

class Safety : public ::testing::Test {
protected:
    // The files every row starts from, made once by the tool itself.
    static void SetUpTestSuite() {
        fixtures_ = fs::temp_directory_path() / ("linkinit-safety-" + std::to_string(::getpid()));
        fs::create_directories(fixtures_);
        const std::string src = LINKINIT_SOURCE_DIR;
        fs::copy_file(src + "/examples/two-hubs-two-sockets.toml", fixtures_ / "b.toml");
        const std::string cd = "cd '" + fixtures_.string() + "' && '" + kSim + "' ";
        ASSERT_EQ(Shell(cd + "run b.toml --trace t.trace >/dev/null"), 0);
        // An image of one socket on bus 1: two buses, 2 MiB, copied for every row.
        Put(fixtures_ / "small.toml", "[platform]\nsocketBusBase = 1\n[[link]]\nends = [\"socket0.port1\", \"hub0.port0\"]\n");
        ASSERT_EQ(Shell(cd + "export-image small.toml -o img >/dev/null"), 0);
        ASSERT_EQ(Shell(cd + "sweep --board b.toml --vary requestedSpeed=0..3 --shard 1/2 --jsonl s1.jsonl >/dev/null"), 0);
        ASSERT_EQ(Shell(cd + "sweep --board b.toml --vary requestedSpeed=0..3 --shard 2/2 --jsonl s2.jsonl >/dev/null"), 0);
        const std::string host = Slurp((fixtures_ / "img/host.bin").string());
        Put(fixtures_ / "c.cap", Capture(host, false));
        Put(fixtures_ / "ts.cap", Capture(host, true));
        // A reset loop: a report of a thousand boots, far more than a pipe holds.
        Put(fixtures_ / "loop.toml", "[platform]\nhub1Bus = 0xFF\n[hub1]\n[[link]]\nends = [\"hub0.port1\", \"hub1.port0\"]\n");
        Put(fixtures_ / "s.toml", "boards = [\"b.toml\"]\n[vary]\nrequestedSpeed = [0, 1]\n");
        Put(fixtures_ / "old/keep", "previous\n");  // an output that already exists
        Put(fixtures_ / "d/config.bin", "old config\n");
        Put(fixtures_ / "d/host.bin", "old host\n");
        Put(fixtures_ / "d/notes.txt", "the user's own file\n");
    }
    static void TearDownTestSuite() { fs::remove_all(fixtures_); }

    static fs::path fixtures_;
};
fs::path Safety::fixtures_;

struct Row {
    const char* rule;
    const char* setup;    // shell text run first in the directory ("" for none)
    std::string command;  // shell text; $SIM is the tool, the directory the current one
    int status;           // the tool's; a command may write it to ./status itself (behind a pipe)
    const char* err;      // a piece of standard error ("" for none); "<quiet>" for an empty one
    std::vector<const char*> unchanged;  // files (or directories' files) as they were
    std::vector<const char*> absent;     // files that must not exist afterwards
};

// Every file under `dir` with its bytes, for "as it was" and for leftovers.
std::map<std::string, std::string> Contents(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = fs::relative(e.path(), dir).string();
        out[rel] = e.is_regular_file() ? Slurp(e.path().string()) : "(not a regular file)";
    }
    return out;
}

// `command` on a disk that takes `blocks` of 512 bytes per file.
std::string L(int blocks, const std::string& command) {
    return "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; " + command;
}
std::string F(const std::string& command) { return L(8, command); }  // 4 KiB

TEST_F(Safety, NoCommandLosesAFile) {
    const Row rows[] = {
        // An output never replaces an input: by name, path, link or inode.
        {"identity", "", "$SIM run b.toml --trace b.toml", 5, "never replaces an input", {"b.toml"}, {}},
        {"identity", "ln b.toml h.toml", "$SIM run h.toml --timeline ./b.toml", 5, "the input h.toml", {"b.toml"}, {}},
        {"identity", "ln -s b.toml l.toml", "$SIM draw b.toml -o l.toml", 5, "never replaces an input", {"b.toml"}, {}},
        {"identity", "mkdir sub", "$SIM import-capture c.cap -o sub/../c.cap", 5, "never replaces an input", {"c.cap"}, {}},
        {"identity", "", "$SIM sweep s.toml --csv b.toml", 5, "--csv", {"b.toml", "s.toml"}, {}},
        {"identity", "", "$SIM run-image img -o ./img/", 5, "never replaces an input", {"img/config.bin", "img/host.bin"}, {}},
        {"identity", "", "$SIM run-image img -o out --trace img/host.bin", 5, "--trace", {"img/host.bin"}, {"out"}},
        {"identity", "", "$SIM export-image b.toml -o b.toml", 5, "-o", {"b.toml"}, {}},
        {"identity", "", "$SIM run - --trace b.toml < b.toml", 5, "the input standard input", {"b.toml"}, {}},
        // Two outputs in one file are refused; a device takes several.
        {"two outputs", "", "$SIM run b.toml --trace x --timeline ./x", 5, "--trace: \"x\" is also the output of --timeline", {}, {"x"}},
        {"two outputs", "", "$SIM import-capture ts.cap -o x --timeline x --tsc-mhz 100", 5, "also the output", {}, {"x"}},
        {"two outputs", "", "$SIM run-image img -o out --trace out/host.bin", 5, "is also the output of --trace", {}, {"out"}},
        {"two outputs", "", "$SIM run b.toml --trace /dev/null --timeline /dev/null", 0, "", {"b.toml"}, {}},
        {"two outputs", "", "$SIM run b.toml --trace /dev/stdout > both && grep -q '^linkinit-trace 1' both && "
                            "grep -q '^platform b.toml' both", 0, "", {"b.toml"}, {}},
        // A failed write leaves what was there, and no part of the new output.
        {"full disk", "", F("$SIM run b.toml --trace old/keep"), 7, "cannot write old/keep",
         {"old/keep"}, {}},
        {"full disk", "", F("$SIM run b.toml --timeline new.json"), 7, "new.json", {},
         {"new.json"}},
        {"full disk", "", L(2, "$SIM import-capture c.cap -o old/keep"), 7,
         "cannot write", {"old/keep", "c.cap"}, {}},
        {"full disk", "", F("$SIM export-image b.toml -o d"), 7, "cannot write",
         {"d/config.bin", "d/host.bin", "d/notes.txt"}, {}},
        {"full disk", "", F("$SIM run-image img -o new"), 7, "cannot write", {}, {"new"}},
        {"full disk", "", L(1, "$SIM sweep s.toml --jsonl old/keep"), 7,
         "cannot write", {"old/keep"}, {}},
        {"merge", "echo '{' > bad.jsonl", "$SIM sweep-merge s1.jsonl bad.jsonl --jsonl old/keep", 5, "bad.jsonl:1",
         {"old/keep", "s1.jsonl"}, {}},
        {"merge", "", "$SIM sweep-merge s1.jsonl s2.jsonl --html s2.jsonl", 5, "never replaces an input", {"s2.jsonl"}, {}},
        // An interrupted command removes what it had begun. The signal goes
        // once the temporary output exists, into a sweep of seconds, so the
        // row does not depend on how fast the machine is.
        {"interrupt", "",
         "$SIM sweep --board b.toml --vary hub0.revision=0..255 --vary requestedSpeed=0..255 "
         "--vary linkParamEnable=0,1 --vary assumeRequestedSpeed=0,1 -j 1 --jsonl old/keep & "
         "for i in $(seq 1000); do ls old/.keep.partial-* >/dev/null 2>&1 && break; sleep 0.01; done; "
         "kill -TERM $!; wait $!",
         128 + SIGTERM, "", {"old/keep"}, {}},
        // A closed standard output: the documented status, quietly.
        {"closed pipe", "", "{ $SIM run loop.toml --max-boots 1000; echo $? > status; } | true", 7, "<quiet>", {}, {}},
        {"closed pipe", "",
         "{ $SIM sweep s.toml --vary hub0.revision=0..255 --vary requestedSpeed=0,1 --jsonl - --csv x.csv; echo $? > status; }"
         " | head -c 1 >/dev/null",
         7, "<quiet>", {}, {"x.csv"}},
        {"closed pipe", "", "{ $SIM run loop.toml --max-boots 1000 --json; echo $? > status; } | head -c 1 >/dev/null", 7,
         "<quiet>", {}, {}},
        // Standard input is read once.
        {"stdin", "", "$SIM sweep --board - --board - --vary requestedSpeed=0,1 < b.toml", 5, "standard input is already read",
         {}, {}},
        {"stdin", "", "$SIM diff - - < t.trace", 5, "standard input is already read", {}, {}},
        // An option or an empty string is not a file name.
        {"file names", "", "$SIM run --trace --json", 5, "--trace: \"--json\" is an option", {}, {"--json"}},
        {"file names", "", "$SIM run b.toml --timeline ''", 5, "--timeline: an empty file name", {}, {}},
        {"file names", "", "$SIM export-image b.toml -o ''", 5, "-o: an empty file name", {}, {}},
        {"file names", "", "$SIM import-capture c.cap -o -", 5, "standard output is not an output", {}, {"-"}},
        // Board contradictions by file, line and key; warnings where a board may mean it.
        {"board", "printf '[platform]\\nhub1Bus = 0x20\\n[hub1]\\n[[link]]\\nends = [\"hub0.port1\", \"hub1.port0\"]\\n"
                  "[[link]]\\nends = [\"hub0.port0\", \"hub1.port1\"]\\n' > two.toml",
         "$SIM run two.toml", 5, "two.toml:6: link[1].ends: a second link between the hubs", {}, {}},
        {"board", "printf '[platform]\\nsocketBusBase = 0\\n' > zero.toml", "$SIM run zero.toml", 5,
         "zero.toml:2: platform.socketBusBase:", {}, {}},
        {"board", "printf '[[link]]\\nends = [\"socket0.port1\", \"hub0.port0\"]\\nup = false\\natSpeed = true\\n' > w.toml",
         "$SIM draw w.toml", 0, "warning: w.toml:4: link[0].atSpeed:", {}, {}},
        {"warnings", "printf '[hub0]\\nsecondHub = true\\n' > w.toml", "$SIM sweep --board w.toml --vary requestedSpeed=0,1",
         0, "warning: w.toml:2: hub0.secondHub:", {}, {}},
        {"warnings", "printf '[[link]]\\nends = [\"socket0.port1\", \"hub0.port0\"]\\natSpeed = true\\n' > w.toml",
         "$SIM run w.toml --set 'link[0].up=0' --json", 2, "warning: w.toml:1: link[0].atSpeed: a link that is not up", {},
         {}},
        // Messages a user can act on.
        {"messages", "printf 'title = \"a\"\\ntitle = \"b\"\\n' > dup.toml", "$SIM run dup.toml", 5,
         "dup.toml:2: title: given twice", {}, {}},
        {"messages", "", "$SIM run --jsno", 5, "unknown option --jsno (did you mean \"--json\"?)", {}, {}},
        {"messages", "", "$SIM run b.toml --set 'link[9].up=0'", 5, "--set: link[9].up: the board has 4 links", {}, {}},
        {"messages", "", "$SIM export-image b.toml -o x --base 0x1", 5, "--base: the window base", {}, {"x"}},
        {"messages", "echo '{}' > m.jsonl", "$SIM sweep-merge m.jsonl", 5, "m.jsonl:1: no sweep identity before the records", {},
         {}},
    };
    int row = 0;
    for (const Row& r : rows) {
        ++row;
        const fs::path dir = fixtures_.parent_path() / ("linkinit-safety-row-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(row));
        fs::remove_all(dir);
        fs::copy(fixtures_, dir, fs::copy_options::recursive);
        SCOPED_TRACE(std::string(r.rule) + ": " + r.command);
        const std::string cd = "cd '" + dir.string() + "' && SIM='" + kSim + "' && ";
        if (*r.setup) {
            ASSERT_EQ(Shell(cd + r.setup), 0);
        }
        std::map<std::string, std::string> before;
        for (const char* f : r.unchanged) before[f] = Slurp((dir / f).string());
        const auto filesBefore = Contents(dir);
        // Standard output to a file outside the directory; error likewise.
        const std::string err = (dir.string() + ".err"), out = (dir.string() + ".out");
        int status = Shell(cd + "( " + r.command + " ) >'" + out + "' 2>'" + err + "'");
        if (fs::exists(dir / "status")) status = std::stoi(Slurp((dir / "status").string()));
        const std::string errText = Slurp(err);
        EXPECT_EQ(status, r.status) << errText;
        if (std::string(r.err) == "<quiet>") {
            // Nothing but a sweep's size and estimate, said before it runs.
            std::string said = errText;
            if (said.rfind("sweep: ", 0) == 0) said.erase(0, said.find('\n') + 1);
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(errText.find(r.err), std::string::npos) << errText;
        }
        for (const char* f : r.unchanged) {
            EXPECT_TRUE(fs::exists(dir / f)) << f;
            EXPECT_EQ(Slurp((dir / f).string()), before[f]) << f << " changed";
        }
        for (const char* f : r.absent) EXPECT_FALSE(fs::exists(dir / f)) << f << " exists";
        for (const auto& [name, bytes] : Contents(dir)) {
            EXPECT_EQ(name.find(".partial-"), std::string::npos) << "a temporary output is left: " << name;
        }
        if (r.status != 0) {  // a refused or failed command adds nothing, and changes nothing that was there
            for (const auto& [name, bytes] : Contents(dir)) {
                if (name == "status") continue;
                const auto it = filesBefore.find(name);
                EXPECT_TRUE(it != filesBefore.end()) << name << " was written";
                if (it != filesBefore.end()) {
                    EXPECT_EQ(bytes, it->second) << name << " changed";
                }
            }
        }
        fs::remove_all(dir);
        fs::remove(err);
        fs::remove(out);
    }
}

}  // namespace
