// The sample outputs in the documentation are what the commands print: each
// fenced block that starts with "$ linkinit-sim ARGS" is run, and its lines
// must be lines of the output, in order ("..." stands for any lines left
// out), so that a sample cannot drift from the tool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "run_tool.hpp"

namespace {

using linkinit::tooltest::Slurp;

struct Sample {
    std::string file;
    int line = 0;
    std::string args;
    std::vector<std::string> lines;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::vector<Sample> Samples(const std::string& file) {
    std::vector<Sample> out;
    const std::vector<std::string> lines = Lines(Slurp(std::string(LINKINIT_SOURCE_DIR) + "/" + file));
    const std::string prompt = "$ linkinit-sim ";
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const size_t fence = lines[i].find("```");
        if (fence == std::string::npos || lines[i].find_first_not_of(' ') != fence) continue;
        const std::string indent(fence, ' ');
        const std::string first = lines[i + 1].substr(std::min(fence, lines[i + 1].size()));
        size_t end = i + 1;
        while (end < lines.size() && lines[end].find("```") == std::string::npos) ++end;
        if (first.rfind(prompt, 0) == 0) {
            Sample s{file, static_cast<int>(i + 2), first.substr(prompt.size()), {}};
            for (size_t k = i + 2; k < end; ++k) {
                s.lines.push_back(lines[k].rfind(indent, 0) == 0 ? lines[k].substr(fence) : lines[k]);
            }
            out.push_back(s);
        }
        i = end;
    }
    return out;
}

// True when `want` (with "..." for any run of lines) is a subsequence of
// `got` line for line; `why` says where it fails.
bool Matches(const std::vector<std::string>& want, const std::vector<std::string>& got, std::string& why) {
    size_t g = 0;
    bool skipping = false;
    for (const std::string& w : want) {
        if (w == "...") {
            skipping = true;
            continue;
        }
        while (skipping && g < got.size() && got[g] != w) ++g;
        if (g >= got.size() || got[g] != w) {
            why = "\"" + w + "\" " + (g < got.size() ? "where the output has \"" + got[g] + "\"" : "past the output's end");
            return false;
        }
        ++g;
        skipping = false;
    }
    return true;
}

TEST(Samples, EverySampleIsWhatTheCommandPrints) {
    int found = 0;
    for (const char* file : {"README.md", "examples/README.md", "examples/sweeps/README.md", "docs/integrating.md"}) {
        for (const Sample& s : Samples(file)) {
            ++found;
            SCOPED_TRACE(s.file + ":" + std::to_string(s.line) + ": linkinit-sim " + s.args);
            const std::string dir = testing::TempDir() + "samples-" + std::to_string(getpid());
            const linkinit::tooltest::Result r =
                linkinit::tooltest::RunTool(s.args, "COLUMNS=100", dir + "-out", dir + "-err");
            std::string why;
            EXPECT_TRUE(Matches(s.lines, Lines(r.out), why)) << why << "\nthe output:\n" << r.out;
        }
    }
    EXPECT_GE(found, 1);
}

TEST(Samples, TheMatchOfASampleAndAnOutput) {
    std::string why;
    const std::vector<std::string> out = {"a", "b", "c", "d"};
    EXPECT_TRUE(Matches({"a", "...", "d"}, out, why));
    EXPECT_TRUE(Matches({"...", "c"}, out, why));
    EXPECT_TRUE(Matches({"a", "b"}, out, why));
    EXPECT_FALSE(Matches({"a", "c"}, out, why));  // a line left out without "..."
    EXPECT_FALSE(Matches({"a", "...", "e"}, out, why));
    EXPECT_EQ(why, "\"e\" past the output's end");
}

}  // namespace
