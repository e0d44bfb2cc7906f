// What a sweep found, gathered from its results (a sweep's own, or the JSON
// Lines of several shards): counts per class and per cause, the fastest and
// slowest option sets, and a map of two dimensions; printed for a terminal
// and as one self-contained HTML page.
//
// The summary does not depend on the order the results arrive in, so that
// shards merged in any order give the same report as one sweep.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/description.hpp"
#include "sweep/sweep.hpp"
#include "sweep/sweep_identity.hpp"

namespace linkinit::sim {

struct SweepSummary {
    uint64_t configurations = 0;
    uint64_t byClass[kConfigClasses] = {};

    struct Cause {
        std::string text;
        ConfigClass cls = ConfigClass::Completed;
        uint64_t count = 0;
        uint64_t firstIndex = 0;  // the configuration the command reproduces: the lowest index
        std::string command;
        std::string rootCause;
    };
    std::map<std::string, Cause> causes;  // by text

    // The causes of one kind (RootCauseOf) and what their configurations
    // have in common.
    struct RootCause {
        std::string id;
        ConfigClass cls = ConfigClass::Completed;
        uint64_t count = 0;
        std::vector<std::optional<uint32_t>> shared;  // per dimension: the value every configuration has
        std::optional<std::string> board;             // the board every configuration is on
        bool boardShared = true;
        std::set<std::string> causes;      // texts
        std::set<std::string> knownLoops;  // ids of the known loops its configurations match
        // By FinishSummary, when the sweep is the full product:
        bool checked = false;
        uint64_t convergingAlike = 0;  // converging configurations with every shared value
        // Per shared value (dimension index, or -1 the board): how many of
        // the configurations end it when that value alone changes (to any
        // other value of the sweep).
        std::vector<std::pair<int, uint64_t>> endsWhenChanged;
    };
    std::map<std::string, RootCause> rootCauses;  // by id
    SweepIdentity identity;
    // Per configuration of a full product, for the neighbour check: 0 it
    // completed at a known speed, else 1 + the index of its root cause in
    // rootCauseOrder.
    std::vector<uint32_t> codes;
    std::vector<std::string> rootCauseOrder;

    struct Ranked {
        double estimateNs = 0;
        uint64_t index = 0;
        int boots = 0;
        uint8_t ratio = 0;
        std::string command;
    };
    std::vector<Ranked> fastest, slowest;  // completed at a known speed, at most kRanked each

    struct Cell {
        uint64_t byClass[kConfigClasses] = {};
        uint64_t count = 0;
        int minBoots = 0, maxBoots = 0;
        double minNs = 0, maxNs = 0;
    };
    std::string mapX, mapY;  // dimension names or kBoardAxis; empty: no such axis
    std::vector<std::string> dimensions;
    std::string title;                    // the sweep's
    std::vector<std::string> boardOrder;  // board files as records name them ("" built-in), in the sweep's order
    // board -> (x value, y value) -> cell; the value on a board axis is 0
    std::map<std::string, std::map<std::pair<uint32_t, uint32_t>, Cell>> cells;
};

inline constexpr size_t kRanked = 5;

// Starts the summary of the sweep `id` names: its title, boards in order,
// dimensions, and the map's axes: `x` and `y` when given (--map), else the
// sweep's own, else the first two dimensions. Throws InputError (key "map")
// for an axis that is neither a dimension nor kBoardAxis.
void BeginSummary(SweepSummary& s, const SweepIdentity& id, const std::string& x = "", const std::string& y = "");
void AddResult(SweepSummary& s, const ConfigResult& r);
// After the last result: the root causes' checks, where the sweep is the
// full product (each configuration's neighbours are in it).
void FinishSummary(SweepSummary& s);

// The known loops a root cause's configurations match, in the table's order.
std::vector<const KnownLoop*> KnownLoopsOf(const SweepSummary::RootCause& c);
// Root causes, most configurations first (ties by id).
std::vector<const SweepSummary::RootCause*> RootCausesByCount(const SweepSummary& s);
// "assumeRequestedSpeed=1 hub0.revision=0x0f linkParamEnable=1", the board first when shared.
std::string SharedValuesText(const SweepSummary& s, const SweepSummary::RootCause& c);
// What the checks found, in a sentence; empty when not checked.
std::string MinimalityText(const SweepSummary& s, const SweepSummary::RootCause& c);

// The largest full product the neighbour check holds in memory (4 bytes a
// configuration, 64 MB here: every sweep under the default size limit); a
// larger sweep or one of samples gets its shared values only.
inline constexpr uint64_t kRootCauseCheckLimit = uint64_t{1} << 24;

// What a board is called on a board axis: its title, or the
// file's base name ("built-in" for the built-in board); a label that two
// boards share is followed by the board file in brackets. `boards` as for
// HtmlReport.
std::map<std::string, std::string> BoardLabels(const SweepSummary& s,
                                               const std::map<std::string, PlatformDescription>& boards);

// Causes, most frequent first (ties by text).
std::vector<const SweepSummary::Cause*> CausesByCount(const SweepSummary& s);
// The class a map cell is coloured by: its configurations' class, or
// "mixed" when they differ.
std::string CellClass(const SweepSummary::Cell& cell);
// A mixed cell's background, by the share of its configurations that did
// not complete: from #fff59d (few) to #ef5350 (all), as "#rrggbb".
std::string MixedShade(const SweepSummary::Cell& cell);

// A map axis holds at most this many rows or columns: more values are
// binned, consecutive values together, so that the page stays small and
// the map fits a screen.
inline constexpr size_t kMapAxisItems = 64;

std::string SummaryText(const SweepSummary& s);

// The page: `boards` maps a board file ("" built-in) to its description,
// for the topology; a board missing from it is drawn as unknown. Without a
// board axis each board has its own map; with one, a single map spans the
// boards, its board axis labelled by BoardLabels.
std::string HtmlReport(const SweepSummary& s, const std::map<std::string, PlatformDescription>& boards);

}  // namespace linkinit::sim
