// The committed corpora of the two readers of users' files, under the same
// test-one-input functions as under the fuzzer: every board and trace either
// loads or is refused with an InputError, and an accepted trace reads back
// the same once written. Both corpora hold accepted and refused inputs.
#include <gtest/gtest.h>

#if defined(LINKINIT_FUZZ_PLATFORM)

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "readers.hpp"

namespace linkinit::fuzz {
namespace {

namespace fs = std::filesystem;

struct Target {
    const char* name;
    ReaderResult (*run)(const uint8_t*, size_t);
};

class ReaderCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(ReaderCorpus, EveryInputLoadsOrIsRefusedCleanly) {
    const fs::path dir = fs::path(LINKINIT_FUZZ_CORPUS) / GetParam().name;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    int accepted = 0, refused = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        const ReaderResult r = GetParam().run(bytes.data(), bytes.size());
        for (const std::string& p : r.problems) ADD_FAILURE() << e.path().filename() << ": " << p;
        (r.accepted ? accepted : refused)++;
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Readers, ReaderCorpus,
                         ::testing::Values(Target{"board", &RunBoardInput}, Target{"trace", &RunTraceInput}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace linkinit::fuzz

#endif
