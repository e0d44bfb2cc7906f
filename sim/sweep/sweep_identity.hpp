// A sweep's identity: everything that decides its records (each board's
// file and content, the dimensions and their values in order, samples and
// seed, the boot limit, the cost model, the tool's version) and a digest
// of it. Every JSON Lines output of a sweep begins with it, one line, so
// that the shards of one sweep can be told from those of another: a merge
// takes only shards of one identity, and from it the page's title, its map
// and the boards' order, as the whole sweep had them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sweep/sweep.hpp"

namespace linkinit::sim {

struct SweepIdentity {
    struct Board {
        std::string file;    // as records name it: "built-in" for the built-in board
        std::string digest;  // of the file's bytes
    };
    std::string version;  // of linkinit-sim
    std::vector<Board> boards;
    std::vector<SweepDimension> dimensions;
    uint64_t samples = 0;  // 0: the full product
    uint64_t seed = 0;     // of the samples; 0 and not part of the identity without them
    int maxBoots = 8;
    std::vector<std::pair<std::string, double>> cost;  // the sweep's [cost], over each board's own
    uint64_t configurations = 0;
    std::string digest;  // of all of the above
    // How the sweep is shown; not part of the digest.
    std::string title;
    std::string mapX, mapY;  // as the sweep file or --map named them ("" the default)
};

// The digest of a board file's bytes, as 32 hex digits.
std::string ContentDigest(const std::string& bytes);

SweepIdentity IdentityOf(const Sweep& sweep, const std::string& version);
// The digest of the parts that decide the records.
std::string IdentityDigest(const SweepIdentity& id);

// The first line of the JSON Lines ({"sweep": {...}}), and back: throws
// InputError naming `where` for a line that is no identity, or one whose
// digest is not that of its parts (edited by hand).
nlohmann::ordered_json IdentityJson(const SweepIdentity& id);
bool IsIdentityJson(const nlohmann::ordered_json& j);
SweepIdentity IdentityFromJson(const nlohmann::ordered_json& j, const std::string& where);

// What differs between two identities, in words ("seed 2, against 1");
// empty when they are the same sweep shown the same way. `compareMap`
// false leaves the map out (a merge given --map sets its own).
std::string IdentityDifference(const SweepIdentity& a, const SweepIdentity& b, bool compareMap = true);

// A dimension's values as --vary takes them, runs of three or more
// consecutive values as ranges, each value as FormatValue writes it
// ("0x00..0x03,0x20").
std::string ValueListText(const std::string& name, const std::vector<uint32_t>& values);

}  // namespace linkinit::sim
