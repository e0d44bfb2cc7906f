#include "sweep/sweep_report.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include "analysis/cost.hpp"
#include "board/input.hpp"
#include "format/hex.hpp"

namespace linkinit::sim {
namespace {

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

std::string BoardName(const std::string& board) { return board.empty() ? "built-in" : board; }

// "1 boot", "2-8 boots"
std::string BootRange(int lo, int hi) {
    if (lo == hi) return std::to_string(lo) + (lo == 1 ? " boot" : " boots");
    return std::to_string(lo) + "-" + std::to_string(hi) + " boots";
}

std::string DurationRange(double lo, double hi) {
    return lo == hi ? FormatDuration(lo) : FormatDuration(lo) + " - " + FormatDuration(hi);
}

std::string Pad(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

std::string PadLeft(const std::string& s, size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

// The board as boxes and lines: sockets above, hubs below; each link named
// at its middle with its ratio range, each end with its port.
std::string TopologySvg(const PlatformDescription& p) {
    struct Pos {
        int x, y;
    };
    const Pos at[kNodeCount] = {{40, 30}, {480, 30}, {40, 230}, {480, 230}};
    constexpr int kW = 160, kH = 56;
    std::string svg = "<svg class=\"topology\" xmlns=\"http://www.w3.org/2000/svg\" width=\"680\" height=\"320\" "
                      "viewBox=\"0 0 680 320\">";
    auto centre = [&](int n) { return Pos{at[n].x + kW / 2, at[n].y + kH / 2}; };
    for (size_t i = 0; i < p.links.size(); ++i) {
        const LinkDescription& l = p.links[i];
        Pos a = centre(l.ends[0].node), b = centre(l.ends[1].node);
        if (a.y == b.y) {  // side by side: below the boxes' middle, apart from a second such link
            a.y += 12 * static_cast<int>(i % 2);
            b.y = a.y;
        } else if (a.x == b.x) {
            a.x += 24 * static_cast<int>(i % 2);
            b.x = a.x;
        }
        char line[768];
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
    for (int n = 0; n < kNodeCount; ++n) {
        if (!p.nodes[n].present) continue;
        const NodeDescription& node = p.nodes[n];
        std::string detail = "revision " + Hex(node.revision, 2);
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

// One row or column of the map: a value of a dimension, or a board.
struct AxisItem {
    std::string header;  // shown
    std::string data;    // the data-x / data-y attribute: the value, or the board as its records name it
    std::string board;   // on a board axis
    uint32_t value = 0;  // on a dimension
};

// The items of one axis: the boards (in order) for a board axis, else the
// values the cells hold.
std::vector<AxisItem> AxisItems(bool isBoard, bool isX, const std::vector<std::string>& boards,
                                const std::vector<const std::map<std::pair<uint32_t, uint32_t>, SweepSummary::Cell>*>& cells,
                                const std::map<std::string, std::string>& labels) {
    std::vector<AxisItem> items;
    if (isBoard) {
        for (const std::string& b : boards) items.push_back(AxisItem{labels.at(b), BoardName(b), b, 0});
        return items;
    }
    std::set<uint32_t> values;
    for (const auto* m : cells) {
        for (const auto& [xy, cell] : *m) values.insert(isX ? xy.first : xy.second);
    }
    for (uint32_t v : values) items.push_back(AxisItem{std::to_string(v), std::to_string(v), "", v});
    return items;
}

// A map table: `board` is the board of every cell when neither axis is the board.
std::string MapTable(const SweepSummary& s, const std::string& board, const std::vector<std::string>& boards,
                     const std::map<std::string, std::string>& labels) {
    const bool xBoard = s.mapX == kBoardAxis, yBoard = s.mapY == kBoardAxis;
    std::vector<const std::map<std::pair<uint32_t, uint32_t>, SweepSummary::Cell>*> cells;
    if (xBoard || yBoard) {
        for (const std::string& b : boards) cells.push_back(&s.cells.at(b));
    } else {
        cells.push_back(&s.cells.at(board));
    }
    const std::vector<AxisItem> xs = AxisItems(xBoard, true, boards, cells, labels);
    const std::vector<AxisItem> ys = AxisItems(yBoard, false, boards, cells, labels);
    const std::string xName = s.mapX.empty() ? "(none)" : s.mapX;
    const std::string yName = s.mapY.empty() ? "(none)" : s.mapY;
    std::string h = "<table class=\"map\"><caption>rows: " + Escape(yName) + ", columns: " + Escape(xName) +
                    "; each cell: its configurations' class, boots and estimated boot time</caption>\n<tr><th>" +
                    Escape(yName) + " \\ " + Escape(xName) + "</th>";
    auto header = [](const AxisItem& item) {
        return item.data == item.header ? "<th>" + Escape(item.header) + "</th>"
                                        : "<th title=\"" + Escape(item.data) + "\">" + Escape(item.header) + "</th>";
    };
    for (const AxisItem& x : xs) h += header(x);
    h += "</tr>\n";
    for (const AxisItem& y : ys) {
        h += "<tr>" + header(y);
        for (const AxisItem& x : xs) {
            const std::string& b = xBoard ? x.board : yBoard ? y.board : board;
            const SweepSummary::Cell* found = nullptr;
            if (!(xBoard && yBoard && x.board != y.board)) {
                const auto& boardCells = s.cells.at(b);
                auto it = boardCells.find({xBoard ? 0 : x.value, yBoard ? 0 : y.value});
                if (it != boardCells.end()) found = &it->second;
            }
            if (!found) {
                h += "<td></td>";
                continue;
            }
            const SweepSummary::Cell& c = *found;
            const std::string cls = CellClass(c);
            std::string counts;
            for (int k = 0; k < kConfigClasses; ++k) {
                if (c.byClass[k]) {
                    counts += (counts.empty() ? "" : ", ") + std::to_string(c.byClass[k]) + " " +
                              ConfigClassName(static_cast<ConfigClass>(k));
                }
            }
            h += "<td class=\"cell " + cls + "\" data-x=\"" + Escape(x.data) + "\" data-y=\"" + Escape(y.data) +
                 "\" title=\"" + Escape(counts) + "\">" + BootRange(c.minBoots, c.maxBoots) + "<br>" +
                 DurationRange(c.minNs, c.maxNs) + (cls == "mixed" ? "<br>" + Escape(counts) : "") + "</td>";
        }
        h += "</tr>\n";
    }
    return h + "</table>";
}

constexpr const char* kStyle = R"(
body { font-family: sans-serif; margin: 1.5em; color: #212121; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; }
th, td { border: 1px solid #90a4ae; padding: 4px 8px; text-align: left; vertical-align: top; }
td.cell { text-align: center; min-width: 6em; }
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

void SetMapAxes(SweepSummary& s, const std::string& x, const std::string& y) {
    s.mapX = x;
    s.mapY = y;
}

void AddResult(SweepSummary& s, const ConfigResult& r) {
    if (s.configurations == 0) {
        for (const auto& [name, value] : r.values) s.dimensions.push_back(name);
        for (const std::string* axis : {&s.mapX, &s.mapY}) {
            if (axis->empty() || *axis == kBoardAxis) continue;
            if (std::find(s.dimensions.begin(), s.dimensions.end(), *axis) == s.dimensions.end()) {
                throw InputError("", 0, "map", *axis + " is not a dimension of the sweep");
            }
        }
        if (s.mapX.empty() && s.dimensions.size() > 0) s.mapX = s.dimensions[0];
        if (s.mapY.empty() && s.dimensions.size() > 1) {
            for (const std::string& d : s.dimensions) {
                if (d != s.mapX) {
                    s.mapY = d;
                    break;
                }
            }
        }
    }
    ++s.configurations;
    ++s.byClass[static_cast<int>(r.cls)];
    if (!r.cause.empty()) {
        SweepSummary::Cause& c = s.causes[r.cause];
        if (c.count == 0 || r.index < c.firstIndex) {
            c.text = r.cause;
            c.cls = r.cls;
            c.firstIndex = r.index;
            c.command = r.command;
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
    for (auto& [board, label] : labels) {
        if (uses[label] > 1) label += " (" + BoardName(board) + ")";
    }
    return labels;
}

std::vector<const SweepSummary::Cause*> CausesByCount(const SweepSummary& s) {
    std::vector<const SweepSummary::Cause*> out;
    for (const auto& [text, c] : s.causes) out.push_back(&c);
    std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->count > b->count; });
    return out;
}

std::string CellClass(const SweepSummary::Cell& cell) {
    for (int c = 0; c < kConfigClasses; ++c) {
        if (cell.byClass[c] == cell.count) return ConfigClassName(static_cast<ConfigClass>(c));
    }
    return "mixed";
}

std::string SummaryText(const SweepSummary& s) {
    std::string out = "sweep: " + std::to_string(s.configurations) + " configuration" +
                      (s.configurations == 1 ? "" : "s") + " on " + std::to_string(s.cells.size()) + " board" +
                      (s.cells.size() == 1 ? "" : "s") + "\n";
    for (int c = 0; c < kConfigClasses; ++c) {
        if (s.byClass[c]) {
            out += "  " + Pad(ConfigClassName(static_cast<ConfigClass>(c)), 18) + PadLeft(std::to_string(s.byClass[c]), 10) +
                   "\n";
        }
    }
    const auto causes = CausesByCount(s);
    if (!causes.empty()) out += "causes (count, class, cause, then a command that reproduces it):\n";
    for (const auto* c : causes) {
        out += "  " + PadLeft(std::to_string(c->count), 8) + "  " + ConfigClassName(c->cls) + "  " + c->text + "\n";
        out += "            " + c->command + "\n";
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

std::string HtmlReport(const SweepSummary& s, const std::map<std::string, PlatformDescription>& boards,
                       const std::string& title) {
    std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + Escape(title) +
                    "</title><style>" + kStyle + "</style></head><body>\n";
    h += "<h1>" + Escape(title) + "</h1>\n<p id=\"totals\">" + std::to_string(s.configurations) + " configurations";
    for (int c = 0; c < kConfigClasses; ++c) {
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
    h += "<span class=\"mixed\">mixed</span></p>\n";

    std::vector<std::string> boardList;
    for (const auto& [board, cells] : s.cells) boardList.push_back(board);
    const std::map<std::string, std::string> labels = BoardLabels(s, boards);
    const bool boardAxis = s.mapX == kBoardAxis || s.mapY == kBoardAxis;
    if (boardAxis) {
        h += "<section class=\"map-of-boards\"><h2>Map</h2>\n" + MapTable(s, "", boardList, labels) + "</section>\n";
    }
    for (const std::string& board : boardList) {
        h += "<section class=\"board\" data-board=\"" + Escape(BoardName(board)) + "\"><h2>Board " +
             Escape(BoardName(board)) + "</h2>\n";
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

    h += "<h2>Causes</h2>\n<table id=\"causes\"><tr><th>count</th><th>class</th><th>cause</th><th>reproduce</th></tr>\n";
    for (const auto* c : CausesByCount(s)) {
        h += "<tr class=\"" + std::string(ConfigClassName(c->cls)) + "\"><td>" + std::to_string(c->count) + "</td><td>" +
             ConfigClassName(c->cls) + "</td><td>" + Escape(c->text) + "</td><td><code>" + Escape(c->command) +
             "</code></td></tr>\n";
    }
    h += "</table>\n";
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
