#include "sweep/sweep_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "analysis/cost.hpp"
#include "board/input.hpp"
#include "board/options.hpp"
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

// One row or column of the map: a value of a dimension, a bin of
// consecutive values, or a board.
struct AxisItem {
    std::string header;  // shown
    std::string data;    // the data-x / data-y attribute: the value ("lo..hi" a bin), or the board as records name it
    std::string board;   // on a board axis
    uint32_t lo = 0, hi = 0;  // on a dimension: the values it holds
};

// The items of one axis: the boards (in order) for a board axis, else the
// values the cells hold, binned when there are more than kMapAxisItems.
std::vector<AxisItem> AxisItems(const std::string& name, bool isX, const std::vector<std::string>& boards,
                                const std::vector<const std::map<std::pair<uint32_t, uint32_t>, SweepSummary::Cell>*>& cells,
                                const std::map<std::string, std::string>& labels) {
    std::vector<AxisItem> items;
    if (name == kBoardAxis) {
        for (const std::string& b : boards) items.push_back(AxisItem{labels.at(b), BoardName(b), b, 0, 0});
        return items;
    }
    std::set<uint32_t> set;
    for (const auto* m : cells) {
        for (const auto& [xy, cell] : *m) set.insert(isX ? xy.first : xy.second);
    }
    const std::vector<uint32_t> values(set.begin(), set.end());
    const size_t per = (values.size() + kMapAxisItems - 1) / kMapAxisItems;
    for (size_t i = 0; i < values.size(); i += std::max<size_t>(per, 1)) {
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
    auto it = std::upper_bound(items.begin(), items.end(), v, [](uint32_t x, const AxisItem& a) { return x < a.lo; });
    return static_cast<size_t>(it - items.begin()) - 1;
}

void AddCell(SweepSummary::Cell& into, const SweepSummary::Cell& c) {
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
        for (const std::string& b : boards) cells.push_back(&s.cells.at(b)), cellBoards.push_back(b);
    } else {
        cells.push_back(&s.cells.at(board)), cellBoards.push_back(board);
    }
    const std::vector<AxisItem> xs = AxisItems(s.mapX, true, boards, cells, labels);
    const std::vector<AxisItem> ys = AxisItems(s.mapY, false, boards, cells, labels);
    // Every cell of the records into its row and column.
    std::vector<SweepSummary::Cell> grid(xs.size() * ys.size());
    std::map<std::string, size_t> boardItem;
    for (size_t i = 0; i < boards.size(); ++i) boardItem[boards[i]] = i;
    for (size_t m = 0; m < cells.size(); ++m) {
        for (const auto& [xy, cell] : *cells[m]) {
            const size_t x = xBoard ? boardItem.at(cellBoards[m]) : ItemOf(xs, xy.first);
            const size_t y = yBoard ? boardItem.at(cellBoards[m]) : ItemOf(ys, xy.second);
            if (xBoard && yBoard && x != y) continue;
            AddCell(grid[y * xs.size() + x], cell);
        }
    }
    const bool compact = xs.size() > kFullCellColumns;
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
        return item.data == item.header ? "<th>" + Escape(item.header) + "</th>"
                                        : "<th title=\"" + Escape(item.data) + "\">" + Escape(item.header) + "</th>";
    };
    for (const AxisItem& x : xs) h += header(x);
    h += "</tr>\n";
    for (size_t yi = 0; yi < ys.size(); ++yi) {
        h += "<tr>" + header(ys[yi]);
        for (size_t xi = 0; xi < xs.size(); ++xi) {
            const SweepSummary::Cell& c = grid[yi * xs.size() + xi];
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
            const uint64_t failed = c.count - c.byClass[static_cast<int>(ConfigClass::Completed)];
            const std::string failedText = std::to_string(failed) + " of " + std::to_string(c.count) + " failed";
            const std::string tip = (cls == "mixed" ? failedText + ": " : "") + counts + "; " +
                                    BootRange(c.minBoots, c.maxBoots) + "; " + DurationRange(c.minNs, c.maxNs);
            h += "<td class=\"cell " + cls + "\" data-x=\"" + Escape(xs[xi].data) + "\" data-y=\"" +
                 Escape(ys[yi].data) + "\"";
            if (cls == "mixed") h += " style=\"background:" + MixedShade(c) + "\"";
            h += " title=\"" + Escape(tip) + "\">";
            if (compact) {
                char pct[16];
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

constexpr const char* kStyle = R"(
body { font-family: sans-serif; margin: 1.5em; color: #212121; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; }
th, td { border: 1px solid #90a4ae; padding: 4px 8px; text-align: left; vertical-align: top; }
td.cell { text-align: center; min-width: 6em; }
table.compact th, table.compact td { padding: 1px 2px; font-size: 9px; }
table.compact td.cell { min-width: 2.2em; }
table.compact tr:first-child th { writing-mode: vertical-rl; }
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

void BeginSummary(SweepSummary& s, const SweepIdentity& id, const std::string& x, const std::string& y) {
    s.identity = id;
    if (id.samples == 0 && id.configurations <= kRootCauseCheckLimit) s.codes.assign(id.configurations, 0);
    s.title = id.title;
    for (const SweepIdentity::Board& b : id.boards) s.boardOrder.push_back(b.file == "built-in" ? "" : b.file);
    for (const SweepDimension& d : id.dimensions) s.dimensions.push_back(d.name);
    s.mapX = x.empty() && y.empty() ? id.mapX : x;
    s.mapY = x.empty() && y.empty() ? id.mapY : y;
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

void AddResult(SweepSummary& s, const ConfigResult& r) {
    ++s.configurations;
    if (!r.rootCause.empty()) {
        SweepSummary::RootCause& c = s.rootCauses[r.rootCause];
        if (c.count == 0) {
            c.id = r.rootCause;
            c.cls = r.cls;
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
            code = static_cast<uint32_t>(std::find(s.rootCauseOrder.begin(), s.rootCauseOrder.end(), r.rootCause) -
                                         s.rootCauseOrder.begin()) + 1;
        }
        s.codes[r.index] = code;
    }
    ++s.byClass[static_cast<int>(r.cls)];
    if (!r.cause.empty()) {
        SweepSummary::Cause& c = s.causes[r.cause];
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

void FinishSummary(SweepSummary& s) {
    if (s.codes.empty() || s.configurations != s.codes.size()) return;
    const auto& dims = s.identity.dimensions;
    const size_t n = dims.size();
    // Configuration numbers are the product's mixed-radix numbers: the board
    // outermost, the last dimension fastest.
    std::vector<uint64_t> stride(n + 1, 1);  // stride[n]: the board's
    for (size_t d = n; d-- > 0;) stride[d] = d + 1 < n ? stride[d + 1] * dims[d + 1].values.size() : 1;
    stride[n] = n ? stride[0] * dims[0].values.size() : 1;
    const uint64_t boards = s.identity.boards.size();
    auto valueIndex = [&](uint64_t index, size_t d) { return (index / stride[d]) % dims[d].values.size(); };
    std::vector<const SweepSummary::RootCause*> byCode;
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
            if (c.shared[d] && dims[d].values.size() > 1) sharedDims.push_back(static_cast<int>(d));
        }
        const bool boardKey = c.board && boards > 1;
        size_t boardIndex = 0;
        for (size_t b = 0; b < boards; ++b) {
            if (c.board && (s.identity.boards[b].file == "built-in" ? "" : s.identity.boards[b].file) == *c.board) boardIndex = b;
        }
        auto alike = [&](uint64_t index) {
            if (boardKey && index / stride[n] != boardIndex) return false;
            for (int d : sharedDims) {
                if (dims[d].values[valueIndex(index, d)] != *c.shared[d]) return false;
            }
            return true;
        };
        std::vector<uint64_t> endCount(sharedDims.size() + 1, 0);
        for (uint64_t index = 0; index < s.codes.size(); ++index) {
            if (s.codes[index] != own) {
                if (ends(c, index) && alike(index)) ++c.convergingAlike;
                continue;
            }
            // Its neighbours: the same configuration with one shared value changed.
            for (size_t k = 0; k < sharedDims.size(); ++k) {
                const size_t d = static_cast<size_t>(sharedDims[k]);
                const uint64_t at = valueIndex(index, d);
                bool all = true;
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
        if (boardKey) c.endsWhenChanged.emplace_back(-1, endCount[sharedDims.size()]);
        for (size_t k = 0; k < sharedDims.size(); ++k) c.endsWhenChanged.emplace_back(sharedDims[k], endCount[k]);
    }
}

std::vector<const KnownLoop*> KnownLoopsOf(const SweepSummary::RootCause& c) {
    std::vector<const KnownLoop*> out;
    for (const KnownLoop& k : KnownLoops()) {
        if (c.knownLoops.count(k.id)) out.push_back(&k);
    }
    return out;
}

std::vector<const SweepSummary::RootCause*> RootCausesByCount(const SweepSummary& s) {
    std::vector<const SweepSummary::RootCause*> out;
    for (const auto& [id, c] : s.rootCauses) out.push_back(&c);
    std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->count > b->count; });
    return out;
}

std::string SharedValuesText(const SweepSummary& s, const SweepSummary::RootCause& c) {
    std::string out;
    if (c.board && s.identity.boards.size() > 1) out = "board=" + BoardName(*c.board);
    for (size_t d = 0; d < c.shared.size() && d < s.dimensions.size(); ++d) {
        if (!c.shared[d]) continue;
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
    bool all = !c.endsWhenChanged.empty();
    for (const auto& [d, count] : c.endsWhenChanged) {
        const std::string name = d < 0 ? std::string("board") : s.dimensions[static_cast<size_t>(d)];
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

std::string MixedShade(const SweepSummary::Cell& cell) {
    const double f = cell.count ? static_cast<double>(cell.count - cell.byClass[static_cast<int>(ConfigClass::Completed)]) /
                                      static_cast<double>(cell.count)
                                : 0;
    constexpr int kFew[3] = {0xFF, 0xF5, 0x9D}, kAll[3] = {0xEF, 0x53, 0x50};
    std::string out = "#";
    for (int i = 0; i < 3; ++i) out += HexDigits(static_cast<uint64_t>(std::lround(kFew[i] + (kAll[i] - kFew[i]) * f)), 2);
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

std::string HtmlReport(const SweepSummary& s, const std::map<std::string, PlatformDescription>& boards) {
    const std::string title = "linkinit sweep: " + s.title;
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
    h += "<span class=\"mixed\" style=\"background:linear-gradient(to right, #fff59d, #ef5350)\">mixed: "
         "the more failed, the redder</span></p>\n<p class=\"legend\">In small cells: ok completed, st stopped, "
         "F fatal, L did-not-converge (a loop), ab aborted, inv invalid; a mixed cell the share that failed.</p>\n";

    // Boards in the sweep's order (those with results).
    std::vector<std::string> boardList;
    for (const std::string& b : s.boardOrder) {
        if (s.cells.count(b) && std::find(boardList.begin(), boardList.end(), b) == boardList.end()) boardList.push_back(b);
    }
    for (const auto& [board, cells] : s.cells) {
        if (std::find(boardList.begin(), boardList.end(), board) == boardList.end()) boardList.push_back(board);
    }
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

    h += "<h2>Causes</h2>\n<p>Grouped by root cause: its values are those every configuration of it shares; "
         "a known loop's row is in the table below.</p>\n<table id=\"causes\"><tr><th>count</th><th>class</th>"
         "<th>cause</th><th>reproduce</th></tr>\n";
    const auto causes = CausesByCount(s);
    for (const auto* root : RootCausesByCount(s)) {
        h += "<tr class=\"root\" data-root=\"" + Escape(root->id) + "\"><th>" + std::to_string(root->count) +
             "</th><th>" + ConfigClassName(root->cls) + "</th><th colspan=\"2\"><code>" + Escape(root->id) +
             "</code>: <span class=\"shared\">" + Escape(SharedValuesText(s, *root)) + "</span>";
        if (const std::string m = MinimalityText(s, *root); !m.empty()) h += "<br>" + Escape(m);
        for (const KnownLoop* k : KnownLoopsOf(*root)) {
            h += "<br><a href=\"#known-" + std::string(k->id) + "\">known loop " + k->id + "</a>: ends with " +
                 Escape(k->ends);
        }
        h += "</th></tr>\n";
        for (const auto* c : causes) {
            if (c->rootCause != root->id) continue;
            h += "<tr class=\"" + std::string(ConfigClassName(c->cls)) + "\" data-root=\"" + Escape(root->id) +
                 "\"><td>" + std::to_string(c->count) + "</td><td>" + ConfigClassName(c->cls) + "</td><td>" +
                 Escape(c->text) + "</td><td><code>" + Escape(c->command) + "</code></td></tr>\n";
        }
    }
    h += "</table>\n<h2>Known reset loops</h2>\n<table id=\"known-loops\"><tr><th>known loop</th><th>how it shows"
         "</th><th>why</th><th>when</th><th>what ends it</th></tr>\n";
    for (const KnownLoop& known : KnownLoops()) {
        h += "<tr id=\"known-" + std::string(known.id) + "\"><td><code>" + known.id + "</code></td><td>" +
             Escape(known.loop) + "</td><td>" + Escape(known.cause) + "</td><td>" + Escape(known.when) + "</td><td>" +
             Escape(known.ends) + "</td></tr>\n";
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
