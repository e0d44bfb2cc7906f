// What a sweep found, gathered from its results, and that as text.
#include "sweep/sweep_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "analysis/cost.hpp"
#include "board/input.hpp"
#include "board/options.hpp"
#include "format/hex.hpp"
#include "sweep/internal.hpp"

namespace linkinit::sim {
using sweep_internal::BoardName;
namespace {

// A linear search by name, since a record keeps its values as (name, value) pairs. A name the
// record lacks gives 0, the same number AddResult uses for a board axis, so a caller can't tell an
// absent dimension from one whose value is 0.
uint32_t ValueOf(const ConfigResult& r, const std::string& name) {
    for (const auto& [n, v] : r.values) {
        if (n == name) return v;
    }
    return 0;
}

// Keeps the kRanked best by `better`, ties by the lower index.
template <typename Better>
void Rank(std::vector<SweepSummary::Ranked>& list, const SweepSummary::Ranked& item, Better better) {
    auto before = [&](const SweepSummary::Ranked& a, const SweepSummary::Ranked& b) {
        if (a.estimateNs != b.estimateNs) return better(a.estimateNs, b.estimateNs);
        return a.index < b.index;
    };
    list.insert(std::upper_bound(list.begin(), list.end(), item, before), item);
    if (list.size() > kRanked) list.pop_back();
}

// Pads on the right and never cuts: text already as wide as the column or wider comes back
// unchanged and pushes the rest of its line along.
std::string Pad(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

std::string PadLeft(const std::string& s, size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

}  // namespace

// Must run before the first AddResult, which reads the axes and `codes` set here, and on a fresh
// summary, since the board and dimension lists are appended to and not cleared.
void BeginSummary(SweepSummary& s, const SweepIdentity& id, const std::string& x, const std::string& y) {
    s.identity = id;
    // Zero means "no root cause", so the array starts out as if every configuration had converged.
    // It stays empty for samples and for sweeps past the limit, and that emptiness is what tells
    // AddResult and FinishSummary to leave the neighbour check out.
    if (id.samples == 0 && id.configurations <= kRootCauseCheckLimit) s.codes.assign(id.configurations, 0);
    s.title = id.title;
    // Records name the built-in board by an empty string, while the identity writes it out; the
    // order list uses the records' form so that it matches the keys of `cells`.
    for (const SweepIdentity::Board& b : id.boards) s.boardOrder.push_back(b.file == "built-in" ? "" : b.file);
    for (const SweepDimension& d : id.dimensions) s.dimensions.push_back(d.name);
    // Giving either axis sets aside both of the sweep's own. The one left out is then filled from
    // the dimensions below: with dimensions a, b and only x = "b", mapY becomes "a".
    s.mapX = x.empty() && y.empty() ? id.mapX : x;
    s.mapY = x.empty() && y.empty() ? id.mapY : y;
    for (const std::string* axis : {&s.mapX, &s.mapY}) {
        if (axis->empty() || *axis == kBoardAxis) continue;
        if (std::find(s.dimensions.begin(), s.dimensions.end(), *axis) == s.dimensions.end()) {
            throw InputError("", 0, "map", *axis + " is not a dimension of the sweep");
        }
    }
    if (s.mapX.empty() && s.dimensions.size() > 0) s.mapX = s.dimensions[0];
    // A sweep of a single dimension keeps mapY empty, and its cells then all have 0 as their y
    // value.
    if (s.mapY.empty() && s.dimensions.size() > 1) {
        for (const std::string& d : s.dimensions) {
            if (d != s.mapX) {
                s.mapY = d;
                break;
            }
        }
    }
}

// Adds one record to every tally. Each figure is a count, a minimum or maximum, or a choice by
// lowest index, so that order of arrival doesn't matter to it; `rootCauseOrder` does follow
// arrival, but it only gives the numbers that `codes` refers back to.
void AddResult(SweepSummary& s, const ConfigResult& r) {
    ++s.configurations;
    if (!r.rootCause.empty()) {
        SweepSummary::RootCause& c = s.rootCauses[r.rootCause];
        if (c.count == 0) {
            c.id = r.rootCause;
            c.cls = r.cls;
            // The first configuration of a root cause proposes all its values as shared, and each
            // later one can only strike out those where it differs. After (1, 0x0f) and (1, 0x10)
            // the first value is still shared and the second is empty; it is never set again, even
            // if 0x0f comes back. Values are compared by position, so records must list them in
            // the dimensions' order.
            for (const auto& [name, value] : r.values) c.shared.emplace_back(value);
            c.board = r.board;
            s.rootCauseOrder.push_back(r.rootCause);
        } else {
            for (size_t d = 0; d < c.shared.size() && d < r.values.size(); ++d) {
                if (c.shared[d] && *c.shared[d] != r.values[d].second) c.shared[d].reset();
            }
            if (c.board && *c.board != r.board) c.board.reset();
        }
        ++c.count;
        if (!r.cause.empty()) c.causes.insert(r.cause);
        if (!r.knownLoop.empty()) c.knownLoops.insert(r.knownLoop);
    }
    if (!s.codes.empty() && r.index < s.codes.size()) {
        uint32_t code = 0;
        if (!r.rootCause.empty()) {
            // The search can't fail, because the block above has already put a new root cause into
            // the order list. Its position plus one is stored, which leaves 0 for configurations
            // without a root cause.
            code = static_cast<uint32_t>(std::find(s.rootCauseOrder.begin(), s.rootCauseOrder.end(), r.rootCause) -
                                         s.rootCauseOrder.begin()) + 1;
        }
        s.codes[r.index] = code;
    }
    ++s.byClass[static_cast<int>(r.cls)];
    if (!r.cause.empty()) {
        SweepSummary::Cause& c = s.causes[r.cause];
        // Class, command and root cause all come from the configuration with the lowest index seen
        // so far, so the command printed for a cause is the same however the shards were merged.
        if (c.count == 0 || r.index < c.firstIndex) {
            c.text = r.cause;
            c.cls = r.cls;
            c.firstIndex = r.index;
            c.command = r.command;
            c.rootCause = r.rootCause;
        }
        ++c.count;
    }
    // Ranked: the runs that end with the links at a known speed (one that
    // completes without one has skipped the work, and is no option set to pick).
    if (r.cls == ConfigClass::Completed && r.ratio != 0) {
        const SweepSummary::Ranked item{r.estimateNs, r.index, r.boots, r.ratio, r.command};
        Rank(s.fastest, item, [](double a, double b) { return a < b; });
        Rank(s.slowest, item, [](double a, double b) { return a > b; });
    }
    const uint32_t x = s.mapX.empty() || s.mapX == kBoardAxis ? 0 : ValueOf(r, s.mapX);
    const uint32_t y = s.mapY.empty() || s.mapY == kBoardAxis ? 0 : ValueOf(r, s.mapY);
    SweepSummary::Cell& cell = s.cells[r.board][{x, y}];
    // A new cell is all zeros, and a minimum of 0 would beat every real value, so the first record
    // sets both ends of each range.
    if (cell.count == 0) {
        cell.minBoots = cell.maxBoots = r.boots;
        cell.minNs = cell.maxNs = r.estimateNs;
    }
    ++cell.count;
    ++cell.byClass[static_cast<int>(r.cls)];
    cell.minBoots = std::min(cell.minBoots, r.boots);
    cell.maxBoots = std::max(cell.maxBoots, r.boots);
    cell.minNs = std::min(cell.minNs, r.estimateNs);
    cell.maxNs = std::max(cell.maxNs, r.estimateNs);
}

std::map<std::string, std::string> BoardLabels(const SweepSummary& s,
                                               const std::map<std::string, PlatformDescription>& boards) {
    std::map<std::string, std::string> labels;
    std::map<std::string, int> uses;
    // Only boards that have results get a label. A file name without a slash is kept whole, as
    // find_last_of then gives npos and npos + 1 wraps to 0; "boards/a.json" becomes "a.json".
    for (const auto& [board, cells] : s.cells) {
        auto it = boards.find(board);
        std::string label;
        if (it != boards.end() && !it->second.title.empty()) {
            label = it->second.title;
        } else {
            label = board.empty() ? "built-in" : board.substr(board.find_last_of('/') + 1);
        }
        ++uses[label];
        labels[board] = label;
    }
    // A second pass is needed because whether a label is shared is known only once every board has
    // been counted; doing it in the first would leave the first of two equal labels without its
    // file.
    for (auto& [board, label] : labels) {
        if (uses[label] > 1) label += " (" + BoardName(board) + ")";
    }
    return labels;
}

// The entries of a map of causes, most configurations first; ties keep the
// map's order, so every run of one sweep lists them alike.
namespace {
// The pointers lead into the map itself, so they hold only as long as the summary lives and its
// entries are not erased.
template <typename Map>
std::vector<const typename Map::mapped_type*> ByCount(const Map& causes) {
    std::vector<const typename Map::mapped_type*> out;
    for (const auto& entry : causes) out.push_back(&entry.second);
    std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->count > b->count; });
    return out;
}
}  // namespace

std::vector<const SweepSummary::Cause*> CausesByCount(const SweepSummary& s) { return ByCount(s.causes); }

// One class covers the whole cell exactly when its counter equals the total. This relies on the
// cell having at least one configuration, as every cell made by AddResult does: with a count of 0
// the first class would match.
std::string CellClass(const SweepSummary::Cell& cell) {
    for (int c = 0; c < kConfigClasses; ++c) {
        if (cell.byClass[c] == cell.count) return ConfigClassName(static_cast<ConfigClass>(c));
    }
    return "mixed";
}

void FinishSummary(SweepSummary& s) {
    // The check needs the code of every neighbour, so it runs only when as many records were added
    // as the product has configurations. Otherwise `checked` stays false and MinimalityText says
    // nothing.
    if (s.codes.empty() || s.configurations != s.codes.size()) return;
    const auto& dims = s.identity.dimensions;
    const size_t n = dims.size();
    // Configuration numbers are the product's mixed-radix numbers: the board
    // outermost, the last dimension fastest.
    std::vector<uint64_t> stride(n + 1, 1);  // stride[n]: the board's
    // Each stride is the product of the sizes of the dimensions after it. With sizes 2 and 3 the
    // strides are 3 and 1, and the board's is 6; configuration 10 is then board 10 / 6 = 1, first
    // value (10 / 3) % 2 = 1 and second value 10 % 3 = 1, and 6 + 3 + 1 gives 10 again.
    for (size_t d = n; d-- > 0;) stride[d] = d + 1 < n ? stride[d + 1] * dims[d + 1].values.size() : 1;
    stride[n] = n ? stride[0] * dims[0].values.size() : 1;
    const uint64_t boards = s.identity.boards.size();
    auto valueIndex = [&](uint64_t index, size_t d) { return (index / stride[d]) % dims[d].values.size(); };
    std::vector<const SweepSummary::RootCause*> byCode;
    // In the order of `rootCauseOrder`, so code k in `codes` belongs to byCode[k - 1].
    for (const std::string& id : s.rootCauseOrder) byCode.push_back(&s.rootCauses.at(id));
    // Whether configuration `index` is past the root cause: a loop, a stop
    // or a fault ends when the run completes; a completion without a known
    // speed when it completes at one.
    auto ends = [&](const SweepSummary::RootCause& c, uint64_t index) {
        const uint32_t code = s.codes[index];
        if (code == 0) return true;
        return c.cls != ConfigClass::Completed && byCode[code - 1]->cls == ConfigClass::Completed;
    };
    for (auto& [id, c] : s.rootCauses) {
        const uint32_t own = static_cast<uint32_t>(std::find(s.rootCauseOrder.begin(), s.rootCauseOrder.end(), id) -
                                                   s.rootCauseOrder.begin()) + 1;
        c.checked = true;
        c.convergingAlike = 0;
        c.endsWhenChanged.clear();
        std::vector<int> sharedDims;
        for (size_t d = 0; d < n; ++d) {
            // A dimension with a single value is shared by the whole sweep and has no neighbour to
            // compare with, so it is left out here, as is the board when there is only one.
            if (c.shared[d] && dims[d].values.size() > 1) sharedDims.push_back(static_cast<int>(d));
        }
        const bool boardKey = c.board && boards > 1;
        size_t boardIndex = 0;
        for (size_t b = 0; b < boards; ++b) {
            if (c.board && (s.identity.boards[b].file == "built-in" ? "" : s.identity.boards[b].file) == *c.board) boardIndex = b;
        }
        // Whether a configuration has every shared value that varies in the sweep, and the shared
        // board. Values that are not shared may be anything.
        auto alike = [&](uint64_t index) {
            if (boardKey && index / stride[n] != boardIndex) return false;
            for (int d : sharedDims) {
                if (dims[d].values[valueIndex(index, d)] != *c.shared[d]) return false;
            }
            return true;
        };
        // One counter per shared dimension, in the order of `sharedDims`, and a last one for the
        // board.
        std::vector<uint64_t> endCount(sharedDims.size() + 1, 0);
        for (uint64_t index = 0; index < s.codes.size(); ++index) {
            if (s.codes[index] != own) {
                // A configuration that ends well in spite of having all the shared values shows
                // that these values alone don't bring the root cause about.
                if (ends(c, index) && alike(index)) ++c.convergingAlike;
                continue;
            }
            // Its neighbours: the same configuration with one shared value changed.
            for (size_t k = 0; k < sharedDims.size(); ++k) {
                const size_t d = static_cast<size_t>(sharedDims[k]);
                const uint64_t at = valueIndex(index, d);
                bool all = true;
                // The change counts for this configuration only if every other value ends the root
                // cause; the first that doesn't stops the loop. The neighbour's number comes from
                // taking out this dimension's digit and putting in j: with stride 3, going from
                // digit 1 to digit 0 turns configuration 10 into 7.
                for (uint64_t j = 0; j < dims[d].values.size() && all; ++j) {
                    if (dims[d].values[j] == *c.shared[d]) continue;
                    all = ends(c, index - at * stride[d] + j * stride[d]);
                }
                endCount[k] += all;
            }
            if (boardKey) {
                const uint64_t b = index / stride[n];
                bool all = true;
                for (uint64_t j = 0; j < boards && all; ++j) {
                    if (j != b) all = ends(c, index - b * stride[n] + j * stride[n]);
                }
                endCount[sharedDims.size()] += all;
            }
        }
        // The board goes first, under -1, which is the order SharedValuesText prints the shared
        // values in.
        if (boardKey) c.endsWhenChanged.emplace_back(-1, endCount[sharedDims.size()]);
        for (size_t k = 0; k < sharedDims.size(); ++k) c.endsWhenChanged.emplace_back(sharedDims[k], endCount[k]);
    }
}

std::vector<const KnownLoop*> KnownLoopsOf(const SweepSummary::RootCause& c) {
    std::vector<const KnownLoop*> out;
    // Walks the table and not the set of ids, which gives the table's order; an id the table
    // doesn't have is passed over.
    for (const KnownLoop& k : KnownLoops()) {
        if (c.knownLoops.count(k.id)) out.push_back(&k);
    }
    return out;
}

std::vector<const SweepSummary::RootCause*> RootCausesByCount(const SweepSummary& s) { return ByCount(s.rootCauses); }

std::string SharedValuesText(const SweepSummary& s, const SweepSummary::RootCause& c) {
    std::string out;
    if (c.board && s.identity.boards.size() > 1) out = "board=" + BoardName(*c.board);
    for (size_t d = 0; d < c.shared.size() && d < s.dimensions.size(); ++d) {
        if (!c.shared[d]) continue;
        // A dimension with one value says nothing about the cause, as every configuration of the
        // sweep has it.
        if (d < s.identity.dimensions.size() && s.identity.dimensions[d].values.size() < 2) continue;  // not varied
        out += (out.empty() ? "" : " ") + s.dimensions[d] + "=" + FormatValue(s.dimensions[d], *c.shared[d]);
    }
    return out.empty() ? "(no value shared by all)" : out;
}

std::string MinimalityText(const SweepSummary& s, const SweepSummary::RootCause& c) {
    if (!c.checked) return "";
    std::string out = c.convergingAlike == 0   ? "no configuration that ends well shares these values"
                      : c.convergingAlike == 1 ? "1 configuration that ends well shares these values too"
                                               : Thousands(c.convergingAlike) +
                                                     " configurations that end well share these values too";
    std::string necessary, partly;
    // With nothing shared that varies there was nothing to change, so minimality must not be
    // claimed from an empty list.
    bool all = !c.endsWhenChanged.empty();
    for (const auto& [d, count] : c.endsWhenChanged) {
        const std::string name = d < 0 ? std::string("board") : s.dimensions[static_cast<size_t>(d)];
        // A shared value is necessary when changing it ended every configuration of the root
        // cause. With 12 configurations and counts of 12 and 5, the first name is listed as ending
        // it and the second as "in 5 of 12"; only when all reach 12 is the set called minimal.
        if (count == c.count) {
            necessary += (necessary.empty() ? "" : ", ") + name;
        } else {
            all = false;
            partly += (partly.empty() ? "" : ", ") + name + " in " + Thousands(count) + " of " + Thousands(c.count);
        }
    }
    if (all) return out + "; minimal: changing any one of them alone ends it";
    if (!necessary.empty()) out += "; changing any one alone ends it: " + necessary;
    if (!partly.empty()) out += "; changing it alone ends it only for some: " + partly;
    return out;
}

std::string SummaryText(const SweepSummary& s) {
    std::string out = s.title + "\nsweep: " + std::to_string(s.configurations) + " configuration" +
                      (s.configurations == 1 ? "" : "s") + " on " + std::to_string(s.cells.size()) + " board" +
                      (s.cells.size() == 1 ? "" : "s") + "\n";
    for (int c = 0; c < kConfigClasses; ++c) {
        if (s.byClass[c]) {
            out += "  " + Pad(ConfigClassName(static_cast<ConfigClass>(c)), 18) + PadLeft(std::to_string(s.byClass[c]), 10) +
                   "\n";
        }
    }
    const auto causes = CausesByCount(s);
    if (!causes.empty()) {
        out += "root causes (count, class, root cause: the values all its configurations share), each with its "
               "causes (count, cause, then a command that reproduces it):\n";
    }
    for (const auto* root : RootCausesByCount(s)) {
        out += "  " + PadLeft(std::to_string(root->count), 8) + "  " + ConfigClassName(root->cls) + "  " + root->id +
               ": " + SharedValuesText(s, *root) + "\n";
        if (const std::string m = MinimalityText(s, *root); !m.empty()) out += "            " + m + "\n";
        for (const KnownLoop* k : KnownLoopsOf(*root)) {
            out += "            known loop " + std::string(k->id) + " (linkinit-sim sweep --known-loops); ends with " +
                   k->ends + "\n";
        }
        // Going through the causes already sorted by count and picking out those of this root
        // cause keeps each group in the same order without sorting again.
        for (const auto* c : causes) {
            if (c->rootCause != root->id) continue;
            out += "    " + PadLeft(std::to_string(c->count), 10) + "  " + ConfigClassName(c->cls) + "  " + c->text + "\n";
            out += "                " + c->command + "\n";
        }
    }
    auto ranked = [&out](const char* title, const std::vector<SweepSummary::Ranked>& list) {
        if (list.empty()) return;
        out += std::string(title) + " (estimated boot time, boots, ratio):\n";
        for (const auto& r : list) {
            out += "  " + PadLeft(FormatDuration(r.estimateNs), 9) + "  " + std::to_string(r.boots) + " boots  ratio " +
                   std::to_string(r.ratio) + "  " + r.command + "\n";
        }
    };
    ranked("fastest", s.fastest);
    ranked("slowest", s.slowest);
    return out;
}


}  // namespace linkinit::sim
