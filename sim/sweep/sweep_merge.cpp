#include "sweep/sweep_merge.hpp"

#include <algorithm>
#include <memory>

#include "board/input.hpp"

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

// The first record read: every other must come from the same sweep, with
// the same size and the same dimensions in the same order. Records of two
// sweeps with complementary numbers would otherwise merge into one whose
// CSV columns and map mix the dimensions.
struct Reference {
    bool set = false;
    std::string where;
    uint64_t configurations = 0;
    std::vector<std::string> names;
};

void CheckSameSweep(Reference& ref, const ConfigResult& r, const std::string& file, int line) {
    if (!ref.set) {
        ref = Reference{true, file + ":" + std::to_string(line), r.configurations, {}};
        for (const auto& [name, value] : r.values) ref.names.push_back(name);
        return;
    }
    const bool sameNames =
        std::equal(r.values.begin(), r.values.end(), ref.names.begin(), ref.names.end(),
                   [](const std::pair<std::string, uint32_t>& v, const std::string& name) { return v.first == name; });
    if (!sameNames) {
        std::vector<std::string> names;
        for (const auto& [name, value] : r.values) names.push_back(name);
        throw InputError(file, line, "",
                         "a record of another sweep: dimensions " + Join(names) + ", against " + Join(ref.names) +
                             " at " + ref.where);
    }
    if (r.configurations != ref.configurations) {
        throw InputError(file, line, "",
                         "a record of another sweep: " + std::to_string(r.configurations) + " configurations, against " +
                             std::to_string(ref.configurations) + " at " + ref.where);
    }
}

// One shard: its reader and the record at its head.
struct Shard {
    std::string file;
    std::unique_ptr<LineReader> reader;
    std::string line;
    ConfigResult result;
    bool any = false;  // a record was read before this one
};

// Moves the shard to its next record; false at its end.
bool Advance(Shard& s, Reference& ref) {
    std::string line;
    while (s.reader->Next(line)) {
        if (line.empty()) continue;
        const int number = s.reader->lineNumber();
        const nlohmann::ordered_json j = nlohmann::ordered_json::parse(line, nullptr, false);
        if (j.is_discarded()) throw InputError(s.file, number, "", "not a JSON object");
        ConfigResult r = ResultFromJson(j, s.file + ":" + std::to_string(number));
        CheckSameSweep(ref, r, s.file, number);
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

void MergeShards(const std::vector<std::string>& files,
                 const std::function<void(const ConfigResult&, const std::string& line)>& consume) {
    if (std::count(files.begin(), files.end(), "-") > 1) {
        throw InputError("-", 0, "", "standard input can be given once only");
    }
    std::vector<Shard> shards(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        shards[i].file = files[i];
        shards[i].reader = std::make_unique<LineReader>(files[i], kRecordLimit);
    }
    // A heap of the shards with a record at their head, lowest number on top
    // (ties, a configuration in two shards, by the order the files are given).
    std::vector<size_t> heap;
    Reference ref;
    auto later = [&shards](size_t a, size_t b) {
        const uint64_t ia = shards[a].result.index, ib = shards[b].result.index;
        return ia != ib ? ia > ib : a > b;
    };
    for (size_t i = 0; i < shards.size(); ++i) {
        if (Advance(shards[i], ref)) heap.push_back(i);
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
        if (Advance(s, ref)) {
            std::push_heap(heap.begin(), heap.end(), later);
        } else {
            heap.pop_back();
        }
    }
    if (!seen) throw InputError("", 0, "", "no records in the files given");
    // The tail: the records say how many configurations the sweep has, so a
    // shard that held only the last ones is missed too.
    if (next < ref.configurations) {
        if (missing == 0) firstMissing = next;
        missing += ref.configurations - next;
    }
    if (missing) {
        throw InputError("", 0, "", std::to_string(missing) + " of configurations 0.." + std::to_string(ref.configurations - 1) +
                                        " have no record (the first: " + std::to_string(firstMissing) +
                                        "); a shard is missing");
    }
}

}  // namespace linkinit::sim
