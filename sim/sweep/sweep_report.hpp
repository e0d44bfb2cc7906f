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
#include <string>
#include <utility>
#include <vector>

#include "board/description.hpp"
#include "sweep/sweep.hpp"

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
    };
    std::map<std::string, Cause> causes;  // by text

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
    // board -> (x value, y value) -> cell; the value on a board axis is 0
    std::map<std::string, std::map<std::pair<uint32_t, uint32_t>, Cell>> cells;
};

inline constexpr size_t kRanked = 5;

// The axes of the map: the names given, or the first two dimensions of the
// first result. Call before the first AddResult. The first AddResult throws
// InputError (key "map") when a name given is neither a dimension of the
// result nor kBoardAxis.
void SetMapAxes(SweepSummary& s, const std::string& x, const std::string& y);
void AddResult(SweepSummary& s, const ConfigResult& r);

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

std::string SummaryText(const SweepSummary& s);

// The page: `boards` maps a board file ("" built-in) to its description,
// for the topology; a board missing from it is drawn as unknown. Without a
// board axis each board has its own map; with one, a single map spans the
// boards, its board axis labelled by BoardLabels.
std::string HtmlReport(const SweepSummary& s, const std::map<std::string, PlatformDescription>& boards,
                       const std::string& title);

}  // namespace linkinit::sim
