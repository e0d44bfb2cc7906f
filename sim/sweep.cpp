/*
 * Turns a sweep plan into numbered simulator runs and their results. ParseSweep reads the plan
 * from TOML, AddDimension adds to it or replaces parts, and PrepareSweep resolves names against
 * the boards and checks values; the functions that run configurations need the Sweep it returns.
 * An index alone then determines a configuration, so RunSweep can split the indices over shards
 * and threads and still hand results on in index order. RunConfiguration runs the firmware once,
 * classifies the outcome, and for a run that does not converge runs it again to explain the loop.
 * Results leave as JSON records, which can be read back, or as CSV lines.
 */
#include "sweep.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <toml++/toml.h>

#include "firmware.hpp"
#include "model.hpp"
#include "report.hpp"

namespace linkinit::sim {
namespace {

// Keeps the product of the dimension sizes well inside 64 bits. It also fits a signed 64-bit
// integer, the type Count reads "samples" through.
constexpr uint64_t kMaxConfigurations = 1ull << 62;
// Tested before a range is expanded, so a text such as "0..4294967295" is refused without
// allocating its values.
constexpr size_t kMaxValuesPerDimension = 1u << 20;

// The status and error registers report progress, not configuration: they
// are left out of the registers that explain a loop.
constexpr uint32_t kStatusOffset = ConfigSpace::Offset(Bdf{0, 20, 1}, 0x9C);
constexpr uint32_t kErrorOffset = ConfigSpace::Offset(Bdf{0, 20, 1}, 0xA0);

// Outcome bits that name why a reset is asked for.
constexpr uint32_t kResetCauseBits = 0x3E0;

// Every step can be undone, so distinct inputs give distinct outputs. It serves twice: to pick the
// sampled configurations and to build the boot signatures that ExplainLoop compares.
uint64_t Mix(uint64_t x) {  // splitmix64
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::string Hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02x", v & 0xFF);
    return b;
}

// Values and ranges of one dimension, from text: "0,1,4..6".
std::vector<uint32_t> ParseValueList(const std::string& text, const std::string& file, int line,
                                     const std::string& key) {
    std::vector<uint32_t> out;
    // For "0,1,4..6" the items are "0", "1" and "4..6", giving 0, 1, 4, 5, 6. The last item has no
    // comma after it, so comma becomes the text's length and start ends up one past it, which
    // stops the loop. A trailing comma leaves one more, empty item to parse.
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const size_t dots = item.find("..");
        uint64_t lo = 0, hi = 0;
        // A single value is treated as a range of one: the comma expression copies lo to hi and
        // yields true, so the checks below serve both forms.
        const bool ok = dots == std::string::npos
                            ? ParseValueText(item, lo) && (hi = lo, true)
                            : ParseValueText(item.substr(0, dots), lo) && ParseValueText(item.substr(dots + 2), hi);
        if (!ok) throw InputError(file, line, key, "expected values and ranges such as 0,1,4..6 (got \"" + item + "\")");
        if (lo > hi) throw InputError(file, line, key, "the range " + item + " runs backwards");
        // Testing hi is enough, because lo is already known not to exceed it.
        if (hi > 0xFFFFFFFFull) throw InputError(file, line, key, "value " + std::to_string(hi) + " out of range");
        // lo <= hi holds here, so the subtraction cannot wrap. The range adds hi - lo + 1 values,
        // hence >=: "0..1048575" on its own is exactly 2^20 values and passes, one more is
        // refused.
        if (hi - lo >= kMaxValuesPerDimension || out.size() + (hi - lo) >= kMaxValuesPerDimension) {
            throw InputError(file, line, key, "more than " + std::to_string(kMaxValuesPerDimension) + " values");
        }
        // The counter is 64 bits wide so that a range ending at 0xFFFFFFFF terminates; a 32-bit
        // counter would wrap to 0 and go on.
        for (uint64_t v = lo; v <= hi; ++v) out.push_back(static_cast<uint32_t>(v));
        start = comma + 1;
    }
    return out;
}

// Accepts a single boolean, integer or string, or an array that mixes them; the parts are joined
// in the order written. Duplicates are kept, and each then counts as a configuration of its own.
// Errors give the line where the whole value begins, also for a later element of an array that
// spans lines.
std::vector<uint32_t> ReadValues(const toml::node& v, const std::string& file, const std::string& key) {
    const int line = static_cast<int>(v.source().begin.line);
    // Arrays are not handled here, so an array nested in the list ends in the error at the bottom.
    auto one = [&](const toml::node& x) -> std::vector<uint32_t> {
        if (x.is_boolean()) return {x.as_boolean()->get() ? 1u : 0u};
        if (x.is_integer()) {
            const int64_t i = x.as_integer()->get();
            if (i < 0 || i > 0xFFFFFFFFll) throw InputError(file, line, key, "value " + std::to_string(i) + " out of range");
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

// Flattens nested tables into dotted names: a key b in the table vary.a becomes the dimension
// "a.b". The line of the key is stored beside each dimension because ParseSweep needs it to
// restore the order of the file.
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
    // The sign is tested first; cast to unsigned, a negative number would look like a huge
    // positive one.
    if (x < 0 || static_cast<uint64_t>(x) < min || static_cast<uint64_t>(x) > max) {
        throw InputError(file, line, key,
                         "value " + std::to_string(x) + " out of range (" + std::to_string(min) + ".." +
                             std::to_string(max) + ")");
    }
    return static_cast<uint64_t>(x);
}

// The end-of-boot registers of a run that did not converge, and why its
// loop goes round.
LoopExplanation ExplainLoop(const PlatformDescription& p, const Sweep& sweep, SweepWorker& worker, EntryFunction entry,
                            uint32_t hostAddress) {
    // Runs the configuration a second time, now with changes recorded and a snapshot taken after
    // each boot. This overwrites worker.run, and the link states read at the end come from the
    // machine as this second run left it. p must therefore be the description of the first run,
    // with its options already applied.
    Machine& machine = worker.machine;
    // At the end of each boot, every register written so far (32-bit
    // aligned offsets in the window) and its value, sorted by offset.
    using Snapshot = std::vector<std::pair<uint32_t, uint32_t>>;
    // Gets one snapshot per boot from afterBoot, so an index into it is also an index into
    // run.boots.
    std::vector<Snapshot> ends;
    std::vector<uint32_t> everWritten;
    const uint32_t base = p.mmcfgBase;
    FirmwareOptions o;
    o.maxBoots = sweep.plan.maxBoots;
    o.recordChanges = true;
    o.hostAddress = hostAddress;
    o.afterBoot = [&](const Machine& m, const BootRecord& boot) {
        for (const Access& a : boot.trace.accesses) {
            // Unsigned arithmetic: an address below the window wraps to a large offset, so the one
            // comparison with kWindowSize rejects addresses on both sides.
            const uint32_t offset = static_cast<uint32_t>(a.address) - base;
            if (a.op == Op::Write && offset < kWindowSize) everWritten.push_back(offset & ~3u);
        }
        // The list grows from boot to boot, so it is sorted and stripped of duplicates again each
        // time. The snapshot inherits this order, and the binary search in endValue depends on it.
        std::sort(everWritten.begin(), everWritten.end());
        everWritten.erase(std::unique(everWritten.begin(), everWritten.end()), everWritten.end());
        Snapshot snap;
        snap.reserve(everWritten.size());
        // The values are read back from configuration space, not taken from the trace, so they
        // show what the register holds at the end of the boot and not merely what was last written
        // to it.
        for (uint32_t offset : everWritten) snap.emplace_back(offset, m.config.Read(offset, 4));
        ends.push_back(std::move(snap));
    };
    RunFirmware(p, machine, entry, o, worker.run);
    const RunResult& run = worker.run;
    // Gives no value when the register had not been written by the end of that boot. Zero is the
    // smallest second member, so lower_bound lands on the entry for the offset if there is one.
    auto endValue = [&ends](int boot, uint32_t offset) -> std::optional<uint32_t> {
        const Snapshot& snap = ends[static_cast<size_t>(boot)];
        auto it = std::lower_bound(snap.begin(), snap.end(), std::make_pair(offset, 0u));
        if (it == snap.end() || it->first != offset) return std::nullopt;
        return it->second;
    };

    // A boot is known by everything it did; the loop is the shortest tail
    // that repeats the boots before it.
    std::vector<uint64_t> sig;
    for (const BootRecord& b : run.boots) {
        // Flags, reset type and speed code sit at separate bit positions. Each access is then
        // folded in through Mix, so the order of accesses counts as well as their content, and two
        // boots match when they made the same accesses with the same values and asked for the same
        // reset.
        uint64_t h = Mix(b.resultFlags ^ (uint64_t{b.resetType} << 32) ^ (uint64_t{b.nextSpeedCode} << 40));
        for (const Access& a : b.trace.accesses) {
            h = Mix(h ^ (uint64_t{static_cast<uint8_t>(a.op)} << 56 | uint64_t{a.width} << 48 | a.address) ^
                    Mix(a.value));
        }
        sig.push_back(h);
    }
    LoopExplanation e;
    const int n = static_cast<int>(run.boots.size());
    // Tries the shortest period first, comparing the last boots with those one period earlier.
    // With eight boots signed A X Y X Y X Y X, period 1 fails (X against Y) and period 2 holds (X
    // with X, Y with Y). The bound 2 * period <= n keeps the indices from going below 0; a single
    // boot leaves the period at 0, meaning no loop was found.
    for (int period = 1; 2 * period <= n && !e.period; ++period) {
        bool repeats = true;
        for (int i = 0; i < period && repeats; ++i) repeats = sig[n - 1 - i] == sig[n - 1 - i - period];
        if (repeats) e.period = period;
    }
    // Without a period the last two boots stand in for the turn, or the only one if there was just
    // one.
    const int turn = e.period ? e.period : std::min(n, 2);
    const int first = n - turn;
    std::set<std::string> flags;
    for (int b = first; b < n; ++b) {
        const BootRecord& boot = run.boots[b];
        const ExitInfo exit = ClassifyExit(boot);
        e.exits.push_back(exit.code ? Hex2(exit.code) + ": " + exit.meaning : exit.meaning);
        e.resetTypes.push_back(boot.resetType);
        e.nextSpeedCodes.push_back(boot.nextSpeedCode);
        // The set merges the words of all the boots in the turn, so a cause that recurs is named
        // once.
        for (const std::string& w : ResultFlagWords(boot.resultFlags & kResetCauseBits)) flags.insert(w);
    }
    e.flags.assign(flags.begin(), flags.end());

    // Registers written in the turn (and the boot before it, whose end the
    // turn's first boot starts from), compared at the end of each boot.
    std::set<uint32_t> written;
    for (int b = std::max(0, first - 1); b < n; ++b) {
        for (const Access& a : run.boots[b].trace.accesses) {
            const uint32_t offset = static_cast<uint32_t>(a.address) - base;
            if (a.op == Op::Write && offset < kWindowSize) written.insert(offset & ~3u);
        }
    }
    written.erase(kStatusOffset);
    written.erase(kErrorOffset);
    // With a period, only boots inside the turn are compared: for period 2 in eight boots, boot 7
    // against boot 6. For period 1 from is already the last boot, so nothing is compared and
    // flipping stays empty. Without a period the boot before is taken in too, for one more
    // comparison.
    const int from = e.period ? first : std::max(0, first - 1);
    for (uint32_t offset : written) {
        const std::optional<uint32_t> v = endValue(from, offset);
        for (int b = from + 1; b < n; ++b) {
            const std::optional<uint32_t> w = endValue(b, offset);
            // A register with no value at the end of either boot is passed over: a first write
            // during the turn does not count as a difference. The break lists a register once
            // however often it differs.
            if (v && w && *w != *v) {
                e.flipping.push_back(RegisterName(p, ConfigSpace::FunctionAt(offset), offset & 0xFFF));
                break;
            }
        }
    }
    // Changed by every boot of the turn.
    std::map<uint32_t, int> changedIn;
    // Counts change entries per register and later compares the count with the number of boots in
    // the turn, so it relies on a boot having one entry for each register it changed.
    for (int b = first; b < n; ++b) {
        for (const RegisterChange& c : run.boots[b].changes) {
            const uint32_t offset = ConfigSpace::Offset(c.function, c.reg);
            if (offset != kStatusOffset && offset != kErrorOffset) ++changedIn[offset];
        }
    }
    for (const auto& [offset, count] : changedIn) {
        if (count == turn) e.reprogrammed.push_back(RegisterName(p, ConfigSpace::FunctionAt(offset), offset & 0xFFF));
    }
    for (size_t i = 0; i < p.links.size(); ++i) {
        const LinkState state = CurrentLinkState(p, machine, p.links[i]);
        // Links that are down are left out; a link is reported when it is up but below its
        // operating speed after the final boot.
        if (!state.up || state.atSpeed) continue;
        std::string name = "link[" + std::to_string(i) + "] " + EndName(p.links[i].ends[0]) + "-" + EndName(p.links[i].ends[1]);
        if (state.ratio) name += " at ratio " + std::to_string(state.ratio);
        e.slowLinks.push_back(name);
    }
    return e;
}

// Keeps a cause readable when lists are long: six items with a limit of four give "a, b, c, d and
// 2 more".
std::string JoinFirst(const std::vector<std::string>& items, size_t most) {
    std::string out;
    for (size_t i = 0; i < items.size() && i < most; ++i) out += (i ? ", " : "") + items[i];
    if (items.size() > most) out += " and " + std::to_string(items.size() - most) + " more";
    return out;
}

// Builds the one-line cause from the explanation: the shape of the loop, the reset causes, then
// whichever evidence lists are not empty.
std::string LoopCause(const LoopExplanation& e) {
    std::string out;
    if (e.period == 1) {
        out = "exit " + e.exits.back() + ", every boot";
    } else if (e.period > 1) {
        out = "a loop of " + std::to_string(e.period) + " boots (exits " + JoinFirst(e.exits, 8) + ")";
    } else {
        out = "no repeating boots within the limit (last exits " + JoinFirst(e.exits, 8) + ")";
    }
    out += "; reset asked for " + (e.flags.empty() ? std::string("no named outcome bit") : JoinFirst(e.flags, 8));
    // A next speed code is reported just for boots whose reset was a speed change; the set drops
    // repeats and puts the codes in ascending order.
    std::set<int> speeds;
    for (size_t b = 0; b < e.resetTypes.size(); ++b) {
        if (e.resetTypes[b] == kResetSpeedChange) speeds.insert(e.nextSpeedCodes[b]);
    }
    for (int code : speeds) out += ", speed code " + std::to_string(code);
    if (!e.flipping.empty()) {
        out += "; end-of-boot values differ between the boots of the loop: " + JoinFirst(e.flipping, 4);
    }
    if (!e.reprogrammed.empty()) out += "; reprogrammed every boot: " + JoinFirst(e.reprogrammed, 4);
    if (!e.slowLinks.empty()) out += "; never at operating speed: " + JoinFirst(e.slowLinks, 4);
    if (e.flipping.empty() && e.reprogrammed.empty() && e.slowLinks.empty()) {
        out += "; every boot finds the registers and links as the one before left them (the options alone ask for "
               "the reset)";
    }
    return out;
}

// Gives the command line that runs this one configuration by itself. The built-in board has an
// empty file name and is left out, and so is a boot limit of 8, so the command counts on the run
// using 8 when no limit is given.
std::string Command(const Sweep& sweep, const Configuration& c) {
    std::string out = "linkinit-sim run";
    const std::string& file = sweep.plan.boardFiles[c.board];
    if (!file.empty()) out += " " + ShellQuote(file);
    for (size_t d = 0; d < sweep.plan.dimensions.size(); ++d) {
        out += " --set " + ShellQuote(sweep.plan.dimensions[d].name + "=" + std::to_string(c.values[d]));
    }
    if (sweep.plan.maxBoots != 8) out += " --max-boots " + std::to_string(sweep.plan.maxBoots);
    return out;
}

}  // namespace

// Checks the form of the plan, its keys and the ranges of its own numbers, and reports errors with
// their lines. Whether dimension names, their values and map axes make sense is decided in
// PrepareSweep, once the boards are loaded.
SweepPlan ParseSweep(const std::string& text, const std::string& source) {
    toml::table root;
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        throw InputError(source, static_cast<int>(e.source().begin.line), "", std::string(e.description()));
    }
    SweepPlan plan;
    plan.source = source;
    // Board files are taken relative to the plan, not to the working directory: "../boards/b.toml"
    // in "plans/a.toml" becomes "boards/b.toml". An absolute path stays as it is.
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
                // The empty string stands for the built-in board from here on; results turn it
                // back into "built-in" when written.
                plan.boardFiles.push_back(file == "built-in" ? "" : (dir / file).lexically_normal().string());
            }
        } else if (key == "vary") {
            if (!v.is_table()) throw InputError(source, line, key, "expected a table");
            CollectDimensions(*v.as_table(), "", source, dims);
        } else if (key == "samples") {
            // At least 1, because a samples value of 0 in the plan means that the full product is
            // run.
            plan.samples = Count(v, source, key, 1, kMaxConfigurations);
        } else if (key == "seed") {
            plan.seed = Count(v, source, key, 0, INT64_MAX);
        } else if (key == "maxBoots") {
            plan.maxBoots = static_cast<int>(Count(v, source, key, 1, 1000));
        } else if (key == "title") {
            // The title is checked to be a string and then dropped.
            Text(v, source, key);
        } else if (key == "cost") {
            if (!v.is_table()) throw InputError(source, line, key, "expected a table");
            for (auto&& [ck, cv] : *v.as_table()) {
                const int cline = static_cast<int>(cv.source().begin.line);
                if (!cv.is_number()) throw InputError(source, cline, "cost." + std::string(ck.str()), "expected a number");
                // A scratch model: applying the value here lets a complaint carry the line in the
                // plan. The boards get the values later, in PrepareSweep, where the line is no
                // longer known.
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
                                     "unknown key");
                }
            }
        } else {
            throw InputError(source, line, key, "unknown key");
        }
    }
    // The TOML library walks a table in key order, not in file order. The order matters because
    // the last dimension varies fastest, so it decides which index means which configuration. Keys
    // on the same line, as in an inline table, stay in key order.
    std::stable_sort(dims.begin(), dims.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [line, d] : dims) plan.dimensions.push_back(std::move(d));
    return plan;
}

// The path also serves as the source name, so board files are found relative to it.
SweepPlan LoadSweepFile(const std::string& path) { return ParseSweep(ReadInputFile(path, kBoardFileLimit), path); }

SweepDimension ParseVary(const std::string& text) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) throw InputError("--vary", 0, text, "expected NAME=LIST (requestedSpeed=0..3)");
    const std::string name = text.substr(0, eq);
    return SweepDimension{name, ParseValueList(text.substr(eq + 1), "--vary", 0, name)};
}

// A dimension with a known name is replaced where it stands and keeps its place in the numbering.
// A new one goes to the end and so varies fastest.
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
    // A plan that names no boards runs on the built-in one, so there is at least one board from
    // here on.
    if (plan.boardFiles.empty()) plan.boardFiles.push_back("");
    for (const std::string& f : plan.boardFiles) {
        s.boards.push_back(f.empty() ? BuiltinPlatform() : LoadPlatformFile(f));
        for (const auto& [key, value] : plan.cost) SetCostValue(s.boards.back().cost, key, value);
    }
    uint64_t product = s.boards.size();
    for (const SweepDimension& d : plan.dimensions) {
        if (d.values.empty()) throw InputError(plan.source, 0, d.name, "no values");
        // Dividing the limit avoids the overflow that multiplying first could cause; the check for
        // empty values above also keeps the divisor from being 0. Two boards with dimensions of 4
        // and 3 values give 2 * 4 * 3 = 24.
        if (product > kMaxConfigurations / d.values.size()) {
            throw InputError(plan.source, 0, d.name, "more than 2^62 configurations: use samples");
        }
        product *= d.values.size();
    }
    s.productSize = product;
    // Names are resolved per board, because a board value may exist on one board and not on
    // another. The result is indexed by board and then by dimension, and a name that fails on any
    // one board refuses the whole sweep.
    for (const PlatformDescription& board : s.boards) {
        std::vector<Sweep::Target> targets;
        for (const SweepDimension& d : plan.dimensions) {
            Sweep::Target t;
            t.fields = ExpandOptionName(d.name);
            t.rank = OptionNameRank(d.name);
            if (t.fields.empty()) {
                t.board = FindBoardKey(board, d.name);
                if (!t.board) throw InputError(plan.source, 0, d.name, "neither an option nor a board value");
                t.rank = 4;  // board values after every option
            }
            // When a name expands to several option fields, the limit of the first is applied, so
            // they are taken to share it.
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
    // The order in which RunConfiguration applies the dimensions: low ranks first, so a later,
    // higher rank wins where two names touch the same field. Equal ranks keep the plan's order.
    // The rank depends on the name alone, so the first board can speak for all of them.
    for (size_t d = 0; d < plan.dimensions.size(); ++d) s.order.push_back(d);
    if (!s.targets.empty()) {
        const auto& first = s.targets.front();
        std::stable_sort(s.order.begin(), s.order.end(), [&](size_t a, size_t b) { return first[a].rank < first[b].rank; });
    }
    for (const std::string* axis : {&plan.mapX, &plan.mapY}) {
        if (axis->empty() || *axis == kBoardAxis) continue;
        bool known = false;
        for (const SweepDimension& d : plan.dimensions) known = known || d.name == *axis;
        if (!known) throw InputError(plan.source, 0, "map", *axis + " is not a dimension of the sweep");
    }
    // Moved last, since the loops above still read the plan.
    s.plan = std::move(plan);
    return s;
}

// Reads the number as digits in mixed radix: the last dimension is the lowest digit and the board
// the highest. With two boards and dimensions of 4 and 3 values, index 17 gives 17 % 3 = 2, then 5
// % 4 = 1, and board 1 remains. For a full sweep the index must be below productSize, or the board
// would be out of range.
Configuration ConfigurationAt(const Sweep& sweep, uint64_t index) {
    Configuration c;
    c.index = index;
    // A sample depends on the seed and the index and on nothing else, so threads and shards need
    // no shared generator and a rerun draws the same ones. Draws are independent, so a
    // configuration can come up more than once.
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

const char* ConfigClassName(ConfigClass c) {
    // Indexed by the enumerator's value, so the order must follow ConfigClass. The names are also
    // what ConfigClassNamed looks for when records are read back, so changing one makes older
    // records unreadable.
    static const char* const kNames[kConfigClasses] = {"completed", "stopped", "fatal", "did-not-converge", "aborted",
                                                       "invalid"};
    return kNames[static_cast<int>(c)];
}

std::optional<ConfigClass> ConfigClassNamed(std::string_view name) {
    for (int c = 0; c < kConfigClasses; ++c) {
        if (name == ConfigClassName(static_cast<ConfigClass>(c))) return static_cast<ConfigClass>(c);
    }
    return std::nullopt;
}

// Does the whole job for one index: decodes it, applies the values, runs the firmware and sums up
// the result. The worker's machine and run records are reused from call to call, so a worker must
// not be shared between threads.
ConfigResult RunConfiguration(const Sweep& sweep, uint64_t index, SweepWorker& worker, EntryFunction entry,
                              uint32_t hostAddress) {
    const Configuration c = ConfigurationAt(sweep, index);
    ConfigResult r;
    r.index = index;
    r.configurations = sweep.Count();
    r.board = sweep.plan.boardFiles[c.board];
    for (size_t d = 0; d < c.values.size(); ++d) r.values.emplace_back(sweep.plan.dimensions[d].name, c.values[d]);
    r.command = Command(sweep, c);

    // A copy, because the sweep is shared by all threads and the values are written into the
    // description.
    PlatformDescription p = sweep.boards[c.board];
    bool boardChanged = false;
    for (size_t d : sweep.order) {
        const Sweep::Target& t = sweep.targets[c.board][d];
        if (t.board) {
            SetBoardValue(p, *t.board, c.values[d]);
            boardChanged = true;
        }
        for (const OptionField* f : t.fields) SetOption(p.inputs, *f, c.values[d]);
    }
    // Values that are each within range can still contradict one another on a board. Such a
    // combination becomes a result of class Invalid, returned before any run, so that the sweep
    // carries on.
    if (boardChanged) {
        try {
            CheckPlatform(p);
        } catch (const InputError& e) {
            r.cls = ConfigClass::Invalid;
            r.exitMeaning = e.what();
            r.cause = "not a valid board: " + e.message();
            return r;
        }
    }
    FirmwareOptions o;
    o.maxBoots = sweep.plan.maxBoots;
    o.hostAddress = hostAddress;
    RunFirmware(p, worker.machine, entry, o, worker.run);
    const RunResult& run = worker.run;
    r.boots = static_cast<int>(run.boots.size());
    for (const BootRecord& b : run.boots) r.accessesPerBoot.push_back(b.trace.accesses.size());
    // Cost, exit and boot counts are taken before the switch, since explaining a loop replaces the
    // records they come from.
    const RunCost cost = CostOfRun(p.cost, run);
    r.estimateNs = cost.total.totalNs;
    r.resetNs = cost.total.resetNs;
    const BootRecord& last = run.boots.back();
    r.linkSpeedCode = last.linkSpeedCode;
    const ExitInfo exit = ClassifyExit(last);
    r.exitCode = exit.code;
    r.fatalMinor = exit.minor;
    r.exitMeaning = exit.meaning;
    switch (run.outcome) {
        case RunOutcome::Completed:
            r.cls = ConfigClass::Completed;
            r.ratio = RatioOfSpeedCode(last.linkSpeedCode);
            // A completed run with ratio 0 keeps its class, and the cause tells that the speed is
            // unknown.
            if (!r.ratio) r.cause = "completed without a known link speed (linkSpeedCode " + std::to_string(r.linkSpeedCode) + ")";
            break;
        case RunOutcome::Stopped:
            r.cls = ConfigClass::Stopped;
            r.cause = "stopped at exit " + Hex2(exit.code) + ": " + exit.meaning;
            break;
        case RunOutcome::Halted:
            r.cls = ConfigClass::Fatal;
            r.cause = "fatal " + Hex2(exit.code) + "/" + std::to_string(exit.minor) + ": " + exit.meaning;
            break;
        case RunOutcome::Aborted:
            r.cls = ConfigClass::Aborted;
            r.cause = exit.meaning;
            break;
        case RunOutcome::NotConverged:
            r.cls = ConfigClass::NotConverged;
            // Runs again into the same records: nothing of the first run is read after this.
            r.loop = ExplainLoop(p, sweep, worker, entry, hostAddress);
            r.cause = LoopCause(*r.loop);
            break;
    }
    return r;
}

// The ordered form keeps the fields as listed here and the values in the order of the plan's
// dimensions; ResultFromJson reads them back in that same order.
nlohmann::ordered_json ResultJson(const ConfigResult& r) {
    using nlohmann::ordered_json;
    ordered_json values = ordered_json::object();
    for (const auto& [name, value] : r.values) values[name] = value;
    ordered_json j = {{"index", r.index},
                      {"configurations", r.configurations},
                      {"board", r.board.empty() ? "built-in" : r.board},
                      {"values", values},
                      {"class", ConfigClassName(r.cls)},
                      {"boots", r.boots},
                      {"ratio", r.ratio},
                      {"linkSpeedCode", r.linkSpeedCode},
                      {"accessesPerBoot", r.accessesPerBoot},
                      {"estimateNs", r.estimateNs},
                      {"resetNs", r.resetNs},
                      {"exit", {{"code", r.exitCode}, {"meaning", r.exitMeaning}}}};
    // Written for fatal stops alone, which is why the reader treats it as optional.
    if (r.cls == ConfigClass::Fatal) j["exit"]["minor"] = r.fatalMinor;
    j["cause"] = r.cause;
    if (r.loop) {
        j["loop"] = {{"period", r.loop->period},       {"exits", r.loop->exits},
                     {"flags", r.loop->flags},         {"resetTypes", r.loop->resetTypes},
                     {"nextSpeedCodes", r.loop->nextSpeedCodes}, {"slowLinks", r.loop->slowLinks},
                     {"flipping", r.loop->flipping},   {"reprogrammed", r.loop->reprogrammed}};
    }
    j["command"] = r.command;
    return j;
}

// The inverse of ResultJson. A missing field or a wrong type surfaces as a library exception and
// is turned into an input error naming the source; the input errors thrown inside the block pass
// through that handler unchanged.
ConfigResult ResultFromJson(const nlohmann::ordered_json& j, const std::string& where) {
    ConfigResult r;
    try {
        r.index = j.at("index").get<uint64_t>();
        const std::string board = j.at("board").get<std::string>();
        r.board = board == "built-in" ? "" : board;
        for (const auto& [name, value] : j.at("values").items()) r.values.emplace_back(name, value.get<uint32_t>());
        const auto cls = ConfigClassNamed(j.at("class").get<std::string>());
        if (!cls) throw InputError(where, 0, "class", "unknown class " + j.at("class").get<std::string>());
        r.cls = *cls;
        r.boots = j.at("boots").get<int>();
        r.ratio = j.at("ratio").get<uint8_t>();
        r.linkSpeedCode = j.at("linkSpeedCode").get<uint8_t>();
        r.accessesPerBoot = j.at("accessesPerBoot").get<std::vector<uint64_t>>();
        r.estimateNs = j.at("estimateNs").get<double>();
        r.resetNs = j.at("resetNs").get<double>();
        r.exitCode = j.at("exit").at("code").get<uint8_t>();
        r.exitMeaning = j.at("exit").at("meaning").get<std::string>();
        if (j.at("exit").contains("minor")) r.fatalMinor = j.at("exit").at("minor").get<uint8_t>();
        r.cause = j.at("cause").get<std::string>();
        r.command = j.at("command").get<std::string>();
        if (j.contains("loop")) {
            const auto& l = j.at("loop");
            // Filled by position, so this list must follow the member order of LoopExplanation,
            // which differs from the order in the JSON: slowLinks comes last here. Several members
            // share a type, so a swap would compile without complaint.
            r.loop = LoopExplanation{l.at("period").get<int>(),
                                     l.at("exits").get<std::vector<std::string>>(),
                                     l.at("flags").get<std::vector<std::string>>(),
                                     l.at("resetTypes").get<std::vector<int>>(),
                                     l.at("nextSpeedCodes").get<std::vector<int>>(),
                                     l.at("flipping").get<std::vector<std::string>>(),
                                     l.at("reprogrammed").get<std::vector<std::string>>(),
                                     l.at("slowLinks").get<std::vector<std::string>>()};
        }
        // Last, so that a record of another kind is named by its first missing field.
        if (!j.contains("configurations")) {
            throw InputError(where, 0, "configurations",
                             "no sweep size in the record (written before records carried it): run the sweep again");
        }
        r.configurations = j.at("configurations").get<uint64_t>();
        // Without this, a damaged record could claim a place outside its own sweep.
        if (r.index >= r.configurations) {
            throw InputError(where, 0, "index",
                             std::to_string(r.index) + " is not below the sweep's " + std::to_string(r.configurations) +
                                 " configurations");
        }
    } catch (const nlohmann::json::exception& e) {
        throw InputError(where, 0, "", std::string("not a sweep record: ") + e.what());
    }
    return r;
}

namespace {

// Quotes a field only if it holds a comma, a quote or a line feed, and doubles the quotes inside.
std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char ch : s) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

}  // namespace

// The columns must stay in step with CsvLine, and the dimensions must be given in the order of the
// results' values.
std::string CsvHeader(const std::vector<std::string>& dimensions) {
    std::string out = "index,board";
    for (const std::string& d : dimensions) out += "," + CsvField(d);
    return out + ",class,boots,ratio,accessesPerBoot,estimateMs,cause,command";
}

std::string CsvLine(const ConfigResult& r) {
    std::string out = std::to_string(r.index) + "," + CsvField(r.board.empty() ? "built-in" : r.board);
    for (const auto& [name, value] : r.values) out += "," + std::to_string(value);
    std::string accesses;
    // Joined with semicolons so that the list of accesses stays in one column.
    for (uint64_t a : r.accessesPerBoot) accesses += (accesses.empty() ? "" : ";") + std::to_string(a);
    char ms[32];
    // Six decimals of a millisecond keep whole nanoseconds: 1234567 ns is written as 1.234567.
    std::snprintf(ms, sizeof ms, "%.6f", r.estimateNs / 1e6);
    return out + "," + ConfigClassName(r.cls) + "," + std::to_string(r.boots) + "," + std::to_string(r.ratio) + "," +
           accesses + "," + ms + "," + CsvField(r.cause) + "," + CsvField(r.command);
}

// Counts the k for which shardIndex + k * shardCount is below count. Ten configurations in four
// shards give 3, 3, 2 and 2; shard 1 has (10 - 1 + 3) / 4 = 3, namely 1, 5 and 9. The comparison
// keeps the subtraction from wrapping when there are more shards than configurations. shardCount
// must not be 0.
uint64_t ShardSize(uint64_t count, uint64_t shardIndex, uint64_t shardCount) {
    return count > shardIndex ? (count - shardIndex + shardCount - 1) / shardCount : 0;
}

// Calls consume and the progress callback on the calling thread, in rising index order, whatever
// the number of threads. An exception from a worker or from consume stops the sweep and reaches
// the caller after the threads have been joined.
void RunSweep(const Sweep& sweep, const SweepRunOptions& options, EntryFunction entry,
              const std::function<void(const ConfigResult&, const std::string& record)>& consume) {
    const uint64_t total = ShardSize(sweep.Count(), options.shardIndex, options.shardCount);
    const auto indexOf = [&](uint64_t k) { return options.shardIndex + k * options.shardCount; };
    // At most 256 blocks of 0x1000 bytes fill exactly 1 MiB, the range that the placement below
    // relies on.
    const int threads = std::max(1, std::min(options.threads, 256));
    // Each thread has its own parameter block, one page apart, placed here
    // before any thread runs (the window never covers the first MiB above
    // the default address: boards are checked for that).
    std::vector<uint32_t> hosts;
    for (int t = 0; t < threads; ++t) {
        const uint32_t address = kDefaultHostAddress + 0x1000u * static_cast<uint32_t>(t);
        HostBlockAt(address);
        hosts.push_back(address);
    }
    struct Item {
        ConfigResult result;
        std::string record;
    };
    if (threads == 1) {
        SweepWorker worker;
        for (uint64_t k = 0; k < total; ++k) {
            const ConfigResult r = RunConfiguration(sweep, indexOf(k), worker, entry, hosts[0]);
            // The record is one line of text. Bytes that are not valid UTF-8, from a file name for
            // instance, are replaced instead of making dump throw.
            consume(r, ResultJson(r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            if (options.progress) options.progress(k + 1, total);
        }
        return;
    }
    // Chunks are taken in order by the workers and handed on in order here; a
    // worker waits while its chunk is too far ahead of the one handed on, so
    // memory stays bounded whatever the sweep's size.
    //
    // A chunk's results go back to the worker that built them once they are
    // handed on, and that worker frees them. Freed here, every string and
    // vector would go back to the worker's heap arena under that arena's
    // lock, which the worker takes for its own allocations: the two threads
    // then queue on the lock all through the sweep.
    //
    // A chunk is at most 32 configurations (about 2 ms of work, 100 KB of
    // results), so that its results are handed on while they are still in
    // the cache of the core that built them; results waiting in memory for
    // their turn crowd the workers' own data out of the caches. The window is
    // in chunks, 16 per worker: a worker can fall behind by that much (taken
    // off its core, a slow configuration) before the others wait for it.
    const uint64_t chunk = std::clamp<uint64_t>(total / (static_cast<uint64_t>(threads) * 64), 1, 32);
    // Rounded up, so the last chunk may be short. With 8 threads and 10000 configurations a chunk
    // is 10000 / 512 = 19, which makes 527 chunks, the last with 6 configurations, and a window of
    // 128. A total of 0 gives no chunks and the workers return at once.
    const uint64_t chunks = (total + chunk - 1) / chunk;
    const uint64_t window = static_cast<uint64_t>(threads) * 16;
    struct Chunk {
        int worker = 0;
        std::vector<Item> items;
    };
    // Guards ready, spent, handedOn, stop and failure. The counter next is atomic, so chunks are
    // claimed without it.
    std::mutex lock;
    std::condition_variable readyChanged;  // the chunk to hand on next is ready, or a worker failed
    std::condition_variable windowMoved;   // a chunk was handed on, or the sweep stops
    std::map<uint64_t, Chunk> ready;
    std::vector<std::vector<std::vector<Item>>> spent(static_cast<size_t>(threads));  // per worker, to free
    uint64_t handedOn = 0;  // chunks
    std::atomic<uint64_t> next{0};
    bool stop = false;
    std::exception_ptr failure;  // the first thing that went wrong on a worker
    auto work = [&](int t) {
        try {
            SweepWorker worker;
            std::vector<std::vector<Item>> mine;  // handed on, freed here outside the lock
            for (;;) {
                const uint64_t c = next.fetch_add(1);
                if (c >= chunks) return;
                {
                    std::unique_lock<std::mutex> hold(lock);
                    // The chunk due next is inside the window by definition, so its worker is not
                    // held back here and the wait cannot become a deadlock.
                    windowMoved.wait(hold, [&] { return stop || c < handedOn + window; });
                    if (stop) return;
                    // mine is empty at this point, so the swap leaves an empty list behind and
                    // holds the lock just for an exchange of pointers.
                    mine.swap(spent[static_cast<size_t>(t)]);
                }
                mine.clear();
                Chunk done{t, {}};
                for (uint64_t k = c * chunk; k < std::min(total, (c + 1) * chunk); ++k) {
                    Item item{RunConfiguration(sweep, indexOf(k), worker, entry, hosts[static_cast<size_t>(t)]), {}};
                    // Serialised on the worker, which leaves the calling thread with little more
                    // to do than pass the text on.
                    item.record = ResultJson(item.result).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                    done.items.push_back(std::move(item));
                }
                const std::lock_guard<std::mutex> hold(lock);
                ready[c] = std::move(done);
                // A chunk that finishes early needs no signal: the calling thread tests for it
                // before it goes to sleep.
                if (c == handedOn) readyChanged.notify_one();  // the one it waits for
            }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(lock);
            // Later failures are dropped, since they may only follow from the first. A worker in
            // the middle of a chunk finishes it and sees stop when it has claimed another.
            if (!failure) failure = std::current_exception();
            stop = true;
            readyChanged.notify_one();
            windowMoved.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
    // Has to run on both ways out below: destroying a thread that was not joined ends the program,
    // and the workers use local variables of this function. stop is set under the lock so that a
    // worker about to wait cannot miss it.
    auto finish = [&] {
        {
            const std::lock_guard<std::mutex> hold(lock);
            stop = true;
            windowMoved.notify_all();
        }
        for (std::thread& t : pool) t.join();
    };
    uint64_t done = 0;
    try {
        for (uint64_t c = 0; c < chunks; ++c) {
            Chunk items;
            {
                std::unique_lock<std::mutex> hold(lock);
                readyChanged.wait(hold, [&] { return ready.count(c) != 0 || failure; });
                // A failure comes first even if the awaited chunk is ready, so nothing more is
                // handed on once it has been seen here.
                if (failure) std::rethrow_exception(failure);
                items = std::move(ready[c]);
                ready.erase(c);
            }
            // Runs without the lock, so a slow consumer does not keep the workers from storing
            // their chunks.
            for (const Item& item : items.items) consume(item.result, item.record);
            // Must come before the items are moved into spent, after which their number is lost.
            done += items.items.size();
            {
                const std::lock_guard<std::mutex> hold(lock);
                ++handedOn;
                spent[static_cast<size_t>(items.worker)].push_back(std::move(items.items));
                windowMoved.notify_all();
            }
            if (options.progress) options.progress(done, total);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// Extrapolates from the average rate so far: 250 of 1000 in 5 s is 50/s, and 750 / 50 leaves 15 s.
// The remaining time is left out when the rate is 0 or the sweep is done, which also avoids a
// division by 0.
std::string ProgressText(uint64_t done, uint64_t total, double seconds) {
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    char b[128];
    if (rate > 0 && done < total) {
        std::snprintf(b, sizeof b, "%llu/%llu configurations, %.0f/s, %.0f s left", static_cast<unsigned long long>(done),
                      static_cast<unsigned long long>(total), rate, static_cast<double>(total - done) / rate);
    } else {
        std::snprintf(b, sizeof b, "%llu/%llu configurations, %.0f/s", static_cast<unsigned long long>(done),
                      static_cast<unsigned long long>(total), rate);
    }
    return b;
}

// Quotes for a POSIX shell, and leaves words of plain characters as they are. Nothing can be
// escaped within single quotes, so a quote closes the string, adds an escaped one and opens it
// again: it's becomes 'it'\''s'. An empty argument becomes '' and so remains an argument.
std::string ShellQuote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._=/-+:,") ==
                            std::string::npos) {
        return arg;
    }
    std::string out = "'";
    for (char ch : arg) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

}  // namespace linkinit::sim
