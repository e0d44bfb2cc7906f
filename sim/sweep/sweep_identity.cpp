/*
 * Turns a prepared sweep into a record of what decides its results, hashes that record, writes it
 * as JSON, reads it back and explains how two such records differ. One helper builds the deciding
 * parts in a fixed JSON form; both the digest and the written line come from it, so what is hashed
 * is also what is stored. Reading rebuilds the identity from the line and recomputes the digest,
 * so value lists must come out as the same text after a round trip. Title and map travel with the
 * identity but stay outside the digest.
 */
#include "sweep/sweep_identity.hpp"

#include <cstdio>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "board/input.hpp"
#include "board/options.hpp"
#include "format/hex.hpp"

namespace linkinit::sim {
namespace {

std::string Hex128(const XXH128_hash_t& h) { return HexDigits(h.high64, 16) + HexDigits(h.low64, 16); }

// The parts that decide the records, in a fixed form: the digest is of this.
nlohmann::ordered_json DecidingParts(const SweepIdentity& id) {
    using nlohmann::ordered_json;
    // The digest is taken over the dumped text and ordered_json keeps insertion order, so moving,
    // renaming or adding a key here changes every digest, and identities already written would no
    // longer verify.
    ordered_json boards = ordered_json::array();
    for (const auto& b : id.boards) boards.push_back({{"file", b.file}, {"digest", b.digest}});
    ordered_json dims = ordered_json::array();
    // Values go in as list text, so reading must restore values that format to the same text
    // again.
    for (const auto& d : id.dimensions) dims.push_back({{"name", d.name}, {"values", ValueListText(d.name, d.values)}});
    ordered_json cost = ordered_json::object();
    for (const auto& [key, value] : id.cost) cost[key] = value;
    ordered_json j = {{"version", id.version}, {"configurations", id.configurations}, {"boards", boards},
                      {"dimensions", dims}, {"samples", id.samples}};
    // Left out for a full product, where the seed picks nothing, so a seed cannot make two equal
    // products look different.
    if (id.samples) j["seed"] = id.seed;
    j["maxBoots"] = id.maxBoots;
    j["cost"] = cost;
    return j;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

// Ignores id.digest, the title and the map, so it can be called both to fill the digest in and to
// check one that was read.
std::string IdentityDigest(const SweepIdentity& id) {
    const std::string text = DecidingParts(id).dump();
    return Hex128(XXH3_128bits(text.data(), text.size()));
}

std::string ContentDigest(const std::string& bytes) { return Hex128(XXH3_128bits(bytes.data(), bytes.size())); }

std::string ValueListText(const std::string& name, const std::vector<uint32_t>& values) {
    std::string out;
    // Values keep their order and are not sorted, since order decides the configuration numbers.
    // Written in decimal, 0,1,2,3,32 gives k = 3 at i = 0, so "0..3", then i = 4 adds ",32".
    for (size_t i = 0; i < values.size();) {
        size_t k = i;
        while (k + 1 < values.size() && values[k + 1] == values[k] + 1) ++k;
        if (!out.empty()) out += ",";
        // A difference of 2 means three values. For the pair 4,5 it is 1, so 4 is written alone
        // and 5 starts the next round: "4,5".
        if (k - i >= 2) {
            out += FormatValue(name, values[i]) + ".." + FormatValue(name, values[k]);
            i = k + 1;
        } else {
            out += FormatValue(name, values[i]);
            ++i;
        }
    }
    return out;
}

SweepIdentity IdentityOf(const Sweep& sweep, const std::string& version) {
    SweepIdentity id;
    id.version = version;
    // boardFiles and boardDigests run in parallel: entry b of each describes the same board.
    for (size_t b = 0; b < sweep.plan.boardFiles.size(); ++b) {
        const std::string& f = sweep.plan.boardFiles[b];
        id.boards.push_back({f.empty() ? "built-in" : f, sweep.boardDigests[b]});
    }
    id.dimensions = sweep.plan.dimensions;
    id.samples = sweep.plan.samples;
    id.seed = sweep.plan.samples ? sweep.plan.seed : 0;
    id.maxBoots = sweep.plan.maxBoots;
    id.cost = sweep.plan.cost;
    id.configurations = sweep.Count();
    // Has to follow every assignment to a deciding field; the title and map set below do not
    // affect it.
    id.digest = IdentityDigest(id);
    id.title = sweep.title;
    id.mapX = sweep.plan.mapX;
    id.mapY = sweep.plan.mapY;
    return id;
}

nlohmann::ordered_json IdentityJson(const SweepIdentity& id) {
    nlohmann::ordered_json parts = DecidingParts(id);
    nlohmann::ordered_json j = {{"id", id.digest}};
    // The parts follow the id at the same level, in the order they were hashed.
    for (auto& [key, value] : parts.items()) j[key] = value;
    j["title"] = id.title;
    j["map"] = {{"x", id.mapX}, {"y", id.mapY}};
    return {{"sweep", j}};
}

bool IsIdentityJson(const nlohmann::ordered_json& j) {
    // The size test keeps out an object that has other fields beside "sweep". The key must be
    // known to exist before the const lookup, which is undefined for a missing one.
    return j.is_object() && j.size() == 1 && j.contains("sweep") && j["sweep"].is_object();
}

SweepIdentity IdentityFromJson(const nlohmann::ordered_json& j, const std::string& where) {
    if (!IsIdentityJson(j)) {
        throw InputError(where, 0, "",
                         "no sweep identity before the records (a shard written before shards carried one, or not a "
                         "shard): run the sweep again");
    }
    SweepIdentity id;
    // A field by name, refused by its name when missing or of another type.
    const auto field = [&where](const nlohmann::ordered_json& o, const char* key, const char* path) -> const nlohmann::ordered_json& {
        // Checked before the lookup for the same reason; the path lets the message name a nested
        // field.
        if (!o.is_object() || !o.contains(key)) throw InputError(where, 0, path, "missing from the sweep identity");
        return o[key];
    };
    try {
        const auto& s = j.at("sweep");
        id.digest = field(s, "id", "sweep.id").get<std::string>();
        id.version = field(s, "version", "sweep.version").get<std::string>();
        id.configurations = field(s, "configurations", "sweep.configurations").get<uint64_t>();
        for (const auto& b : field(s, "boards", "sweep.boards")) {
            id.boards.push_back({field(b, "file", "sweep.boards[].file").get<std::string>(),
                                 field(b, "digest", "sweep.boards[].digest").get<std::string>()});
        }
        for (const auto& d : field(s, "dimensions", "sweep.dimensions")) {
            const std::string name = field(d, "name", "sweep.dimensions[].name").get<std::string>();
            // Rebuilds the "NAME=LIST" form, so ranges are expanded by the parser that --vary
            // uses.
            id.dimensions.push_back(ParseVary(name + "=" + field(d, "values", "sweep.dimensions[].values").get<std::string>()));
        }
        id.samples = field(s, "samples", "sweep.samples").get<uint64_t>();
        // Without samples the seed stays 0, the value IdentityOf gives it.
        if (id.samples) id.seed = field(s, "seed", "sweep.seed").get<uint64_t>();
        id.maxBoots = field(s, "maxBoots", "sweep.maxBoots").get<int>();
        for (const auto& [key, value] : field(s, "cost", "sweep.cost").items()) id.cost.emplace_back(key, value.get<double>());
        id.title = field(s, "title", "sweep.title").get<std::string>();
        const auto& map = field(s, "map", "sweep.map");
        id.mapX = field(map, "x", "sweep.map.x").get<std::string>();
        id.mapY = field(map, "y", "sweep.map.y").get<std::string>();
    } catch (const nlohmann::json::type_error&) {
        // type_error derives from json::exception, so it has to be caught first to get its own
        // message.
        throw InputError(where, 0, "sweep", "not a sweep identity: a field of the wrong type");
    } catch (const nlohmann::json::exception&) {
        throw InputError(where, 0, "sweep", "not a sweep identity");
    } catch (const InputError& e) {
        // Errors from the field lookup already name this place and pass unchanged; one from
        // ParseVary names "--vary" and is reworded to point at the identity.
        if (e.file() == where) throw;
        throw InputError(where, 0, "sweep", "not a sweep identity: " + e.message());
    }
    // Catches a changed deciding part as well as a changed id; an altered title or map does not
    // show here.
    if (IdentityDigest(id) != id.digest) {
        throw InputError(where, 0, "sweep.id", "the identity's digest is not that of its parts (the line was edited)");
    }
    return id;
}

std::string IdentityDifference(const SweepIdentity& a, const SweepIdentity& b, bool compareMap) {
    std::vector<std::string> out;
    auto differ = [&out](const std::string& what, const std::string& x, const std::string& y) {
        if (x != y) out.push_back(what + " " + x + ", against " + y);
    };
    differ("linkinit-sim version", a.version, b.version);
    // Boards are compared by position, so with unequal counts only the counts are reported. The
    // same boards in another order do differ.
    if (a.boards.size() != b.boards.size()) {
        differ("board count", std::to_string(a.boards.size()), std::to_string(b.boards.size()));
    } else {
        for (size_t i = 0; i < a.boards.size(); ++i) {
            if (a.boards[i].file != b.boards[i].file) {
                differ("board " + std::to_string(i + 1), a.boards[i].file, b.boards[i].file);
            } else if (a.boards[i].digest != b.boards[i].digest) {
                out.push_back("board " + a.boards[i].file + " has other content (the file changed between the runs)");
            }
        }
    }
    auto names = [](const SweepIdentity& id) {
        std::string s;
        for (const auto& d : id.dimensions) s += (s.empty() ? "" : ", ") + d.name;
        return s.empty() ? std::string("none") : s;
    };
    // Values are compared pairwise only once the names agree in order.
    if (names(a) != names(b)) {
        differ("dimensions", names(a), names(b));
    } else {
        for (size_t i = 0; i < a.dimensions.size(); ++i) {
            differ(a.dimensions[i].name + " values", ValueListText(a.dimensions[i].name, a.dimensions[i].values),
                   ValueListText(b.dimensions[i].name, b.dimensions[i].values));
        }
    }
    differ("samples", std::to_string(a.samples), std::to_string(b.samples));
    differ("size", std::to_string(a.configurations), std::to_string(b.configurations));
    // If just one side is sampled, the samples entry already tells them apart.
    if (a.samples && b.samples) differ("seed", std::to_string(a.seed), std::to_string(b.seed));
    differ("boot limit", std::to_string(a.maxBoots), std::to_string(b.maxBoots));
    auto cost = [](const SweepIdentity& id) {
        std::string s;
        for (const auto& [k, v] : id.cost) {
            char buf[64];
            // 17 significant digits keep any two different doubles apart in the text.
            std::snprintf(buf, sizeof buf, "%.17g", v);
            s += (s.empty() ? "" : ", ") + k + "=" + buf;
        }
        return s.empty() ? std::string("the boards' own") : s;
    };
    differ("cost model", cost(a), cost(b));
    // A fallback for digests that differ although no part compared above does.
    if (out.empty() && a.digest != b.digest) out.push_back("digest " + a.digest + ", against " + b.digest);
    // Presentation is compared only when the sweeps are otherwise the same, so a title never
    // clutters a real difference.
    if (out.empty()) {
        differ("title", Quoted(a.title), Quoted(b.title));
        if (compareMap) differ("map", a.mapX + "," + a.mapY, b.mapX + "," + b.mapY);
    }
    std::string text;
    for (const std::string& s : out) text += (text.empty() ? "" : "; ") + s;
    return text;
}

}  // namespace linkinit::sim
