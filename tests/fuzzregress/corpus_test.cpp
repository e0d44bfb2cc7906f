// The committed fuzz corpus as a regression test: every input runs through
// the same test-one-input function as under the fuzzer, and every call must
// keep the invariants. The plausible-platform corpus must also still reach
// every exit of the entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "hostile.hpp"
#if defined(LINKINIT_FUZZ_PLATFORM)
#include "platform.hpp"
#endif

namespace linkinit::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> CorpusFiles(const std::string& target) {
    std::vector<std::string> out;
    const fs::path dir = fs::path(LINKINIT_FUZZ_CORPUS) / target;
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.is_regular_file()) out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> ReadCorpusFile(const std::string& target, const std::string& name) {
    std::ifstream in(fs::path(LINKINIT_FUZZ_CORPUS) / target / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

TEST(FuzzCorpus, HostileInputsKeepTheInvariants) {
    EXPECT_FALSE(CorpusFiles("hostile").empty());
    for (const std::string& name : CorpusFiles("hostile")) {
        const std::vector<uint8_t> bytes = ReadCorpusFile("hostile", name);
        const CallResult r = RunHostileInput(bytes.data(), bytes.size());
        EXPECT_TRUE(r.problems.empty()) << "hostile/" << name << ":\n" << Joined(r.problems);
    }
}

#if defined(LINKINIT_FUZZ_PLATFORM)

TEST(FuzzCorpus, PlatformInputsKeepTheInvariants) {
    EXPECT_FALSE(CorpusFiles("platform").empty());
    for (const std::string& name : CorpusFiles("platform")) {
        const std::vector<uint8_t> bytes = ReadCorpusFile("platform", name);
        const PlatformResult r = RunPlatformInput(bytes.data(), bytes.size());
        EXPECT_TRUE(r.problems.empty()) << "platform/" << name << ":\n" << Joined(r.problems);
    }
}

// Together the inputs reach every exit and every fatal stop of the entry, and
// every progress code: a change that cuts a path off shows here. (0xE3/4
// cannot be reached: topology validation always links hub 1's hub-to-hub
// port to hub 0, so the link settings stage always finds it.)
TEST(FuzzCorpus, PlatformInputsReachEveryExitAndPhase) {
    std::set<std::string> exits;
    std::set<uint8_t> codes;
    for (const std::string& name : CorpusFiles("platform")) {
        const std::vector<uint8_t> bytes = ReadCorpusFile("platform", name);
        const PlatformResult r = RunPlatformInput(bytes.data(), bytes.size());
        for (const CallSummary& s : r.summaries) {
            exits.insert(ExitName(s));
            codes.insert(s.progress.begin(), s.progress.end());
        }
    }
    for (const char* exit : {"0xe8", "0xe9", "0xea", "0xeb", "0xec", "fatal 0xe0/0", "fatal 0xe1/2", "fatal 0xe1/3",
                             "fatal 0xe1/4", "fatal 0xe1/5"}) {
        EXPECT_TRUE(exits.count(exit)) << "no corpus input ends with " << exit;
    }
    for (int code = 0xA0; code <= 0xAF; ++code) {
        EXPECT_TRUE(codes.count(static_cast<uint8_t>(code))) << "no corpus input posts " << std::hex << code;
    }
}

#endif

}  // namespace
}  // namespace linkinit::fuzz
