/*
 * Merges the shards with a heap that holds the number of each shard having a record at its head.
 * Advance reads, parses and checks a shard's next record; MergeShards takes the shard with the
 * lowest configuration, hands its record on, advances it and puts it back until all are at their
 * end. Since order within a file is checked by Advance, comparing each record with the
 * configuration due is enough to find duplicates and gaps between files.
 */
#include "sweep_merge.hpp"

#include <algorithm>
#include <memory>

#include "input.hpp"

namespace linkinit::sim {
namespace {

std::string Twice(uint64_t index) {
    return "configuration " + std::to_string(index) + " is in more than one record (the same shard given twice?)";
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
bool Advance(Shard& s) {
    std::string line;
    while (s.reader->Next(line)) {
        if (line.empty()) continue;
        const int number = s.reader->lineNumber();
        const nlohmann::ordered_json j = nlohmann::ordered_json::parse(line, nullptr, false);
        if (j.is_discarded()) throw InputError(s.file, number, "", "not a JSON object");
        ConfigResult r = ResultFromJson(j, s.file + ":" + std::to_string(number));
        // `any` guards the first record, which has nothing before it: compared with the default
        // result, a legitimate first index could be turned down.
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
    // The standard heap puts the greatest element on top, so "greater" here means later: of shards
    // at 4 and 7, the one at 4 comes out first.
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
        // With 0 handed on and 3 next, the configuration due is 1: firstMissing becomes 1 and
        // missing grows by 2, for 1 and 2.
        if (index > next) {
            if (missing == 0) firstMissing = next;
            missing += index - next;
        }
        if (missing == 0) consume(s.result, s.line);
        seen = true;
        next = index + 1;
        // pop_heap has moved this shard to the back, outside the heap, so its record can change
        // without upsetting the order of the rest.
        if (Advance(s)) {
            std::push_heap(heap.begin(), heap.end(), later);
        } else {
            heap.pop_back();
        }
    }
    if (!seen) throw InputError("", 0, "", "no records in the files given");
    if (missing) {
        throw InputError("", 0, "", std::to_string(missing) + " of configurations 0.." + std::to_string(next - 1) +
                                        " have no record (the first: " + std::to_string(firstMissing) +
                                        "); a shard is missing");
    }
}

}  // namespace linkinit::sim
