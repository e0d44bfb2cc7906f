// A sweep's plan: the sweep file and --vary read into dimensions, the boards
// loaded and every dimension resolved on them, and the configuration that an
// index names.
#include "sweep/sweep.hpp"

#include <algorithm>
#include <filesystem>

#include <toml++/toml.h>

#include "sweep/internal.hpp"
#include "sweep/sweep_identity.hpp"

namespace linkinit::sim {
using sweep_internal::Mix;

namespace {

constexpr uint64_t kMaxConfigurations = 1ull << 62;
constexpr size_t kMaxValuesPerDimension = 1u << 20;

// Values and ranges of one dimension, from text: "0,1,4..6".
std::vector<uint32_t> ParseValueList(const std::string& text, const std::string& file, int line,
                                     const std::string& key) {
    std::vector<uint32_t> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const size_t dots = item.find("..");
        uint64_t lo = 0, hi = 0;
        const bool ok = dots == std::string::npos
                            ? ParseValueText(item, lo) && (hi = lo, true)
                            : ParseValueText(item.substr(0, dots), lo) && ParseValueText(item.substr(dots + 2), hi);
        if (!ok) throw InputError(file, line, key, "expected values and ranges such as 0,1,4..6 (got \"" + item + "\")");
        if (lo > hi) throw InputError(file, line, key, "the range " + item + " runs backwards");
        if (hi > 0xFFFFFFFFull) throw InputError(file, line, key, "value " + std::to_string(hi) + " out of range (0..4294967295)");
        if (hi - lo >= kMaxValuesPerDimension || out.size() + (hi - lo) >= kMaxValuesPerDimension) {
            throw InputError(file, line, key, "more than " + std::to_string(kMaxValuesPerDimension) + " values");
        }
        for (uint64_t v = lo; v <= hi; ++v) out.push_back(static_cast<uint32_t>(v));
        start = comma + 1;
    }
    return out;
}

std::vector<uint32_t> ReadValues(const toml::node& v, const std::string& file, const std::string& key) {
    const int line = static_cast<int>(v.source().begin.line);
    auto one = [&](const toml::node& x) -> std::vector<uint32_t> {
        if (x.is_boolean()) return {x.as_boolean()->get() ? 1u : 0u};
        if (x.is_integer()) {
            const int64_t i = x.as_integer()->get();
            if (i < 0 || i > 0xFFFFFFFFll) throw InputError(file, line, key, "value " + std::to_string(i) + " out of range (0..4294967295)");
            return {static_cast<uint32_t>(i)};
        }
        if (x.is_string()) return ParseValueList(x.as_string()->get(), file, line, key);
        throw InputError(file, line, key, "expected a list of values, a range \"0..3\" or one value");
    };
    if (!v.is_array()) return one(v);
    std::vector<uint32_t> out;
    for (const toml::node& x : *v.as_array()) {
        const std::vector<uint32_t> part = one(x);
        out.insert(out.end(), part.begin(), part.end());
    }
    if (out.empty()) throw InputError(file, line, key, "no values");
    return out;
}

void CollectDimensions(const toml::table& t, const std::string& prefix, const std::string& file,
                       std::vector<std::pair<int, SweepDimension>>& out) {
    for (auto&& [k, v] : t) {
        const std::string name = prefix + std::string(k.str());
        if (v.is_table()) {
            CollectDimensions(*v.as_table(), name + ".", file, out);
            continue;
        }
        out.emplace_back(static_cast<int>(k.source().begin.line), SweepDimension{name, ReadValues(v, file, "vary." + name)});
    }
}

std::string Text(const toml::node& v, const std::string& file, const std::string& key) {
    const auto s = v.value<std::string>();
    if (!s) throw InputError(file, static_cast<int>(v.source().begin.line), key, "expected a string");
    return *s;
}

uint64_t Count(const toml::node& v, const std::string& file, const std::string& key, uint64_t min, uint64_t max) {
    const int line = static_cast<int>(v.source().begin.line);
    if (!v.is_integer()) throw InputError(file, line, key, "expected an integer");
    const int64_t x = v.as_integer()->get();
    if (x < 0 || static_cast<uint64_t>(x) < min || static_cast<uint64_t>(x) > max) {
        throw InputError(file, line, key,
                         "value " + std::to_string(x) + " out of range (" + std::to_string(min) + ".." +
                             std::to_string(max) + ")");
    }
    return static_cast<uint64_t>(x);
}

}  // namespace

SweepPlan ParseSweep(const std::string& text, const std::string& source) {
    toml::table root;
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        throw InputError(source, static_cast<int>(e.source().begin.line), "", std::string(e.description()));
    }
    // A board file given where a sweep file belongs: say so, and how.
    static const char* const kBoardKeys[] = {"platform", "socket0", "socket1", "hub0", "hub1", "link", "options",
                                             "registers"};
    if (!root.contains("vary") && !root.contains("boards")) {
        for (const char* k : kBoardKeys) {
            if (!root.contains(k)) continue;
            throw InputError("", 0, "",
                             source + " is a board file, not a sweep file: linkinit-sim sweep --board " + source +
                                 " --vary NAME=LIST (or a sweep file, examples/sweeps/README.md)");
        }
    }
    SweepPlan plan;
    plan.source = source;
    const std::filesystem::path dir = std::filesystem::path(source).parent_path();
    std::vector<std::pair<int, SweepDimension>> dims;
    for (auto&& [k, v] : root) {
        const std::string key(k.str());
        const int line = static_cast<int>(k.source().begin.line);
        if (key == "boards") {
            const toml::array* a = v.as_array();
            if (!a || a->empty()) throw InputError(source, line, key, "expected a list of board files");
            for (const toml::node& b : *a) {
                const std::string file = Text(b, source, key);
                plan.boardFiles.push_back(file == "built-in" ? "" : (dir / file).lexically_normal().string());
            }
        } else if (key == "vary") {
            if (!v.is_table()) throw InputError(source, line, key, "expected a table");
            CollectDimensions(*v.as_table(), "", source, dims);
        } else if (key == "samples") {
            plan.samples = Count(v, source, key, 1, kMaxConfigurations);
        } else if (key == "seed") {
            plan.seed = Count(v, source, key, 0, INT64_MAX);
        } else if (key == "maxBoots") {
            plan.maxBoots = static_cast<int>(Count(v, source, key, 1, 1000));
        } else if (key == "title") {
            plan.title = Text(v, source, key);
        } else if (key == "cost") {
            if (!v.is_table()) throw InputError(source, line, key, "expected a table");
            for (auto&& [ck, cv] : *v.as_table()) {
                const int cline = static_cast<int>(cv.source().begin.line);
                if (!cv.is_number()) throw InputError(source, cline, "cost." + std::string(ck.str()), "expected a number");
                CostModel check;
                ApplyCostValue(check, source, cline, ck.str(), cv.value<double>().value_or(0));
                plan.cost.emplace_back(std::string(ck.str()), cv.value<double>().value_or(0));
            }
        } else if (key == "map") {
            if (!v.is_table()) throw InputError(source, line, key, "expected a table");
            for (auto&& [mk, mv] : *v.as_table()) {
                if (mk == "x") {
                    plan.mapX = Text(mv, source, "map.x");
                } else if (mk == "y") {
                    plan.mapY = Text(mv, source, "map.y");
                } else {
                    throw InputError(source, static_cast<int>(mk.source().begin.line), "map." + std::string(mk.str()),
                                     "unknown key (known: x, y)");
                }
            }
        } else {
            const std::string near =
                Suggestion(key, {"title", "boards", "vary", "samples", "seed", "maxBoots", "cost", "map"});
            throw InputError(source, line, key,
                             "unknown key" + (near.empty() ? " (known: title, boards, vary, samples, seed, maxBoots, cost, map)"
                                                           : near));
        }
    }
    std::stable_sort(dims.begin(), dims.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [line, d] : dims) plan.dimensions.push_back(std::move(d));
    return plan;
}

SweepPlan LoadSweepFile(const std::string& path) { return ParseSweep(ReadInputFile(path, kBoardFileLimit), path); }

SweepDimension ParseVary(const std::string& text) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) throw InputError("--vary", 0, text, "expected NAME=LIST (requestedSpeed=0..3)");
    const std::string name = text.substr(0, eq);
    return SweepDimension{name, ParseValueList(text.substr(eq + 1), "--vary", 0, name)};
}

void AddDimension(SweepPlan& plan, SweepDimension dimension) {
    for (SweepDimension& d : plan.dimensions) {
        if (d.name == dimension.name) {
            d = std::move(dimension);
            return;
        }
    }
    plan.dimensions.push_back(std::move(dimension));
}

Sweep PrepareSweep(SweepPlan plan) {
    Sweep s;
    if (plan.boardFiles.empty()) plan.boardFiles.push_back("");
    for (const std::string& f : plan.boardFiles) {
        const std::string text = f.empty() ? std::string(BuiltinPlatformText()) : ReadInputFile(f, kBoardFileLimit);
        s.boards.push_back(ParsePlatform(text, f.empty() ? "built-in" : f == "-" ? "standard input" : f));
        s.boardDigests.push_back(ContentDigest(text));
        for (const auto& [key, value] : plan.cost) SetCostValue(s.boards.back().cost, key, value);
    }
    uint64_t product = s.boards.size();
    for (const SweepDimension& d : plan.dimensions) {
        if (d.values.empty()) throw InputError(plan.source, 0, d.name, "no values");
        if (product > kMaxConfigurations / d.values.size()) {
            throw InputError(plan.source, 0, d.name, "more than 2^62 configurations: use samples");
        }
        product *= d.values.size();
    }
    s.productSize = product;
    for (const PlatformDescription& board : s.boards) {
        std::vector<Sweep::Target> targets;
        for (const SweepDimension& d : plan.dimensions) {
            Sweep::Target t;
            t.fields = ExpandOptionName(d.name);
            t.rank = OptionNameRank(d.name);
            if (t.fields.empty()) {
                t.board = FindBoardKey(board, d.name);
                if (!t.board) {
                    throw InputError(plan.source, 0, d.name,
                                     "neither an option nor a board value" +
                                         Suggestion(d.name, OptionAndBoardNames(board)) +
                                         " ('linkinit-sim options' lists the options)");
                }
                t.rank = 4;  // board values after every option
            }
            const uint32_t max = t.board ? t.board->maximum : OptionMaximum(*t.fields.front());
            for (uint32_t v : d.values) {
                if (v > max) {
                    throw InputError(plan.source, 0, d.name,
                                     "value " + std::to_string(v) + " out of range (0.." + std::to_string(max) + ")");
                }
            }
            targets.push_back(std::move(t));
        }
        s.targets.push_back(std::move(targets));
    }
    for (size_t d = 0; d < plan.dimensions.size(); ++d) s.order.push_back(d);
    if (!s.targets.empty()) {
        const auto& first = s.targets.front();
        std::stable_sort(s.order.begin(), s.order.end(), [&](size_t a, size_t b) { return first[a].rank < first[b].rank; });
    }
    for (const std::string* axis : {&plan.mapX, &plan.mapY}) {
        if (axis->empty() || *axis == kBoardAxis) continue;
        bool known = false;
        std::vector<std::string> names = {kBoardAxis};
        for (const SweepDimension& d : plan.dimensions) {
            known = known || d.name == *axis;
            names.push_back(d.name);
        }
        if (!known) throw InputError(plan.source, 0, "map", *axis + " is not a dimension of the sweep" + Suggestion(*axis, names));
    }
    s.title = plan.title;
    if (s.title.empty()) {
        // The boards and what varies, for a sweep without a title of its own.
        for (const std::string& f : plan.boardFiles) {
            s.title += (s.title.empty() ? "" : ", ") +
                       (f.empty() ? std::string("built-in") : std::filesystem::path(f).filename().string());
        }
        std::string dims;
        for (const SweepDimension& d : plan.dimensions) {
            dims += (dims.empty() ? "" : " ") + d.name + "=" + ValueListText(d.name, d.values);
        }
        if (!dims.empty()) s.title += ": " + dims;
        if (plan.samples) s.title += " (" + std::to_string(plan.samples) + " samples, seed " + std::to_string(plan.seed) + ")";
    }
    s.plan = std::move(plan);
    return s;
}

Configuration ConfigurationAt(const Sweep& sweep, uint64_t index) {
    Configuration c;
    c.index = index;
    uint64_t n = sweep.plan.samples ? Mix(Mix(sweep.plan.seed) ^ index) % sweep.productSize : index;
    const auto& dims = sweep.plan.dimensions;
    c.values.resize(dims.size());
    for (size_t d = dims.size(); d-- > 0;) {
        c.values[d] = dims[d].values[n % dims[d].values.size()];
        n /= dims[d].values.size();
    }
    c.board = static_cast<size_t>(n);
    return c;
}

}  // namespace linkinit::sim
