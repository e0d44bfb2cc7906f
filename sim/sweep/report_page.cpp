// A sweep's summary as one self-contained HTML page: totals, the map of two
// dimensions, the causes and the board's topology.
#include <cmath>
#include <cstdio>
#include <set>

#include "analysis/cost.hpp"
#include "board/options.hpp"
#include "format/hex.hpp"
#include "sweep/internal.hpp"
#include "sweep/sweep_report.hpp"

namespace linkinit::sim {
using sweep_internal::BoardName;
namespace {

// Builds the whole page as one string, with its style and drawings inline, so it needs no other
// file to display. HtmlReport appends the sections in reading order and calls TopologySvg for each
// board it has a description of, and MapTable for the maps. MapTable takes its rows and columns
// from AxisItems, merges the summary's cells into a grid with AddCell, and only then writes the
// table. Escape replaces the five characters that could end a text or a quoted attribute, so its
// result fits both places.
std::string Escape(const std::string& s) {
    std::string out;
    for (char ch : s) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += ch;
        }
    }
    return out;
}


// "1 boot", "2-8 boots"
std::string BootRange(int lo, int hi) {
    if (lo == hi) return std::to_string(lo) + (lo == 1 ? " boot" : " boots");
    return std::to_string(lo) + "-" + std::to_string(hi) + " boots";
}

std::string DurationRange(double lo, double hi) {
    // Comparing doubles exactly works here because AddCell copies the bounds with min and max and
    // never recomputes them.
    return lo == hi ? FormatDuration(lo) : FormatDuration(lo) + " - " + FormatDuration(hi);
}

// The board as boxes and lines: sockets above, hubs below; each link named
// at its middle with its ratio range, each end with its port.
std::string TopologySvg(const PlatformDescription& p) {
    struct Pos {
        int x, y;
    };
    // Indexed by node number: 0 and 1 are the upper row, 2 and 3 the lower. With the box size
    // below, the centres are (120, 58), (560, 58), (120, 258) and (560, 258).
    const Pos at[kNodeCount] = {{40, 30}, {480, 30}, {40, 230}, {480, 230}};
    constexpr int kW = 160, kH = 56;
    std::string svg = "<svg class=\"topology\" xmlns=\"http://www.w3.org/2000/svg\" width=\"680\" height=\"320\" "
                      "viewBox=\"0 0 680 320\">";
    // Links run from centre to centre; the boxes, drawn later, cover the parts of the lines inside
    // them.
    auto centre = [&](int n) { return Pos{at[n].x + kW / 2, at[n].y + kH / 2}; };
    for (size_t i = 0; i < p.links.size(); ++i) {
        const LinkDescription& l = p.links[i];
        Pos a = centre(l.ends[0].node), b = centre(l.ends[1].node);
        if (a.y == b.y) {  // side by side: below the boxes' middle, apart from a second such link
            // Links with an odd index move 12 down, from y 58 to 70 in the upper row. The other
            // end takes the same y, so the line stays level.
            a.y += 12 * static_cast<int>(i % 2);
            b.y = a.y;
        } else if (a.x == b.x) {
            // The same for a vertical link, 24 to the right: x 120 becomes 144. Diagonal links are
            // not moved.
            a.x += 24 * static_cast<int>(i % 2);
            b.x = a.x;
        }
        char line[768];
        // The arguments must follow the placeholders one for one. The link's label sits 6 above
        // the middle, and each port's label three tenths of the way in from its own end: between x
        // 120 and 560 that is 252 and 428. A text longer than the buffer would be cut off and
        // leave a tag open, so a longer format needs a larger buffer.
        std::snprintf(line, sizeof line,
                      "<line class=\"link%s\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"%s\" stroke-width=\"3\"%s/>"
                      "<text x=\"%d\" y=\"%d\" font-size=\"12\" text-anchor=\"middle\" fill=\"#1a237e\">link[%zu] "
                      "ratio %d-%d%s</text>"
                      "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"middle\">port%d</text>"
                      "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"middle\">port%d</text>",
                      l.up ? "" : " down", a.x, a.y, b.x, b.y, l.up ? "#37474f" : "#e53935",
                      l.up ? "" : " stroke-dasharray=\"6 4\"", (a.x + b.x) / 2, (a.y + b.y) / 2 - 6, i, l.ratioMin,
                      l.ratioMax, l.up ? "" : " (down)", a.x + (b.x - a.x) * 3 / 10, a.y + (b.y - a.y) * 3 / 10 + 14,
                      l.ends[0].port, b.x + (a.x - b.x) * 3 / 10, b.y + (a.y - b.y) * 3 / 10 + 14, l.ends[1].port);
        svg += line;
    }
    // After the links, because SVG paints in document order and the boxes must lie on top of the
    // line ends.
    for (int n = 0; n < kNodeCount; ++n) {
        if (!p.nodes[n].present) continue;
        const NodeDescription& node = p.nodes[n];
        std::string detail = "revision " + Hex(node.revision, 2);
        // Only hubs show a ratio, worked out from the frequency field; a socket's box has its
        // revision alone.
        if (!NodeIsSocketIndex(n)) detail += ", ratio " + std::to_string(RatioOfHubField(node.frequency));
        char box[640];
        std::snprintf(box, sizeof box,
                      "<rect class=\"node\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" rx=\"6\" fill=\"#eceff1\" "
                      "stroke=\"#263238\"/><text x=\"%d\" y=\"%d\" font-size=\"14\" text-anchor=\"middle\" "
                      "font-weight=\"bold\">%s</text><text x=\"%d\" y=\"%d\" font-size=\"11\" "
                      "text-anchor=\"middle\">%s</text>",
                      at[n].x, at[n].y, kW, kH, at[n].x + kW / 2, at[n].y + 22, kNodeNames[n], at[n].x + kW / 2,
                      at[n].y + 42, detail.c_str());
        svg += box;
    }
    return svg + "</svg>";
}

// One row or column of the map: a value of a dimension, a bin of
// consecutive values, or a board.
struct AxisItem {
    std::string header;  // shown
    std::string data;    // the data-x / data-y attribute: the value ("lo..hi" a bin), or the board as records name it
    std::string board;   // on a board axis
    // Both ends are included. Board items leave both at 0, so MapTable never takes a board axis
    // for a binned one.
    uint32_t lo = 0, hi = 0;  // on a dimension: the values it holds
};

// The items of one axis: the boards (in order) for a board axis, else the
// values the cells hold, binned when there are more than kMapAxisItems.
std::vector<AxisItem> AxisItems(const std::string& name, bool isX, const std::vector<std::string>& boards,
                                const std::vector<const std::map<std::pair<uint32_t, uint32_t>, SweepSummary::Cell>*>& cells,
                                const std::map<std::string, std::string>& labels) {
    std::vector<AxisItem> items;
    if (name == kBoardAxis) {
        // Items keep the order of `boards`, which MapTable relies on when it uses a board's
        // position as its row or column. A board without a label makes at() throw.
        for (const std::string& b : boards) items.push_back(AxisItem{labels.at(b), BoardName(b), b, 0, 0});
        return items;
    }
    // Collects the values of all the maps given, so boards that share a table share its axis. The
    // set also drops repeats and sorts, and ItemOf's binary search needs the sorted order.
    std::set<uint32_t> set;
    for (const auto* m : cells) {
        for (const auto& [xy, cell] : *m) set.insert(isX ? xy.first : xy.second);
    }
    const std::vector<uint32_t> values(set.begin(), set.end());
    // Values per item, rounded up. Were the limit 40, 100 values would give 139 / 40 = 3 each and
    // so 34 items, the last holding a single value. It is 0 only without values, when the loop
    // doesn't run.
    const size_t per = (values.size() + kMapAxisItems - 1) / kMapAxisItems;
    for (size_t i = 0; i < values.size(); i += std::max<size_t>(per, 1)) {
        // A bin takes neighbours among the values present, not an equal stretch of numbers: 1, 2,
        // 3 and 50 in pairs give 1..2 and 3..50. The min stops a short last bin at the end of the
        // list.
        const uint32_t lo = values[i], hi = values[std::min(values.size(), i + per) - 1];
        AxisItem item{FormatValue(name, lo), std::to_string(lo), "", lo, hi};
        if (hi != lo) {
            item.header += ".." + FormatValue(name, hi);
            item.data += ".." + std::to_string(hi);
        }
        items.push_back(item);
    }
    return items;
}

// The item of `items` (values in order) that holds value v.
size_t ItemOf(const std::vector<AxisItem>& items, uint32_t v) {
    // Finds the first item that starts above v and steps back one: with items starting at 1, 4 and
    // 9, the value 5 finds the third and returns index 1. v must not lie below the first item, or
    // the subtraction wraps; MapTable keeps to this by building the axes from the same cells it
    // then places.
    auto it = std::upper_bound(items.begin(), items.end(), v, [](uint32_t x, const AxisItem& a) { return x < a.lo; });
    return static_cast<size_t>(it - items.begin()) - 1;
}

void AddCell(SweepSummary::Cell& into, const SweepSummary::Cell& c) {
    // The first cell is copied whole, since the minimums of a cell with no configurations are not
    // results and must not take part in std::min.
    if (into.count == 0) {
        into = c;
        return;
    }
    for (int k = 0; k < kConfigClasses; ++k) into.byClass[k] += c.byClass[k];
    into.count += c.count;
    into.minBoots = std::min(into.minBoots, c.minBoots);
    into.maxBoots = std::max(into.maxBoots, c.maxBoots);
    into.minNs = std::min(into.minNs, c.minNs);
    into.maxNs = std::max(into.maxNs, c.maxNs);
}

// What a uniform cell of a compact map writes for its class.
const char* ShortClass(const std::string& cls) {
    // The caption in MapTable and the legend in HtmlReport spell out these short forms, so a
    // change here belongs there too. A mixed cell doesn't get this far: MapTable writes its
    // percentage instead.
    if (cls == "completed") return "ok";
    if (cls == "stopped") return "st";
    if (cls == "fatal") return "F";
    if (cls == "did-not-converge") return "L";
    if (cls == "aborted") return "ab";
    return "inv";
}

// A map more than this many columns wide has small cells: a short class
// or the failed share, the rest in the cell's tooltip.
constexpr size_t kFullCellColumns = 16;

// A map table: `board` is the board of every cell when neither axis is the board.
std::string MapTable(const SweepSummary& s, const std::string& board, const std::vector<std::string>& boards,
                     const std::map<std::string, std::string>& labels) {
    const bool xBoard = s.mapX == kBoardAxis, yBoard = s.mapY == kBoardAxis;
    std::vector<const std::map<std::pair<uint32_t, uint32_t>, SweepSummary::Cell>*> cells;
    std::vector<std::string> cellBoards;  // of each entry of cells
    if (xBoard || yBoard) {
        // The two vectors run in parallel: cellBoards[m] is the board of cells[m]. With a board
        // axis every board goes into one table, otherwise only the board asked for. at() throws
        // for a board without cells, which HtmlReport's list leaves out.
        for (const std::string& b : boards) cells.push_back(&s.cells.at(b)), cellBoards.push_back(b);
    } else {
        cells.push_back(&s.cells.at(board)), cellBoards.push_back(board);
    }
    const std::vector<AxisItem> xs = AxisItems(s.mapX, true, boards, cells, labels);
    const std::vector<AxisItem> ys = AxisItems(s.mapY, false, boards, cells, labels);
    // Every cell of the records into its row and column.
    std::vector<SweepSummary::Cell> grid(xs.size() * ys.size());
    std::map<std::string, size_t> boardItem;
    // A board's position in `boards` is also its row or column, as AxisItems keeps that order.
    for (size_t i = 0; i < boards.size(); ++i) boardItem[boards[i]] = i;
    for (size_t m = 0; m < cells.size(); ++m) {
        for (const auto& [xy, cell] : *cells[m]) {
            const size_t x = xBoard ? boardItem.at(cellBoards[m]) : ItemOf(xs, xy.first);
            const size_t y = yBoard ? boardItem.at(cellBoards[m]) : ItemOf(ys, xy.second);
            if (xBoard && yBoard && x != y) continue;
            // The grid is stored row by row: with 5 columns, row 2 and column 3 is entry 13.
            // Several cells can land in one entry, when values are binned or when a board axis
            // leaves out the other dimension, and AddCell merges them.
            AddCell(grid[y * xs.size() + x], cell);
        }
    }
    const bool compact = xs.size() > kFullCellColumns;
    // Looking at the first item is enough: bins are filled from the front and only the last can be
    // short, so if any item holds several values, the first does.
    const bool binned = (!xs.empty() && xs.front().lo != xs.front().hi) || (!ys.empty() && ys.front().lo != ys.front().hi);
    const std::string xName = s.mapX.empty() ? "(none)" : s.mapX;
    const std::string yName = s.mapY.empty() ? "(none)" : s.mapY;
    std::string h = std::string("<table class=\"map") + (compact ? " compact" : "") + "\"><caption>rows: " +
                    Escape(yName) + ", columns: " + Escape(xName) + "; each cell: " +
                    (compact ? "its class (ok, st, F, L, ab, inv: see the legend) or, when mixed, the share that "
                               "failed; details in its tooltip"
                             : "its configurations' class, boots and estimated boot time; a mixed cell the count "
                               "that failed, shaded by it") +
                    (binned ? "; more values than fit are binned, each row or column a range of them" : "") +
                    "</caption>\n<tr><th>" + Escape(yName) + " \\ " + Escape(xName) + "</th>";
    auto header = [](const AxisItem& item) {
        // The tooltip gives the plain value or board name, and only where the shown header differs
        // from it.
        return item.data == item.header ? "<th>" + Escape(item.header) + "</th>"
                                        : "<th title=\"" + Escape(item.data) + "\">" + Escape(item.header) + "</th>";
    };
    for (const AxisItem& x : xs) h += header(x);
    h += "</tr>\n";
    for (size_t yi = 0; yi < ys.size(); ++yi) {
        h += "<tr>" + header(ys[yi]);
        for (size_t xi = 0; xi < xs.size(); ++xi) {
            const SweepSummary::Cell& c = grid[yi * xs.size() + xi];
            // A combination without results stays blank and without a class. Skipping it here also
            // keeps the percentage below from dividing by zero.
            if (c.count == 0) {
                h += "<td></td>";
                continue;
            }
            const std::string cls = CellClass(c);
            std::string counts;
            for (int k = 0; k < kConfigClasses; ++k) {
                if (c.byClass[k]) {
                    counts += (counts.empty() ? "" : ", ") + std::to_string(c.byClass[k]) + " " +
                              ConfigClassName(static_cast<ConfigClass>(k));
                }
            }
            // Failed means everything but completed, stopped and invalid included: 6 completed, 1
            // stopped and 1 fatal read "2 of 8 failed", or 25% in a small cell.
            const uint64_t failed = c.count - c.byClass[static_cast<int>(ConfigClass::Completed)];
            const std::string failedText = std::to_string(failed) + " of " + std::to_string(c.count) + " failed";
            const std::string tip = (cls == "mixed" ? failedText + ": " : "") + counts + "; " +
                                    BootRange(c.minBoots, c.maxBoots) + "; " + DurationRange(c.minNs, c.maxNs);
            // The class name doubles as the CSS class. The data attributes hold the plain axis
            // values, not the formatted headers, so a cell can be matched to its records.
            h += "<td class=\"cell " + cls + "\" data-x=\"" + Escape(xs[xi].data) + "\" data-y=\"" +
                 Escape(ys[yi].data) + "\"";
            // An inline style wins over the .mixed rule of the style sheet, which gives one fixed
            // colour.
            if (cls == "mixed") h += " style=\"background:" + MixedShade(c) + "\"";
            h += " title=\"" + Escape(tip) + "\">";
            if (compact) {
                char pct[16];
                // Rounded to whole percent, so 1 failure in 1000 shows as 0%; the tooltip has the
                // exact counts.
                std::snprintf(pct, sizeof pct, "%.0f%%", 100.0 * static_cast<double>(failed) / static_cast<double>(c.count));
                h += cls == "mixed" ? std::string(pct) : std::string(ShortClass(cls));
            } else if (cls == "mixed") {
                h += "mixed: " + failedText + "<br>" + Escape(counts) + "<br>" + BootRange(c.minBoots, c.maxBoots) +
                     "<br>" + DurationRange(c.minNs, c.maxNs);
            } else {
                h += cls + "<br>" + BootRange(c.minBoots, c.maxBoots) + "<br>" + DurationRange(c.minNs, c.maxNs);
            }
            h += "</td>";
        }
        h += "</tr>\n";
    }
    return h + "</table>";
}

// The colour rules are named after the texts of ConfigClassName, plus "mixed". A class renamed
// there loses its colour until it is renamed here.
constexpr const char* kStyle = R"(
body { font-family: sans-serif; margin: 1.5em; color: #212121; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; }
th, td { border: 1px solid #90a4ae; padding: 4px 8px; text-align: left; vertical-align: top; }
td.cell { text-align: center; min-width: 6em; }
table.compact th, table.compact td { padding: 1px 2px; font-size: 9px; }
table.compact td.cell { min-width: 2.2em; }
table.compact tr:first-child th { writing-mode: vertical-rl; }
tr.root th { background: #eceff1; font-weight: normal; }
tr.root code { font-weight: bold; }
.completed { background: #66bb6a; }
.stopped { background: #64b5f6; }
.fatal { background: #e57373; }
.did-not-converge { background: #ffa726; }
.aborted { background: #9e9e9e; }
.invalid { background: #e0e0e0; }
.mixed { background: #fff176; }
code { font-size: 90%; }
.legend span { display: inline-block; padding: 2px 8px; margin-right: 6px; border: 1px solid #90a4ae; }
)";

}  // namespace

std::string MixedShade(const SweepSummary::Cell& cell) {
    // The share that failed, from 0 to 1; a cell without configurations counts as 0 instead of
    // dividing by zero.
    const double f = cell.count ? static_cast<double>(cell.count - cell.byClass[static_cast<int>(ConfigClass::Completed)]) /
                                      static_cast<double>(cell.count)
                                : 0;
    // The colours at a share of 0 and of 1, the same two as in the legend's gradient in
    // HtmlReport. Each channel moves in a straight line between them: at one half, red is 247,
    // green 164 and blue 118.5, rounded to 119.
    constexpr int kFew[3] = {0xFF, 0xF5, 0x9D}, kAll[3] = {0xEF, 0x53, 0x50};
    std::string out = "#";
    for (int i = 0; i < 3; ++i) out += HexDigits(static_cast<uint64_t>(std::lround(kFew[i] + (kAll[i] - kFew[i]) * f)), 2);
    return out;
}


// `s` supplies all the results; `boards` only adds titles, drawings and whatever BoardLabels takes
// from it. A board missing from it still gets its section and its place in the maps.
std::string HtmlReport(const SweepSummary& s, const std::map<std::string, PlatformDescription>& boards) {
    const std::string title = "linkinit sweep: " + s.title;
    std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + Escape(title) +
                    "</title><style>" + kStyle + "</style></head><body>\n";
    h += "<h1>" + Escape(title) + "</h1>\n<p id=\"totals\">" + std::to_string(s.configurations) + " configurations";
    for (int c = 0; c < kConfigClasses; ++c) {
        // The totals name only classes that occurred, while the legend below lists them all.
        if (s.byClass[c]) {
            h += ", <span class=\"count\" data-class=\"" + std::string(ConfigClassName(static_cast<ConfigClass>(c))) +
                 "\">" + std::to_string(s.byClass[c]) + " " + ConfigClassName(static_cast<ConfigClass>(c)) + "</span>";
        }
    }
    h += "</p>\n<p class=\"legend\">";
    for (int c = 0; c < kConfigClasses; ++c) {
        const char* name = ConfigClassName(static_cast<ConfigClass>(c));
        h += "<span class=\"" + std::string(name) + "\">" + name + "</span>";
    }
    h += "<span class=\"mixed\" style=\"background:linear-gradient(to right, #fff59d, #ef5350)\">mixed: "
         "the more failed, the redder</span></p>\n<p class=\"legend\">In small cells: ok completed, st stopped, "
         "F fatal, L did-not-converge (a loop), ab aborted, inv invalid; a mixed cell the share that failed.</p>\n";

    // Boards in the sweep's order (those with results).
    std::vector<std::string> boardList;
    for (const std::string& b : s.boardOrder) {
        // Takes a board once even if the order repeats it, and passes over those without cells,
        // for which MapTable's at() would throw.
        if (s.cells.count(b) && std::find(boardList.begin(), boardList.end(), b) == boardList.end()) boardList.push_back(b);
    }
    // Adds boards that have cells but are not in the sweep's order, so that none of the results go
    // missing from the maps.
    for (const auto& [board, cells] : s.cells) {
        if (std::find(boardList.begin(), boardList.end(), board) == boardList.end()) boardList.push_back(board);
    }
    const std::map<std::string, std::string> labels = BoardLabels(s, boards);
    const bool boardAxis = s.mapX == kBoardAxis || s.mapY == kBoardAxis;
    // With the board as an axis, one table covers all boards and the sections below leave theirs
    // out. The board argument is not read in that case.
    if (boardAxis) {
        h += "<section class=\"map-of-boards\"><h2>Map</h2>\n" + MapTable(s, "", boardList, labels) + "</section>\n";
    }
    for (const std::string& board : boardList) {
        h += "<section class=\"board\" data-board=\"" + Escape(BoardName(board)) + "\"><h2>Board " +
             Escape(BoardName(board)) + "</h2>\n";
        // Without a description only the drawing is replaced by a note; the map needs nothing but
        // the summary.
        if (auto it = boards.find(board); it != boards.end()) {
            if (!it->second.title.empty()) h += "<p>" + Escape(it->second.title) + "</p>";
            h += TopologySvg(it->second) + "\n<p class=\"note\">Drawn as the board file describes it; the values "
                 "the sweep varies are in the map and the commands.</p>\n";
        } else {
            h += "<p>(topology unknown: the board file could not be read)</p>\n";
        }
        if (!boardAxis) h += MapTable(s, board, boardList, labels);
        h += "</section>\n";
    }

    h += "<h2>Causes</h2>\n<p>Grouped by root cause: its values are those every configuration of it shares; "
         "a known loop's row is in the table below.</p>\n<table id=\"causes\"><tr><th>count</th><th>class</th>"
         "<th>cause</th><th>reproduce</th></tr>\n";
    // Fetched once and then scanned for each root cause, so the causes under a root keep the order
    // of this list.
    const auto causes = CausesByCount(s);
    for (const auto* root : RootCausesByCount(s)) {
        h += "<tr class=\"root\" data-root=\"" + Escape(root->id) + "\"><th>" + std::to_string(root->count) +
             "</th><th>" + ConfigClassName(root->cls) + "</th><th colspan=\"2\"><code>" + Escape(root->id) +
             "</code>: <span class=\"shared\">" + Escape(SharedValuesText(s, *root)) + "</span>";
        if (const std::string m = MinimalityText(s, *root); !m.empty()) h += "<br>" + Escape(m);
        for (const KnownLoop* k : KnownLoopsOf(*root)) {
            // The link's target is the row id written in the table of known loops below; both are
            // "known-" and the loop's id, and must stay alike.
            h += "<br><a href=\"#known-" + std::string(k->id) + "\">known loop " + k->id + "</a>: ends with " +
                 Escape(k->ends);
        }
        h += "</th></tr>\n";
        for (const auto* c : causes) {
            // A cause is shown only beneath its own root, so one whose root is not in the outer
            // list would not appear at all.
            if (c->rootCause != root->id) continue;
            h += "<tr class=\"" + std::string(ConfigClassName(c->cls)) + "\" data-root=\"" + Escape(root->id) +
                 "\"><td>" + std::to_string(c->count) + "</td><td>" + ConfigClassName(c->cls) + "</td><td>" +
                 Escape(c->text) + "</td><td><code>" + Escape(c->command) + "</code></td></tr>\n";
        }
    }
    h += "</table>\n<h2>Known reset loops</h2>\n<table id=\"known-loops\"><tr><th>known loop</th><th>how it shows"
         "</th><th>why</th><th>when</th><th>what ends it</th></tr>\n";
    // Lists everything KnownLoops returns, whether or not this sweep met it.
    for (const KnownLoop& known : KnownLoops()) {
        h += "<tr id=\"known-" + std::string(known.id) + "\"><td><code>" + known.id + "</code></td><td>" +
             Escape(known.loop) + "</td><td>" + Escape(known.cause) + "</td><td>" + Escape(known.when) + "</td><td>" +
             Escape(known.ends) + "</td></tr>\n";
    }
    h += "</table>\n";
    // Appends straight to the page, so the order of the calls is the order of the tables. The
    // entries keep the order the summary has them in. The id and heading are not escaped and have
    // to be plain text.
    auto ranked = [&h](const char* id, const char* heading, const std::vector<SweepSummary::Ranked>& list) {
        h += std::string("<h2>") + heading + "</h2>\n<table id=\"" + id +
             "\"><tr><th>estimated boot time</th><th>boots</th><th>ratio</th><th>option set</th></tr>\n";
        for (const auto& r : list) {
            h += "<tr><td>" + FormatDuration(r.estimateNs) + "</td><td>" + std::to_string(r.boots) + "</td><td>" +
                 std::to_string(r.ratio) + "</td><td><code>" + Escape(r.command) + "</code></td></tr>\n";
        }
        h += "</table>\n";
    };
    ranked("fastest", "Fastest option sets", s.fastest);
    ranked("slowest", "Slowest option sets", s.slowest);
    return h + "</body></html>\n";
}

}  // namespace linkinit::sim
