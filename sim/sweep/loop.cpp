// Why a configuration that does not converge goes round: the boots that
// repeat, the outcome bits that ask for the reset, and the registers and
// links that differ between the boots of the loop.
#include <algorithm>
#include <map>
#include <set>

#include "analysis/report.hpp"
#include "format/hex.hpp"
#include "sweep/internal.hpp"

namespace linkinit::sim::sweep_internal {
namespace {

std::string JoinFirst(const std::vector<std::string>& items, size_t most) {
    std::string out;
    for (size_t i = 0; i < items.size() && i < most; ++i) out += (i ? ", " : "") + items[i];
    if (items.size() > most) out += " and " + std::to_string(items.size() - most) + " more";
    return out;
}

}  // namespace

uint64_t Mix(uint64_t x) {  // splitmix64
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The end-of-boot registers of a run that did not converge, and why its
// loop goes round.
LoopExplanation ExplainLoop(const PlatformDescription& p, const Sweep& sweep, SweepWorker& worker, EntryFunction entry,
                            uint32_t hostAddress) {
    Machine& machine = worker.machine;
    // At the end of each boot, every register written so far (32-bit
    // aligned offsets in the window) and its value, sorted by offset.
    using Snapshot = std::vector<std::pair<uint32_t, uint32_t>>;
    std::vector<Snapshot> ends;
    std::vector<uint32_t> everWritten;
    const uint32_t base = p.mmcfgBase;
    FirmwareOptions o;
    o.maxBoots = sweep.plan.maxBoots;
    o.recordChanges = true;
    o.hostAddress = hostAddress;
    o.afterBoot = [&](const Machine& m, const BootRecord& boot) {
        for (const Access& a : boot.trace.accesses) {
            const uint32_t offset = static_cast<uint32_t>(a.address) - base;
            if (a.op == Op::Write && offset < kWindowSize) everWritten.push_back(offset & ~3u);
        }
        std::sort(everWritten.begin(), everWritten.end());
        everWritten.erase(std::unique(everWritten.begin(), everWritten.end()), everWritten.end());
        Snapshot snap;
        snap.reserve(everWritten.size());
        for (uint32_t offset : everWritten) snap.emplace_back(offset, m.config.Read(offset, 4));
        ends.push_back(std::move(snap));
    };
    RunFirmware(p, machine, entry, o, worker.run);
    const RunResult& run = worker.run;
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
        uint64_t h = Mix(b.resultFlags ^ (uint64_t{b.resetType} << 32) ^ (uint64_t{b.nextSpeedCode} << 40));
        for (const Access& a : b.trace.accesses) {
            h = Mix(h ^ (uint64_t{static_cast<uint8_t>(a.op)} << 56 | uint64_t{a.width} << 48 | a.address) ^
                    Mix(a.value));
        }
        sig.push_back(h);
    }
    LoopExplanation e;
    const int n = static_cast<int>(run.boots.size());
    for (int period = 1; 2 * period <= n && !e.period; ++period) {
        bool repeats = true;
        for (int i = 0; i < period && repeats; ++i) repeats = sig[n - 1 - i] == sig[n - 1 - i - period];
        if (repeats) e.period = period;
    }
    const int turn = e.period ? e.period : std::min(n, 2);
    const int first = n - turn;
    std::set<std::string> flags;
    for (int b = first; b < n; ++b) {
        const BootRecord& boot = run.boots[b];
        const ExitInfo exit = ClassifyExit(boot);
        e.exits.push_back(exit.code ? Hex(exit.code, 2) + ": " + exit.meaning : exit.meaning);
        e.resetTypes.push_back(boot.resetType);
        e.nextSpeedCodes.push_back(boot.nextSpeedCode);
        for (const std::string& w : ResultFlagWords(boot.resultFlags & kResultResetCauses)) flags.insert(w);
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
    // The status and error registers report progress, not configuration.
    written.erase(kStatusOffset);
    written.erase(kErrorOffset);
    const int from = e.period ? first : std::max(0, first - 1);
    for (uint32_t offset : written) {
        const std::optional<uint32_t> v = endValue(from, offset);
        for (int b = from + 1; b < n; ++b) {
            const std::optional<uint32_t> w = endValue(b, offset);
            if (v && w && *w != *v) {
                e.flipping.push_back(RegisterName(p, ConfigSpace::FunctionAt(offset), offset & 0xFFF));
                break;
            }
        }
    }
    // Changed by every boot of the turn.
    std::map<uint32_t, int> changedIn;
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
        if (!state.up || state.atSpeed) continue;
        std::string name = "link[" + std::to_string(i) + "] " + EndName(p.links[i].ends[0]) + "-" + EndName(p.links[i].ends[1]);
        if (state.ratio) name += " at ratio " + std::to_string(state.ratio);
        e.slowLinks.push_back(name);
    }
    return e;
}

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

}  // namespace linkinit::sim::sweep_internal
