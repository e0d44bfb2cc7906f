#include "sweep/sweep_merge.hpp"

#include <algorithm>
#include <memory>

#include "board/input.hpp"
#include "sweep/sweep_identity.hpp"

namespace linkinit::sim {
namespace {

std::string Twice(uint64_t index) {
    return "configuration " + std::to_string(index) + " is in more than one record (the same shard given twice?)";
}

// Dimension names as a message shows them.
std::string Join(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text.empty() ? "none" : text;
}

// Every record must be of the sweep its shard's identity names: its size
// and its dimensions, in order.
void CheckRecord(const SweepIdentity& id, const ConfigResult& r, const std::string& file, int line) {
    const bool sameNames =
        std::equal(r.values.begin(), r.values.end(), id.dimensions.begin(), id.dimensions.end(),
                   [](const std::pair<std::string, uint32_t>& v, const SweepDimension& d) { return v.first == d.name; });
    if (!sameNames) {
        std::vector<std::string> names, want;
        for (const auto& [name, value] : r.values) names.push_back(name);
        for (const SweepDimension& d : id.dimensions) want.push_back(d.name);
        throw InputError(file, line, "",
                         "a record of another sweep: dimensions " + Join(names) + ", against " + Join(want) +
                             " in the file's identity");
    }
    if (r.configurations != id.configurations) {
        throw InputError(file, line, "",
                         "a record of another sweep: " + std::to_string(r.configurations) + " configurations, against " +
                             std::to_string(id.configurations) + " in the file's identity");
    }
}

// One shard: its reader and the record at its head.
struct Shard {
    std::string file;
    std::unique_ptr<LineReader> reader;
    SweepIdentity identity;
    std::string line;
    ConfigResult result;
    bool any = false;  // a record was read before this one
};

// The shard's next line that is not empty, as JSON, and its number; false
// at the end of the file.
bool NextJson(Shard& s, std::string& line, nlohmann::ordered_json& j, int& number) {
    while (s.reader->Next(line)) {
        if (line.empty()) continue;
        number = s.reader->lineNumber();
        j = nlohmann::ordered_json::parse(line, nullptr, false);
        if (j.is_discarded()) throw InputError(s.file, number, "", "not a JSON object");
        return true;
    }
    return false;
}

// Reads the shard's identity, its first line.
void ReadIdentity(Shard& s) {
    std::string line;
    nlohmann::ordered_json j;
    int number = 0;
    if (!NextJson(s, line, j, number)) {
        throw InputError(s.file, 0, "", "empty: a shard begins with its sweep's identity, even one without records");
    }
    s.identity = IdentityFromJson(j, s.file + ":" + std::to_string(number));
}

// Moves the shard to its next record; false at its end.
bool Advance(Shard& s) {
    std::string line;
    nlohmann::ordered_json j;
    int number = 0;
    if (NextJson(s, line, j, number)) {
        if (IsIdentityJson(j)) {
            throw InputError(s.file, number, "",
                             "a second sweep identity: give the shard files themselves, not their concatenation");
        }
        ConfigResult r = ResultFromJson(j, s.file + ":" + std::to_string(number));
        CheckRecord(s.identity, r, s.file, number);
        if (s.any && r.index <= s.result.index) {
            if (r.index == s.result.index) throw InputError(Twice(r.index));
            throw InputError(s.file, number, "",
                             "configuration " + std::to_string(r.index) + " after " + std::to_string(s.result.index) +
                                 ": a shard's records are in index order, as sweep writes them");
        }
        s.any = true;
        s.result = std::move(r);
        s.line = std::move(line);
        return true;
    }
    return false;
}

}  // namespace

void MergeShards(const std::vector<std::string>& files, bool compareMap,
                 const std::function<void(const SweepIdentity&)>& begin,
                 const std::function<void(const ConfigResult&, const std::string& line)>& consume) {
    if (std::count(files.begin(), files.end(), "-") > 1) {
        throw InputError("-", 0, "", "standard input can be given once only");
    }
    std::vector<Shard> shards(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        shards[i].file = files[i];
        shards[i].reader = std::make_unique<LineReader>(files[i], kRecordLimit);
    }
    // Every shard of one sweep, before any record is handed on.
    for (Shard& s : shards) {
        ReadIdentity(s);
        const std::string differs = IdentityDifference(s.identity, shards[0].identity, compareMap);
        if (!differs.empty()) {
            throw InputError(s.file, 0, "",
                             "a shard of another sweep than " + (shards[0].file == "-" ? std::string("standard input") : shards[0].file) + ": " + differs);
        }
    }
    const SweepIdentity& id = shards[0].identity;
    begin(id);
    // A heap of the shards with a record at their head, lowest number on top
    // (ties, a configuration in two shards, by the order the files are given).
    std::vector<size_t> heap;
    auto later = [&shards](size_t a, size_t b) {
        const uint64_t ia = shards[a].result.index, ib = shards[b].result.index;
        return ia != ib ? ia > ib : a > b;
    };
    for (size_t i = 0; i < shards.size(); ++i) {
        if (Advance(shards[i])) heap.push_back(i);
    }
    std::make_heap(heap.begin(), heap.end(), later);

    uint64_t next = 0;  // the configuration due
    uint64_t missing = 0, firstMissing = 0;
    bool seen = false;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        Shard& s = shards[heap.back()];
        const uint64_t index = s.result.index;
        if (seen && index < next) throw InputError(Twice(index));
        if (index > next) {
            if (missing == 0) firstMissing = next;
            missing += index - next;
        }
        if (missing == 0) consume(s.result, s.line);
        seen = true;
        next = index + 1;
        if (Advance(s)) {
            std::push_heap(heap.begin(), heap.end(), later);
        } else {
            heap.pop_back();
        }
    }
    if (!seen) throw InputError("", 0, "", "no records in the files given");
    // The tail: the records say how many configurations the sweep has, so a
    // shard that held only the last ones is missed too.
    if (next < id.configurations) {
        if (missing == 0) firstMissing = next;
        missing += id.configurations - next;
    }
    if (missing) {
        throw InputError("", 0, "", std::to_string(missing) + " of configurations 0.." + std::to_string(id.configurations - 1) +
                                        " have no record (the first: " + std::to_string(firstMissing) +
                                        "); a shard is missing");
    }
}

}  // namespace linkinit::sim
