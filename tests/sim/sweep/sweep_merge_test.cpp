// Shards merged back into one sweep while held one record at a time: the
// line reader under the merge, and the merge's order and refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "board/input.hpp"
#include "sweep/sweep_identity.hpp"
#include "sweep/sweep_merge.hpp"

namespace linkinit::sim {
namespace {

class TempFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("sweep-merge-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path dir_;
};

using LineReaderTest = TempFiles;

TEST_F(LineReaderTest, LinesAcrossItsBufferAndTheLastWithoutANewline) {
    const std::string longLine(100000, 'x');  // longer than one read of the file
    const std::string path = Write("a", "one\n\n" + longLine + "\r\nlast");
    LineReader reader(path, 1 << 20);
    std::vector<std::string> lines;
    std::vector<int> numbers;
    for (std::string line; reader.Next(line);) {
        lines.push_back(line);
        numbers.push_back(reader.lineNumber());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "", longLine + "\r", "last"}));
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
    std::string line = "left over";
    EXPECT_FALSE(reader.Next(line));
    EXPECT_EQ(line, "");
}

TEST_F(LineReaderTest, RefusesALineOverItsLimitAndWhatCannotBeRead) {
    const std::string path = Write("a", "short\n" + std::string(70000, 'y') + "\nshort\n");
    LineReader reader(path, 65536);
    std::string line;
    ASSERT_TRUE(reader.Next(line));
    try {
        reader.Next(line);
        ADD_FAILURE() << "a line of 70000 bytes accepted under a limit of 65536";
    } catch (const InputError& e) {
        EXPECT_EQ(std::string(e.what()), path + ":2: a line longer than 64 KiB, far longer than any real one; refused");
    }
    EXPECT_THROW(LineReader(dir_.string(), 100), InputError);           // a directory
    EXPECT_THROW(LineReader((dir_ / "none").string(), 100), InputError);  // no such file
}

// A record as sweep writes it, of a sweep of `configurations` over the
// dimension `x`, with the index and the board that tell records apart.
std::string Record(uint64_t index, uint64_t configurations = 11, const std::string& dimension = "x") {
    ConfigResult r;
    r.index = index;
    r.configurations = configurations;
    r.board = "b.toml";
    r.values = {{dimension, static_cast<uint32_t>(index % 3)}};
    r.boots = 2;
    r.command = "linkinit-sim run b.toml --set " + dimension + "=" + std::to_string(index % 3);
    return ResultJson(r).dump();
}

// The first line of a shard: the identity of that sweep.
std::string Identity(uint64_t configurations = 11, const std::string& dimension = "x") {
    SweepIdentity id;
    id.version = "test";
    id.boards = {{"b.toml", "0123"}};
    id.dimensions = {{dimension, {0, 1, 2}}};
    id.configurations = configurations;
    id.title = "t";
    id.digest = IdentityDigest(id);
    return IdentityJson(id).dump() + "\n";
}

std::string Records(std::initializer_list<uint64_t> indexes, uint64_t configurations, const std::string& dimension = "x") {
    std::string text;
    for (uint64_t i : indexes) text += Record(i, configurations, dimension) + "\n";
    return text;
}

// A shard: its identity, then its records.
std::string Lines(std::initializer_list<uint64_t> indexes, uint64_t configurations, const std::string& dimension = "x") {
    return Identity(configurations, dimension) + Records(indexes, configurations, dimension);
}

void Merge(const std::vector<std::string>& files, const std::function<void(const ConfigResult&, const std::string&)>& consume) {
    MergeShards(files, true, [](const SweepIdentity&) {}, consume);
}

using MergeShardsTest = TempFiles;

TEST_F(MergeShardsTest, HandsOnEveryRecordInConfigurationOrder) {
    // Three shards of unequal length, one with empty lines and no last
    // newline, one with no records (a shard of a sweep smaller than its
    // share count).
    const std::vector<std::string> files = {Write("s2", Lines({1, 4, 7}, 11)),
                                            Write("s1", "\n" + Lines({0, 3, 6, 9}, 11) + "\n"),
                                            Write("s3", Lines({2, 5, 8}, 11) + Record(10)), Write("empty", Identity())};
    std::vector<uint64_t> order;
    std::vector<std::string> lines;
    std::vector<std::string> identities;
    MergeShards(files, true, [&](const SweepIdentity& id) { identities.push_back(IdentityJson(id).dump() + "\n"); },
                [&](const ConfigResult& r, const std::string& line) {
        order.push_back(r.index);
        lines.push_back(line);
    });
    EXPECT_EQ(identities, (std::vector<std::string>{Identity()}));  // once, before the records, as written
    EXPECT_EQ(order, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_EQ(lines.size(), 11u);
    for (uint64_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], Record(i));  // the line as it was
}

TEST_F(MergeShardsTest, RefusesRecordsTwiceMissingOutOfOrderOrMalformed) {
    const std::string twice = "configuration 3 is in more than one record (the same shard given twice?)";
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> files;
        std::string message;  // "%s" stands for the path of the last file
        std::vector<uint64_t> handedOn;
    };
    // A record as sweeps wrote them before records carried the sweep's size.
    nlohmann::ordered_json sizeless = nlohmann::ordered_json::parse(Record(0, 2));
    sizeless.erase("configurations");
    const std::vector<Case> cases = {
        {"a shard given twice", {{"a", Lines({0, 2, 4}, 5)}, {"b", Lines({1, 3}, 5)}, {"c", Lines({1, 3}, 5)}},
         "configuration 1 is in more than one record (the same shard given twice?)", {0, 1}},
        {"a record twice in one shard", {{"a", Lines({0, 1, 2, 3, 3}, 4)}}, twice, {0, 1, 2, 3}},
        {"twice is said before missing", {{"a", Lines({0, 2, 3}, 4)}, {"b", Lines({3}, 4)}}, twice, {0}},
        {"missing: counted to the end, nothing handed on after the first",
         {{"a", Lines({0, 3, 6, 9}, 10)}, {"b", Lines({2, 5, 8}, 10)}},
         "3 of configurations 0..9 have no record (the first: 1); a shard is missing", {0}},
        {"missing from the start", {{"a", Lines({1}, 2)}}, "1 of configurations 0..1 have no record (the first: 0); a shard is missing", {}},
        // The shards of 4 configurations in 8 shares that hold 3: none of the
        // ones given says 3 is due but the sweep's size.
        {"missing at the end", {{"a", Lines({0}, 4)}, {"b", Lines({1}, 4)}, {"c", Lines({2}, 4)}, {"d", Identity(4)}},
         "1 of configurations 0..3 have no record (the first: 3); a shard is missing", {0, 1, 2}},
        {"missing in the middle and at the end", {{"a", Lines({0, 2}, 6)}},
         "4 of configurations 0..5 have no record (the first: 1); a shard is missing", {0}},
        {"no records", {{"a", "\n" + Identity(2) + "\n"}, {"b", Identity(2)}}, "no records in the files given", {}},
        {"out of order in a shard", {{"a", Lines({0, 1, 3, 2}, 4)}},
         "%s:5: configuration 2 after 3: a shard's records are in index order, as sweep writes them", {0, 1}},
        {"another sweep's dimensions", {{"a", Lines({0, 2}, 4)}, {"b", Lines({1}, 4, "y")}},
         "%s: a shard of another sweep than ", {}},
        {"another sweep's size", {{"a", Lines({0, 2}, 4)}, {"b", Lines({1}, 3)}},
         "%s: a shard of another sweep than ", {}},
        {"a record of another size than its shard", {{"a", Lines({0, 1}, 4) + Records({2}, 8)}},
         "%s:4: a record of another sweep: 8 configurations, against 4 in the file's identity", {0, 1}},
        {"a record of other dimensions than its shard", {{"a", Lines({0}, 2) + Records({1}, 2, "y")}},
         "%s:3: a record of another sweep: dimensions y, against x in the file's identity", {0}},
        {"an index outside the sweep", {{"a", Lines({0, 1}, 2) + Record(2, 2)}},
         "%s:4: index: 2 is not below the sweep's 2 configurations", {0, 1}},
        {"no sweep size", {{"a", Identity(2) + sizeless.dump() + "\n"}},
         "%s:2: configurations: no sweep size in the record (written before records carried it)", {}},
        {"not JSON", {{"a", Lines({0}, 2) + "{\"index\": 1,\n"}}, "%s:3: not a JSON object", {0}},
        {"not a record", {{"a", Identity(2) + "[1, 2]\n"}}, "%s:2: not a sweep record: ", {}},
        {"no identity: a shard written before shards carried one", {{"a", Records({0, 1}, 2)}},
         "%s:1: no sweep identity before the records", {}},
        {"an empty file", {{"a", Lines({0}, 2)}, {"b", ""}}, "%s: empty: a shard begins with its sweep's identity", {}},
        {"two shards in one file", {{"a", Lines({0}, 2) + Lines({1}, 2)}},
         "%s:3: a second sweep identity: give the shard files themselves", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> files;
        for (const auto& [name, text] : c.files) files.push_back(Write(name, text));
        std::string message = c.message;
        if (size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, files.back());
        std::vector<uint64_t> handedOn;
        try {
            Merge(files, [&](const ConfigResult& r, const std::string&) { handedOn.push_back(r.index); });
            ADD_FAILURE() << "merged";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, message.size()), message);
        }
        // What was handed on before the refusal (its taker discards it):
        // nothing past a gap, since the merge is refused in any case.
        EXPECT_EQ(handedOn, c.handedOn);
    }
    EXPECT_THROW(Merge({"-", "-"}, [](const ConfigResult&, const std::string&) {}), InputError);
}

}  // namespace
}  // namespace linkinit::sim
